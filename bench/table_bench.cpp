// Offline recognition that keeps the layout, measured.
//
//   table_bench --make-fixtures DIR   draws tables (boxed, ruled, header rule only, unruled) at
//                                     144 dpi as DIR/NAME.png with the truth in DIR/NAME.csv
//   table_bench DIR                   runs the table task without a model on every NAME.png that
//                                     has a NAME.csv and prints the share of truth cells found at
//                                     their row and column, and the layout step's share of the time
//   table_bench --document PDF        the document task on each page of a PDF: word recall and
//                                     precision against pdftotext, for the text layer, for the
//                                     picture read by our recognizer and for the tesseract command
//
// The fixtures are boxed, ruled, header-rule, unruled and tight (unruled, rows without leading).
// Each mode ends with a RESULT line.

#include "app/CaptureImport.h"
#include "engine/VisionRecognition.h"
#include "layout/PageLayout.h"
#include "output/OutputBlock.h"
#include "platform/ImageDecoder.h"
#include "platform/PageWordsFile.h"
#include "platform/TextRecognizerTesseract.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {

using quillon::OCRTask;
namespace engine = quillon::engine;
namespace layout = quillon::layout;
namespace output = quillon::output;
namespace platform = quillon::platform;

using Rows = QList<QStringList>;

// ---- Fixtures -------------------------------------------------------------------------------

enum class Style { boxed, ruled, headerRule, unruled, tight };
// Indexed by the Style value cast to int, so this list must keep the enum's order; makeFixtures
// takes both the file name and the Style from one index.
const char* const kStyleNames[] = {"boxed", "ruled", "header-rule", "unruled", "tight"};

// Pools that body cells are drawn from; entries such as "New York" or "Sparkling water" put spaces
// inside cells, so a split word breaks the cell.
const QStringList kItems = {"Green tea", "Black coffee", "Apple pie", "Cheese cake", "Orange juice", "Sparkling water",
                            "Bread roll", "Tomato soup", "Fruit salad", "Hot chocolate", "Lemon tart", "Rice bowl"};
const QStringList kCities = {"Oslo", "Riga", "Hamburg", "New York", "Lisbon", "Turin", "San Diego", "Gdansk"};
const QStringList kNotes = {"loose leaf", "daily", "seasonal", "on request", "vegan", "large", "small", "new"};

// Builds a header row and 3 to 8 body rows of 3 to 5 columns: bounded(6) gives 0..5 and bounded(3)
// gives 0..2, and the header is the first `columns` of the five names.
Rows makeTable(QRandomGenerator& random)
{
    const int bodyRows = 3 + int(random.bounded(6));
    const int columns = 3 + int(random.bounded(3));
    const QStringList headers = {"Item", "City", "Units", "Price", "Note"};
    Rows rows = {headers.mid(0, columns)};
    for (int r = 0; r < bodyRows; ++r) {
        QStringList row;
        // Units run from 1 to 1999; Price divides 100..99998 by 100 with two decimals, so 12345
        // becomes "123.45".
        row << kItems[int(random.bounded(int(kItems.size())))] << kCities[int(random.bounded(int(kCities.size())))]
            << QString::number(random.bounded(1, 2000));
        if (columns > 3) row << QString::number(random.bounded(100, 99999) / 100.0, 'f', 2);
        if (columns > 4) row << kNotes[int(random.bounded(int(kNotes.size())))];
        rows << row;
    }
    // One empty cell, never in the first column (the row's key).
    rows[1 + int(random.bounded(bodyRows))][1 + int(random.bounded(columns - 1))].clear();
    return rows;
}

