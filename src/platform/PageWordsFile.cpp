#include "platform/PageWordsFile.h"

#include "platform/AtomicFile.h"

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
constexpr int kInkLevel = 160;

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

bool isBadCharacter(char32_t c)
{
    const bool privateUse = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    return c == 0xFFFD || privateUse || control;
}

bool isFiniteBox(const QRectF& box)
{
    return std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.width())
        && std::isfinite(box.height()) && box.width() > 0 && box.height() > 0;
}

} // namespace

QString pageWordsPath(const QString& imagePath)
{
    QString base = imagePath;
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) base.chop(4);
    return base + QStringLiteral(".words.json");
}

bool isUsableTextLayer(const QList<PageWord>& words)
{
    qint64 total = 0;
    qint64 bad = 0;
    for (const PageWord& word : words) {
        for (char32_t c : word.text.toUcs4()) {
            ++total;
            if (isBadCharacter(c)) ++bad;
        }
    }
    return total > 0 && double(bad) <= kMaxBadShare * double(total);
}

bool wordsShowInPicture(const QImage& image, const QList<PageWord>& words)
{
    if (words.isEmpty() || image.isNull()) return false;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const qsizetype step = std::max<qsizetype>(1, words.size() / kInkSamples);
    qsizetype sampled = 0;
    qsizetype inked = 0;
    for (qsizetype k = 0; k < words.size(); k += step) {
        ++sampled;
        if (hasInk(grey, words[k].box.toAlignedRect())) ++inked;
    }
    return double(inked) >= kMinInkedShare * double(sampled);
}

bool writePageWords(const QString& path, const PageWords& words)
{
    QJsonArray list;
    for (const PageWord& word : words.words) {
        const QRectF& b = word.box;
        list.append(QJsonArray{word.text, b.left(), b.top(), b.right(), b.bottom()});
    }
    QJsonArray rulings;
    for (const QRectF& r : words.rulings) rulings.append(QJsonArray{r.left(), r.top(), r.right(), r.bottom()});
    const QJsonObject root{{QStringLiteral("width"), words.imageSize.width()},
                           {QStringLiteral("height"), words.imageSize.height()},
                           {QStringLiteral("words"), list},
                           {QStringLiteral("rulings"), rulings}};
    return writeFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

std::optional<PageWords> readPageWords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    if (!root.value(QLatin1String("width")).isDouble() || !root.value(QLatin1String("height")).isDouble()
        || !root.value(QLatin1String("words")).isArray())
        return std::nullopt;
    PageWords words;
    words.imageSize = {root.value(QLatin1String("width")).toDouble(), root.value(QLatin1String("height")).toDouble()};
    for (const QJsonValue& value : root.value(QLatin1String("words")).toArray()) {
        const QJsonArray item = value.toArray();
        if (item.size() != 5 || !item[0].isString()) return std::nullopt;
        for (int k = 1; k < 5; ++k)
            if (!item[k].isDouble()) return std::nullopt;
        PageWord word{item[0].toString(), QRectF(QPointF(item[1].toDouble(), item[2].toDouble()),
                                                 QPointF(item[3].toDouble(), item[4].toDouble()))};
        if (isFiniteBox(word.box) && !word.text.isEmpty()) words.words.append(std::move(word));
    }
    for (const QJsonValue& value : root.value(QLatin1String("rulings")).toArray()) {
        const QJsonArray item = value.toArray();
        if (item.size() != 4) return std::nullopt;
        const QRectF box(QPointF(item[0].toDouble(), item[1].toDouble()), QPointF(item[2].toDouble(), item[3].toDouble()));
        if (isFiniteBox(box)) words.rulings.append(box);
    }
    return words;
}

} // namespace quillon::platform
