#include "platform/ScreenGrabber.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace quillon::platform {

namespace {

// The settings program of a desktop and its page for screenshot permissions.
struct SettingsPage {
    QString desktop; // as named in XDG_CURRENT_DESKTOP, compared without case
    QString program;
    QStringList arguments;
};

const std::vector<SettingsPage>& settingsPages()
{
    static const std::vector<SettingsPage> pages = {
        {QStringLiteral("gnome"), QStringLiteral("gnome-control-center"), {QStringLiteral("privacy")}},
        {QStringLiteral("kde"), QStringLiteral("systemsettings"), {QStringLiteral("kcm_app-permissions")}},
    };
    return pages;
}

} // namespace

QString createSnipFile()
{
    const QString name = QStringLiteral("quillon-snip-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".png");
    const QString path = temporaryFolder() + QLatin1Char('/') + name;
    // Exclusive and private: nobody can slip a file or link in under this name first.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

bool isSnipImage(const QString& path)
{
    if (path.isEmpty()) return false;
    QImageReader reader(path);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

namespace {

// This desktop's settings page with the full path of its program; none when either is missing.
std::optional<std::pair<QString, QStringList>> installedSettingsPage()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const SettingsPage& page : settingsPages()) {
        if (!desktops.contains(page.desktop)) continue;
        const QString program = QStandardPaths::findExecutable(page.program);
        if (program.isEmpty()) return std::nullopt;
        return std::pair(program, page.arguments);
    }
    return std::nullopt;
}

} // namespace

bool openScreenRecordingSettings()
{
    const auto page = installedSettingsPage();
    return page && QProcess::startDetached(page->first, page->second);
}

bool canOpenScreenRecordingSettings()
{
    return installedSettingsPage().has_value();
}

} // namespace quillon::platform
