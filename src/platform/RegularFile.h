#pragma once
// Opening files for reading only when they are regular files. A library entry, a text layer or
// an input may name a FIFO or a device: opening a FIFO for reading waits for a writer, and a
// device such as /dev/zero never reaches its end, so anything else is refused before it is read.

#include <QFile>

namespace quillon::platform {

// Opens `file` (its name set) read-only when its name leads, links followed, to a regular file;
// false, with the file left closed, for anything else: missing, a folder, a FIFO, a device, a
// socket. Never waits: the kind is checked on what was opened, so nothing can be swapped in
// between.
bool openRegularFile(QFile& file);

} // namespace quillon::platform
