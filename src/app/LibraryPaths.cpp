#include "app/LibraryPaths.h"

#include "platform/AppPaths.h"
#include "platform/FileName.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace quillon::app {

namespace {

// The path with every link resolved and no "." or ".." left; none when some part is missing.
std::optional<QString> realPath(const QString& path)
{
    const QByteArray native = platform::encodeFileName(path);
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native.constData(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return platform::decodeFileName(QByteArray(resolved.get()));
}

// `path` as its real folder and its own name, when that folder lies inside the real `folder`;
// the name itself is left as it is, since resolving it would answer for what a link points to.
std::optional<QString> realFolderAndName(const QString& path, const QString& folder)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return std::nullopt;
    const QString parent = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const auto realParent = realPath(parent);
    const auto realFolder = realPath(folder);
    if (!realParent || !realFolder) return std::nullopt;
    const QString prefix = realFolder->endsWith(QLatin1Char('/')) ? *realFolder : *realFolder + QLatin1Char('/');
    if (*realParent != *realFolder && !realParent->startsWith(prefix)) return std::nullopt;
    return (realParent->endsWith(QLatin1Char('/')) ? *realParent : *realParent + QLatin1Char('/')) + name;
}

} // namespace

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

std::optional<QString> realFileInside(const QString& path, const QString& folder)
{
    auto real = realFolderAndName(path, folder);
    struct stat info {};
    if (!real || ::lstat(platform::encodeFileName(*real).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return real;
}

std::optional<QString> realPlaceInside(const QString& path, const QString& folder)
{
    auto real = realFolderAndName(path, folder);
    struct stat info {};
    if (!real || ::lstat(platform::encodeFileName(*real).constData(), &info) == 0 || errno != ENOENT)
        return std::nullopt;
    return real;
}

bool imageLiesOutside(const QString& path)
{
    if (!platform::pathExists(path) || realFileInside(path, storedImagesFolderPath())) return false;
    return !(path == samplePagePath() && realFileInside(path, applicationFolderPath()));
}

} // namespace quillon::app
