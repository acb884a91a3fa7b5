#pragma once
// A short manual as a real document would set it: a title, sections and a subsection in bold
// sans of falling sizes, paragraphs, a bulleted list with a wrapped item, a code block in a
// monospaced face and a running foot with the page number. Drawn with a QPainter in points, so
// the same pages become a PDF (text layer with fonts) or a picture at any resolution (a scan).

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <vector>

namespace manual {

struct Run {
    double x;       // points from the left edge
    double advance; // points from the previous run's baseline to this one's
    const char* family;
    double size; // points
    bool bold;
    const char* text;
};

constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kMono = "DejaVu Sans Mono";

// The two pages, each a list of runs from the top; the foot is set at the page's bottom.
inline std::vector<std::vector<Run>> pages()
{
    return {
        {
            {72, 96, kSans, 24, true, "Harbour Manual"},
            {72, 40, kSans, 11, false, "The harbour office keeps the tide tables and the list of berths."},
            {72, 40, kSans, 17, true, "Mooring"},
            {72, 28, kSans, 11, false, "Before you moor, check:"},
            {90, 20, kSans, 11, false, "\u2022"},
            {104, 0, kSans, 11, false, "the depth at the berth,"},
            {90, 16, kSans, 11, false, "\u2022"},
            {104, 0, kSans, 11, false, "the length of the quay and whether it is free for the"},
            {104, 14, kSans, 11, false, "whole night, and"},
            {90, 16, kSans, 11, false, "\u2022"},
            {104, 0, kSans, 11, false, "the fenders."},
            {72, 40, kSans, 17, true, "Signals"},
            {72, 28, kSans, 11, false, "Send this signal to the office:"},
            {90, 24, kMono, 11, false, "SIGNAL berth=12 length=40"},
            {90, 14, kMono, 11, false, "  wait 30 minutes"},
            {90, 14, kMono, 11, false, "  repeat until answered"},
            {72, 28, kSans, 11, false, "The office answers on channel twelve."},
        },
        {
            {72, 96, kSans, 14, true, "Night arrivals"},
            {72, 28, kSans, 11, false, "Ships arriving after dark call the office first."},
            {72, 40, kSans, 14, true, "Leaving"},
            {72, 28, kSans, 11, false, "Pay the fees before you cast off."},
        },
    };
}

// The Markdown each page should give.
inline std::vector<QString> expectedMarkdown()
{
    return {
        "# Harbour Manual\n\n"
        "The harbour office keeps the tide tables and the list of berths.\n\n"
        "## Mooring\n\n"
        "Before you moor, check:\n\n"
        "- the depth at the berth,\n"
        "- the length of the quay and whether it is free for the whole night, and\n"
        "- the fenders.\n\n"
        "## Signals\n\n"
        "Send this signal to the office:\n\n"
        "```\nSIGNAL berth=12 length=40\n  wait 30 minutes\n  repeat until answered\n```\n\n"
        "The office answers on channel twelve.",
        "### Night arrivals\n\n"
        "Ships arriving after dark call the office first.\n\n"
        "### Leaving\n\n"
        "Pay the fees before you cast off.",
    };
}

constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;

// Draws page `index` (its runs and its foot) with the painter set up in points.
inline void drawPage(QPainter& painter, std::size_t index)
{
    double y = 0;
    const std::vector<Run> runs = pages()[index];
    for (const Run& run : runs) {
        QFont font(QString::fromLatin1(run.family));
        font.setPointSizeF(run.size);
        font.setBold(run.bold);
        painter.setFont(font);
        y += run.advance;
        painter.drawText(QPointF(run.x, y), QString::fromUtf8(run.text));
    }
    QFont foot(QString::fromLatin1(kSans));
    foot.setPointSizeF(9);
    painter.setFont(foot);
    painter.drawText(QPointF(72, kPageHeight - 48), QStringLiteral("Harbour Manual, spring edition"));
    painter.drawText(QPointF(kPageWidth / 2, kPageHeight - 30), QString::number(index + 1));
}

// The manual as a letter-sized PDF.
inline void writePdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (std::size_t index = 0; index < pages().size(); ++index) {
        if (index > 0) writer.newPage();
        drawPage(painter, index);
    }
    painter.end();
}

// Page `index` as a grey picture at `dotsPerInch`, as a scanner gives it.
inline QImage scan(std::size_t index, double dotsPerInch)
{
    const double scale = dotsPerInch / 72;
    QImage image(int(kPageWidth * scale), int(kPageHeight * scale), QImage::Format_RGB32);
    // Drawn in points (a point a pixel before scaling), then marked with the scan's resolution.
    image.setDotsPerMeterX(int(72 / 0.0254 + 0.5));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    drawPage(painter, index);
    painter.end();
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    grey.setDotsPerMeterX(int(dotsPerInch / 0.0254 + 0.5));
    grey.setDotsPerMeterY(grey.dotsPerMeterX());
    return grey;
}

} // namespace manual
