#include "app/ExportNames.h"

#include "app/Localization.h"
#include "platform/FileName.h"

#include <QCryptographicHash>

namespace quillon::app {

namespace {

// File systems hold names of up to 255 bytes. An export is first written under its name plus
// ".XXXXXX" and may get a counter (" 2") to tell it from another of the same name: a proposed
// name leaves room for both.
constexpr qsizetype kMaxExportNameBytes = 255 - 16;

// The stem, or when the name would be too long its start and a short hash of the whole stem, so
// that two long names that begin alike still give two files.
QString fittedStem(const QString& stem, qsizetype otherBytes)
{
    const QByteArray bytes = platform::encodeFileName(stem);
    const qsizetype budget = kMaxExportNameBytes - otherBytes;
    if (bytes.size() <= budget) return stem;
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(8));
    const qsizetype room = budget - 1 - hash.size();
    qsizetype end = 0;
    qsizetype used = 0;
    while (end < stem.size()) {
        // A character outside the basic plane is two UTF-16 units and is never cut in half.
        const qsizetype length = stem.at(end).isHighSurrogate() && end + 1 < stem.size() && stem.at(end + 1).isLowSurrogate() ? 2 : 1;
        used += platform::encodeFileName(stem.mid(end, length)).size();
        if (used > room) break;
        end += length;
    }
    while (end > 0 && stem.at(end - 1).isSpace()) --end;
    return stem.left(end) + QLatin1Char(' ') + hash;
}

} // namespace

QString exportExtension(OutputFormat format)
{
    switch (format) {
    case OutputFormat::formatted:
    case OutputFormat::markdown: return QStringLiteral("md");
    case OutputFormat::latex: return QStringLiteral("tex");
    case OutputFormat::csv: return QStringLiteral("csv");
    }
    return QStringLiteral("md");
}

QString exportFileName(QString stem, OCRTask task, OutputFormat format)
{
    return exportFileName(std::move(stem), task, exportExtension(format));
}

QString exportFileName(QString stem, OCRTask task, const QString& extension)
{
    stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    for (QChar& c : stem)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
    const QString ending = QLatin1Char(' ') + localized(QString::fromLatin1(title(task))) + QLatin1Char('.') + extension;
    return fittedStem(stem, platform::encodeFileName(ending).size()) + ending;
}

QString pixelSizeText(QSize size)
{
    return QString::number(size.width()) + QStringLiteral(" \u00D7 ") + QString::number(size.height());
}

} // namespace quillon::app
