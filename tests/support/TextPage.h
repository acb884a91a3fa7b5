#pragma once
// Test pages for the real recognizer: one line of large black text on white, saved as PNG.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

// Writes the page to `path`; `baseline` is where the text starts. False when it cannot be saved.
inline bool writeTextPage(const QString& path, QSize size, QPoint baseline, const QString& text)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(baseline, text);
    painter.end();
    return page.save(path, "PNG");
}
