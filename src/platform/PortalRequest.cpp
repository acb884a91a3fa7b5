/*
 * Sends one desktop portal request and waits for the Response its request object emits.
 * requestPortal sets up a PortalResponse on the request path predicted from the token before the
 * call goes out, plus a watcher that abandons the wait if the portal's service leaves the bus. It
 * then awaits the call's reply, moves the listener to the handle the portal returned, and waits
 * for the first settled answer. PortalResponse keeps only that first answer, whether it came from
 * a Response or from abandonment.
 */
#include "platform/PortalRequest.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QUuid>

#include <optional>

namespace quillon::platform {

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The Close reply is not awaited, so a slow or vanished portal cannot hold back the caller.
void closeRequest(QDBusConnection& bus, const QString& service, const QString& path)
{
    bus.asyncCall(QDBusMessage::createMethodCall(service, path, kRequestInterface, QStringLiteral("Close")));
}

} // namespace

// Keeps the first Response a request object sends, whether it comes before or after the wait.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    explicit PortalResponse(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    ~PortalResponse() override { stopListening(); }

    bool listen(const QString& path)
    {
        // Listening again on the current path keeps the existing match and any answer already
        // caught, and reports success without touching the bus.
        if (path == m_path) return true;
        stopListening();
        m_path = path;
        // An empty service matches the signal from any sender on that path; false means the match
        // could not be added.
        return m_bus.connect(QString(), m_path, kRequestInterface, QStringLiteral("Response"), this, SLOT(respond(uint, QVariantMap)));
    }

    const std::optional<PortalAnswer>& answer() const { return m_answer; }

Q_SIGNALS:
    void answered();

public Q_SLOTS:
    void respond(uint code, const QVariantMap& results) { settle({PortalAnswer::Kind::response, code, results}); }
    // A default PortalAnswer is noResponse with code 2.
    void abandon() { settle({}); }

private:
    void settle(PortalAnswer answer)
    {
        // Only the first outcome counts: a Response after abandonment, or a second Response, is
        // dropped, and answered is emitted once.
        if (m_answer) return;
        m_answer = std::move(answer);
        Q_EMIT answered();
    }

    void stopListening()
    {
        if (m_path.isEmpty()) return;
        m_bus.disconnect(QString(), m_path, kRequestInterface, QStringLiteral("Response"), this, SLOT(respond(uint, QVariantMap)));
        m_path.clear();
    }

    QDBusConnection m_bus;
    QString m_path;
    std::optional<PortalAnswer> m_answer;
};

QString newPortalToken()
{
    // Id128 gives 32 hex digits with no braces or dashes, so the token holds only letters and
    // digits, as a path element needs.
    return QStringLiteral("quillon") + QUuid::createUuid().toString(QUuid::Id128);
}

QString portalRequestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    // For example the unique name ":1.42" becomes "1_42", giving .../request/1_42/<token>.
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

QCoro::Task<PortalAnswer> requestPortal(QDBusConnection bus, QDBusMessage call, QString token,
                                        std::chrono::milliseconds replyTimeout, std::chrono::milliseconds answerLimit)
{
    // Listen before asking, so a quick answer, or the portal leaving, is not missed.
    PortalResponse response(bus);
    response.listen(portalRequestPath(bus, token));
    QDBusServiceWatcher vanished(call.service(), bus, QDBusServiceWatcher::WatchForUnregistration);
    // Unregistration settles the answer, which ends the wait below at once instead of after
    // answerLimit.
    QObject::connect(&vanished, &QDBusServiceWatcher::serviceUnregistered, &response, &PortalResponse::abandon);

    const QDBusReply<QDBusObjectPath> handle = co_await bus.asyncCall(call, int(replyTimeout.count()));
    // An error or timed-out reply becomes callFailed with code 2.
    if (!handle.isValid()) co_return PortalAnswer{PortalAnswer::Kind::callFailed, 2, {}};
    // Portals older than the token convention answer on a path of their own choosing.
    const QString path = handle.value().path();
    // A handle that cannot be listened on ends as noResponse.
    if (path.isEmpty() || !response.listen(path)) co_return PortalAnswer{};
    // The answer may already have arrived during the call; otherwise this returns on answered or
    // when answerLimit runs out.
    if (!response.answer()) co_await qCoro(&response, &PortalResponse::answered, answerLimit);
    if (response.answer()) co_return *response.answer();
    // Reached only on timeout: the request is closed on the path the portal actually returned.
    closeRequest(bus, call.service(), path);
    co_return PortalAnswer{};
}

} // namespace quillon::platform

#include "PortalRequest.moc"
