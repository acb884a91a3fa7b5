#include "app/LibraryHousekeeping.h"

#include "app/Localization.h"
#include "platform/PageWordsFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::app {

namespace {

constexpr qint64 kSecondsPerDay = 24 * 60 * 60;
// Group and others' bits: what a private file or folder must not have.
constexpr mode_t kOthersBits = 077;

// A file descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    int fd() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

QByteArray native(const QString& name)
{
    return QFile::encodeName(name);
}

// The folder `name` inside `parent` when it is a real folder of this user, not a link to one:
// everything after goes through the descriptor, so the folder cannot be swapped for a link
// meanwhile. With `make`, a missing one is made private first.
Descriptor openOwnFolder(int parent, const QString& name, bool make = false)
{
    const QByteArray path = native(name);
    if (make && ::mkdirat(parent, path.constData(), 0700) != 0 && errno != EEXIST) return Descriptor();
    Descriptor folder(::openat(parent, path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder || ::fstat(folder.fd(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return Descriptor();
    return folder;
}

// The names in the folder, "." and ".." left out.
QStringList entryNames(const Descriptor& folder)
{
    QStringList names;
    const int copy = ::dup(folder.fd());
    if (copy < 0) return names;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    }
    ::closedir(listing);
    return names;
}

// Whether `name` in the folder is a regular file of this user, the link itself when it is one.
bool isOwnRegularFile(const Descriptor& folder, const QString& name, struct stat& info)
{
    return ::fstatat(folder.fd(), native(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ::geteuid();
}

bool exists(const Descriptor& folder, const QString& name)
{
    struct stat info {};
    return ::fstatat(folder.fd(), native(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool moveBetween(const Descriptor& from, const Descriptor& to, const QString& name)
{
    const QByteArray path = native(name);
    return ::renameat(from.fd(), path.constData(), to.fd(), path.constData()) == 0;
}

// An image file, not its text layer and not a leftover of a write.
bool isImageName(const QString& name)
{
    return name.endsWith(QLatin1String(".png")) && !name.endsWith(QLatin1String(".words.json"));
}

// Deletes what has waited in the unlisted folder long enough and is still named by nothing.
void removeExpired(const Descriptor& unlisted, const std::function<bool(const QString&)>& named, time_t now)
{
    for (const QString& name : entryNames(unlisted)) {
        struct stat info {};
        if (!isStoredImageName(name) || named(name) || !isOwnRegularFile(unlisted, name, info)) continue;
        if (now - info.st_mtime >= kUnlistedKeepDays * kSecondsPerDay) ::unlinkat(unlisted.fd(), native(name).constData(), 0);
    }
}

// Takes others' access away from a regular file of this user in the folder; true when changed.
bool mendFile(const Descriptor& folder, const QString& name)
{
    struct stat info {};
    if (!isOwnRegularFile(folder, name, info) || !(info.st_mode & kOthersBits)) return false;
    return ::fchmodat(folder.fd(), native(name).constData(), info.st_mode & 07700, AT_SYMLINK_NOFOLLOW) == 0;
}

bool mendFolder(const Descriptor& folder)
{
    struct stat info {};
    if (!folder || ::fstat(folder.fd(), &info) != 0 || !(info.st_mode & kOthersBits)) return false;
    return ::fchmod(folder.fd(), info.st_mode & 07700) == 0;
}

// The folder's own mode and that of its files `ours` names; true when anything changed.
bool mendFolderAndFiles(const Descriptor& folder, const std::function<bool(const QString&)>& ours)
{
    bool changed = mendFolder(folder);
    if (!folder) return changed;
    for (const QString& name : entryNames(folder))
        if (ours(name) && mendFile(folder, name)) changed = true;
    return changed;
}

bool isLibraryFileName(const QString& name)
{
    return name == QLatin1String("library.json") || name.startsWith(QLatin1String("library.json.unreadable-"))
        || name == QLatin1String("sample.png");
}

} // namespace

bool isStoredImageName(QStringView name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(?:-Snip|-Clipboard)?"
        "(?:\\.png|\\.words\\.json)(?:\\.[A-Za-z0-9]{6})?$"));
    return pattern.match(name).hasMatch();
}

int sweepStoredImages(const QString& folder, const std::function<bool(const QString& fileName)>& named,
                      qint64 minAgeSeconds)
{
    // A Captures folder that is a link points where someone else chose: a folder of another
    // program, or of the user's own files, may hold names like ours. Nothing there is swept;
    // orphans there cost only room.
    const Descriptor stored = openOwnFolder(AT_FDCWD, folder);
    if (!stored) return 0;
    const time_t now = ::time(nullptr);
    Descriptor unlisted;
    int setAside = 0;
    for (const QString& name : entryNames(stored)) {
        struct stat info {};
        if (!isStoredImageName(name) || named(name) || !isOwnRegularFile(stored, name, info)) continue;
        // An import in another process writes its images before it saves the captures naming them.
        if (now - info.st_mtime < minAgeSeconds) continue;
        if (!unlisted) unlisted = openOwnFolder(stored.fd(), QString(kUnlistedFolderName), true);
        if (!unlisted) return setAside;
        if (!moveBetween(stored, unlisted, name)) continue;
        // Its time in the unlisted folder starts now: the modification time says when it was set aside.
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::utimensat(unlisted.fd(), native(name).constData(), times, AT_SYMLINK_NOFOLLOW);
        if (isImageName(name)) ++setAside;
    }
    if (!unlisted) unlisted = openOwnFolder(stored.fd(), QString(kUnlistedFolderName));
    if (unlisted) removeExpired(unlisted, named, now);
    return setAside;
}

bool restoreUnlistedImage(const QString& folder, const QString& fileName)
{
    if (!isStoredImageName(fileName) || !isImageName(fileName)) return false;
    const Descriptor stored = openOwnFolder(AT_FDCWD, folder);
    if (!stored) return false;
    const Descriptor unlisted = openOwnFolder(stored.fd(), QString(kUnlistedFolderName));
    struct stat info {};
    if (!unlisted || !isOwnRegularFile(unlisted, fileName, info) || exists(stored, fileName)) return false;
    if (!moveBetween(unlisted, stored, fileName)) return false;
    // A PDF page's text layer comes back with it.
    const QString words = platform::pageWordsPath(fileName);
    if (isOwnRegularFile(unlisted, words, info) && !exists(stored, words)) moveBetween(unlisted, stored, words);
    return true;
}

bool mendLibraryPermissions(const QString& applicationFolder, const QString& storedFolder)
{
    const Descriptor application = openOwnFolder(AT_FDCWD, applicationFolder);
    bool changed = mendFolderAndFiles(application, isLibraryFileName);
    const auto stored = [](const QString& name) { return isStoredImageName(name); };
    const Descriptor images = openOwnFolder(AT_FDCWD, storedFolder);
    if (mendFolderAndFiles(images, stored)) changed = true;
    if (images && mendFolderAndFiles(openOwnFolder(images.fd(), QString(kUnlistedFolderName)), stored)) changed = true;
    return changed;
}

bool makeFileOwnerOnly(const QString& path)
{
    struct stat info {};
    const QByteArray name = native(path);
    if (::fstatat(AT_FDCWD, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!(info.st_mode & kOthersBits)) return true;
    return ::fchmodat(AT_FDCWD, name.constData(), info.st_mode & 07700, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<QString> housekeepingNotice(const LibraryHousekeeping& housekeeping)
{
    QStringList parts;
    if (housekeeping.imagesSetAside == 1) {
        parts << localized(QStringLiteral("An image no library lists was moved to “%1”, where a library restored later "
                                          "finds it again."))
                     .arg(housekeeping.unlistedFolder);
    } else if (housekeeping.imagesSetAside > 1) {
        parts << localized(QStringLiteral("%1 images no library lists were moved to “%2”, where a library restored "
                                          "later finds them again."))
                     .arg(housekeeping.imagesSetAside)
                     .arg(housekeeping.unlistedFolder);
    }
    if (housekeeping.permissionsMended)
        parts << localized(QStringLiteral("Other users could read your captures and library; now only you can."));
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

} // namespace quillon::app
