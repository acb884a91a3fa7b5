/*
 * Saves and loads a page's text-layer words, ruling lines and optional document style as compact
 * JSON beside the page's image, and judges whether such a layer can stand in for reading the
 * picture. Each word is a JSON array of text and four box numbers, optionally followed by a type
 * size and font letters. wordArray and wordFrom, rectArray and rectFrom, and styleObject and
 * styleFrom are matching pairs, so a change to one side's layout must be made on the other too.
 * Reading rejects the whole file on a malformed word or ruling, but drops only degenerate boxes,
 * empty words and a style that does not read whole. isUsableTextLayer and wordsShowInPicture are
 * separate checks on a list of words.
 */
#include "platform/PageWordsFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace quillon::platform {

namespace {

// More than this share of bad characters means the text layer is not the page's text.
constexpr double kMaxBadShare = 0.05;
// A words file larger than this is not one of ours.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// Words looked at for ink, spread over the page; enough for a clear answer.
constexpr qsizetype kInkSamples = 200;
// Share of sampled words that must show ink.
constexpr double kMinInkedShare = 0.9;
// Grey level below which a pixel counts as ink, on the 0–255 scale of a Format_Grayscale8 image.
constexpr int kInkLevel = 160;

// True as soon as one pixel of the box, clipped to the image, is darker than kInkLevel. A box
// wholly outside the image clips to an empty rect whose loops never run, so it counts as no ink.
// The image must be Format_Grayscale8, since each row is read as one byte per pixel.
bool hasInk(const QImage& grey, const QRect& box)
{
    const QRect area = box.intersected(grey.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            if (row[x] < kInkLevel) return true;
    }
    return false;
}

// Counts as bad the replacement character U+FFFD, the private-use areas (U+E000–U+F8FF and
// everything from U+F0000 up), and the C0 and C1 control characters including DEL; a tab or
// newline inside a word therefore counts as bad too.
bool isBadCharacter(char32_t c)
{
    const bool privateUse = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    return c == 0xFFFD || privateUse || control;
}

// Rejects NaN or infinite edges and boxes of zero or negative width or height.
bool isFiniteBox(const layout::Rect& box)
{
    return std::isfinite(box.left) && std::isfinite(box.top) && std::isfinite(box.right) && std::isfinite(box.bottom)
        && box.right > box.left && box.bottom > box.top;
}

// Sizes beyond this many pixels are no type of a page's; the file is damaged.
constexpr double kMaxTypeSize = 100000;

// The smallest whole-pixel rect covering the box: a box from x 10.2 to x 20.7 covers pixels 10
// through 20.
QRect pixelRect(const layout::Rect& box)
{
    return QRectF(QPointF(box.left, box.top), QPointF(box.right, box.bottom)).toAlignedRect();
}

QJsonArray rectArray(const layout::Rect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Reads four numbers starting at index `first`; a missing element or one that is not a number
// gives nothing, so a caller can tell a short or mistyped array from a valid one.
std::optional<layout::Rect> rectFrom(const QJsonArray& item, qsizetype first)
{
    for (qsizetype k = first; k < first + 4; ++k)
        if (item.size() <= k || !item[k].isDouble()) return std::nullopt;
    return layout::Rect{item[first].toDouble(), item[first + 1].toDouble(), item[first + 2].toDouble(),
                        item[first + 3].toDouble()};
}

// The font of a word as letters: "b" bold, "i" italic, "m" monospaced; "" for a font known to
// be none of these. A word whose font is not known has no entry.
QString fontLetters(const layout::Word& word)
{
    QString letters;
    if (word.bold.value_or(false)) letters += QLatin1Char('b');
    if (word.italic.value_or(false)) letters += QLatin1Char('i');
    if (word.monospace.value_or(false)) letters += QLatin1Char('m');
    return letters;
}

bool knowsFont(const layout::Word& word)
{
    return word.bold.has_value() || word.italic.has_value() || word.monospace.has_value();
}

// Writes [text, left, top, right, bottom], then the size, then the letters. The size is written
// whenever letters follow, even as 0, because wordFrom looks for the letters only at index 6; a
// word with neither has five elements.
QJsonArray wordArray(const layout::Word& word)
{
    QJsonArray item{QString::fromStdU16String(word.text), word.box.left, word.box.top, word.box.right, word.box.bottom};
    if (word.size > 0 || knowsFont(word)) item.append(word.size);
    if (knowsFont(word)) item.append(fontLetters(word));
    return item;
}

// A word of the file: text and box, then optionally its type size and its font letters.
std::optional<layout::Word> wordFrom(const QJsonArray& item)
{
    // More than seven elements, or text that is not a string, rejects the word, and readPageWords
    // then rejects the whole file.
    if (item.size() < 5 || item.size() > 7 || !item[0].isString()) return std::nullopt;
    const auto box = rectFrom(item, 1);
    if (!box) return std::nullopt;
    layout::Word word;
    word.text = item[0].toString().toStdU16String();
    word.box = *box;
    if (item.size() >= 6) {
        if (!item[5].isDouble()) return std::nullopt;
        const double size = item[5].toDouble();
        // A size that is a number but out of range becomes 0 rather than failing the word: 0 and
        // 200000 both read as 0.
        word.size = std::isfinite(size) && size > 0 && size < kMaxTypeSize ? size : 0;
    }
    // A seventh element, even an empty string, makes all three font flags known: "" reads as not
    // bold, not italic and not monospaced, while a six-element word leaves the flags unset.
    if (item.size() == 7) {
        if (!item[6].isString()) return std::nullopt;
        const QString letters = item[6].toString();
        word.bold = letters.contains(QLatin1Char('b'));
        word.italic = letters.contains(QLatin1Char('i'));
        word.monospace = letters.contains(QLatin1Char('m'));
    }
    return word;
}

QJsonObject styleObject(const layout::DocumentStyle& style)
{
    QJsonArray headings;
    for (const layout::HeadingStyle& heading : style.headings)
        headings.append(QJsonArray{heading.size, heading.bold, heading.weightMeasured, heading.runIn});
    QJsonArray running;
    for (const std::u16string& line : style.runningLines) running.append(QString::fromStdU16String(line));
    return {{QStringLiteral("bodySize"), style.bodySize},
            {QStringLiteral("lineGap"), style.lineGap},
            {QStringLiteral("strokeRatio"), style.strokeRatio},
            {QStringLiteral("headings"), headings},
            {QStringLiteral("running"), running}};
}

// A document style that does not read whole is left out: the page is laid out on its own.
std::optional<layout::DocumentStyle> styleFrom(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    layout::DocumentStyle style;
    // A missing or non-number bodySize reads as -1 and fails the whole style, while a bad lineGap
    // or strokeRatio only falls back to 0.
    const double body = object.value(QLatin1String("bodySize")).toDouble(-1);
    if (!std::isfinite(body) || body < 0 || body >= kMaxTypeSize) return std::nullopt;
    style.bodySize = body;
    const double gap = object.value(QLatin1String("lineGap")).toDouble(0);
    style.lineGap = std::isfinite(gap) && gap > 0 && gap < kMaxTypeSize ? gap : 0;
    const double stroke = object.value(QLatin1String("strokeRatio")).toDouble(0);
    style.strokeRatio = std::isfinite(stroke) && stroke > 0 && stroke < 1 ? stroke : 0;
    // [size, bold], and since headings know how their weight was told and whether they run in,
    // [size, bold, weightMeasured, runIn].
    for (const QJsonValue& entry : object.value(QLatin1String("headings")).toArray()) {
        const QJsonArray heading = entry.toArray();
        // An entry that is not an array reads as an empty array, fails the length check and
        // rejects the style; a two-element heading gets weightMeasured and runIn false.
        if ((heading.size() != 2 && heading.size() != 4) || !heading[0].isDouble() || !heading[1].isBool()) return std::nullopt;
        if (heading.size() == 4 && (!heading[2].isBool() || !heading[3].isBool())) return std::nullopt;
        const double size = heading[0].toDouble();
        if (!std::isfinite(size) || size < 0 || size >= kMaxTypeSize) return std::nullopt;
        style.headings.push_back({size, heading[1].toBool(), heading.size() == 4 && heading[2].toBool(),
                                  heading.size() == 4 && heading[3].toBool()});
    }
    // A missing headings or running key reads as an empty array, so the style simply keeps no
    // headings or running lines.
    for (const QJsonValue& entry : object.value(QLatin1String("running")).toArray()) {
        if (!entry.isString()) return std::nullopt;
        style.runningLines.push_back(entry.toString().toStdU16String());
    }
    return style;
}

} // namespace

QString pageWordsPath(const QString& imagePath)
{
    QString base = imagePath;
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) base.chop(4);
    return base + QStringLiteral(".words.json");
}

