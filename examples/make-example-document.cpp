// Writes the example document Quillon ships: a two-page report in PDF made with Qt's PDF writer.
// Usage: make-example-document OUTPUT.pdf

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <numeric>

namespace {

// Draws rows 34 units tall, the first in bold, with the first column left-aligned and the rest
// right-aligned, each cell inset 6 units on both sides; widths needs an entry for every column a
// row uses. For the report's widths {260, 120, 120, 120, 120} and five rows the table is 760 wide
// and 170 tall.
void drawTable(QPainter& p, QPointF origin, const QList<QStringList>& rows, const QList<double>& widths)
{
    const double rowHeight = 34;
    double y = origin.y();
    for (int r = 0; r < rows.size(); ++r) {
        double x = origin.x();
        p.setFont(QFont(QStringLiteral("Liberation Serif"), 11, r == 0 ? QFont::Bold : QFont::Normal));
        for (int c = 0; c < rows[r].size(); ++c) {
            const Qt::Alignment align = c == 0 ? Qt::AlignLeft : Qt::AlignRight;
            p.drawText(QRectF(x + 6, y, widths[c] - 12, rowHeight), align | Qt::AlignVCenter, rows[r][c]);
            x += widths[c];
        }
        y += rowHeight;
        // Rules under the header row and under the last row only; x is then the right end of this
        // row's cells.
        if (r == 0 || r == rows.size() - 1) p.drawLine(QPointF(origin.x(), y), QPointF(x, y));
    }
    // The top rule spans the sum of all widths, 760 units for the report table.
    p.drawLine(origin, QPointF(origin.x() + std::accumulate(widths.begin(), widths.end(), 0.0), origin.y()));
}

// Draws lines of body text from `top`, one every 30 units; returns where the next line would go.
double drawLines(QPainter& p, double left, double top, const QStringList& lines)
{
    // Set on every call because headings drawn between calls leave a bold, larger font on the
    // painter.
    p.setFont(QFont(QStringLiteral("Liberation Serif"), 12));
    for (const QString& line : lines) {
        p.drawText(QPointF(left, top), line);
        top += 30;
    }
    return top;
}

} // namespace

int main(int argc, char** argv)
{
    // An explicit platform choice is kept; otherwise offscreen lets the writer run with no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("example-report.pdf");

    QPdfWriter writer(out);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    // At 144 units per inch a Letter page is 1224 by 1584 painter units, so left = 110 is about
    // three quarters of an inch.
    writer.setResolution(144);
    // With no margins the painter's origin is the paper's corner, so the coordinates below are
    // page positions.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QStringLiteral("Quarterly demand report"));
    QPainter p(&writer);
    const double left = 110;

    p.setFont(QFont(QStringLiteral("Liberation Serif"), 20, QFont::Bold));
    p.drawText(QPointF(left, 150), QStringLiteral("Quarterly Demand Report"));
    // Three lines from 220 end at 310, which puts the section heading at 350 and the table's top
    // at 380, ending at 550.
    double y = drawLines(p, left, 220, {
        QStringLiteral("Demand for the last four quarters grew in every region. This report"),
        QStringLiteral("summarizes revenue by region and the model used to forecast the next"),
        QStringLiteral("year. All figures are in millions of US dollars."),
    });
    p.setFont(QFont(QStringLiteral("Liberation Serif"), 16, QFont::Bold));
    p.drawText(QPointF(left, y + 40), QStringLiteral("1. Revenue by region"));
    drawTable(p, QPointF(left, y + 70),
              {{"Region", "Q1", "Q2", "Q3", "Q4"},
               {"North America", "48.2", "51.7", "55.3", "61.9"},
               {"Europe", "31.4", "33.0", "34.8", "38.2"},
               {"Asia Pacific", "27.9", "30.6", "35.1", "40.4"},
               {"Total", "107.5", "115.3", "125.2", "140.5"}},
              {260, 120, 120, 120, 120});

    writer.newPage();
    p.setFont(QFont(QStringLiteral("Liberation Serif"), 16, QFont::Bold));
    p.drawText(QPointF(left, 150), QStringLiteral("2. Forecast"));
    // The returned position is not needed, as nothing is drawn after this paragraph.
    drawLines(p, left, 220, {
        QStringLiteral("Next year's demand is forecast from a linear trend fitted to the"),
        QStringLiteral("quarterly totals, with growth of about eight percent per quarter."),
        QStringLiteral("Europe and Asia Pacific are expected to grow fastest."),
    });
    // end() finishes the PDF; the exit status is 1 if that fails.
    return p.end() ? 0 : 1;
}
