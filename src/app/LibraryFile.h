#pragma once
// The library file: compact JSON with escaped slashes, decoded strictly.

#include "app/Capture.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillon::app {

// Compact JSON with every "/" written as "\/".
QByteArray encodeLibrary(const Library& library);

// The library in `data`, or none when anything is missing, of the wrong type or not JSON.
std::optional<Library> decodeLibrary(const QByteArray& data);

// Reads and decodes the file; none when it is missing, unreadable, too large or not decodable.
std::optional<Library> readLibraryFile(const QString& path);

// Writes the whole file atomically; false when encoding or writing failed, with the reason in
// `error` when given. A failed write leaves the old file as it was.
bool writeLibraryFile(const QString& path, const Library& library, QString* error = nullptr);

// Files larger than this are not read: a library of tens of thousands of captures stays far below.
inline constexpr qint64 kMaxLibraryFileBytes = 512LL * 1024 * 1024;

} // namespace quillon::app
