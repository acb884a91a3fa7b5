#include "demo/DemoRenderer.h"

#include <cstdio>
#include <cstdlib>

namespace quillon::demo {

// The interface these modes draw does not exist yet; they say so and stop.
void runSnapshotRenderer(const QString&, int, char**)
{
    std::fputs("quillon: the demonstration renderer is not available in this build yet\n", stderr);
    std::exit(2);
}

void runClipRecorder(const QString&, int, char**)
{
    std::fputs("quillon: the demonstration clip recorder is not available in this build yet\n", stderr);
    std::exit(2);
}

} // namespace quillon::demo
