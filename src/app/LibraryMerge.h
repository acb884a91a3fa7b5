#pragma once
// Bringing another process's changes to the library file into this process's library.

#include "app/Capture.h"

#include <QUuid>

#include <set>

namespace quillon::app {

// What this process knows of the file: the captures it held when last read or written, and
// the captures this process removed (or left out at start-up) since.
struct LibraryHistory {
    std::set<QUuid> lastSeen;
    std::set<QUuid> removedHere;
};

// `mine` with the other process's changes in `disk`: captures added there come in (unless
// removed here), captures removed there go (unless added here), results and spotted regions
// only one side has are kept (this process's own win a conflict), recent copies are the newest
// three of both.
Library mergeLibrary(const Library& mine, const Library& disk, const LibraryHistory& history);

// The ids of a list of captures.
std::set<QUuid> captureIds(const std::vector<Capture>& captures);

} // namespace quillon::app
