#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {

namespace {

// This computer, as a short tag that fits a file name whatever its host name holds.
QString computerTag()
{
    static const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(QSysInfo::machineHostName().toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    return tag;
}

// Whether a process with this id may still run: any answer but "no such process" says it may.
bool processRuns(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// A folder (not a link to one) of this user that only this user can open, as QTemporaryDir makes it.
bool isOwnPrivateFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

} // namespace

QString homeFolder()
{
    return QDir::homePath();
}

QString userDataFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules say a relative value is invalid and must be ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
    return QDir::cleanPath(homeFolder() + QStringLiteral("/.local/share"));
}

QString applicationFolder()
{
    return userDataFolder() + QStringLiteral("/Quillon");
}

QString temporaryFolder()
{
    return QDir::tempPath();
}

std::unique_ptr<QTemporaryDir> privateTemporaryFolder(const QString& prefix)
{
    // The process id in the name lets a later start tell a folder left by a killed run from one
    // still in use; QTemporaryDir makes its folder with mode 0700.
    const QString name = prefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + computerTag()
        + QStringLiteral("-XXXXXX");
    return std::make_unique<QTemporaryDir>(temporaryFolder() + QLatin1Char('/') + name);
}

int removeStaleTemporaryFolders()
{
    static const QRegularExpression pattern(QStringLiteral("^quillon-(?:[a-z]+-)*([0-9]+)-([0-9a-f]{8})-[A-Za-z0-9]{6}$"));
    const QDir folder(temporaryFolder());
    int removed = 0;
    for (const QString& name : folder.entryList({QStringLiteral("quillon-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = pattern.match(name);
        // A temporary folder shared with other computers (a network home) holds their runs too,
        // whose process ids mean nothing here.
        if (!match.hasMatch() || match.captured(2) != computerTag()) continue;
        bool valid = false;
        const qint64 pid = match.captured(1).toLongLong(&valid);
        if (!valid || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || processRuns(pid_t(pid))) continue;
        const QString path = folder.filePath(name);
        if (!isOwnPrivateFolder(path)) continue;
        if (QDir(path).removeRecursively()) ++removed;
    }
    return removed;
}

bool makePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    if (QFileInfo(clean).isDir()) return true;
    // Each missing folder on the way is made here, since QDir::mkpath makes them as the umask allows.
    QString made;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        made += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(made).constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    return QFileInfo(clean).isDir();
}

QString resourcesFolder()
{
    const QString installed = QStringLiteral(QUILLON_INSTALL_RESOURCES);
    const QString build = QStringLiteral(QUILLON_BUILD_RESOURCES);
    // An installed program lives in <prefix>/bin next to <prefix>/share/quillon.
    if (QCoreApplication::instance()) {
        const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                               + QStringLiteral("/../share/quillon"));
        if (QFileInfo(beside).isDir()) return beside;
    }
    if (QFileInfo(build).isDir()) return build;
    return installed;
}

} // namespace quillon::platform
