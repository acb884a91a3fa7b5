// How well offline recognition keeps a document's structure, measured on real documents.
//
//   doc_bench DIR [--pdf-only | --scan-only] [--write OUT] [--readings CACHE]
//
// For every NAME.md in DIR that has NAME.pdf and page images NAME-1.png, NAME-2.png, ... beside
// it (bench/make_doc_corpus.sh makes such a folder), the document task runs without a model:
//   - on the PDF as the window imports it: every page stored with its text layer, each page
//     recognized from its stored words;
//   - on the page images as scans: each page read by the text recognizer, the pages laid out
//     together as one document.
// Both Markdown texts and the truth NAME.md are split into units with md4c (heading, paragraph,
// list item, code line, table row). A truth unit counts as found when an unused output unit of
// the same kind has a text similarity of 0.8 at least (the shared words over all words); the
// structure F1 is that of found units. Word recall and precision compare the words in order
// (their longest common subsequence). --write OUT keeps the Markdown made, as OUT/NAME.pdf.md
// and OUT/NAME.scan.md, to be read beside the pages. --readings CACHE keeps what the recognizer
// read of each page image in CACHE and reuses it on the next run, for trying layout changes
// without reading the pictures again (the recognition time is then not measured).
//
// RESULT lines: doc_structure_f1_pdf, doc_structure_f1_scan, doc_words_recall and
// doc_words_precision (the lower of the two sources), doc_text_layer_ms_per_page and
// doc_structure_share_of_recognition (the layout's time over the recognizer's, for the scans).
//
//   doc_bench DIR --poses [--only NAME,NAME]
//
// reads the page images again as people picture them, each kind made here from the straight
// pages: rotated by 0.5 to 5 degrees either way, turned 90, 180 and 270 degrees, and stored
// sideways in a JPEG with an EXIF orientation tag (as a phone stores a photo). Per kind it
// prints words recall and precision and structure F1 beside the straight pages' figures and
// beside the `tesseract` command's words on the same pictures, with RESULT lines
// doc_pose_<kind>_words_recall, _words_precision, _structure_f1, tesseract_<kind>_words_recall
// and _words_precision, and doc_pose_preparation_share (turning and levelling over the
// recognition's time).

#include "app/CaptureImport.h"
#include "engine/VisionRecognition.h"
#include "layout/LayoutMeasures.h"
#include "layout/PageLayout.h"
#include "platform/ImageDecoder.h"
#include "platform/PageOrientation.h"
#include "platform/TextRecognizerTesseract.h"

#include "ExifJpeg.h"

#include <QBuffer>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <md4c.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using quillon::OCRTask;
namespace engine = quillon::engine;
namespace layout = quillon::layout;
namespace platform = quillon::platform;

// ---- Units --------------------------------------------------------------------------------------

enum class Kind { heading, paragraph, listItem, codeLine, tableRow };
const char* const kKindNames[] = {"heading", "paragraph", "list item", "code line", "table row"};

struct Unit {
    Kind kind;
    std::string text;
};

// Collects units while md4c walks a document: text goes to the innermost open block that
// gathers text; paragraphs inside list items belong to the item.
class UnitCollector {
public:
    std::vector<Unit> units;

    static int enter(MD_BLOCKTYPE type, void*, void* self) { return static_cast<UnitCollector*>(self)->enterBlock(type); }
    static int leave(MD_BLOCKTYPE type, void*, void* self) { return static_cast<UnitCollector*>(self)->leaveBlock(type); }
    static int span(MD_SPANTYPE, void*, void*) { return 0; }
    static int text(MD_TEXTTYPE type, const MD_CHAR* data, MD_SIZE size, void* self)
    {
        static_cast<UnitCollector*>(self)->addText(type, std::string(data, size));
        return 0;
    }

private:
    struct Open {
        MD_BLOCKTYPE type;
        std::string text;
    };
    std::vector<Open> m_open;
    std::vector<std::string> m_cells;

