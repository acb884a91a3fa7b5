#include "platform/ReducedMotion.h"

#include "platform/DBusValue.h"

#include <QDBusMessage>
#include <QVariant>

namespace quillon::platform {
namespace {

// The answer comes while a window is being built; a portal that is slow to start must not stall it.
constexpr int kPortalTimeoutMs = 250;

} // namespace

std::optional<bool> portalAnimationsEnabled(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant value = unwrapDBusVariant(reply.arguments().constFirst());
    if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return value.toBool();
}

bool prefersReducedMotion()
{
    const QByteArray forced = qgetenv("QUILLON_REDUCE_MOTION");
    if (forced == "1") return true;
    if (forced == "0") return false;
    static const bool reduced = !portalAnimationsEnabled(QDBusConnection::sessionBus(), kPortalTimeoutMs).value_or(true);
    return reduced;
}

} // namespace quillon::platform
