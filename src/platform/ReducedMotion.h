#pragma once
// Whether the desktop asks applications to keep motion to a minimum.

#include <QDBusConnection>

#include <functional>
#include <optional>

class QObject;

namespace quillon::platform {

// True when the user turned animations off, as far as known now without waiting:
// QUILLON_REDUCE_MOTION=1|0 decides when set (tests, desktops without a settings portal);
// otherwise the portal's last answer to askReducedMotion(); animations stay on until it answers.
bool prefersReducedMotion();

// Asks the desktop settings portal's GNOME "enable-animations" key without blocking; `answer`
// runs on `context`'s thread with the outcome (the override when set, animations on when nobody
// answers), unless `context` is gone by then.
void askReducedMotion(const QDBusConnection& bus, QObject* context, std::function<void(bool reduced)> answer);

// The portal's "enable-animations" value on `bus`, or none when the bus, the portal or the key is
// missing or does not answer within `timeoutMs`. Blocks; for tools and tests.
std::optional<bool> portalAnimationsEnabled(const QDBusConnection& bus, int timeoutMs);

} // namespace quillon::platform
