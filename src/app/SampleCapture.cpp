/*
 * Builds the capture a new library starts with: one fixed report page whose "ocr", "table" and
 * "formula" results are prepared text, plus the picture of that page. The formula string and the
 * table rows feed both sides. sampleCapture turns them into Markdown results. drawSamplePage
 * paints the same heading, paragraph, formula and table with a math layout and a serif font.
 * renderSamplePage draws that page and passes it to writeSamplePage, which writes it to the path
 * sampleCapture records as its image.
 */
#include "app/SampleCapture.h"

#include "app/CaptureImport.h"
#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "math/qt/MathPainter.h"
#include "math/qt/MathView.h"
#include "output/PipeTable.h"
#include "platform/AppPaths.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace quillon::app {

namespace {

// One formula string serves the "ocr" and "formula" results and, through sampleFormula, the drawn
// page, so all three agree.
const char16_t* const kSampleFormula =
    u"f(x \\mid \\mu, \\sigma^2) = \\frac{1}{\\sqrt{2\\pi\\sigma^2}}\\, e^{-\\frac{(x-\\mu)^2}{2\\sigma^2}}";

// The header row comes first and the totals row last. drawTableRows relies on that order to set
// those two rows in bold and to rule them heavier.
output::RowList sampleTableRows()
{
    return {
        {u"Region", u"Q1", u"Q2", u"Q3", u"Q4", u"FY"},
        {u"North America", u"48.2", u"51.7", u"55.3", u"61.9", u"217.1"},
        {u"Europe", u"31.4", u"33.0", u"34.8", u"38.2", u"137.4"},
        {u"Asia Pacific", u"27.9", u"30.6", u"35.1", u"40.4", u"134.0"},
        {u"Latin America", u"9.6", u"10.2", u"11.1", u"12.5", u"43.4"},
        {u"Total", u"117.1", u"125.5", u"136.3", u"153.0", u"531.9"},
    };
}

// Gives the heading, paragraph, display formula tagged (4), caption and table, in the order
// drawSamplePage paints them.
std::u16string documentResult(const std::u16string& table)
{
    std::u16string text = u"## 4.2 Demand model\n\n"
                          u"Quarterly demand is modeled as a normal distribution with mean $\\mu$ and variance "
                          u"$\\sigma^2$, fitted to the regional revenue series reported in Table 3.\n\n"
                          u"$$\n";
    text += kSampleFormula;
    text += u" \\tag{4}\n$$\n\n"
            u"**Table 3.** Quarterly revenue by region (USD millions)\n\n";
    text += table;
    return text;
}

} // namespace

std::u16string sampleFormula()
{
    return kSampleFormula;
}

Capture sampleCapture()
{
    // Only the capture's titles follow the interface language; the page text and results stay in
    // English.
    const bool german = interfaceIsGerman();
    Capture capture = makeCapture(german ? QStringLiteral("Beispielseite") : QStringLiteral("Sample Page"),
                                  german ? QStringLiteral("Nachfragemodell") : QStringLiteral("Demand model"),
                                  samplePagePath());
    // The table is rendered once, so the "ocr" and "table" results hold the same table text.
    const std::u16string table = output::renderPipeTable(sampleTableRows());
    capture.results = {
        {QStringLiteral("ocr"), QString::fromStdU16String(documentResult(table))},
        {QStringLiteral("table"), QString::fromStdU16String(table)},
        {QStringLiteral("formula"), QStringLiteral("$$\n") + QString::fromStdU16String(kSampleFormula) + QStringLiteral("\n$$")},
    };
    // Prepared, not recognized: shown as an example, never as what a recognizer made of the page.
    for (const auto& [task, markdown] : capture.results)
        capture.producers.emplace(task, engine::ResultProducer{engine::ResultProducer::Kind::sample});
    return capture;
}

namespace {

// The page is drawn in points and written at twice that in pixels (144 dots per inch).
constexpr QSize kPagePixels(1640, 1024);
// Divides the 1640 by 1024 pixel page into an 820 by 512 point drawing area.
constexpr double kScale = 2.0;
// The margin applies on both sides, leaving 820 − 2 × 56 = 708 points of text width.
constexpr double kMargin = 56;

QFont pageFont(double size, QFont::Weight weight, bool italic = false)
{
    // STIX Two Text where installed; Debian ships the older STIX faces, then Times' metric twin.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* name : {"STIX Two Text", "STIXGeneral", "Times New Roman", "Liberation Serif"}) {
            if (families.contains(QString::fromLatin1(name))) return QString::fromLatin1(name);
        }
        return QString();
    }();
    QFont font(family);
    font.setPointSizeF(size);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// The first column takes 30% of the width and the rest is split evenly. At 708 points that is
