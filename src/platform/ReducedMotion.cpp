/*
 * Learns from the desktop settings portal whether animations are off. askReducedMotion sends the
 * Read query without blocking, stores the outcome in the process-wide g_portalReduced, then
 * reports prefersReducedMotion, in which QUILLON_REDUCE_MOTION still wins over the portal.
 * portalAnimationsEnabled makes the same query but blocks, and stores nothing. Until an answer is
 * stored, animations count as on.
 */
#include "platform/ReducedMotion.h"

#include "platform/DBusValue.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <atomic>

namespace quillon::platform {
namespace {

// A portal that is slow to start must not keep the answer back for long.
constexpr int kPortalTimeoutMs = 1000;

// The portal's last answer: -1 none yet, 0 animations on, 1 reduced.
std::atomic<int> g_portalReduced{-1};

QDBusMessage animationsQuery()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    // Read takes the settings namespace first, then the key.
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    return call;
}

std::optional<bool> animationsEnabledIn(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant value = unwrapDBusVariant(reply.arguments().constFirst());
    // Only a bool counts; any other type is treated as no answer.
    if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return value.toBool();
}

std::optional<bool> forcedReducedMotion()
{
    const QByteArray forced = qgetenv("QUILLON_REDUCE_MOTION");
    // Any other value, empty or unset included, leaves the decision to the portal.
    if (forced == "1") return true;
    if (forced == "0") return false;
    return std::nullopt;
}

} // namespace

std::optional<bool> portalAnimationsEnabled(const QDBusConnection& bus, int timeoutMs)
{
    if (!bus.isConnected()) return std::nullopt;
    // An error reply or a timeout yields none through animationsEnabledIn.
    return animationsEnabledIn(bus.call(animationsQuery(), QDBus::Block, timeoutMs));
}

bool prefersReducedMotion()
{
    if (const auto forced = forcedReducedMotion()) return *forced;
    return g_portalReduced.load() == 1;
}

void askReducedMotion(const QDBusConnection& bus, QObject* context, std::function<void(bool reduced)> answer)
{
    QPointer<QObject> alive(context);
    // With an override or no bus connection the portal is not asked at all.
    if (forcedReducedMotion() || !bus.isConnected()) {
        // Answered on the next turn of the event loop, as a portal's answer would be.
        QTimer::singleShot(0, context, [alive, answer] {
            // The timer is tied to context, and alive guards the call as well.
            if (alive) answer(prefersReducedMotion());
        });
        return;
    }
    // The watcher is owned by context, so it goes when context does and the answer is then never
    // run.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(animationsQuery(), kPortalTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer] {
        watcher->deleteLater();
        const std::optional<bool> enabled = animationsEnabledIn(watcher->reply());
        // No usable answer stores 0, animations on; enable-animations false stores 1.
        g_portalReduced.store(enabled ? (*enabled ? 0 : 1) : 0);
        answer(prefersReducedMotion());
    });
}

} // namespace quillon::platform
