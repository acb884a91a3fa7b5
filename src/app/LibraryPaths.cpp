#include "app/LibraryPaths.h"

#include "platform/AppPaths.h"

#include <QDir>

namespace quillon::app {

QString applicationFolderPath()
{
    return platform::applicationFolder();
}

QString storedImagesFolderPath()
{
    return applicationFolderPath() + QStringLiteral("/Captures");
}

QString libraryFilePath()
{
    return applicationFolderPath() + QStringLiteral("/library.json");
}

QString samplePagePath()
{
    return applicationFolderPath() + QStringLiteral("/sample.png");
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    // A plain prefix test would count "Captures-old/x.png" or "Captures/../library.json" as inside.
    const QString cleanFolder = QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
    const QString cleanPath = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    return cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

} // namespace quillon::app