// Counts code points, not UTF-16 units, so a surrogate pair is one character. With 100 characters,
// 5 bad ones still pass and 6 fail; a list with no characters at all fails.
bool isUsableTextLayer(const std::vector<layout::Word>& words)
{
    qint64 total = 0;
    qint64 bad = 0;
    for (const layout::Word& word : words) {
        for (char32_t c : QString::fromStdU16String(word.text).toUcs4()) {
            ++total;
            if (isBadCharacter(c)) ++bad;
        }
    }
    return total > 0 && double(bad) <= kMaxBadShare * double(total);
}

// Samples about kInkSamples words by stepping evenly through the list: 1000 words give step 5 and
// 200 samples, 450 give step 2 and 225, and fewer than 400 give step 1, every word. At least 90%
// of the samples must show ink; an empty list or a null image fails.
bool wordsShowInPicture(const QImage& image, const std::vector<layout::Word>& words)
{
    if (words.empty() || image.isNull()) return false;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const std::size_t step = std::max<std::size_t>(1, words.size() / kInkSamples);
    qsizetype sampled = 0;
    qsizetype inked = 0;
    for (std::size_t k = 0; k < words.size(); k += step) {
        ++sampled;
        if (hasInk(grey, pixelRect(words[k].box))) ++inked;
    }
    return double(inked) >= kMinInkedShare * double(sampled);
}

