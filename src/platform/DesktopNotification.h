#pragma once
// Short confirmations shown by the desktop's notification service.

#include <QDBusConnection>
#include <QString>

namespace quillon::platform {

// Asks org.freedesktop.Notifications to show a notification from the application; does not
// wait for the answer. False when there is no bus to ask.
bool showDesktopNotification(const QString& summary, const QString& body,
                             const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace quillon::platform
