#include "platform/ScreenGrabberPortal.h"

#include "platform/PortalRequest.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>
#include <QVariantMap>

namespace quillon::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObjectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
// Starting the portal on first use takes a moment; a portal that takes longer is not usable.
constexpr int kProbeTimeoutMs = 3000;
// The Screenshot call itself answers at once with a request object; the user's pick comes later.
constexpr std::chrono::milliseconds kCallTimeout{25000};

bool isActivatable(const QDBusConnection& bus, const QString& service)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kProbeTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toStringList().contains(service);
}

QDBusMessage screenshotCall(const QString& token)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kScreenshotInterface, QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("modal"), true}, {QStringLiteral("interactive"), true}};
    return call;
}

SnipResult resultOf(const PortalAnswer& answer)
{
    // Refused outright (a sandbox without the permission, say): the user needs to be told.
    if (answer.kind == PortalAnswer::Kind::callFailed) return {SnipOutcome::denied, {}};
    // Anything else that brings no picture is a snip that did not happen. That includes code 2:
    // for interactive screenshots it is what back ends report when the user backs out of their
    // region picker (the wlroots one does) or their screenshot program fails, never a refusal.
    if (answer.kind != PortalAnswer::Kind::response || answer.code != 0) return {SnipOutcome::cancelled, {}};
    const QUrl url(answer.results.value(QStringLiteral("uri")).toString());
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (!isSnipImage(path)) return {SnipOutcome::cancelled, {}};
    return {SnipOutcome::saved, path};
}

} // namespace

ScreenGrabberPortal::ScreenGrabberPortal(QDBusConnection bus, std::chrono::milliseconds answerLimit)
    : m_bus(std::move(bus))
    , m_answerLimit(answerLimit)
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
    const QDBusMessage call = screenshotCall(token);
    const PortalAnswer answer = co_await requestPortal(m_bus, call, token, kCallTimeout, m_answerLimit);
    co_return resultOf(answer);
}

} // namespace quillon::platform
