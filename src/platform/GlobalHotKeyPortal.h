#pragma once
// The hot key through the desktop portal's global shortcuts (Plasma, and newer GNOME).

#include "platform/GlobalHotKey.h"

#include <QDBusMessage>
#include <QDBusObjectPath>

#include <optional>

namespace quillon::platform {

// Opens a global-shortcuts session with the portal and binds the snip shortcut, proposing
// Ctrl+Alt+Shift+O; the desktop may let the user choose another key. Registration fails when
// the portal lacks the interface, does not answer in time, or binds nothing.
class GlobalHotKeyPortal final : public GlobalHotKey {
    Q_OBJECT
public:
    explicit GlobalHotKeyPortal(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = kReplyTimeoutMs);
    ~GlobalHotKeyPortal() override;

    static QString serviceName();

protected:
    QCoro::Task<bool> grab() override;
    void release() override;

private Q_SLOTS:
    void activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong timestamp, const QVariantMap& options);

private:
    // Calls a portal method that answers through a request object; the results, or none when
    // it fails, is refused or takes longer than the timeout.
    QCoro::Task<std::optional<QVariantMap>> request(QDBusMessage call, QString token);
    bool listen();
    void closeSession();

    QDBusConnection m_bus;
    int m_timeoutMs;
    QString m_session;
};

} // namespace quillon::platform