    int enterBlock(MD_BLOCKTYPE type)
    {
        m_open.push_back({type, {}});
        if (type == MD_BLOCK_TR) m_cells.clear();
        return 0;
    }

    Open* collector()
    {
        for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
            switch (it->type) {
            case MD_BLOCK_H: case MD_BLOCK_P: case MD_BLOCK_LI: case MD_BLOCK_CODE: case MD_BLOCK_TH: case MD_BLOCK_TD:
                return &*it;
            default:
                break;
            }
        }
        return nullptr;
    }

    void addText(MD_TEXTTYPE type, const std::string& text)
    {
        Open* open = collector();
        if (!open || type == MD_TEXT_HTML) return;
        if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR) open->text += open->type == MD_BLOCK_CODE ? "\n" : " ";
        else if (type == MD_TEXT_ENTITY) open->text += entity(text);
        else open->text += text;
    }

    static std::string entity(const std::string& name)
    {
        static const std::map<std::string, std::string> known = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&#39;", "'"}};
        auto it = known.find(name);
        return it != known.end() ? it->second : name;
    }

    void add(Kind kind, const std::string& text)
    {
        const std::string t = QString::fromStdString(text).simplified().toStdString();
        if (!t.empty()) units.push_back({kind, t});
    }

    int leaveBlock(MD_BLOCKTYPE type)
    {
        Open open = std::move(m_open.back());
        m_open.pop_back();
        switch (type) {
        case MD_BLOCK_H: add(Kind::heading, open.text); break;
        case MD_BLOCK_P:
            // A paragraph of a list item is the item's text.
            if (!m_open.empty() && m_open.back().type == MD_BLOCK_LI) m_open.back().text += " " + open.text;
            else add(Kind::paragraph, open.text);
            break;
        case MD_BLOCK_LI: add(Kind::listItem, open.text); break;
        case MD_BLOCK_CODE:
            for (const QString& line : QString::fromStdString(open.text).split(QLatin1Char('\n')))
                add(Kind::codeLine, line.toStdString());
            break;
        case MD_BLOCK_TH: case MD_BLOCK_TD: m_cells.push_back(QString::fromStdString(open.text).simplified().toStdString()); break;
        case MD_BLOCK_TR: {
            // A row of empty cells shows nothing on the page.
            std::string row;
            bool empty = true;
            for (const std::string& cell : m_cells) {
                row += (row.empty() ? "" : " | ") + cell;
                empty = empty && cell.empty();
            }
            if (!empty) add(Kind::tableRow, row);
            break;
        }
        default: break;
        }
        return 0;
    }
};

std::vector<Unit> unitsOf(const QString& markdown)
{
    const QByteArray utf8 = markdown.toUtf8();
    UnitCollector collector;
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = UnitCollector::enter;
    parser.leave_block = UnitCollector::leave;
    parser.enter_span = UnitCollector::span;
    parser.leave_span = UnitCollector::span;
    parser.text = UnitCollector::text;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &collector);
    return collector.units;
}

// ---- Comparison ---------------------------------------------------------------------------------

// Words with the punctuation at their ends dropped. An apostrophe counts as one however it is
// written: TeX sets the source's "don't" as "don’t", and that is what a page image shows.
std::vector<std::string> wordsOf(const std::string& text)
{
    static const QRegularExpression edges(QStringLiteral("^[\\p{P}\\p{S}]+|[\\p{P}\\p{S}]+$"));
    std::vector<std::string> words;
    for (QString word : QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        word.replace(QChar(0x2019), QLatin1Char('\''));
        word.remove(edges);
        if (!word.isEmpty()) words.push_back(word.toStdString());
    }
    return words;
}

double similarity(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.empty() && b.empty()) return 1;
    std::map<std::string, int> bag;
    for (const std::string& w : a) ++bag[w];
    std::size_t common = 0;
    for (const std::string& w : b)
        if (auto it = bag.find(w); it != bag.end() && it->second > 0) {
            --it->second;
            ++common;
        }
    return 2.0 * double(common) / double(a.size() + b.size());
}

