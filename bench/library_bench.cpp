// Times saving and loading a library of thousands of captures with realistic results.
// Usage: library_bench [CAPTURES]   (default 5000; also runs twice that to show growth)

#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quillon::app;

namespace {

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
    for (int r = 0; r < 12; ++r) text += QStringLiteral("| Region %1 | %2.5 | %3.25 |\n").arg(r).arg(r * 3).arg(r * 7);
    return text;
}

Library makeLibrary(int count, const QString& imageFolder)
{
    Library library;
    library.captures.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QString path = imageFolder + QLatin1Char('/') + idText(QUuid::createUuid()) + QStringLiteral(".png");
        QFile(path).open(QIODevice::WriteOnly);
        Capture c = makeCapture(QStringLiteral("report %1").arg(i), QStringLiteral("Page %1").arg(i % 40 + 1), path);
        c.results[QStringLiteral("ocr")] = markdownResult(i);
        if (i % 3 == 0) c.results[QStringLiteral("table")] = QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |");
        library.captures.push_back(std::move(c));
    }
    for (int i = 0; i < 3; ++i)
        library.recentCopies.push_back({QUuid::createUuid(), markdownResult(i), QStringLiteral("Markdown"), Timestamp::now()});
    return library;
}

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
    double encodeMs, saveMs, decodeMs, loadMs, startupMs;
    qint64 bytes;
};

Figures measure(int count)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QDir().mkpath(storedImagesFolderPath());
    const Library library = makeLibrary(count, storedImagesFolderPath());
    const QString path = libraryFilePath();

    Figures f{};
    QByteArray encoded;
    f.encodeMs = medianMs(7, [&] { encoded = encodeLibrary(library); });
    f.decodeMs = medianMs(7, [&] { (void)decodeLibrary(encoded); });
    f.saveMs = medianMs(7, [&] { writeLibraryFile(path, library); });
    f.bytes = QFile(path).size();
    f.loadMs = medianMs(7, [&] { (void)readLibraryFile(path); });
    f.startupMs = medianMs(7, [&] { Workspace w(true); });
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    Figures base{};
    for (int n : {count, count * 2}) {
        const Figures f = measure(n);
        std::printf("%6d captures, %5.1f MB: save %6.1f ms (encode %6.1f)  load %6.1f ms (decode %6.1f)  "
                    "start-up with save %6.1f ms\n",
                    n, static_cast<double>(f.bytes) / 1e6, f.saveMs, f.encodeMs, f.loadMs, f.decodeMs, f.startupMs);
        if (n == count) base = f;
    }
    std::printf("RESULT library_save_ms %.1f\n", base.saveMs);
    std::printf("RESULT library_load_ms %.1f\n", base.loadMs);
    return 0;
}
