#include "platform/DesktopNotification.h"

#include "platform/ApplicationId.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace quillon::platform {

namespace {

// A confirmation is worth a few seconds, never a permanent entry.
constexpr int kExpireMs = 4000;

} // namespace

bool showDesktopNotification(const QString& summary, const QString& body, const QDBusConnection& bus)
{
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The body is markup to most servers; the copied text must show as typed.
    QString plain = body.toHtmlEscaped();
    call << QStringLiteral("Quillon") << uint(0) << applicationId() << summary << plain << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), applicationId()}, {QStringLiteral("transient"), true}} << kExpireMs;
    return bus.send(call);
}

} // namespace quillon::platform
