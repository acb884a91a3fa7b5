// Word recall and precision of the offline document task on screen captures.
//
//   screen_bench [--plain] [--verbose] [--no-resolution] [--repeat N] DIR
//   screen_bench --write-fixtures DIR
//
// Every NAME.png in DIR with a NAME.truth.txt beside it is recognized as the document task does it
// (warm engine) and compared word by word, in reading order, with the truth: recall and precision
// are the longest common word sequence over the truth's and over the reading's word count, summed
// over all images. --plain reads each image whole, without the screen preprocessing, for a before
// figure; --no-resolution drops the resolution an image states (rendered pages state one, which
// keeps them out of the screen path). Timings: the median per image, and the preprocessing alone as a share of the rest.
// --write-fixtures draws interface-like images at 11 to 14 pixels (light, dark and coloured
// themes, button rows, striped tables, gradient banners, low contrast, bold) with their truth, and
// real Qt widgets (a form, a table with a selected row, push buttons) in light and dark palettes.

#include "engine/VisionRecognition.h"
#include "platform/ImageDecoder.h"
#include "platform/ScreenPreprocess.h"
#include "platform/TextRecognizerTesseract.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableWidget>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using quillon::OCRTask;
namespace platform = quillon::platform;
namespace engine = quillon::engine;

// --- Fixtures ----------------------------------------------------------------------------------

const QStringList kWords = {
    "Settings", "Account", "Profile", "Export", "Import", "Cancel", "Save", "Delete", "Archive",
    "Invoice", "Status", "Pending", "Shipped", "Total", "Amount", "Customer", "Order", "Date",
    "Region", "North", "South", "Harbour", "Berlin", "Hamburg", "report", "quarterly", "review",
    "update", "available", "download", "network", "storage", "window", "preview", "search",
    "results", "filter", "sorted", "by", "name", "the", "and", "of", "for", "with", "your",
    "changes", "were", "saved", "2024", "17.50", "4711", "monday", "friday", "team", "project",
};

// Works in two modes. With --write-fixtures, writeFixtures draws each fixture from a seeded
// FixtureMaker or from real widgets and stores it through writeFixture as a PNG with a truth file;
// otherwise run scores every PNG in the directory that has a truth file. run shares one
// single-threaded recognizer across all images, warms it on each image, then times
// Settings::repeat readings and, separately, the screen analysis alone, and commonSequence
// compares the reading's words with the truth's. Word counts are summed over images before
// precision and recall are divided out, so images with more words weigh more, while timings are
// medians over images.
struct Theme {
    QColor window, text, rowA, rowB, header, headerText;
};

// The two low variants serve only the low-contrast paragraph fixtures in writeFixtures.
const Theme kLight{"#ffffff", "#141518", "#ffffff", "#f1f2f4", "#e4e6ea", "#141518"};
const Theme kDark{"#111214", "#ecedef", "#111214", "#1c1d21", "#2a2c31", "#ecedef"};
const Theme kLowLight{"#ffffff", "#8a8e97", "#ffffff", "#f7f8fa", "#eef0f3", "#5d616b"};
const Theme kLowDark{"#18191c", "#7d818a", "#18191c", "#1f2024", "#26282d", "#9a9ea7"};

// One fixture: the rendered image and the text a perfect reading yields. writeFixture joins truth
// lines with newlines and scoring splits on any whitespace, so line breaks never change a score.
struct Drawing {
    QImage image;
    QStringList truth; // lines in reading order
};

// Draws fixture images from a seeded generator, so one seed and one order of calls reproduce the
// same words. Every drawing method draws from the generator, so the order in which writeFixtures
// calls them is part of the fixtures; that list is a braced initializer, whose elements are
// evaluated in order.
class FixtureMaker {
public:
    FixtureMaker(QString family, int pixelSize, bool bold, quint32 seed)
        : m_random(seed)
    {
        m_font = QFont(family);
        m_font.setPixelSize(pixelSize);
        m_font.setBold(bold);
        // Full hinting asks for glyphs snapped to the pixel grid.
        m_font.setHintingPreference(QFont::PreferFullHinting);
    }

    // Words are drawn uniformly from kWords with repetition allowed; bounded(n) yields 0 to n - 1.
    QString phrase(int words)
    {
        QStringList out;
        for (int i = 0; i < words; ++i) out.append(kWords[int(m_random.bounded(kWords.size()))]);
        return out.join(' ');
    }

