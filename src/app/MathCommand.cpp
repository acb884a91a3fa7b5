#include "app/Commands.h"

#include <cstdio>

namespace quillon::app {

// Filled in when the math subsystem lands.
int runMathCommand(const QStringList&)
{
    std::fputs("quillon math: not available in this build yet\n", stderr);
    return 2;
}

} // namespace quillon::app