// Lays the table out in pixels at 144 dpi: a 1x1 probe carries that resolution so the font metrics
// match the final image, column edges come from the widest cell plus padding, and rules depend on
// the style.
QImage drawTable(const Rows& rows, Style style)
{
    constexpr double kDotsPerInch = 144;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    QImage probe(1, 1, QImage::Format_RGB32);
    // 144 / 0.0254 is about 5669.29; adding 0.5 before truncation rounds it to 5669 dots per
    // metre.
    probe.setDotsPerMeterX(int(kDotsPerInch / 0.0254 + 0.5));
    probe.setDotsPerMeterY(probe.dotsPerMeterX());
    const QFontMetrics metrics(font, &probe);
    // One line height, used as the horizontal gap on each side of a cell and, halved, as extra row
    // spacing.
    const int padding = metrics.height();
    QList<int> widths(rows.front().size(), 0);
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], metrics.horizontalAdvance(row[c]));
    // A tight table sets its rows as close as lines of text, with no leading at all.
    const int pitch = style == Style::tight ? metrics.height() : metrics.height() + padding / 2 + 6;
    // With padding equal to the line height, a line height of 30 gives a pitch of 30 + 15 + 6 = 51
    // for the other styles.
    const int margin = 60;
    QList<int> edges = {margin};
    // Ends with columns + 1 entries: widths {100, 80} with padding 30 give edges 60, 220, 360.
    for (int w : widths) edges << edges.back() + w + padding * 2;
    QImage image(edges.back() + margin, margin * 2 + pitch * int(rows.size()), QImage::Format_RGB32);
    image.setDotsPerMeterX(probe.dotsPerMeterX());
    image.setDotsPerMeterY(probe.dotsPerMeterY());
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QPen(QColor(30, 30, 30), 2));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            // Columns from index 2 on are set flush against their right edge less padding; the
            // first two start padding past their left edge.
            const bool numeric = c >= 2;
            const int x = numeric ? edges[c + 1] - padding - metrics.horizontalAdvance(rows[r][c]) : edges[c] + padding;
            // The baseline sits at the row top plus (pitch + ascent - descent) / 2, which centres
            // the glyphs in the row's band.
            painter.drawText(QPoint(x, margin + pitch * r + (pitch + metrics.ascent() - metrics.descent()) / 2), rows[r][c]);
        }
    }
    const int bottom = margin + pitch * int(rows.size());
    // Draws the horizontal line at the top of row r across all columns; r equal to the row count
    // gives the bottom line.
    auto rule = [&](int r) { painter.drawLine(edges.front(), margin + pitch * r, edges.back(), margin + pitch * r); };
    switch (style) {
    // Boxed adds vertical lines at every edge and then falls through to the ruled case, so it is
    // ruled plus verticals.
    case Style::boxed:
        for (int x : edges) painter.drawLine(x, margin, x, bottom);
        [[fallthrough]];
    case Style::ruled:
        for (int r = 0; r <= rows.size(); ++r) rule(r);
        break;
    case Style::headerRule:
        // Only the line under the header row.
        rule(1);
        break;
    case Style::unruled:
    case Style::tight:
        break;
    }
    painter.end();
    return image;
}

// Quotes a cell only when it holds a comma or a quote, doubling inner quotes: a"b becomes "a""b";
// makeTable's cells hold no newlines.
QString csvCell(const QString& cell)
{
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"'))) return cell;
    return QLatin1Char('"') + QString(cell).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

int makeFixtures(const QString& folder)
{
    QDir().mkpath(folder);
    QRandomGenerator random(20240611);
    int made = 0;
    // The bound of 5 matches the five Style values and kStyleNames entries.
    for (int style = 0; style < 5; ++style) {
        for (int k = 0; k < 5; ++k) {
            const Rows rows = makeTable(random);
            const QString base = QDir(folder).filePath(QStringLiteral("%1-%2").arg(QLatin1String(kStyleNames[style])).arg(k + 1));
            if (!quillon::app::writePNG(drawTable(rows, Style(style)), base + QStringLiteral(".png"), 144)) return 1;
            QStringList lines;
            for (const QStringList& row : rows) {
                QStringList cells;
                for (const QString& cell : row) cells << csvCell(cell);
                lines << cells.join(QLatin1Char(','));
            }
            QFile csv(base + QStringLiteral(".csv"));
            if (!csv.open(QIODevice::WriteOnly)) return 1;
            // Every line, the last included, ends in a newline, which readCsv takes as the end of
            // a row.
            csv.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            ++made;
        }
    }
    std::printf("wrote %d tables to %s\n", made, qPrintable(folder));
    std::printf("RESULT table_fixtures %d\n", made);
    return 0;
}

// ---- Table accuracy -------------------------------------------------------------------------

Rows readCsv(const QString& path)
{
    // A file that cannot be opened gives no rows, and tableAccuracy then skips its picture; inside
    // quotes, commas and newlines are kept as text and a carriage return outside them is dropped.
    QFile file(path);
    Rows rows;
    if (!file.open(QIODevice::ReadOnly)) return rows;
    const QString text = QString::fromUtf8(file.readAll());
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted cell appends one quote and ++i skips its twin.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) cell += text[++i];
            else if (c == QLatin1Char('"')) quoted = false;
            else cell += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
        } else if (c == QLatin1Char('\n')) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else if (c != QLatin1Char('\r')) {
            cell += c;
        }
    }
    // Only needed when the text does not end in a newline; after a final newline both are empty,
    // so no empty row is added.
    if (!cell.isEmpty() || !row.isEmpty()) rows << (row << cell);
    return rows;
}

