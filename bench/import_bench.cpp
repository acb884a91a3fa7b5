// Times makeCaptures on a PDF (one PNG per page at 144 dpi), then the reference a user would
// otherwise run, `pdftoppm -r 144 -png`, on the same file. Peak memory is measured from
// outside: /usr/bin/time -v bench/import_bench PDF --no-reference.
#include "app/CaptureImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The first form times an import, and the second writes a test PDF with the given number of pages.
const char* kUsage = "usage: import_bench PDF [--no-reference]\n"
                     "       import_bench --make-pdf OUT PAGES\n";

// Letter pages of running text, like a scanned-and-exported report.
bool makeTextPdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // At 72 dpi painter units are points. Letter is 612 by 792 points, so the 468-point-wide
    // column starting at 72 leaves one-inch side margins.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    // The painter is inactive when the writer cannot open `path`, for example when the path is not
    // writable.
    if (!painter.isActive()) return false;
    const QString sentence = QStringLiteral(
        "The measured values agree with the model within the stated uncertainty, except where the "
        "sample was heated above its transition temperature. ");
    for (int page = 0; page < pages; ++page) {
        // A new page is started before every page except the first, which the writer opens itself.
        if (page > 0) writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Serif"), 16, QFont::Bold));
        painter.drawText(QRectF(72, 60, 468, 30), QStringLiteral("Section %1: Results").arg(page + 1));
        painter.setFont(QFont(QStringLiteral("DejaVu Serif"), 11));
        painter.drawText(QRectF(72, 100, 468, 620), Qt::TextWordWrap, sentence.repeated(24));
        painter.drawText(QRectF(72, 740, 468, 20), Qt::AlignHCenter, QString::number(page + 1));
    }
    // The return value of end() reports whether the PDF was finished, and the caller treats false
    // as failure.
    return painter.end();
}

double secondsOf(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// pdftoppm's time on the same file, or a negative number when it cannot be run.
double referenceSeconds(const QString& pdf)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QTemporaryDir out;
    // -1 when pdftoppm is not on PATH or no temporary folder could be made.
    if (program.isEmpty() || !out.isValid()) return -1;
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    // pdftoppm appends page numbers and ".png" to the "page" prefix inside the temporary folder.
    process.start(program, {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"), pdf, out.filePath(QStringLiteral("page"))});
    // -1 also covers a crash or a nonzero exit, and the caller prints reference figures only for
    // positive values.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) return -1;
    // The time covers process start-up as well as rendering, as a user running the command would
    // see it.
    return secondsOf(timer);
}

int runImport(const QString& pdf, bool reference)
{
    // The page images go into this folder, which is deleted on return, so their sizes are read
    // below before that happens.
    QTemporaryDir library;
    if (!library.isValid()) return 1;
    QElapsedTimer timer;
    timer.start();
    const auto captures = quillon::app::makeCaptures({pdf}, library.path());
    const double seconds = secondsOf(timer);
    if (captures.empty()) {
        std::fprintf(stderr, "import_bench: no pages imported from %s\n", qPrintable(pdf));
        return 1;
    }
    // Dividing by captures.size() is safe here because the empty case has already returned.
    const double perPage = seconds / static_cast<double>(captures.size());
    qint64 bytes = 0;
    for (const auto& capture : captures) bytes += QFileInfo(capture.imagePath).size();
    std::printf("pages %zu\nimport_s %.3f\npng_mb_per_page %.3f\n", captures.size(), seconds,
                static_cast<double>(bytes) / 1e6 / static_cast<double>(captures.size()));
    if (reference) {
        const double pdftoppm = referenceSeconds(pdf);
        // A ratio above 1 means the import was slower than pdftoppm.
        if (pdftoppm > 0) std::printf("pdftoppm_s %.3f\nratio_to_pdftoppm %.3f\n", pdftoppm, seconds / pdftoppm);
    }
    std::printf("RESULT import_s_per_page %.4f\n", perPage);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // QPdfWriter and QPainter text drawing need a GUI application object.
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("--make-pdf")) {
        bool ok = false;
        const int pages = arguments[2].toInt(&ok);
        // A page count that is not a number or is below 1 prints the usage and exits with 2, as
        // does a failed write.
        if (!ok || pages < 1 || !makeTextPdf(arguments[1], pages)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return 0;
    }
    // Only "PDF" or "PDF --no-reference" are accepted.
    if (arguments.isEmpty() || arguments.size() > 2 || (arguments.size() == 2 && arguments[1] != QLatin1String("--no-reference"))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The pdftoppm reference runs only when the PDF path is the sole argument.
    return runImport(arguments[0], arguments.size() == 1);
}