struct Score {
    std::size_t truth = 0, found = 0, output = 0;
    std::size_t truthByKind[5] = {}, foundByKind[5] = {}, outputByKind[5] = {};
    void add(const Score& o)
    {
        truth += o.truth;
        found += o.found;
        output += o.output;
        for (int k = 0; k < 5; ++k) {
            truthByKind[k] += o.truthByKind[k];
            foundByKind[k] += o.foundByKind[k];
            outputByKind[k] += o.outputByKind[k];
        }
    }
    double f1() const
    {
        if (truth + output == 0) return 1;
        return 2.0 * double(found) / double(truth + output);
    }
};

Score structureScore(const std::vector<Unit>& truth, const std::vector<Unit>& output, bool show)
{
    constexpr double kMinSimilarity = 0.8;
    Score score;
    score.truth = truth.size();
    score.output = output.size();
    std::vector<std::vector<std::string>> outputWords;
    for (const Unit& unit : output) {
        outputWords.push_back(wordsOf(unit.text));
        ++score.outputByKind[int(unit.kind)];
    }
    std::vector<bool> used(output.size(), false);
    for (const Unit& unit : truth) {
        ++score.truthByKind[int(unit.kind)];
        const auto words = wordsOf(unit.text);
        std::ptrdiff_t best = -1;
        double bestSimilarity = kMinSimilarity;
        for (std::size_t k = 0; k < output.size(); ++k) {
            if (used[k] || output[k].kind != unit.kind) continue;
            const double s = similarity(words, outputWords[k]);
            if (s >= bestSimilarity) {
                bestSimilarity = s;
                best = std::ptrdiff_t(k);
            }
        }
        if (best >= 0) {
            used[std::size_t(best)] = true;
            ++score.found;
            ++score.foundByKind[int(unit.kind)];
        } else if (show) {
            std::printf("    missed %-9s %s\n", kKindNames[int(unit.kind)], unit.text.substr(0, 100).c_str());
        }
    }
    if (show)
        for (std::size_t k = 0; k < output.size(); ++k)
            if (!used[k]) std::printf("    extra  %-9s %s\n", kKindNames[int(output[k].kind)], output[k].text.substr(0, 100).c_str());
    return score;
}

struct WordScore {
    std::size_t truth = 0, output = 0, common = 0;
    double recall() const { return truth ? double(common) / double(truth) : 1; }
    double precision() const { return output ? double(common) / double(output) : 1; }
};

// The words of both in order, compared by their longest common subsequence.
WordScore wordScore(const std::vector<Unit>& truth, const std::vector<Unit>& output)
{
    const auto flatten = [](const std::vector<Unit>& units) {
        std::vector<std::string> words;
        for (const Unit& unit : units)
            for (std::string& w : wordsOf(unit.text)) words.push_back(std::move(w));
        return words;
    };
    const std::vector<std::string> a = flatten(truth), b = flatten(output);
    std::vector<std::uint32_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return {a.size(), b.size(), previous[b.size()]};
}

// ---- Running ------------------------------------------------------------------------------------

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
}

struct Timings {
    std::vector<double> textLayerMs;
    double recognitionMs = 0;
    double layoutMs = 0;
    // Turning and levelling the pages, measured apart on the same pictures.
    double preparationMs = 0;
};

// The PDF as the window imports it: pages stored with their words, each recognized from them.
QString fromTextLayer(const QString& pdf, Timings& timings)
{
    QTemporaryDir folder;
    const auto captures = quillon::app::makeCaptures({pdf}, folder.path());
    QStringList pages;
    for (const auto& capture : captures) {
        QElapsedTimer clock;
        clock.start();
        const auto outcome = engine::recognizeWithVision(capture.imagePath, OCRTask::document);
        timings.textLayerMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (const auto* done = std::get_if<engine::VisionRecognition>(&outcome)) pages << done->text;
    }
    return pages.join(QStringLiteral("\n\n"));
}

