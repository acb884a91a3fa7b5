#include "platform/GlobalHotKey.h"

#include "platform/GlobalHotKeyKDE.h"
#include "platform/GlobalHotKeyNull.h"
#include "platform/GlobalHotKeyPortal.h"
#ifdef QUILLON_HAVE_XCB
#include "platform/GlobalHotKeyX11.h"
#endif

#include <QCoro/QCoroSignal>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QMetaObject>
#include <QPointer>

#include <vector>

namespace quillon::platform {

QCoro::Task<bool> GlobalHotKey::registerKey(std::function<void()> callback)
{
    m_callback = std::move(callback);
    m_releaseWhenGrabbed = false;
    if (m_registered) co_return true;
    if (m_grabbing) {
        // Someone is already asking the desktop; share that answer rather than grab twice.
        const bool registered = co_await qCoro(this, &GlobalHotKey::grabFinished);
        co_return registered;
    }
    m_grabbing = true;
    QPointer<GlobalHotKey> self(this);
    const bool grabbed = co_await grab();
    if (!self) co_return false;
    m_grabbing = false;
    if (grabbed && m_releaseWhenGrabbed) {
        // Turned off while the desktop was still answering: the later wish wins.
        m_releaseWhenGrabbed = false;
        release();
        Q_EMIT grabFinished(false);
        co_return false;
    }
    m_registered = grabbed;
    Q_EMIT grabFinished(grabbed);
    co_return grabbed;
}

void GlobalHotKey::unregisterKey()
{
    if (m_grabbing) m_releaseWhenGrabbed = true;
    if (!m_registered) return;
    m_registered = false;
    release();
}

void GlobalHotKey::pressed()
{
    if (!m_registered) return;
    // Never run the callback inside a backend's event handling: it may unregister the key.
    QMetaObject::invokeMethod(this, [this] { if (m_callback) m_callback(); }, Qt::QueuedConnection);
}

namespace {

// Tries its backends in order; the first that takes the key keeps it until unregistered.
class GlobalHotKeyFirstOf final : public GlobalHotKey {
public:
    explicit GlobalHotKeyFirstOf(std::vector<std::unique_ptr<GlobalHotKey>> candidates)
        : m_candidates(std::move(candidates))
    {
    }

protected:
    QCoro::Task<bool> grab() override
    {
        QPointer<GlobalHotKeyFirstOf> self(this);
        for (size_t i = 0; i < m_candidates.size(); ++i) {
            GlobalHotKey* candidate = m_candidates[i].get();
            // Named, not a temporary of the awaited expression: GCC 12 destroys such temporaries twice.
            std::function<void()> forward = [self] { if (self) self->pressed(); };
            const bool taken = co_await candidate->registerKey(std::move(forward));
            if (!self) co_return false;
            if (taken) {
                m_active = candidate;
                co_return true;
            }
        }
        co_return false;
    }

    void release() override
    {
        if (m_active) m_active->unregisterKey();
        m_active = nullptr;
    }

private:
    std::vector<std::unique_ptr<GlobalHotKey>> m_candidates;
    GlobalHotKey* m_active = nullptr;
};

bool hasService(const QDBusConnection& bus, const QString& name)
{
    if (!bus.isConnected() || !bus.interface()) return false;
    // Both questions go to the bus itself, which answers at once; the service is not woken.
    if (bus.interface()->isServiceRegistered(name)) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

std::unique_ptr<GlobalHotKey> loadGlobalHotKey(const QDBusConnection& bus)
{
    const QString choice = qEnvironmentVariable("QUILLON_HOTKEY_BACKEND").toLower();
    if (choice == QLatin1String("kde")) return std::make_unique<GlobalHotKeyKDE>(bus);
    if (choice == QLatin1String("portal")) return std::make_unique<GlobalHotKeyPortal>(bus);
#ifdef QUILLON_HAVE_XCB
    if (choice == QLatin1String("x11")) return std::make_unique<GlobalHotKeyX11>();
#endif
    if (choice == QLatin1String("null")) return std::make_unique<GlobalHotKeyNull>();

    std::vector<std::unique_ptr<GlobalHotKey>> candidates;
    if (hasService(bus, GlobalHotKeyKDE::serviceName())) candidates.push_back(std::make_unique<GlobalHotKeyKDE>(bus));
    if (hasService(bus, GlobalHotKeyPortal::serviceName())) candidates.push_back(std::make_unique<GlobalHotKeyPortal>(bus));
#ifdef QUILLON_HAVE_XCB
    if (!isWaylandSession() && GlobalHotKeyX11::hasDisplay()) candidates.push_back(std::make_unique<GlobalHotKeyX11>());
#endif
    if (candidates.empty()) return std::make_unique<GlobalHotKeyNull>();
    if (candidates.size() == 1) return std::move(candidates.front());
    return std::make_unique<GlobalHotKeyFirstOf>(std::move(candidates));
}

GlobalHotKey& sharedGlobalHotKey()
{
    // Lives until exit: the desktop drops our key with our connection.
    static GlobalHotKey* const shared = loadGlobalHotKey().release();
    return *shared;
}

} // namespace quillon::platform
