#pragma once
// Whether the desktop asks applications to keep motion to a minimum.

#include <QDBusConnection>

#include <optional>

namespace quillon::platform {

// True when the user turned animations off. QUILLON_REDUCE_MOTION=1|0 decides when set (tests,
// desktops without a settings portal); otherwise the desktop settings portal's GNOME
// "enable-animations" key, asked once per process; animations stay on when nobody answers.
bool prefersReducedMotion();

// The portal's "enable-animations" value on `bus`, or none when the bus, the portal or the key is
// missing or does not answer within `timeoutMs`.
std::optional<bool> portalAnimationsEnabled(const QDBusConnection& bus, int timeoutMs);

} // namespace quillon::platform
