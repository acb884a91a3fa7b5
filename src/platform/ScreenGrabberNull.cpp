/*
 * Every snip ends at once as unavailable, with no path.
 */
#include "platform/ScreenGrabberNull.h"

namespace quillon::platform {

QCoro::Task<SnipResult> ScreenGrabberNull::snip()
{
    co_return SnipResult{SnipOutcome::unavailable, {}};
}

} // namespace quillon::platform