// Cells are compared after trimming and collapsing whitespace runs, so "New  York " matches "New
// York".
QString simplified(const QString& cell)
{
    return cell.simplified();
}

// Picks the table with the most cells among the blocks parsed from the Markdown; the strict
// comparison keeps the first on ties, and starting at -1 lets even a cellless table win over none.
Rows largestTable(const QString& markdown)
{
    Rows best;
    qsizetype bestCells = -1;
    for (const auto& block : output::parseBlocks(markdown.toStdU16String())) {
        const auto* table = block.as<output::OutputBlock::Table>();
        if (!table) continue;
        Rows rows;
        qsizetype cells = 0;
        for (const auto& row : table->rows) {
            QStringList list;
            for (const auto& cell : row) list << QString::fromStdU16String(cell);
            cells += list.size();
            rows << list;
        }
        if (cells > bestCells) {
            best = rows;
            bestCells = cells;
        }
    }
    return best;
}

// Takes the upper middle for even counts: {1, 2, 3, 4} gives 3; no values give 0.
double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// For each PNG in name order that has a non-empty CSV, times recognition and layout apart and
// scores the largest table found cell by cell against the truth; one recognizer serves every
// picture.
int tableAccuracy(const QString& folder)
{
    QDir dir(folder);
    const QStringList images = dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    platform::TextRecognizerTesseract recognizer;
    qint64 truthCells = 0, foundCells = 0;
    std::vector<double> recognitionMs, layoutMs;
    for (const QString& name : images) {
        const QString path = dir.filePath(name);
        const Rows truth = readCsv(path.chopped(4) + QStringLiteral(".csv"));
        if (truth.isEmpty()) continue;
        const auto decoded = platform::decodeImageFile(path);
        if (!decoded) continue;
        QElapsedTimer clock;
        clock.start();
        auto reading = recognizer.readPage(decoded->image, decoded->dotsPerInch);
        recognitionMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Any outcome other than a PageReading skips the picture, and its cells are left out of
        // the totals.
        if (!std::holds_alternative<platform::PageReading>(reading)) {
            std::fprintf(stderr, "%s: recognition failed\n", qPrintable(name));
            continue;
        }
        // Layout time spans layoutPage and layoutMarkdown, and the word dump when
        // TABLE_BENCH_WORDS is set.
        clock.restart();
        const auto page = engine::layoutPage(std::get<platform::PageReading>(reading));
        if (qEnvironmentVariableIsSet("TABLE_BENCH_WORDS")) {
            for (const auto& w : page.words)
                std::printf("  %-14s %6.0f %6.0f %6.0f %6.0f conf %3.0f block %d\n", qPrintable(QString::fromStdU16String(w.text)),
                            w.box.left, w.box.top, w.box.right, w.box.bottom, w.confidence, w.block);
            for (const auto& r : page.rulings) std::printf("  rule %6.0f %6.0f %6.0f %6.0f\n", r.left, r.top, r.right, r.bottom);
        }
        const QString markdown = QString::fromStdU16String(layout::layoutMarkdown(page, OCRTask::table));
        layoutMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        const Rows found = largestTable(markdown);
        qint64 cells = 0, hits = 0;
        // Cells are matched by position, so a table shifted by one row or column scores its moved
        // cells as misses; a position missing from the found table reads as empty and so matches
        // the emptied truth cell.
        for (int r = 0; r < truth.size(); ++r) {
            for (int c = 0; c < truth[r].size(); ++c) {
                ++cells;
                const QString got = r < found.size() && c < found[r].size() ? found[r][c] : QString();
                if (simplified(got) == simplified(truth[r][c])) ++hits;
            }
        }
        truthCells += cells;
        foundCells += hits;
        std::printf("%-24s %3lld/%3lld cells  recognition %7.1f ms  layout %5.2f ms\n", qPrintable(name), hits, cells,
                    recognitionMs.back(), layoutMs.back());
        if (hits < cells && qEnvironmentVariableIsSet("TABLE_BENCH_SHOW")) std::printf("%s\n", qPrintable(markdown));
    }
    // No CSV held a cell, or every picture failed to decode or be recognized.
    if (truthCells == 0) {
        std::fprintf(stderr, "no NAME.png with NAME.csv in %s\n", qPrintable(folder));
        return 1;
    }
    // A ratio of medians; the 1e-9 floor keeps a zero recognition median from dividing by zero.
    // Layout 0.5 ms against recognition 250 ms gives 0.002, printed as 0.20 %.
    const double share = median(layoutMs) / std::max(median(recognitionMs), 1e-9);
    std::printf("median recognition %.1f ms, median layout %.2f ms (%.2f %% of recognition)\n", median(recognitionMs),
                median(layoutMs), 100 * share);
    std::printf("RESULT layout_share_of_recognition %.4f\n", share);
    // Pooled over all cells, so a larger table weighs more than a small one.
    std::printf("RESULT table_cell_accuracy %.4f\n", double(foundCells) / double(truthCells));
    return 0;
}

