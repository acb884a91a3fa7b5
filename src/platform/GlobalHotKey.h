#pragma once
// The system-wide snip hot key (Ctrl+Alt+Shift+O), whichever way the desktop lets us have one.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

namespace quillon::platform {

// One way of owning a system-wide key. Registration may ask a desktop service and so completes
// later; it never blocks the event loop and gives up after a bounded time.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    // How long a desktop service may take to answer before the key counts as not registered.
    static constexpr int kReplyTimeoutMs = 4000;

    ~GlobalHotKey() override = default;

    // Stores the callback (replacing any earlier one) and makes sure the key is registered.
    // True when the key is ours; a second call while registered only swaps the callback.
    // The callback runs on this object's thread, from the event loop, once per key press.
    QCoro::Task<bool> registerKey(std::function<void()> callback);

    // Gives the key back. Does nothing when nothing is registered; the callback stays.
    void unregisterKey();

    bool isRegistered() const { return m_registered; }

protected:
    // Takes the key; true on success, with nothing left behind on failure.
    virtual QCoro::Task<bool> grab() = 0;
    virtual void release() = 0;
    // Backends call this when the desktop reports the key; the callback runs from the event loop.
    void pressed();

private:
    std::function<void()> m_callback;
    bool m_registered = false;
    // A registration in flight; a concurrent call waits for the same answer instead of grabbing twice.
    bool m_grabbing = false;
    bool m_releaseWhenGrabbed = false;

Q_SIGNALS:
    void grabFinished(bool registered);
};

// Picks the hot-key backend for this session. QUILLON_HOTKEY_BACKEND=kde|portal|x11|null decides
// when set; otherwise, in this order, every backend the session offers: KDE's global shortcut
// service, the desktop portal's global shortcuts, a key grab on an X11 display (not under
// Wayland, where it would only see our own windows). Registration tries them in order until one
// takes the key; with none, registration fails.
std::unique_ptr<GlobalHotKey> loadGlobalHotKey(const QDBusConnection& bus = QDBusConnection::sessionBus());

// The application's one hot key, loaded on first use on the session bus.
GlobalHotKey& sharedGlobalHotKey();

} // namespace quillon::platform
