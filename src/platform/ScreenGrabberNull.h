#pragma once
// The grabber of a session without any way to capture the screen.

#include "platform/ScreenGrabber.h"

namespace quillon::platform {

// Refuses every snip as unavailable, so the user is told that capturing is not possible here.
class ScreenGrabberNull final : public ScreenGrabber {
public:
    QCoro::Task<SnipResult> snip() override;
};

} // namespace quillon::platform
