#pragma once
// Where the capture library lives: all inside the application folder.

#include <QString>

#include <optional>

namespace quillon::app {

QString applicationFolderPath();  // "Quillon" in the user's data folder
QString storedImagesFolderPath(); // "Captures" inside it
QString libraryFilePath();        // "library.json" inside it
QString samplePagePath();         // "sample.png" inside it

// True when `path` lies inside `folder` (compared as cleaned absolute paths, whole components).
// By the text alone: whether a file is ours to read, delete or write back is realFileInside's.
bool isInsideFolder(const QString& path, const QString& folder);

// `path` with every link resolved, when it names a regular file, not itself a link, inside the
// real `folder` (at any depth, the folder's own links resolved too); none for anything else: a
// link out of the folder or to another file, a special file, a missing one. The only form in
// which a file is read, deleted or moved as one of ours: a name inside the folder may pass
// through a link to anywhere.
std::optional<QString> realFileInside(const QString& path, const QString& folder);

// Where a file of ours that was at `path` may be written back: `path` with its folder's links
// resolved, when that folder lies inside the real `folder` and nothing, not even a dangling
// link, has taken the name since; none otherwise.
std::optional<QString> realPlaceInside(const QString& path, const QString& folder);

// Whether an image is there at `path` that this program did not store: a library entry that
// names a file outside the real stored-images folder, other than the sample page beside the
// library. False when nothing is there (nothing could be read or sent).
bool imageLiesOutside(const QString& path);

} // namespace quillon::app
