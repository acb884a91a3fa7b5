#include "app/ExportNames.h"

#include "app/Localization.h"

namespace quillon::app {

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
    return stem + QLatin1Char(' ') + localized(QString::fromLatin1(title(task))) + QLatin1Char('.') + extension;
}

QString pixelSizeText(QSize size)
{
    return QString::number(size.width()) + QStringLiteral(" \u00D7 ") + QString::number(size.height());
}

} // namespace quillon::app
