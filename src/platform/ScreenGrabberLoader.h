#pragma once
// Choosing the screen grabber for this session; the one place that knows the backends.

#include "platform/ScreenGrabber.h"

#include <QDBusConnection>

#include <memory>

namespace quillon::platform {

// Picks the grabber for this session: QUILLON_SCREEN_GRABBER=portal|tool|null decides when set;
// otherwise the desktop portal when `bus` offers its screenshot interface, then the first
// installed screenshot tool that suits the display server, then none (every snip denied).
std::unique_ptr<ScreenGrabber> loadScreenGrabber(const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace quillon::platform
