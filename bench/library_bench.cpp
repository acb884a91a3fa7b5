// Times saving and loading a library of thousands of captures with realistic results, and
// searching one made of real documents.
// Usage: library_bench [CAPTURES] [MARKDOWN_DIR]   (default 5000; also runs twice that to show growth)
// MARKDOWN_DIR holds the documents of the search figures, NAME.md or NAME.md.gz: the folder
// bench/make_doc_corpus.sh makes, or the package documents it reads. Their paragraphs are mixed
// into CAPTURES captures of three paragraphs each, no two alike.

#include "app/CaptureSearch.h"
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"
#include "ui/CaptureListModel.h"
#include "ui/CaptureSearchField.h"
#include "ui/CaptureStrip.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quillon::app;

namespace {

// n appears in the heading, the paragraphs and the table, so no two results are identical. Each
// result holds six paragraphs with inline math, a display formula and a twelve-row table.
QString markdownResult(int n)
{
    QString text = QStringLiteral("## %1 Results of the quarter\n\n").arg(n);
    for (int p = 0; p < 6; ++p) {
        text += QStringLiteral("Demand is modeled as $x_%1 \\sim \\mathcal{N}(\\mu, \\sigma^2)$ with the regional "
                               "series of Table %2, fitted by least squares over twelve quarters.\n\n")
                    .arg(p)
                    .arg(n);
    }
    text += QStringLiteral("$$\n\\hat\\beta = (X^\\top X)^{-1} X^\\top y\n$$\n\n| Region | Q1 | Q2 |\n| --- | --- | --- |\n");
    // The integer is followed by a literal fraction. For r = 2 the row reads "| Region 2 | 6.5 |
    // 14.25 |".
    for (int r = 0; r < 12; ++r) text += QStringLiteral("| Region %1 | %2.5 | %3.25 |\n").arg(r).arg(r * 3).arg(r * 7);
    return text;
}

Library makeLibrary(int count, const QString& imageFolder)
{
    Library library;
    library.captures.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A fresh UUID names each image, so paths never collide within a folder.
        const QString path = imageFolder + QLatin1Char('/') + idText(QUuid::createUuid()) + QStringLiteral(".png");
        // Opening for writing creates an empty file, which closes when the temporary QFile is
        // destroyed, so each capture's image path exists.
        QFile(path).open(QIODevice::WriteOnly);
        Capture c = makeCapture(QStringLiteral("report %1").arg(i), QStringLiteral("Page %1").arg(i % 40 + 1), path);
        c.results[QStringLiteral("ocr")] = markdownResult(i);
        // Every third capture carries a second result, under "table".
        if (i % 3 == 0) c.results[QStringLiteral("table")] = QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |");
        library.captures.push_back(std::move(c));
    }
    for (int i = 0; i < 3; ++i)
        library.recentCopies.push_back({QUuid::createUuid(), markdownResult(i), QStringLiteral("Markdown"), Timestamp::now()});
    return library;
}

// Runs f the given number of times and returns the middle time after sorting: index 3 of 7 runs,
// or index 1 of 3. runs must be at least 1.
template <typename F> double medianMs(int runs, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Figures {
    // The durations are medians in milliseconds, and bytes is the size of the saved library file.
    double encodeMs, saveMs, decodeMs, loadMs, startupMs;
    qint64 bytes;
};

Figures measure(int count)
{
    // Each count gets a fresh home, deleted when measure returns. XDG_DATA_HOME must be set before
    // the path calls below, which resolve against it.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QDir().mkpath(storedImagesFolderPath());
    const Library library = makeLibrary(count, storedImagesFolderPath());
    const QString path = libraryFilePath();

    Figures f{};
    QByteArray encoded;
    // Encoding and decoding are timed in memory, apart from the file write and read. Decoding uses
    // the bytes of the last encode run.
    f.encodeMs = medianMs(7, [&] { encoded = encodeLibrary(library); });
    f.decodeMs = medianMs(7, [&] { (void)decodeLibrary(encoded); });
    f.saveMs = medianMs(7, [&] { writeLibraryFile(path, library); });
    // The size is read after the saves, so it is the file written from this library.
    f.bytes = QFile(path).size();
    f.loadMs = medianMs(7, [&] { (void)readLibraryFile(path); });
    // Each run constructs and destroys a Workspace while the library file just saved is present,
    // which the report labels start-up with save.
    f.startupMs = medianMs(7, [&] { Workspace w(true); });
    return f;
}

// The paragraphs of the Markdown documents in `folder`, gzipped or not.
QStringList corpusParagraphs(const QString& folder)
{
    QStringList paragraphs;
    const QDir dir(folder);
    // Names are listed in sorted order, so the paragraph order and the captures built from it do
    // not vary between runs.
    for (const QString& name : dir.entryList({QStringLiteral("*.md"), QStringLiteral("*.md.gz")}, QDir::Files, QDir::Name)) {
        QByteArray bytes;
        if (name.endsWith(QLatin1String(".gz"))) {
            QProcess zcat;
            zcat.start(QStringLiteral("zcat"), {dir.filePath(name)});
            // Gzipped files are read through zcat. waitForFinished here uses Qt's default timeout.
            zcat.waitForFinished();
            bytes = zcat.readAllStandardOutput();
        } else {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
        }
        // Paragraphs are split at blank lines, including lines of only whitespace. Trimmed
        // paragraphs under 40 characters are dropped.
        for (const QString& p : QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("\\n\\s*\\n"))))
            if (p.trimmed().size() >= 40) paragraphs << p.trimmed();
    }
    return paragraphs;
}