// What the recognizer read of a page, every measure of every word kept, so that a run from the
// cache lays out exactly what a live run does.
QJsonValue optionalFlag(const std::optional<bool>& flag)
{
    return flag ? QJsonValue(*flag) : QJsonValue();
}

std::optional<bool> flagFrom(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

void writeReading(const QString& path, const layout::PageWords& page)
{
    QJsonArray words, rulings;
    for (const layout::Word& w : page.words)
        words.append(QJsonArray{QString::fromStdU16String(w.text), w.box.left, w.box.top, w.box.right, w.box.bottom,
                                w.confidence, w.block, w.paragraph, w.line, w.size, w.xHeight, w.stroke,
                                optionalFlag(w.bold), optionalFlag(w.italic), optionalFlag(w.monospace)});
    for (const layout::Rect& r : page.rulings) rulings.append(QJsonArray{r.left, r.top, r.right, r.bottom});
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("width"), page.width}, {QStringLiteral("height"), page.height},
                                             {QStringLiteral("words"), words}, {QStringLiteral("rulings"), rulings}})
                       .toJson(QJsonDocument::Compact));
}

std::optional<layout::PageWords> readReading(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (!root.contains(QLatin1String("words"))) return std::nullopt;
    layout::PageWords page;
    page.width = root.value(QLatin1String("width")).toDouble();
    page.height = root.value(QLatin1String("height")).toDouble();
    for (const QJsonValue& value : root.value(QLatin1String("words")).toArray()) {
        const QJsonArray a = value.toArray();
        if (a.size() != 15) return std::nullopt;
        layout::Word w;
        w.text = a[0].toString().toStdU16String();
        w.box = {a[1].toDouble(), a[2].toDouble(), a[3].toDouble(), a[4].toDouble()};
        w.confidence = a[5].toDouble();
        w.block = a[6].toInt();
        w.paragraph = a[7].toInt();
        w.line = a[8].toInt();
        w.size = a[9].toDouble();
        w.xHeight = a[10].toDouble();
        w.stroke = a[11].toDouble();
        w.bold = flagFrom(a[12]);
        w.italic = flagFrom(a[13]);
        w.monospace = flagFrom(a[14]);
        page.words.push_back(std::move(w));
    }
    for (const QJsonValue& value : root.value(QLatin1String("rulings")).toArray()) {
        const QJsonArray a = value.toArray();
        page.rulings.push_back({a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble()});
    }
    return page;
}

// The page images read by the recognizer and laid out together as one document, as
// engine::recognizeDocumentWithVision does, with the two steps timed apart.
QString fromScans(const QStringList& images, platform::TextRecognizer& recognizer, Timings& timings, const QString& cache)
{
    std::vector<layout::PageWords> pages;
    for (const QString& image : images) {
        const QString cached = cache.isEmpty() ? QString() : QDir(cache).filePath(QFileInfo(image).completeBaseName() + QStringLiteral(".reading.json"));
        if (!cached.isEmpty())
            if (auto stored = readReading(cached)) {
                pages.push_back(std::move(*stored));
                continue;
            }
        const auto decoded = platform::decodeImageFile(image);
        if (!decoded) continue;
        QElapsedTimer clock;
        clock.start();
        auto reading = recognizer.readPage(decoded->image, decoded->dotsPerInch);
        timings.recognitionMs += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        platform::uprightPage(decoded->image);
        timings.preparationMs += double(clock.nsecsElapsed()) / 1e6;
        if (auto* page = std::get_if<platform::PageReading>(&reading)) {
            pages.push_back(engine::layoutPage(*page));
            if (!cached.isEmpty()) writeReading(cached, pages.back());
        }
    }
    QElapsedTimer clock;
    clock.start();
    const std::vector<std::u16string> markdown = layout::documentMarkdown(pages, OCRTask::document);
    timings.layoutMs += double(clock.nsecsElapsed()) / 1e6;
    QStringList texts;
    for (const std::u16string& page : markdown) texts << QString::fromStdU16String(page);
    return texts.join(QStringLiteral("\n\n"));
}

