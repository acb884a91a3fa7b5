#pragma once
// Moving a file to another place, across file systems when it has to.

#include <QString>

namespace quillon::platform {

// Moves `from` to `to`, which must not exist yet. Renames within one file system; otherwise
// copies (the copy appears whole or not at all) and then deletes the original. False, with
// `from` left in place, when the move could not be made.
bool moveFile(const QString& from, const QString& to);

} // namespace quillon::platform
