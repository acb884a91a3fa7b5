#include "platform/RegularFile.h"

#include "platform/FileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {

bool openRegularFile(QFile& file)
{
    const QByteArray native = encodeFileName(file.fileName());
    // Without blocking: a FIFO with no writer, or a device waiting for a line, answers at once.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags != -1
        && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    if (regular && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    return false;
}

} // namespace quillon::platform
