#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillon::platform {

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
    // QTemporaryDir makes its folder with mode 0700.
    return std::make_unique<QTemporaryDir>(temporaryFolder() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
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
