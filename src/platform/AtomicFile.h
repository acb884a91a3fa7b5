#pragma once
// Whole-file writes that either replace the file completely or leave it as it was.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

namespace quillon::platform {

// Fills an open device; false when it could not (the device's own error, if any, is reported).
using FileWriter = std::function<bool(QIODevice& device)>;

// Writes to a temporary file beside `path`, then renames it over `path`; false on any failure,
// with the reason in `error` when given. Every write and the final flush are checked, so a full
// disk keeps the old file. A `path` naming a device or a pipe is written in place, never
// replaced; a folder or another file that is not a regular file is refused.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
bool writeFileAtomically(const QString& path, const FileWriter& writer, QString* error = nullptr);

// The same for what the program keeps for the user (the library, captures, their text layers):
// the new file is the user's alone (0600) from its first byte, whatever the umask lets others
// read. What the user names, an export, is written as the umask says.
bool writePrivateFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
bool writePrivateFileAtomically(const QString& path, const FileWriter& writer, QString* error = nullptr);

} // namespace quillon::platform
