#include "app/Commands.h"

#include <cstdio>

namespace quillon::app {

// Filled in when the engine subsystem lands.
int runEngineCommand(const QStringList&)
{
    std::fputs("quillon engine: not available in this build yet\n", stderr);
    return 2;
}

} // namespace quillon::app