    // Font height plus 4 pixels of spacing between lines.
    int lineHeight() const { return QFontMetrics(m_font).height() + 4; }

    Drawing paragraph(const Theme& theme, int lines)
    {
        // 12 pixels above and below the lines: with a 20-pixel line height, 5 lines give 560 by
        // 124.
        Drawing d{canvas({560, 24 + lines * lineHeight()}, theme.window), {}};
        QPainter p(&d.image);
        p.setFont(m_font);
        p.setPen(theme.text);
        for (int i = 0; i < lines; ++i) {
            // Four to seven words per line.
            const QString text = phrase(4 + int(m_random.bounded(4)));
            // drawText takes a baseline here, so the line's top plus the ascent.
            p.drawText(16, 12 + i * lineHeight() + QFontMetrics(m_font).ascent(), text);
            d.truth.append(text);
        }
        return d;
    }

    // Five buttons side by side on one 620-pixel row; their labels together make one truth line.
    Drawing buttonRow(const Theme& theme, bool outlined)
    {
        static const QList<QColor> fills = {"#2563eb", "#16a34a", "#dc2626", "#e4e6ea", "#7c3aed"};
        Drawing d{canvas({620, 60}, theme.window), {}};
        QPainter p(&d.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(m_font);
        const QFontMetrics metrics(m_font);
        int x = 14;
        QStringList row;
        for (int i = 0; i < 5; ++i) {
            // Labels come from the first 12 words only.
            const QString label = kWords[int(m_random.bounded(12))];
            // 14 pixels of padding on each side of the label.
            const int w = metrics.horizontalAdvance(label) + 28;
            const QRect button(x, 14, w, metrics.height() + 14);
            // Filled buttons take the fills in order; outlined ones use the window colour with a
            // 1-pixel border in the text colour.
            const QColor fill = outlined ? theme.window : fills[i];
            p.setPen(outlined ? QPen(theme.text, 1) : Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(button, 6, 6);
            // Fills with lightness below 150 get white labels, lighter fills a fixed dark ink,
            // outlined buttons the theme's text colour.
            p.setPen(fill.lightness() < 150 && !outlined ? QColor(Qt::white) : (outlined ? theme.text : QColor("#141518")));
            p.drawText(button, Qt::AlignCenter, label);
            row.append(label);
            x += w + 12;
        }
        d.truth.append(row.join(' '));
        return d;
    }

    // A header row plus the given number of body rows in four 150-pixel columns; each row becomes
    // one truth line with its cells in column order.
    Drawing table(const Theme& theme, bool striped, int rows)
    {
        const int columns = 4, columnWidth = 150, h = lineHeight() + 8;
        Drawing d{canvas({columns * columnWidth + 20, (rows + 1) * h + 20}, theme.window), {}};
        QPainter p(&d.image);
        QFont headerFont = m_font;
        headerFont.setBold(true);
        for (int r = 0; r <= rows; ++r) {
            const QRect band(10, 10 + r * h, columns * columnWidth, h);
            // With striping, even body rows take rowB and odd ones rowA; without it, all take
            // rowA.
            const QColor fill = r == 0 ? theme.header : (striped && r % 2 == 0 ? theme.rowB : theme.rowA);
            p.fillRect(band, fill);
            p.setFont(r == 0 ? headerFont : m_font);
            p.setPen(r == 0 ? theme.headerText : theme.text);
            QStringList cells;
            for (int c = 0; c < columns; ++c) {
                // Header cells are the four words from index 9 on; body cells have one or two
                // words.
                const QString cell = r == 0 ? kWords[9 + c] : phrase(1 + int(m_random.bounded(2)));
                // Only the left edge moves: each cell starts 8 pixels into its column.
                p.drawText(band.adjusted(8 + c * columnWidth, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, cell);
                cells.append(cell);
            }
            d.truth.append(cells.join(' '));
        }
        return d;
    }

    Drawing banner(const Theme& theme)
    {
        // The band is lineHeight + 20 high, with its title centred vertically in white bold over a
        // gradient across the full 600 pixels.
        const int h = lineHeight() + 20;
        Drawing d{canvas({600, h + 24 + 3 * lineHeight()}, theme.window), {}};
        QPainter p(&d.image);
        QLinearGradient gradient(0, 0, 600, 0);
        gradient.setColorAt(0, QColor("#1d4ed8"));
        gradient.setColorAt(1, QColor("#9333ea"));
        p.fillRect(QRect(0, 0, 600, h), gradient);
        QFont bold = m_font;
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(Qt::white);
        const QString title = phrase(5);
        p.drawText(QRect(16, 0, 580, h), Qt::AlignVCenter | Qt::AlignLeft, title);
        d.truth.append(title);
        p.setFont(m_font);
        p.setPen(theme.text);
        for (int i = 0; i < 2; ++i) {
            // Two six-word lines below the band, in the theme's text colour.
            const QString text = phrase(6);
            p.drawText(16, h + 14 + i * lineHeight() + QFontMetrics(m_font).ascent(), text);
            d.truth.append(text);
        }
        return d;
    }

    // Labels beside outlined input fields, one pair per row.
    Drawing form(const Theme& theme)
    {
        const int rows = 4, h = lineHeight() + 16;
        Drawing d{canvas({520, rows * (h + 10) + 20}, theme.window), {}};
        QPainter p(&d.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(m_font);
        for (int r = 0; r < rows; ++r) {
            const int y = 14 + r * (h + 10);
            // Labels come from the first 20 words; values have two or three.
            const QString label = kWords[int(m_random.bounded(20))];
            const QString value = phrase(2 + int(m_random.bounded(2)));
            p.setPen(theme.text);
            p.drawText(QRect(16, y, 120, h), Qt::AlignVCenter | Qt::AlignLeft, label);
            const QRect field(150, y, 340, h);
            // The field border is the header colour darkened, and its fill the theme's second row
            // colour.
            p.setPen(QPen(theme.header.darker(130), 1));
            p.setBrush(theme.rowB);
            p.drawRoundedRect(field, 4, 4);
            p.setPen(theme.text);
            p.drawText(field.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, value);
            // Label and value read as one line, label first.
            d.truth.append(label + ' ' + value);
        }
        return d;
    }

    // A list with its selected row in the accent colour and tinted tags behind some rows.
    Drawing list(const Theme& theme)
    {
        static const QList<std::pair<QColor, QColor>> tags = {
            {"#dcfce7", "#166534"}, {"#fee2e2", "#991b1b"}, {"#dbeafe", "#1e40af"}, {"#fef9c3", "#854d0e"}};
        const int rows = 5, h = lineHeight() + 10;
        Drawing d{canvas({520, rows * h + 20}, theme.window), {}};
        QPainter p(&d.image);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(m_font);
        for (int r = 0; r < rows; ++r) {
            const QRect band(10, 10 + r * h, 500, h);
            // The third row is selected and drawn in white over the accent fill.
            const bool selected = r == 2;
            if (selected) p.fillRect(band, QColor("#2563eb"));
            p.setFont(m_font);
            p.setPen(selected ? QColor(Qt::white) : theme.text);
            const QString text = phrase(3);
            p.drawText(band.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            QString line = text;
            // Odd rows carry a tag: row 1 takes the first colour pair and row 3 the second, since
            // r / 2 gives 0 and 1.
            if (r % 2 == 1) {
                const auto& [fill, ink] = tags[size_t(r / 2) % tags.size()];
                // Tag words are the three from index 11 on.
                const QString tag = kWords[11 + int(m_random.bounded(3))];
                // The pill starts at x 380 and is 8 pixels shorter than the row, 4 above and 4
                // below.
                const QRect pill(380, band.top() + 4, metrics.horizontalAdvance(tag) + 16, h - 8);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                // A radius of half the height makes the ends fully round.
                p.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
                p.setPen(ink);
                p.drawText(pill, Qt::AlignCenter, tag);
                // The tag follows the row's text in the truth, as it does left to right on the
                // image.
                line += ' ' + tag;
            }
            d.truth.append(line);
        }
        return d;
    }

private:
    // RGB32 has no alpha, so every pixel starts opaque in the fill colour.
    static QImage canvas(QSize size, const QColor& fill)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(fill);
        return image;
    }

    // Owned by the maker, so makers with different seeds draw independent words.
    QRandomGenerator m_random;
    QFont m_font;
};

// Only the roles listed are set; the others keep QPalette's defaults.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor("#28282c"));
    p.setColor(QPalette::WindowText, QColor("#e6e6e6"));
    p.setColor(QPalette::Base, QColor("#1c1c1e"));
    p.setColor(QPalette::AlternateBase, QColor("#2d2d32"));
    p.setColor(QPalette::Text, QColor("#e6e6e6"));
    p.setColor(QPalette::Button, QColor("#3c3c42"));
    p.setColor(QPalette::ButtonText, QColor("#ebebeb"));
    p.setColor(QPalette::Highlight, QColor("#2563eb"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// A dialog of real widgets drawn by the Fusion style: a form, a table with alternating rows and a
// selected one, and a row of push buttons.
Drawing widgets(const QString& family, int pixelSize, bool dark)
{
    QWidget window;
    // The light dialog uses the Fusion style's own standard palette.
    window.setPalette(dark ? darkPalette() : QStyleFactory::create("Fusion")->standardPalette());
    QFont font(family);
    font.setPixelSize(pixelSize);
    window.setFont(font);
    // Every layout and widget below ends up owned by window and goes away with it on return.
    auto* column = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    form->addRow("Customer name", new QLineEdit("Hamburg harbour logistics"));
    form->addRow("Invoice number", new QLineEdit("4711"));
    column->addLayout(form);
    const QStringList header = {"Region", "Amount", "Status"};
    const QList<QStringList> rows = {{"North", "17.50", "Shipped"}, {"South", "2024", "Pending"},
                                     {"Berlin", "310", "Archived"}, {"Hamburg", "98", "Delivered"}};
    auto* table = new QTableWidget(int(rows.size()), int(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < header.size(); ++c) table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    // Selects the second data row, so one row is drawn in the highlight colour.
    table->selectRow(1);
    // Room for the header and four rows: at 12 pixels, 4 * 30 + 42 = 162.
    table->setFixedHeight(rows.size() * (pixelSize + 18) + pixelSize + 30);
    column->addWidget(table);
    auto* buttons = new QHBoxLayout;
    const QStringList labels = {"Save", "Export", "Delete", "Cancel"};
    for (const QString& label : labels) buttons->addWidget(new QPushButton(label));
    column->addLayout(buttons);
    window.resize(460, 200);
    window.show();
    // Lets show, polish and layout finish so grab captures the drawn dialog.
    QApplication::processEvents();
    // Truth runs top to bottom: the two form rows, the header, the four data rows and the button
    // labels.
    Drawing d{window.grab().toImage(), {"Customer name Hamburg harbour logistics", "Invoice number 4711", header.join(' ')}};
    for (const QStringList& row : rows) d.truth.append(row.join(' '));
    d.truth.append(labels.join(' '));
    return d;
}

bool writeFixture(const QString& dir, const QString& name, const Drawing& d)
{
    // QSaveFile writes the truth only on commit, so a failed write leaves no partial truth file;
    // the image is saved first, and a failed save returns before the truth is opened.
    QSaveFile truth(dir + '/' + name + ".truth.txt");
    if (!d.image.save(dir + '/' + name + ".png") || !truth.open(QIODevice::WriteOnly)) return false;
    truth.write((d.truth.join('\n') + '\n').toUtf8());
    return truth.commit();
}

int writeFixtures(const QString& dir)
{
    // mkpath also creates parents and succeeds when the directory already exists.
    if (!QDir().mkpath(dir)) return 1;
    const QStringList families = {"DejaVu Sans", "Liberation Sans", "Liberation Serif", "DejaVu Sans Mono"};
    int written = 0;
    quint32 seed = 1;
    // Four sizes, each with its own family: 11 DejaVu Sans, 12 Liberation Sans, 13 Liberation
    // Serif, 14 DejaVu Sans Mono.
    for (int size = 11; size <= 14; ++size) {
        const QString family = families[size - 11];
        // Spaces removed and lower-cased, e.g. "liberationsans-12".
        const QString tag = QStringLiteral("%1-%2").arg(QString(family).remove(' ').toLower()).arg(size);
        // Seeds 1 and 2 for size 11, 3 and 4 for 12, and so on, so regular and bold makers never
        // share a sequence.
        FixtureMaker m(family, size, false, seed++);
        FixtureMaker bold(family, size, true, seed++);
        // 19 drawings per size, 76 fixtures in all, named like "form-dark-dejavusans-11".
        const QList<std::pair<QString, Drawing>> drawings = {
            {"light-text", m.paragraph(kLight, 5)},
            {"dark-text", m.paragraph(kDark, 5)},
            {"bold-dark-text", bold.paragraph(kDark, 4)},
            {"low-light-text", m.paragraph(kLowLight, 4)},
            {"low-dark-text", m.paragraph(kLowDark, 4)},
            {"buttons", m.buttonRow(kLight, false)},
            {"buttons-dark", m.buttonRow(kDark, false)},
            {"buttons-outlined", m.buttonRow(kLight, true)},
            {"table-striped", m.table(kLight, true, 5)},
            {"table-dark", m.table(kDark, false, 5)},
            {"table-dark-striped", m.table(kDark, true, 5)},
            {"banner", m.banner(kLight)},
            {"banner-dark", m.banner(kDark)},
            {"form", m.form(kLight)},
            {"form-dark", m.form(kDark)},
            {"list", m.list(kLight)},
            {"list-dark", m.list(kDark)},
            {"widgets", widgets(family, size, false)},
            {"widgets-dark", widgets(family, size, true)},
        };
        // The first failed write stops the run with status 1.
        for (const auto& [kind, drawing] : drawings) {
            if (!writeFixture(dir, kind + '-' + tag, drawing)) {
                std::fprintf(stderr, "could not write into %s\n", qPrintable(dir));
                return 1;
            }
            ++written;
        }
    }
    std::printf("wrote %d fixtures into %s\n", written, qPrintable(dir));
    return 0;
}

// --- Scoring -----------------------------------------------------------------------------------

QStringList wordsOf(const QString& text)
{
    // Punctuation stays attached, so "17.50," and "17.50" count as different words.
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Length of the longest common subsequence of two word lists, by dynamic programming over two rows
// of b.size() + 1 cells: previous holds row i - 1, current row i, and column 0 stays 0 for the
// empty prefix. Order matters, so a word read out of place counts as missing: the truth "the and
// of" against the reading "of the" gives 1.
int commonSequence(const QStringList& a, const QStringList& b)
{
    std::vector<int> previous(size_t(b.size()) + 1, 0), current(previous.size(), 0);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    // After the last swap previous holds the final row; an empty a leaves it all zeros and gives
    // 0.
    return previous[b.size()];
}

// By value so sorting leaves the caller's vector alone; odd counts give the middle value, even
// counts the mean of the middle two, and empty gives 0.
double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Settings {
    // Turns off the recognizer's screen reading and the separate preprocessing timing.
    bool plain = false;
    bool verbose = false;
    bool ignoreResolution = false;
    // Timed readings per image after the warming one; parse raises values below 1 to 1.
    int repeat = 1;
    QString writeFixtures;
    QString dir;
};

std::optional<QString> readingOf(platform::TextRecognizerTesseract& recognizer, const platform::DecodedImage& decoded)
{
    auto result = recognizer.recognize(decoded.image, decoded.dotsPerInch);
    if (const auto* error = std::get_if<platform::TextRecognitionError>(&result)) {
        std::fprintf(stderr, "%s\n", qPrintable(error->message));
        return std::nullopt;
    }
    return engine::textFromLines(std::get<QList<platform::TextLine>>(result), OCRTask::document);
}

int run(const Settings& settings)
{
    const QDir dir(settings.dir);
    const QStringList images = dir.entryList({"*.png"}, QDir::Files, QDir::Name);
    // One recognizer for every image; plain turns readScreenCaptures off.
    platform::TextRecognizerTesseract recognizer({.singleThreaded = true, .readScreenCaptures = !settings.plain});
    qint64 truthWords = 0, readWords = 0, common = 0;
    std::vector<double> totals, preprocessShares;
    for (const QString& name : images) {
        // chopped(4) removes ".png", leaving the base the truth file shares.
        const QString base = dir.filePath(name.chopped(4));
        QFile truthFile(base + ".truth.txt");
        // An image without a truth file is skipped without a message.
        if (!truthFile.open(QIODevice::ReadOnly)) continue;
        const QStringList truth = wordsOf(QString::fromUtf8(truthFile.readAll()));
        auto decoded = platform::decodeImageFile(dir.filePath(name));
        if (!decoded) {
            std::printf("%s: could not read\n", qPrintable(name));
            continue;
        }
        // Clears the stated resolution before both the recognizer and mayBeScreenCapture see it.
        if (settings.ignoreResolution) decoded->dotsPerInch.reset();
        std::optional<QString> reading = readingOf(recognizer, *decoded); // also warms the engine
        std::vector<double> runs, preprocessRuns;
        // A failed reading ends the loop, and the image is dropped below.
        for (int i = 0; i < settings.repeat && reading; ++i) {
            QElapsedTimer timer;
            timer.start();
            reading = readingOf(recognizer, *decoded);
            runs.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            // analyzeScreen runs only when not plain and mayBeScreenCapture accepts the stated
            // resolution; otherwise the preprocessing time is close to zero.
            if (!settings.plain && platform::mayBeScreenCapture(decoded->dotsPerInch))
                platform::analyzeScreen(decoded->image);
            preprocessRuns.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // Images whose reading failed stay out of the word counts and timings.
        if (!reading) continue;
        const QStringList words = wordsOf(*reading);
        const int same = commonSequence(truth, words);
        truthWords += truth.size();
        readWords += words.size();
        common += same;
        const double total = median(runs), preprocess = median(preprocessRuns);
        totals.push_back(total);
        // Preprocessing over the rest of the reading time: 20 ms of 120 ms gives 20 / 100 = 0.2.
        // Skipped when preprocessing is not below the total, which would divide by zero or go
        // negative.
        if (!settings.plain && total > preprocess) preprocessShares.push_back(preprocess / (total - preprocess));
        // Per-image ratios; an empty truth or reading counts as 1.0.
        std::printf("%-40s recall %.3f precision %.3f %7.1f ms (preprocessing %.1f ms)\n", qPrintable(name),
                    truth.isEmpty() ? 1.0 : double(same) / truth.size(), words.isEmpty() ? 1.0 : double(same) / words.size(),
                    total, preprocess);
        // Prints the words only when some were missed or extra.
        if (settings.verbose && same < std::max(truth.size(), words.size()))
            std::printf("  truth:   %s\n  reading: %s\n", qPrintable(truth.join(' ')), qPrintable(words.join(' ')));
    }
    if (totals.empty()) {
        std::fprintf(stderr, "no NAME.png with NAME.truth.txt in %s\n", qPrintable(settings.dir));
        return 1;
    }
    std::printf("images: %zu, median %.1f ms per image\n", totals.size(), median(totals));
    if (!preprocessShares.empty())
        std::printf("RESULT screen_preprocess_share %.3f\n", median(preprocessShares));
    std::printf("RESULT screen_ms_per_image %.1f\n", median(totals));
    // No words read on any image gives 1 rather than dividing by zero.
    std::printf("RESULT screen_word_precision %.4f\n", readWords ? double(common) / readWords : 1.0);
    std::printf("RESULT screen_word_recall %.4f\n", truthWords ? double(common) / truthWords : 1.0);
    return 0;
}

std::optional<Settings> parse(const QStringList& arguments)
{
    Settings settings;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == QLatin1String("--plain")) settings.plain = true;
        else if (a == QLatin1String("--verbose")) settings.verbose = true;
        else if (a == QLatin1String("--no-resolution")) settings.ignoreResolution = true;
        else if (a == QLatin1String("--repeat") && hasValue) settings.repeat = std::max(1, arguments[++i].toInt());
        else if (a == QLatin1String("--write-fixtures") && hasValue) settings.writeFixtures = arguments[++i];
        else if (a.startsWith(QLatin1String("--")) || !settings.dir.isEmpty()) return std::nullopt;
        else settings.dir = a;
    }
    // Neither a directory nor a fixture directory is a usage error; fixture writing wins when both
    // are given.
    if (settings.dir.isEmpty() && settings.writeFixtures.isEmpty()) return std::nullopt;
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    // A widget application, needed for the real widgets drawn by widgets().
    QApplication app(argc, argv);
    // Fusion draws the widget fixtures the same way whatever the platform's default style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    const auto settings = parse(app.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: screen_bench [--plain] [--verbose] [--no-resolution] [--repeat N] DIR\n"
                             "       screen_bench --write-fixtures DIR\n");
        return 2;
    }
    if (!settings->writeFixtures.isEmpty()) return writeFixtures(settings->writeFixtures);
    return run(*settings);
}
