#include "platform/ImageDecoder.h"
#include "platform/PageOrientation.h"
#include "platform/TextRecognizerTesseract.h"

#include "ExifJpeg.h"
#include "TextRecognizerTestPage.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace quillon::platform;

namespace {

const auto* kQt = ::testing::AddGlobalTestEnvironment(new testpage::QtApplication);

QImage realScan(const char* name)
{
    const auto scan = decodeImageFile(QStringLiteral(QUILLON_TEST_DATA "/platform/") + QLatin1String(name));
    return scan ? scan->image : QImage();
}

// Two real scans of one page, stacked: some twenty lines of ten-point text at 150 dpi.
QImage realPage()
{
    const QImage top = realScan("scan-150dpi.png");
    const QImage bottom = realScan("numbered-list-150dpi.png");
    QImage page(top.width(), top.height() + bottom.height() + 40, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 20, top);
    painter.drawImage(40, top.height() + 40, bottom);
    painter.end();
    return page;
}

// The picture rotated clockwise by `degrees` about its middle, on white, as a scanner's glass
// or a photo gives it.
QImage rotatedOnWhite(const QImage& image, double degrees)
{
    const QTransform rotation = QImage::trueMatrix(QTransform().rotate(degrees), image.width(), image.height());
    const QRect bounds = rotation.mapRect(QRectF(image.rect())).toAlignedRect();
    QImage rotated(bounds.size(), QImage::Format_Grayscale8);
    rotated.fill(Qt::white);
    QPainter painter(&rotated);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(rotation);
    painter.drawImage(0, 0, image);
    painter.end();
    return rotated;
}

PageReading readingOf(const QImage& image, std::optional<double> dotsPerInch = 150)
{
    TextRecognizerTesseract recognizer;
    auto result = recognizer.readPage(image, dotsPerInch);
    if (auto* error = std::get_if<TextRecognitionError>(&result)) {
        ADD_FAILURE() << error->message.toStdString();
        return {};
    }
    return std::get<PageReading>(std::move(result));
}

std::vector<std::u16string> wordsOf(const PageReading& page)
{
    std::vector<std::u16string> words;
    for (const auto& word : page.words) words.push_back(word.text);
    return words;
}

// The share of `expected` that `read` has in the same order (their longest common subsequence).
double sharedInOrder(const std::vector<std::u16string>& expected, const std::vector<std::u16string>& read)
{
    if (expected.empty()) return read.empty() ? 1 : 0;
    std::vector<std::size_t> previous(read.size() + 1, 0), current(read.size() + 1, 0);
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        for (std::size_t j = 1; j <= read.size(); ++j)
            current[j] = expected[i - 1] == read[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    const double common = double(previous[read.size()]);
    return std::min(common / double(expected.size()), read.empty() ? 0.0 : common / double(read.size()));
}

std::string joined(const std::vector<std::u16string>& words)
{
    std::u16string all;
    for (const auto& word : words) all += word + u" ";
    return QString::fromStdU16String(all).toStdString();
}

// The mean difference of two grey pictures of one size, in grey levels.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8), y = b.convertToFormat(QImage::Format_Grayscale8);
    if (x.size() != y.size()) return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            sum += std::abs(int(x.constScanLine(row)[column]) - int(y.constScanLine(row)[column]));
    return sum / (double(x.width()) * x.height());
}

TEST(PageOrientationTest, APhotosEXIFOrientationIsAppliedAsTheViewerShowsIt)
{
    // A phone stores the pixels turned or mirrored and says how in its EXIF tag: each of the
    // eight orientations decodes to the upright picture, which reads as the upright file does.
    const QImage upright = realScan("scan-150dpi.png");
    ASSERT_FALSE(upright.isNull());
    QTemporaryDir folder;
    const auto decodedAs = [&](int orientation) {
        const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(orientation));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(exifjpeg::phoneJpeg(upright, orientation));
        file.close();
        return decodeImageFile(path);
    };
    const auto plain = decodedAs(1);
    ASSERT_TRUE(plain.has_value());
    const std::vector<std::u16string> expected = wordsOf(readingOf(plain->image));
    ASSERT_GT(expected.size(), 40u);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const auto decoded = decodedAs(orientation);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->image.size(), upright.size());
        EXPECT_LT(meanDifference(decoded->image, upright), 3);
        EXPECT_EQ(wordsOf(readingOf(decoded->image)), expected);
    }
}