// ---- Document words -------------------------------------------------------------------------

// The words of a text, punctuation at their ends dropped, Markdown markers left out.
std::map<QString, int> wordBag(const QString& text)
{
    // Only leading and trailing punctuation and symbols are stripped: "(e.g.," becomes "e.g",
    // "**bold**" becomes "bold", and a lone "#" becomes empty and is dropped; case is kept.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QRegularExpression edges(QStringLiteral("^[\\p{P}\\p{S}]+|[\\p{P}\\p{S}]+$"));
    std::map<QString, int> bag;
    for (QString word : text.split(space, Qt::SkipEmptyParts)) {
        word.remove(edges);
        if (!word.isEmpty()) ++bag[word];
    }
    return bag;
}

// Both shares lie between 0 and 1.
struct Agreement {
    double recall = 0;
    double precision = 0;
};

// Counts words as a multiset: truth {the: 3, cat: 1} against found {the: 2, dog: 1} shares 2, so
// recall 2/4 = 0.5 and precision 2/3; an empty side scores 1.
Agreement agreement(const std::map<QString, int>& truth, const std::map<QString, int>& found)
{
    qint64 common = 0, truthTotal = 0, foundTotal = 0;
    for (const auto& [word, n] : truth) {
        truthTotal += n;
        auto it = found.find(word);
        if (it != found.end()) common += std::min(n, it->second);
    }
    for (const auto& [word, n] : found) foundTotal += n;
    return {truthTotal ? double(common) / double(truthTotal) : 1, foundTotal ? double(common) / double(foundTotal) : 1};
}

