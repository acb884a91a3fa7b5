#include "app/Commands.h"

#include <cstdio>

namespace quillon::app {

int runLibraryCommand(const QStringList&)
{
    std::fputs("quillon library: not available in this build yet\n", stderr);
    return 2;
}

} // namespace quillon::app
