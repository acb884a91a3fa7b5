#include "app/Commands.h"

#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "app/TerminalOutput.h"
#include "output/OCRTask.h"
#include "platform/FileName.h"

#include <QDateTime>
#include <QFileInfo>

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

// A capture the next start keeps: the sample, one whose image is there, or one whose image's
// folder cannot be seen (a disk not mounted), which keeps it until the folder is back.
bool isKept(const Capture& capture, const QString& samplePath)
{
    if (capture.imagePath == samplePath || QFileInfo::exists(capture.imagePath)) return true;
    const QFileInfo folder(QFileInfo(capture.imagePath).absolutePath());
    return !(folder.isDir() && folder.isReadable() && folder.isExecutable());
}

void listCaptures(const Library& library, StandardOutput& out)
{
    const QString samplePath = samplePagePath();
    int shown = 0;
    for (const Capture& capture : library.captures) {
        if (!isKept(capture, samplePath)) continue;
        QString line = oneLine(capture.title) + QLatin1Char('\t') + oneLine(capture.detail) + QLatin1Char('\t')
            + createdText(capture.created) + QLatin1Char('\t') + taskList(capture);
        // Not one of the user's own captures: the window reads it only when asked to.
        if (imageLiesOutside(capture.imagePath))
            line += QStringLiteral("\toutside the Captures folder: ") + oneLine(capture.imagePath);
        line += QLatin1Char('\n');
        out.write(platform::encodeFileName(line));
        ++shown;
    }
    const auto copies = static_cast<int>(library.recentCopies.size());
    out.write((countText(shown, "capture", "captures") + QStringLiteral(", ") + countText(copies, "recent copy", "recent copies")
               + QLatin1Char('\n')).toUtf8());
}

} // namespace

// Lists the library as the next start would show it, without changing any file.
int runLibraryCommand(const QStringList& args)
{
    if (!args.isEmpty()) {
        std::fputs("usage: quillon library\n", stderr);
        return 2;
    }
    // Names keep their own bytes; whatever they hold, one capture stays on one line.
    const auto say = [](const QString& text) { return platform::encodeFileName(oneLine(text)); };
    const QString path = libraryFilePath();
    StandardOutput out;
    int status = 0;
    const LibraryReading reading = readLibrary(path);
    if (reading.state == LibraryReading::State::missing) {
        out.write("The library is empty (" + say(path) + " does not exist yet).\n");
    } else if (reading.state == LibraryReading::State::unreadable) {
        std::fprintf(stderr, "quillon library: %s cannot be read (%s); Quillon will start with an empty library and keep the file aside.\n",
                     say(path).constData(), say(reading.problem).constData());
        return 1;
    } else {
        if (!reading.complete()) {
            std::fprintf(stderr, "quillon library: %s holds %s that cannot be read; Quillon will leave %s out and keep a copy of the file as it is.\n",
                         say(path).constData(), say(reading.leftOut()).constData(),
                         reading.capturesLeftOut + reading.copiesLeftOut == 1 ? "it" : "them");
            status = 1;
        }
        listCaptures(reading.library, out);
    }
    QString reason;
    if (!out.close(reason)) {
        std::fprintf(stderr, "quillon library: cannot write to standard output: %s\n", reason.toLocal8Bit().constData());
        return 1;
    }
    return status;
}

} // namespace quillon::app