QStringList pageImages(const QDir& dir, const QString& name)
{
    QStringList images = dir.entryList({name + QStringLiteral("-*.png")}, QDir::Files);
    images.erase(std::remove_if(images.begin(), images.end(), [&](const QString& file) {
        static const QRegularExpression page(QStringLiteral("-\\d+\\.png$"));
        return !page.match(file).hasMatch() || file.size() != name.size() + page.match(file).capturedLength();
    }), images.end());
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(images.begin(), images.end(), collator);
    for (QString& image : images) image = dir.filePath(image);
    return images;
}

int run(const QString& folder, bool pdf, bool scan, const QString& writeTo, const QString& cache)
{
    const QDir dir(folder);
    const bool show = qEnvironmentVariableIsSet("DOC_BENCH_SHOW");
    if (!writeTo.isEmpty()) QDir().mkpath(writeTo);
    if (!cache.isEmpty()) QDir().mkpath(cache);
    platform::TextRecognizerTesseract recognizer;
    Score pdfScore, scanScore;
    WordScore pdfWords, scanWords;
    Timings timings;
    int documents = 0;
    for (const QString& file : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        const QString name = file.chopped(3);
        const QString pdfPath = dir.filePath(name + QStringLiteral(".pdf"));
        const QStringList images = pageImages(dir, name);
        if (!QFile::exists(pdfPath) || images.isEmpty()) continue;
        ++documents;
        const std::vector<Unit> truth = unitsOf(readText(dir.filePath(file)));
        std::printf("%-18s %zu units, %lld pages\n", qPrintable(name), truth.size(), static_cast<long long>(images.size()));
        const auto measure = [&](const char* source, const QString& markdown, Score& total, WordScore& words) {
            if (!writeTo.isEmpty()) writeText(QDir(writeTo).filePath(name + QLatin1Char('.') + QLatin1String(source) + QStringLiteral(".md")), markdown);
            const std::vector<Unit> output = unitsOf(markdown);
            const Score score = structureScore(truth, output, show);
            const WordScore w = wordScore(truth, output);
            total.add(score);
            words.truth += w.truth;
            words.output += w.output;
            words.common += w.common;
            std::printf("  %-4s structure F1 %.3f (%zu of %zu found, %zu made)  words R %.3f P %.3f\n", source, score.f1(),
                        score.found, score.truth, score.output, w.recall(), w.precision());
        };
        if (pdf) measure("pdf", fromTextLayer(pdfPath, timings), pdfScore, pdfWords);
        if (scan) measure("scan", fromScans(images, recognizer, timings, cache), scanScore, scanWords);
        std::fflush(stdout);
    }
    if (documents == 0) {
        std::fprintf(stderr, "no NAME.md with NAME.pdf and NAME-1.png in %s\n", qPrintable(folder));
        return 1;
    }
    const auto byKind = [](const char* source, const Score& score) {
        std::printf("%s by kind:", source);
        for (int k = 0; k < 5; ++k)
            std::printf("  %s %zu/%zu (%zu made)", kKindNames[k], score.foundByKind[k], score.truthByKind[k], score.outputByKind[k]);
        std::printf("\n");
    };
    if (pdf) byKind("pdf", pdfScore);
    if (scan) byKind("scan", scanScore);
    if (scan && timings.recognitionMs > 0)
        std::printf("recognition %.0f ms, layout %.1f ms\n", timings.recognitionMs, timings.layoutMs);
    if (scan && timings.recognitionMs > 0) std::printf("RESULT doc_structure_share_of_recognition %.4f\n", timings.layoutMs / timings.recognitionMs);
    if (pdf) {
        std::printf("RESULT doc_structure_f1_pdf %.4f\n", pdfScore.f1());
        std::printf("RESULT doc_text_layer_ms_per_page %.1f\n", layout::median(timings.textLayerMs));
    }
    if (scan) {
        std::printf("RESULT doc_structure_f1_scan %.4f\n", scanScore.f1());
    }
    const auto lower = [&](double (WordScore::*measure)() const) {
        return std::min(pdf ? (pdfWords.*measure)() : 1.0, scan ? (scanWords.*measure)() : 1.0);
    };
    std::printf("RESULT doc_words_precision %.4f\n", lower(&WordScore::precision));
    std::printf("RESULT doc_words_recall %.4f\n", lower(&WordScore::recall));
    return 0;
}

