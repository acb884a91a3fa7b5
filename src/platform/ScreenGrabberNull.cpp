#include "platform/ScreenGrabberNull.h"

namespace quillon::platform {

QCoro::Task<SnipResult> ScreenGrabberNull::snip()
{
    co_return SnipResult{SnipOutcome::denied, {}};
}

} // namespace quillon::platform