TEST(PageOrientationTest, EXIFTagsThatLieOrRepeatStillDecode)
{
    // An orientation out of range, a tag that points past its segment, two tags at odds: the
    // picture decodes, as stored or as one of the tags says, never refused.
    const QImage stored = realScan("hex-150dpi.png");
    ASSERT_FALSE(stored.isNull());
    QByteArray pastTheEnd = exifjpeg::orientationSegment(6);
    pastTheEnd[2 + 6 + 7] = char(0x7F); // the IFD's offset
    const QList<QList<QByteArray>> cases = {
        {exifjpeg::orientationSegment(0)},
        {exifjpeg::orientationSegment(9)},
        {exifjpeg::orientationSegment(0xFFFF)},
        {pastTheEnd},
        {exifjpeg::orientationSegment(6), exifjpeg::orientationSegment(3)},
        {exifjpeg::orientationSegment(1), exifjpeg::orientationSegment(1), exifjpeg::orientationSegment(8)},
    };
    QTemporaryDir folder;
    for (qsizetype k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const QString path = folder.filePath(QStringLiteral("odd-%1.jpg").arg(k));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(exifjpeg::jpegWithSegments(stored, cases[k]));
        file.close();
        const auto decoded = decodeImageFile(path);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(decoded->image.size() == stored.size() || decoded->image.size() == stored.size().transposed());
    }
}

TEST(PageOrientationTest, APageTurnedAQuarterOrHalfIsReadUpright)
{
    // A page scanned turned (landscape scan of a portrait page, fed upside down) reads as the
    // upright page, and each line's box lands on that line in the picture as given.
    const QImage page = realPage();
    ASSERT_FALSE(page.isNull());
    const PageReading upright = readingOf(page);
    const std::vector<std::u16string> expected = wordsOf(upright);
    ASSERT_GT(expected.size(), 80u);
    for (int quarters : {1, 2, 3}) {
        SCOPED_TRACE(quarters * 90);
        const QTransform turn = QImage::trueMatrix(QTransform().rotate(90.0 * quarters), page.width(), page.height());
        const QImage turned = page.transformed(turn);
        EXPECT_EQ(uprightPage(turned).quarterTurns, (4 - quarters) % 4);
        const PageReading reading = readingOf(turned);
        EXPECT_EQ(wordsOf(reading), expected) << joined(wordsOf(reading));
        ASSERT_EQ(reading.lines.size(), upright.lines.size());
        for (qsizetype k = 0; k < reading.lines.size(); ++k) {
            // The upright line's box carried onto the turned picture, in its fractions.
            const NormalizedBox& b = upright.lines[k].box;
            const QRectF inPage(QPointF(b.minX * page.width(), (1 - b.maxY) * page.height()),
                                QPointF(b.maxX * page.width(), (1 - b.minY) * page.height()));
            const QRectF there = turn.mapRect(inPage);
            const NormalizedBox& got = reading.lines[k].box;
            const double w = turned.width(), h = turned.height();
            EXPECT_NEAR(got.minX, there.left() / w, 0.01);
            EXPECT_NEAR(got.maxX, there.right() / w, 0.01);
            EXPECT_NEAR(got.minY, 1 - there.bottom() / h, 0.01);
            EXPECT_NEAR(got.maxY, 1 - there.top() / h, 0.01);
        }
        // The words stand level on the upright page; the reading says how that lies on the picture.
        EXPECT_EQ(reading.size, page.size());
        const QRectF first = reading.wordsToImage.mapRect(QRectF(QPointF(reading.words.front().box.left, reading.words.front().box.top),
                                                                 QPointF(reading.words.front().box.right, reading.words.front().box.bottom)));
        const auto& w = upright.words.front().box;
        const QRectF expectedFirst = turn.mapRect(QRectF(QPointF(w.left, w.top), QPointF(w.right, w.bottom)));
        EXPECT_NEAR(first.center().x(), expectedFirst.center().x(), 3);
        EXPECT_NEAR(first.center().y(), expectedFirst.center().y(), 3);
    }
}