// 212.4 points for the region and 99.12 for each of the five numbers. Expects a non-empty list
// whose header has more than one cell. Returns the y of the last rule.
double drawTableRows(QPainter& p, const output::RowList& rows, double top, double width)
{
    const QColor ink(0x22, 0x22, 0x26);
    const double rowHeight = 22;
    const double firstColumn = width * 0.30;
    const double otherColumn = (width - firstColumn) / static_cast<double>(rows.front().size() - 1);
    p.setPen(QPen(ink, 1.2));
    p.drawLine(QPointF(kMargin, top), QPointF(kMargin + width, top));
    double y = top;
    for (size_t r = 0; r < rows.size(); ++r) {
        const bool header = r == 0;
        const bool total = r + 1 == rows.size();
        p.setFont(pageFont(11.5, header || total ? QFont::DemiBold : QFont::Normal));
        double x = kMargin;
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const double w = c == 0 ? firstColumn : otherColumn;
            const Qt::Alignment align = (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
            // Insets the text 6 points from each side of its cell.
            p.drawText(QRectF(x + 6, y, w - 12, rowHeight), align, QString::fromStdU16String(rows[r][c]));
            x += w;
        }
        y += rowHeight;
        // Draws rules under the header and the total, plus a thin 0.6 rule under the
        // second-to-last row, which sits directly above the total.
        if (header || total || r + 2 == rows.size()) {
            p.setPen(QPen(ink, header || total ? 1.2 : 0.6));
            p.drawLine(QPointF(kMargin, y), QPointF(kMargin + width, y));
        }
    }
    return y;
}

} // namespace

QImage drawSamplePage()
{
    QImage page(kPagePixels, QImage::Format_RGB32);
    // If allocation fails, a null image is returned, and writeSamplePage refuses it.
    if (page.isNull()) return {};
    page.fill(QColor(0xFD, 0xFC, 0xF8)); // paper, not screen white

    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(kScale, kScale);
    const double width = kPagePixels.width() / kScale - 2 * kMargin;
    const QColor ink(0x22, 0x22, 0x26);
    p.setPen(ink);

    p.setFont(pageFont(19, QFont::DemiBold));
    p.drawText(QPointF(kMargin, 64), QStringLiteral("4.2  Demand model"));

    p.setFont(pageFont(12.5, QFont::Normal));
    const QRectF paragraph(kMargin, 80, width, 60);
    p.drawText(paragraph, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Quarterly demand is modeled as a normal distribution with mean μ and variance σ², "
                              "fitted to the regional revenue series reported in Table 3."));

    const math::MathBox formula = math::layoutFormula(QString::fromStdU16String(sampleFormula()), 17);
    const double formulaBaseline = 178;
    // Centers the formula between the margins: x = 56 + (708 − formula.width) / 2, on a baseline
    // at 178 points.
    math::drawMathBox(p, formula, QPointF(kMargin + (width - formula.width) / 2, formulaBaseline), ink);
    p.setFont(pageFont(12.5, QFont::Normal));
    // Right-aligns the tag in a band from 158 to 186 points, which holds the formula's baseline.
    p.drawText(QRectF(kMargin, formulaBaseline - 20, width, 28), Qt::AlignRight | Qt::AlignBaseline,
               QStringLiteral("(4)"));

    const double captionTop = 232;
    p.setFont(pageFont(12, QFont::DemiBold));
    const QString label = QStringLiteral("Table 3.");
    p.drawText(QPointF(kMargin, captionTop), label);
    // The label is measured in its bold font, so the normal-weight rest of the caption starts
    // exactly where the label ends.
    const double labelWidth = QFontMetricsF(p.font()).horizontalAdvance(label);
    p.setFont(pageFont(12, QFont::Normal));
    p.drawText(QPointF(kMargin + labelWidth, captionTop), QStringLiteral(" Quarterly revenue by region (USD millions)"));

    // The table's top rule sits 14 points below the caption baseline.
    drawTableRows(p, sampleTableRows(), captionTop + 14, width);
    // A failed end() means painting failed, so no partial page is returned.
    if (!p.end()) return {};
    return page;
}

bool writeSamplePage(const QImage& page)
{
    // The application folder is made private before the page is written into it.
    if (page.isNull() || !platform::makePrivateFolder(applicationFolderPath())) return false;
    return writePNG(page, samplePagePath(), kCaptureDotsPerInch);
}

bool renderSamplePage()
{
    return writeSamplePage(drawSamplePage());
}

} // namespace quillon::app
