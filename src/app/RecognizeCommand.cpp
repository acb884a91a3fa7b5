#include "app/Commands.h"

#include <cstdio>

namespace quillon::app {

// Filled in when the recognize subsystem lands.
int runRecognizeCommand(const QStringList&)
{
    std::fputs("quillon recognize: not available in this build yet\n", stderr);
    return 2;
}

} // namespace quillon::app