// ---- Pages as people picture them -----------------------------------------------------------

// One way of picturing the straight page images: each page's picture written to a file.
struct Pose {
    const char* name;
    std::function<QByteArray(const QImage& page, int index)> picture;
};

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Rotated clockwise about the middle on white, as a scanner's glass gives a page laid askew.
QImage rotatedOnWhite(const QImage& page, double degrees)
{
    const QTransform rotation = QImage::trueMatrix(QTransform().rotate(degrees), page.width(), page.height());
    QImage rotated(rotation.mapRect(QRectF(page.rect())).toAlignedRect().size(), QImage::Format_Grayscale8);
    rotated.fill(Qt::white);
    QPainter painter(&rotated);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(rotation);
    painter.drawImage(0, 0, page);
    painter.end();
    return rotated;
}

std::vector<Pose> poses()
{
    // Askew pages alternate their angles over the corpus's pages, either way.
    static const double kSmall[] = {0.5, -0.8, 1.2, -1.5, 2.0};
    static const double kLarge[] = {-2.5, 3.0, -3.5, 4.0, -5.0};
    const auto turned = [](int degrees) {
        return [degrees](const QImage& page, int) { return pngOf(page.transformed(QTransform().rotate(degrees))); };
    };
    return {
        {"straight", [](const QImage& page, int) { return pngOf(page); }},
        {"rotated_0.5_2", [](const QImage& page, int k) { return pngOf(rotatedOnWhite(page, kSmall[k % 5])); }},
        {"rotated_2.5_5", [](const QImage& page, int k) { return pngOf(rotatedOnWhite(page, kLarge[k % 5])); }},
        {"turned_90", turned(90)},
        {"turned_180", turned(180)},
        {"turned_270", turned(270)},
        // A phone's JPEG: sideways pixels, the tag turning them upright (6 and 8 alternately).
        {"exif_sideways", [](const QImage& page, int k) { return exifjpeg::phoneJpeg(page, k % 2 ? 8 : 6, 90); }},
    };
}

