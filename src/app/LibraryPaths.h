#pragma once
// Where the capture library lives: all inside the application folder.

#include <QString>

namespace quillon::app {

QString applicationFolderPath();  // "Quillon" in the user's data folder
QString storedImagesFolderPath(); // "Captures" inside it
QString libraryFilePath();        // "library.json" inside it
QString samplePagePath();         // "sample.png" inside it

// True when `path` lies inside `folder` (compared as cleaned absolute paths, whole components).
bool isInsideFolder(const QString& path, const QString& folder);

} // namespace quillon::app
