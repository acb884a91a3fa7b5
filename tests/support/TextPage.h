#pragma once
// Test pages for the real recognizer: lines of large black text on white, saved as PNG.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

// The page: `baseline` is where the text starts, each further line of `text` 100 pixels below
// the one before.
inline QImage textPageImage(QSize size, QPoint baseline, const QString& text)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) painter.drawText(baseline + QPoint(0, int(i) * 100), lines[i]);
    painter.end();
    return page;
}

// Writes the page to `path`, as textPageImage draws it. False when it cannot be saved.
inline bool writeTextPage(const QString& path, QSize size, QPoint baseline, const QString& text)
{
    return textPageImage(size, baseline, text).save(path, "PNG");
}
