#pragma once
// Screen snips through the XDG desktop portal (GNOME, KDE and others, on Wayland and X11).

#include "platform/ScreenGrabber.h"

#include <QDBusConnection>

namespace quillon::platform {

// Asks the desktop portal for an interactive screenshot and waits for its answer.
class ScreenGrabberPortal final : public ScreenGrabber {
public:
    explicit ScreenGrabberPortal(QDBusConnection bus = QDBusConnection::sessionBus());

    // Whether the bus has, or can start, a portal that offers screenshots. May block briefly
    // while the portal starts.
    static bool isAvailable(const QDBusConnection& bus);

    QCoro::Task<SnipResult> snip() override;

private:
    QDBusConnection m_bus;
};

} // namespace quillon::platform