TEST(PageOrientationTest, APageScannedAskewIsReadStraightened)
{
    // The same page a few degrees off either way, as flatbed and sheet-fed scans come: its
    // lines read apart and in order, not interleaved with their neighbours.
    const QImage page = realPage();
    ASSERT_FALSE(page.isNull());
    const std::vector<std::u16string> expected = wordsOf(readingOf(page));
    for (double degrees : {-4.0, -1.5, 1.0, 2.5, 5.0}) {
        SCOPED_TRACE(degrees);
        const QImage askew = rotatedOnWhite(page, degrees);
        const auto levelling = levellingDegrees(askew);
        ASSERT_TRUE(levelling.has_value());
        EXPECT_NEAR(*levelling, -degrees, 0.2);
        const PageReading reading = readingOf(askew);
        EXPECT_GE(sharedInOrder(expected, wordsOf(reading)), 0.97) << joined(wordsOf(reading));
        // The lines' boxes stand on the askew picture: the first line's middle where the
        // rotation put the upright first line's middle.
        ASSERT_FALSE(reading.lines.isEmpty());
        const QPointF middle = reading.wordsToImage.map(
            QPointF(reading.words.front().box.centerX(), reading.words.front().box.centerY()));
        const NormalizedBox& line = reading.lines.front().box;
        EXPECT_GE(middle.x() / askew.width(), line.minX);
        EXPECT_LE(middle.x() / askew.width(), line.maxX);
        EXPECT_GE(1 - middle.y() / askew.height(), line.minY);
        EXPECT_LE(1 - middle.y() / askew.height(), line.maxY);
    }
}

TEST(PageOrientationTest, WhatIsStraightOrDoubtfulIsLeftAsItIs)
{
    // Straight scans keep their exact pixels (and so their exact reading); a word, a formula, a
    // screen's text, pictures with no text and a page at 45 degrees are no page to turn or level.
    const auto single = testpage::renderPage({420, 120}, {{"Quillon", {30, 80}}});
    const auto formula = testpage::renderPage({520, 160}, {{"x² + y² = r²", {30, 100}}});
    const auto screen = testpage::renderPage({900, 260}, {{"File  Edit  View  Help", {10, 40}},
                                                           {"Save the document before closing", {10, 140}},
                                                           {"Cancel    OK", {600, 230}}}, 22);
    QImage black(800, 600, QImage::Format_Grayscale8);
    black.fill(Qt::black);
    QImage white(800, 600, QImage::Format_Grayscale8);
    white.fill(Qt::white);
    QImage strip(1, 20000, QImage::Format_Grayscale8);
    strip.fill(Qt::black);
    struct Case {
        const char* name;
        QImage image;
    };
    const std::vector<Case> cases = {
        {"straight scan", realPage()},
        {"straight code", realScan("code-150dpi.png")},
        {"word", single.image},
        {"formula", formula.image},
        {"screen text", screen.image},
        {"black", black},
        {"white", white},
        {"tall strip", strip},
        {"wide strip", strip.transformed(QTransform().rotate(90))},
        {"page at 45 degrees", rotatedOnWhite(realPage(), 45)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.image.isNull());
        const UprightPage page = uprightPage(c.image);
        EXPECT_FALSE(page.changed()) << page.quarterTurns << " turns, " << page.skewDegrees << " degrees";
        EXPECT_EQ(page.pixels.cacheKey(), c.image.cacheKey());
        EXPECT_TRUE(page.toSource.isIdentity());
    }
}

} // namespace