bool writePageWords(const QString& path, const StoredPage& stored)
{
    const layout::PageWords& page = stored.page;
    QJsonArray list;
    for (const layout::Word& word : page.words) list.append(wordArray(word));
    QJsonArray rulings;
    for (const layout::Rect& r : page.rulings) rulings.append(rectArray(r));
    // Width, height, words and rulings are always written; the document key only when a style is
    // present, and readPageWords reads its absence back as no style.
    QJsonObject root{{QStringLiteral("width"), page.width},
                     {QStringLiteral("height"), page.height},
                     {QStringLiteral("words"), list},
                     {QStringLiteral("rulings"), rulings}};
    if (stored.document) root.insert(QStringLiteral("document"), styleObject(*stored.document));
    return writePrivateFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

std::optional<StoredPage> readPageWords(const QString& path)
{
    // Beside a library entry's image may lie anything of that name: only a regular file is read.
    QFile file(path);
    // A file over kMaxFileBytes is refused before anything is read into memory.
    if (!openRegularFile(file) || file.size() > kMaxFileBytes) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    // Width, height and words are required; rulings and document are optional and read as empty
    // when absent.
    if (!root.value(QLatin1String("width")).isDouble() || !root.value(QLatin1String("height")).isDouble()
        || !root.value(QLatin1String("words")).isArray())
        return std::nullopt;
    StoredPage stored;
    layout::PageWords& page = stored.page;
    page.width = root.value(QLatin1String("width")).toDouble();
    page.height = root.value(QLatin1String("height")).toDouble();
    for (const QJsonValue& value : root.value(QLatin1String("words")).toArray()) {
        auto word = wordFrom(value.toArray());
        // One word that does not parse rejects the whole file, but a parsed word with empty text
        // or a degenerate box is only dropped.
        if (!word) return std::nullopt;
        if (isFiniteBox(word->box) && !word->text.empty()) page.words.push_back(std::move(*word));
    }
    for (const QJsonValue& value : root.value(QLatin1String("rulings")).toArray()) {
        const QJsonArray item = value.toArray();
        // A ruling of the wrong length rejects the file; four elements that are not all numbers,
        // or a degenerate box, only drop that ruling.
        if (item.size() != 4) return std::nullopt;
        const auto box = rectFrom(item, 0);
        if (box && isFiniteBox(*box)) page.rulings.push_back(*box);
    }
    // A style that fails to read leaves the page without one instead of failing the file.
    stored.document = styleFrom(root.value(QLatin1String("document")));
    return stored;
}

} // namespace quillon::platform
