#pragma once
// Pages with text at known places, drawn by the tests themselves, and the Qt application that
// font rendering needs.

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace testpage {

struct DrawnLine {
    QString text;
    QRect ink; // the glyphs' tight bounds in pixels, origin top-left
};

struct Page {
    QImage image;
    QList<DrawnLine> lines;
};

struct Placement {
    QString text;
    QPoint baselineStart;
};

inline Page renderPage(QSize size, const QList<Placement>& placements, int pixelSize = 34,
                       QImage::Format format = QImage::Format_RGB32)
{
    Page page{QImage(size, format), {}};
    page.image.fill(format == QImage::Format_ARGB32 ? Qt::transparent : Qt::white);
    QPainter painter(&page.image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    for (const Placement& p : placements) {
        painter.drawText(p.baselineStart, p.text);
        page.lines.append({p.text, metrics.tightBoundingRect(p.text).translated(p.baselineStart)});
    }
    return page;
}

// A Qt application for the whole test program: fonts need one.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

} // namespace testpage
