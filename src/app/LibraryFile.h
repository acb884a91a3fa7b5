#pragma once
// The library file: compact JSON with escaped slashes, decoded strictly.

#include "app/Capture.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillon::app {

// Compact JSON with every "/" written as "\/".
QByteArray encodeLibrary(const Library& library);

// What reading the library file gave: the captures and recent copies that could be read, or why
// the file could not be read at all.
struct LibraryReading {
    enum class State { missing, unreadable, read };
    State state = State::missing;
    Library library;         // what could be read; empty unless read
    QString problem;         // why the file could not be read at all, plain English
    int capturesLeftOut = 0; // captures of the wrong shape, left out of `library`
    int copiesLeftOut = 0;   // recent copies of the wrong shape, likewise

    bool complete() const { return state == State::read && capturesLeftOut == 0 && copiesLeftOut == 0; }
    // What was left out, counted: "1 capture and 2 recent copies".
    QString leftOut() const;
};

// Decodes entry by entry: a capture or recent copy with a member missing or of the wrong type is
// left out and counted, the others are kept. The file as a whole is unreadable only when it is
// not JSON or lacks one of its two lists.
LibraryReading decodeLibraryEntries(const QByteArray& data);

// Reads and decodes the file as decodeLibraryEntries does; unreadable also when it cannot be
// opened or is larger than kMaxLibraryFileBytes.
LibraryReading readLibrary(const QString& path);

// The library in `data`, or none when anything is missing, of the wrong type or not JSON.
std::optional<Library> decodeLibrary(const QByteArray& data);

// The whole file, or none when it is missing or anything in it cannot be read.
std::optional<Library> readLibraryFile(const QString& path);

// Writes the whole file atomically; false when encoding or writing failed, with the reason in
// `error` when given. A failed write leaves the old file as it was.
bool writeLibraryFile(const QString& path, const Library& library, QString* error = nullptr);

// Files larger than this are not read: a library of tens of thousands of captures stays far below.
inline constexpr qint64 kMaxLibraryFileBytes = 512LL * 1024 * 1024;

} // namespace quillon::app
