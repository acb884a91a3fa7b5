#include "app/Commands.h"

#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "output/OCRTask.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace quillon::app {

namespace {

QString taskList(const Capture& capture)
{
    QStringList tasks;
    for (OCRTask task : kAllTasks) {
        if (capture.results.count(QString::fromLatin1(rawValue(task))))
            tasks << localized(QString::fromLatin1(title(task)));
    }
    return tasks.isEmpty() ? QStringLiteral("-") : tasks.join(QStringLiteral(", "));
}

QString createdText(const Timestamp& created)
{
    return QDateTime::fromMSecsSinceEpoch(created.toMSecsSinceEpoch())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// Lists the library as the next start would show it, without changing any file.
int runLibraryCommand(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!args.isEmpty()) {
        err << "usage: quillon library\n";
        return 2;
    }
    const QString path = libraryFilePath();
    if (!QFileInfo::exists(path)) {
        out << "The library is empty (" << path << " does not exist yet).\n";
        return 0;
    }
    const auto library = readLibraryFile(path);
    if (!library) {
        err << "quillon library: " << path
            << " cannot be read; Quillon will start with an empty library and keep a copy of it.\n";
        return 1;
    }
    const QString samplePath = samplePagePath();
    int shown = 0;
    for (const Capture& capture : library->captures) {
        const bool present = capture.imagePath == samplePath || QFileInfo::exists(capture.imagePath);
        if (!present) continue;
        out << capture.title << '\t' << capture.detail << '\t' << createdText(capture.created) << '\t'
            << taskList(capture) << '\n';
        ++shown;
    }
    out << shown << (shown == 1 ? " capture" : " captures") << ", " << library->recentCopies.size()
        << " recent " << (library->recentCopies.size() == 1 ? "copy" : "copies") << '\n';
    return 0;
}

} // namespace quillon::app