// What the `tesseract` command reads of the pictures, one after the other, as plain text.
QString tesseractCommandText(const QStringList& pictures)
{
    QStringList texts;
    for (const QString& picture : pictures) {
        QProcess tesseract;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        tesseract.setProcessEnvironment(environment);
        tesseract.start(QStringLiteral("tesseract"), {picture, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng")});
        if (!tesseract.waitForFinished(300000)) {
            tesseract.kill();
            tesseract.waitForFinished();
            continue;
        }
        texts << QString::fromUtf8(tesseract.readAllStandardOutput());
    }
    return texts.join(QLatin1Char('\n'));
}

struct PoseScore {
    Score structure;
    WordScore words, command;
};

int runPoses(const QString& folder, const QStringList& only)
{
    const QDir dir(folder);
    platform::TextRecognizerTesseract recognizer;
    const std::vector<Pose> kinds = poses();
    std::vector<PoseScore> totals(kinds.size());
    Timings timings;
    int pageIndex = 0;
    for (const QString& file : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        const QString name = file.chopped(3);
        const QStringList images = pageImages(dir, name);
        if (images.isEmpty() || (!only.isEmpty() && !only.contains(name))) continue;
        const std::vector<Unit> truth = unitsOf(readText(dir.filePath(file)));
        std::printf("%-18s %zu units, %lld pages\n", qPrintable(name), truth.size(), static_cast<long long>(images.size()));
        for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
            QTemporaryDir pictures;
            QStringList paths;
            for (qsizetype k = 0; k < images.size(); ++k) {
                const auto page = platform::decodeImageFile(images[k]);
                if (!page) continue;
                paths << pictures.filePath(QStringLiteral("page-%1.%2").arg(k + 1).arg(kinds[kind].name == std::string("exif_sideways") ? "jpg" : "png"));
                QFile out(paths.last());
                if (out.open(QIODevice::WriteOnly)) out.write(kinds[kind].picture(page->image, pageIndex + int(k)));
            }
            const std::vector<Unit> output = unitsOf(fromScans(paths, recognizer, timings, QString()));
            const Score score = structureScore(truth, output, false);
            const WordScore words = wordScore(truth, output);
            const WordScore command =
                wordScore(truth, {Unit{Kind::paragraph, tesseractCommandText(paths).simplified().toStdString()}});
            PoseScore& total = totals[kind];
            total.structure.add(score);
            for (auto [sum, part] : {std::pair{&total.words, &words}, std::pair{&total.command, &command}}) {
                sum->truth += part->truth;
                sum->output += part->output;
                sum->common += part->common;
            }
            std::printf("  %-14s structure F1 %.3f  words R %.3f P %.3f   tesseract R %.3f P %.3f\n", kinds[kind].name,
                        score.f1(), words.recall(), words.precision(), command.recall(), command.precision());
            std::fflush(stdout);
        }
        pageIndex += int(images.size());
    }
    if (pageIndex == 0) {
        std::fprintf(stderr, "no NAME.md with NAME-1.png in %s\n", qPrintable(folder));
        return 1;
    }
    const PoseScore& straight = totals.front();
    std::printf("%-14s %9s %9s %9s   %9s %9s   %13s %13s\n", "kind", "struct F1", "words R", "words P", "straight R",
                "straight P", "tesseract R", "tesseract P");
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        const PoseScore& t = totals[kind];
        std::printf("%-14s %9.3f %9.3f %9.3f   %9.3f %9.3f   %13.3f %13.3f\n", kinds[kind].name, t.structure.f1(),
                    t.words.recall(), t.words.precision(), straight.words.recall(), straight.words.precision(),
                    t.command.recall(), t.command.precision());
    }
    std::printf("recognition %.0f ms, turning and levelling %.0f ms\n", timings.recognitionMs, timings.preparationMs);
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        const PoseScore& t = totals[kind];
        std::printf("RESULT doc_pose_%s_structure_f1 %.4f\n", kinds[kind].name, t.structure.f1());
        std::printf("RESULT doc_pose_%s_words_recall %.4f\n", kinds[kind].name, t.words.recall());
        std::printf("RESULT doc_pose_%s_words_precision %.4f\n", kinds[kind].name, t.words.precision());
        std::printf("RESULT tesseract_%s_words_recall %.4f\n", kinds[kind].name, t.command.recall());
        std::printf("RESULT tesseract_%s_words_precision %.4f\n", kinds[kind].name, t.command.precision());
    }
    if (timings.recognitionMs > 0)
        std::printf("RESULT doc_pose_preparation_share %.4f\n", timings.preparationMs / timings.recognitionMs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool pdf = true, scan = true;
    QString writeTo;
    QString cache;
    QString folder;
    bool usable = true;
    bool posed = false;
    QStringList only;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--poses")) posed = true;
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) only = args[++i].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--pdf-only")) scan = false;
        else if (args[i] == QLatin1String("--scan-only")) pdf = false;
        else if (args[i] == QLatin1String("--write") && i + 1 < args.size()) writeTo = args[++i];
        else if (args[i] == QLatin1String("--readings") && i + 1 < args.size()) cache = args[++i];
        else if (folder.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) folder = args[i];
        else usable = false;
    }
    if (!usable || folder.isEmpty() || (!pdf && !scan)) {
        std::fprintf(stderr, "usage: doc_bench DIR [--pdf-only | --scan-only] [--write OUT] [--readings CACHE]\n"
                             "       doc_bench DIR --poses [--only NAME,NAME]\n");
        return 2;
    }
    if (posed) return runPoses(folder, only);
    return run(folder, pdf, scan, writeTo, cache);
}