// Waits up to five minutes; a timeout or a failure to finish gives an empty string, which wordBag
// turns into an empty bag.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Turns the PDF into one capture per page in a temporary folder and, per page, scores three
// readings against pdftotext's words for that page, which takes 1-based page numbers.
int documentWords(const QString& pdf)
{
    QTemporaryDir folder;
    const auto captures = quillon::app::makeCaptures({pdf}, folder.path());
    if (captures.empty()) {
        std::fprintf(stderr, "%s: no pages\n", qPrintable(pdf));
        return 1;
    }
    // Starting at 1 and keeping the minimum per page makes each result the worst page, not an
    // average.
    Agreement layer{1, 1}, ours{1, 1}, tesseract{1, 1};
    std::vector<double> layerMs, oursMs;
    for (std::size_t page = 0; page < captures.size(); ++page) {
        const QString number = QString::number(page + 1);
        const auto truth = wordBag(runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), number, QStringLiteral("-l"),
                                                                         number, pdf, QStringLiteral("-")}));
        const QString image = captures[page].imagePath;
        QElapsedTimer clock;
        clock.start();
        // Runs while the file at pageWordsPath(image) is still beside the image; removing it next
        // is what leaves the later calls to read the picture.
        const auto fromLayer = engine::recognizeWithVision(image, OCRTask::document);
        layerMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        QFile::remove(platform::pageWordsPath(image));
        engine::recognizeWithVision(image, OCRTask::document); // loads the recognizer once
        clock.restart();
        // Only this third call is timed, so the one-time load stays out of oursMs.
        const auto fromPicture = engine::recognizeWithVision(image, OCRTask::document);
        oursMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        const QString raw = runTool(QStringLiteral("tesseract"), {image, QStringLiteral("-")});
        // A failed outcome gives empty text, so its recall is 0 unless the page has no words.
        auto text = [](const engine::VisionOutcome& outcome) {
            return std::holds_alternative<engine::VisionRecognition>(outcome) ? std::get<engine::VisionRecognition>(outcome).text : QString();
        };
        if (qEnvironmentVariableIsSet("TABLE_BENCH_SHOW"))
            std::printf("--- text layer\n%s\n--- picture\n%s\n", qPrintable(text(fromLayer)), qPrintable(text(fromPicture)));
        const Agreement a = agreement(truth, wordBag(text(fromLayer)));
        const Agreement b = agreement(truth, wordBag(text(fromPicture)));
        const Agreement c = agreement(truth, wordBag(raw));
        std::printf("page %s  text layer R %.3f P %.3f (%.1f ms)  our recognizer R %.3f P %.3f (%.0f ms)  tesseract R %.3f P %.3f\n",
                    qPrintable(number), a.recall, a.precision, layerMs.back(), b.recall, b.precision, oursMs.back(),
                    c.recall, c.precision);
        layer = {std::min(layer.recall, a.recall), std::min(layer.precision, a.precision)};
        ours = {std::min(ours.recall, b.recall), std::min(ours.precision, b.precision)};
        tesseract = {std::min(tesseract.recall, c.recall), std::min(tesseract.precision, c.precision)};
    }
    // Only the text layer's time is a RESULT; the recognizer's time is printed per page.
    std::printf("RESULT text_layer_ms_per_page %.1f\n", median(layerMs));
    std::printf("RESULT recognizer_word_recall %.4f\n", ours.recall);
    std::printf("RESULT recognizer_word_precision %.4f\n", ours.precision);
    std::printf("RESULT tesseract_word_recall %.4f\n", tesseract.recall);
    std::printf("RESULT tesseract_word_precision %.4f\n", tesseract.precision);
    std::printf("RESULT text_layer_word_recall %.4f\n", layer.recall);
    std::printf("RESULT text_layer_word_precision %.4f\n", layer.precision);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // QFont and QPainter need a QGuiApplication; the offscreen platform lets it start without a
    // display, and a platform already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--make-fixtures")) return makeFixtures(args[1]);
    if (args.size() == 2 && args[0] == QLatin1String("--document")) return documentWords(args[1]);
    // A single argument not starting with a dash is taken as the fixture folder.
    if (args.size() == 1 && !args[0].startsWith(QLatin1Char('-'))) return tableAccuracy(args[0]);
    std::fprintf(stderr, "usage: table_bench DIR | table_bench --make-fixtures DIR | table_bench --document PDF\n");
    return 2;
}