// `count` captures of three paragraphs each, picked so that no two captures are alike.
std::vector<Capture> corpusCaptures(const QStringList& paragraphs, int count)
{
    std::vector<Capture> captures;
    // n must be nonzero, which measureSearch ensures by returning early on an empty list.
    const auto n = paragraphs.size();
    for (int i = 0; i < count; ++i) {
        const qsizetype a = i % n;
        // a walks the paragraphs in order, while b and c shift by one each time i passes a
        // multiple of n. With n = 100, i = 5 gives 5, 36, 67, and i = 105 gives 5, 37, 68.
        const qsizetype b = (i / n + 1 + a * 7) % n;
        const qsizetype c = (i / n + 2 + a * 13) % n;
        // The title is the first line of paragraph a, cut to 40 characters. The image path is one
        // that does not exist.
        Capture capture = makeCapture(paragraphs[a].section(QLatin1Char('\n'), 0, 0).left(40),
                                      QStringLiteral("Page %1").arg(i % 40 + 1), QStringLiteral("/nonexistent/%1.png").arg(i));
        capture.results[QStringLiteral("ocr")] = paragraphs[a] + QStringLiteral("\n\n") + paragraphs[b]
            + QStringLiteral("\n\n") + paragraphs[c];
        captures.push_back(std::move(capture));
    }
    return captures;
}

// The search figures: building the index from cold, its memory, and each keystroke of a few
// words typed into the strip's field (the search and the strip's update, laid out and drawn).
void measureSearch(const QString& folder, int count)
{
    const QStringList paragraphs = corpusParagraphs(folder);
    if (paragraphs.isEmpty()) {
        std::printf("no Markdown documents in %s: no search figures\n", qPrintable(folder));
        return;
    }
    Workspace workspace(false);
    std::vector<Capture> captures = corpusCaptures(paragraphs, count);
    qint64 textBytes = 0;
    // Each capture has only the "ocr" result, so begin() is that result. Two bytes are counted per
    // UTF-16 unit.
    for (const Capture& c : captures) textBytes += c.results.begin()->second.size() * 2;
    workspace.addCaptures(std::move(captures));
    CaptureSearch& search = *workspace.search();

    // Dropping the index and searching forces a full rebuild on each of the five runs.
    const double buildMs = medianMs(5, [&] {
        search.dropIndex();
        (void)search.find(QStringLiteral("x"));
    });
    // This is the size of the index built by the last run.
    const double memoryMB = static_cast<double>(search.indexBytes()) / 1e6;

    // The search alone, without the strip, for each prefix typed.
    double worstFindMs = 0;
    for (const QString& typed : {QStringLiteral("install the package"), QStringLiteral("error code"),
                                 QStringLiteral("node version")}) {
        // Every prefix of each phrase is searched, as if typed one key at a time, and the worst
        // median is kept.
        for (qsizetype k = 1; k <= typed.size(); ++k)
            worstFindMs = std::max(worstFindMs, medianMs(3, [&] { (void)search.find(typed.left(k)); }));
    }

    quillon::ui::CaptureStrip strip(workspace);
    strip.resize(quillon::ui::CaptureStrip::kWidth, 900);
    strip.show();
    QApplication::processEvents();
    double worstMs = 0;
    double totalMs = 0;
    int keystrokes = 0;
    for (const QString& typed : {QStringLiteral("install the package"), QStringLiteral("error code"),
                                 QStringLiteral("node version")}) {
        for (qsizetype k = 1; k <= typed.size(); ++k) {
            QElapsedTimer timer;
            timer.start();
            strip.searchField()->setText(typed.left(k));
            // repaint() draws at once, and processEvents then runs the queued updates, so each
            // keystroke's time covers the search, the strip's update, layout and drawing.
            strip.repaint();
            QApplication::processEvents();
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            worstMs = std::max(worstMs, ms);
            totalMs += ms;
            ++keystrokes;
        }
        std::printf("  '%s': %d captures found\n", qPrintable(typed), strip.model()->rowCount());
        // Clearing the field before the next phrase lets each phrase start from the unfiltered
        // list.
        strip.searchField()->clear();
        QApplication::processEvents();
    }
    // The three phrases have 19, 10 and 12 characters, so the average is over 41 keystrokes.
    std::printf("search over %d captures (%d paragraphs, %.1f MB of text): index built in %.1f ms, %.1f MB; "
                "keystroke %.1f ms on average, %.1f ms at worst (the search alone %.1f ms at worst)\n",
                count, int(paragraphs.size()), static_cast<double>(textBytes) / 1e6, buildMs, memoryMB,
                totalMs / keystrokes, worstMs, worstFindMs);
    std::printf("RESULT search_keystroke_ms %.1f\n", worstMs);
    std::printf("RESULT search_index_build_ms %.1f\n", buildMs);
    std::printf("RESULT search_index_mb %.1f\n", memoryMB);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A count that is missing, zero, negative or non-numeric becomes 1 through atoi and the max.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    Figures base{};
    // The second run uses twice the captures to show how costs grow. Only the first run's figures
    // become RESULT lines.
    for (int n : {count, count * 2}) {
        const Figures f = measure(n);
        std::printf("%6d captures, %5.1f MB: save %6.1f ms (encode %6.1f)  load %6.1f ms (decode %6.1f)  "
                    "start-up with save %6.1f ms\n",
                    n, static_cast<double>(f.bytes) / 1e6, f.saveMs, f.encodeMs, f.loadMs, f.decodeMs, f.startupMs);
        if (n == count) base = f;
    }
    std::printf("RESULT library_save_ms %.1f\n", base.saveMs);
    std::printf("RESULT library_load_ms %.1f\n", base.loadMs);
    // The search figures run only when a document folder is given, and use the first count of
    // captures.
    if (argc > 2) measureSearch(QString::fromLocal8Bit(argv[2]), count);
    return 0;
}
