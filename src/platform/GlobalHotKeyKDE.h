#pragma once
// The hot key through KDE's global shortcut service (kglobalaccel), so Plasma's shortcut
// settings list it and the user can move it.

#include "platform/GlobalHotKey.h"

namespace quillon::platform {

// Registers the snip action with kglobalaccel and listens for its presses. Registration fails
// when the service does not answer in time or gives the action no key (another program has it).
class GlobalHotKeyKDE final : public GlobalHotKey {
    Q_OBJECT
public:
    explicit GlobalHotKeyKDE(QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = kReplyTimeoutMs);
    ~GlobalHotKeyKDE() override;

    static QString serviceName();

protected:
    QCoro::Task<bool> grab() override;
    void release() override;

private Q_SLOTS:
    void shortcutPressed(const QString& component, const QString& action, qlonglong timestamp);

private:
    bool listen(const QString& componentPath);
    void stopListening();

    QDBusConnection m_bus;
    int m_timeoutMs;
    QString m_componentPath;
};

} // namespace quillon::platform
