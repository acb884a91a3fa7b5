#include "app/Commands.h"

#include "app/CaptureSearch.h"
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "app/TerminalOutput.h"
#include "output/OCRTask.h"
#include "platform/FileName.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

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

QString listingLine(const Capture& capture)
{
    QString line = oneLine(capture.title) + QLatin1Char('\t') + oneLine(capture.detail) + QLatin1Char('\t')
        + createdText(capture.created) + QLatin1Char('\t') + taskList(capture);
    // Not one of the user's own captures: the window reads it only when asked to.
    if (imageLiesOutside(capture.imagePath))
        line += QStringLiteral("\toutside the Captures folder: ") + oneLine(capture.imagePath);
    return line + QLatin1Char('\n');
}

// Every stored result of a capture, each under a header naming the capture and the task.
QByteArray resultsText(const Capture& capture)
{
    QByteArray bytes;
    for (OCRTask task : kAllTasks) {
        const auto result = capture.results.find(QString::fromLatin1(rawValue(task)));
        if (result == capture.results.end()) continue;
        const QString label = capture.title + QStringLiteral(" (") + capture.detail + QStringLiteral("), ")
            + localized(QString::fromLatin1(title(task)));
        bytes += "==> " + platform::encodeFileName(oneLine(label)) + " <==\n";
        QByteArray text = terminalText(result->second).toUtf8();
        if (!text.endsWith('\n')) text += '\n';
        bytes += text;
    }
    return bytes;
}

struct ListingOptions {
    std::optional<QString> search; // the words asked for; none lists every capture
    bool show = false;             // the found captures' text too
};

void listCaptures(const Library& library, const ListingOptions& options, StandardOutput& out)
{
    const QString samplePath = samplePagePath();
    std::vector<Capture> kept;
    for (const Capture& capture : library.captures)
        if (isKept(capture, samplePath)) kept.push_back(capture);

    if (!options.search) {
        for (const Capture& capture : kept) out.write(platform::encodeFileName(listingLine(capture)));
        const auto copies = static_cast<int>(library.recentCopies.size());
        out.write((countText(qsizetype(kept.size()), "capture", "captures") + QStringLiteral(", ")
                   + countText(copies, "recent copy", "recent copies") + QLatin1Char('\n')).toUtf8());
        return;
    }
    // The window's own search, so both find the same captures in the same order.
    CaptureSearch search([&]() -> const std::vector<Capture>& { return kept; });
    const std::vector<QUuid> found = search.find(*options.search);
    for (const QUuid& id : found) {
        const auto capture = std::find_if(kept.begin(), kept.end(), [&](const Capture& c) { return c.id == id; });
        out.write(platform::encodeFileName(listingLine(*capture)));
        if (options.show) out.write(resultsText(*capture));
    }
    out.write((countText(qsizetype(found.size()), "capture", "captures") + QStringLiteral(" of ")
               + QString::number(kept.size()) + QStringLiteral(" found\n")).toUtf8());
}

// --search WORDS (the words may follow as separate arguments) and --show; none when the
// arguments are not understood.
std::optional<ListingOptions> parseListing(const QStringList& args)
{
    ListingOptions options;
    QStringList words;
    bool searching = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--show")) {
            options.show = true;
        } else if (arg == QLatin1String("--search")) {
            if (searching || i + 1 == args.size()) return std::nullopt;
            searching = true;
            words << args[++i];
        } else if (searching && !arg.startsWith(QLatin1String("--"))) {
            words << arg;
        } else {
            return std::nullopt;
        }
    }
    if (options.show && !searching) return std::nullopt;
    if (searching) options.search = words.join(QLatin1Char(' '));
    return options;
}

} // namespace

// Lists the library as the next start would show it, or the captures a search finds there,
// without changing any file.
int runLibraryCommand(const QStringList& args)
{
    const std::optional<ListingOptions> options = parseListing(args);
    if (!options) {
        std::fputs("usage: quillon library [--search WORDS [--show]]\n", stderr);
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
        listCaptures(reading.library, *options, out);
    }
    QString reason;
    if (!out.close(reason)) {
        std::fprintf(stderr, "quillon library: cannot write to standard output: %s\n", reason.toLocal8Bit().constData());
        return 1;
    }
    return status;
}

} // namespace quillon::app
