#pragma once
// Screen snips through the XDG desktop portal (GNOME, KDE, wlroots desktops and others, on
// Wayland and X11).

#include "platform/ScreenGrabber.h"

#include <QDBusConnection>

#include <chrono>

namespace quillon::platform {

// Asks the desktop portal for an interactive screenshot and waits for its answer, at most
// `answerLimit` (then the request is withdrawn and the snip counts as cancelled).
class ScreenGrabberPortal final : public ScreenGrabber {
public:
    explicit ScreenGrabberPortal(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 std::chrono::milliseconds answerLimit = kSnipAnswerLimit);

    // Whether the bus has, or can start, a portal that offers screenshots. May block briefly
    // while the portal starts.
    static bool isAvailable(const QDBusConnection& bus);

    QCoro::Task<SnipResult> snip() override;

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_answerLimit;
};

} // namespace quillon::platform
