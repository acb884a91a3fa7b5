#include "platform/ScreenGrabberPortal.h"

#include "platform/PortalRequest.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace quillon::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObjectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// Starting the portal on first use takes a moment; a portal that takes longer is not usable.
constexpr int kProbeTimeoutMs = 3000;

enum PortalResponse : uint { kSuccess = 0, kCancelled = 1 };

bool isActivatable(const QDBusConnection& bus, const QString& service)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kProbeTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toStringList().contains(service);
}

SnipResult resultOf(uint code, const QVariantMap& results)
{
    if (code == kCancelled) return {SnipOutcome::cancelled, {}};
    if (code != kSuccess) return {SnipOutcome::denied, {}};
    const QUrl url(results.value(QStringLiteral("uri")).toString());
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {SnipOutcome::cancelled, {}};
    return {SnipOutcome::saved, path};
}

} // namespace

// Holds the answer of one portal request, whether it comes before or after we wait for it.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    bool listen(QDBusConnection& bus, const QString& path)
    {
        if (path == m_path) return true;
        if (!m_path.isEmpty()) bus.disconnect(QString(), m_path, kRequestInterface, QStringLiteral("Response"), this, SLOT(respond(uint, QVariantMap)));
        m_path = path;
        return bus.connect(QString(), path, kRequestInterface, QStringLiteral("Response"), this, SLOT(respond(uint, QVariantMap)));
    }

    const std::optional<SnipResult>& answer() const { return m_answer; }

Q_SIGNALS:
    void answered();

public Q_SLOTS:
    void respond(uint code, const QVariantMap& results)
    {
        if (m_answer) return;
        m_answer = resultOf(code, results);
        Q_EMIT answered();
    }

    // The portal went away before answering: no capture, and nothing to tell the user.
    void abandon() { respond(kCancelled, {}); }

private:
    QString m_path;
    std::optional<SnipResult> m_answer;
};

ScreenGrabberPortal::ScreenGrabberPortal(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

bool ScreenGrabberPortal::isAvailable(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(kService) && !isActivatable(bus, kService)) return false;
    // The portal offers the screenshot interface only when a desktop backend implements it.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kScreenshotInterface << QStringLiteral("version");
    return bus.call(get, QDBus::Block, kProbeTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<SnipResult> ScreenGrabberPortal::snip()
{
    const QString token = newPortalToken();
    PortalRequest request;
    // Listen before asking, so a quick answer, or the portal leaving, is not missed.
    request.listen(m_bus, portalRequestPath(m_bus, token));
    QDBusServiceWatcher vanished(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&vanished, &QDBusServiceWatcher::serviceUnregistered, &request, &PortalRequest::abandon);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kScreenshotInterface, QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}, {QStringLiteral("interactive"), true}};
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> reply = watcher;
    if (reply.isError()) co_return SnipResult{SnipOutcome::denied, {}};
    // Portals older than the token convention answer on a path of their own choosing.
    const QString handle = reply.value().path();
    if (handle.isEmpty() || !request.listen(m_bus, handle)) co_return SnipResult{SnipOutcome::cancelled, {}};
    if (!request.answer()) co_await qCoro(&request, &PortalRequest::answered);
    co_return *request.answer();
}

} // namespace quillon::platform

#include "ScreenGrabberPortal.moc"
