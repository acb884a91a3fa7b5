// Importing files, folders and PDFs into stored PNG captures: order, filters, page rendering,
// re-encoding and the inputs that must be skipped without harm.
#include "app/CaptureImport.h"
#include "platform/PageWordsFile.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <libheif/heif.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>

using namespace quillon::app;

namespace {

// 144 dots per inch in dots per metre: 144 / 0.0254 ≈ 5669.3, rounded down to 5669.
constexpr int kDotsPerMeterAt144 = 5669;

void ensureApplication()
{
    // QGuiApplication keeps references to argc and argv for its whole life, so they are statics;
    // the application is created once and never deleted.
    static int argc = 1;
    static char name[] = "CaptureImportTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Succeeds only when the whole buffer was written; the file closes when QFile leaves scope.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage patternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The black block covers the left half of the top third, and the orientation test looks for it
    // to tell which corner is up.
    painter.fillRect(0, 0, width / 2, height / 3, Qt::black);
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int dotsPerInch = 0)
{
    QImage copy = image;
    if (dotsPerInch > 0) {
        // Dividing by 0.0254 turns dots per inch into dots per metre: 300 gives 11811, 72 gives
        // 2835.
        copy.setDotsPerMeterX(static_cast<int>(std::lround(dotsPerInch / 0.0254)));
        copy.setDotsPerMeterY(static_cast<int>(std::lround(dotsPerInch / 0.0254)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    copy.save(&buffer, format);
    return bytes;
}

// A PDF of text pages, one per entry of `pointSizes`, each of that size in points.
void writeTextPdf(const QString& path, const QList<QSizeF>& pointSizes)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one device unit is one point, so drawText's coordinates are in points.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(pointSizes.front(), QPageSize::Point));
    QPainter painter(&writer);
    for (int i = 0; i < pointSizes.size(); ++i) {
        if (i > 0) {
            // The new size is set before newPage so that it applies to the page being started.
            writer.setPageSize(QPageSize(pointSizes[i], QPageSize::Point));
            writer.newPage();
        }
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
        painter.drawText(QPointF(20, 40), QStringLiteral("Page %1 of the report").arg(i + 1));
    }
}

// A PDF assembled from raw objects (numbered from 1) with a correct cross-reference table.
QByteArray rawPdf(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Each offset is taken before its object is appended, giving the byte position the
        // cross-reference table lists.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Row 0 is the free entry; objects are numbered from 1, so the table has objects.size() + 1
    // rows.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Offsets are padded to ten digits so every row keeps the fixed width of a cross-reference
    // entry.
    for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray pageObject(int contentsObject, const QByteArray& mediaBox = "0 0 100 50")
{
    // Every page names object 2 as its parent, which is where each fixture puts its page tree.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Contents " + QByteArray::number(contentsObject)
        + " 0 R >>";
}

// A one-page PDF whose page has the given media box.
QByteArray onePagePdf(const QByteArray& mediaBox)
{
    return rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", pageObject(4, mediaBox),
                   "<< /Length 0 >>\nstream\n\nendstream"});
}

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        // Bitwise CRC-32 as PNG chunks carry it; 0u - (crc & 1u) is all ones only when the low bit
        // is set, so the polynomial is XORed in only then.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk;
    char length[4];
    // The length counts only the data, while the checksum covers type and data.
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), length);
    chunk.append(length, 4);
    chunk += type + data;
    const QByteArray crcInput = type + data;
    char crc[4];
    qToBigEndian<quint32>(crc32Of(crcInput), crc);
    chunk.append(crc, 4);
    return chunk;
}

// A well-formed PNG header claiming a 60000 x 60000 image, with almost no data behind it.
QByteArray hugePngHeader()
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(60000, header.data());
    qToBigEndian<quint32>(60000, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    const QByteArray row(16, '\0');
    // qCompress makes a zlib stream behind a four-byte length.
    const QByteArray compressed = qCompress(row).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed)
        + pngChunk("IEND", {});
}

// A JPEG whose EXIF orientation says "rotate 90 degrees clockwise to display".
QByteArray jpegWithOrientation(const QImage& image)
{
    const QByteArray jpeg = encoded(image, "jpg");
    const QByteArray tiff = QByteArray("MM\0*\0\0\0\x08", 8) + QByteArray("\0\x01", 2)
        + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray(4, '\0');
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    // The length field counts its own two bytes, hence payload + 2.
    qToBigEndian<quint16>(static_cast<quint16>(payload.size() + 2), length);
    segment.append(length, 2);
    segment += payload;
    // The segment goes right after the file's first two bytes, ahead of everything the encoder
    // wrote.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

struct Imported {
    QString title;
    QString detail;
    QSize size;
};

std::vector<Imported> describe(const std::vector<Capture>& captures)
{
    std::vector<Imported> out;
    // Each stored image is decoded again, so the size reflects what was written to the library,
    // not the source.
    for (const Capture& capture : captures) out.push_back({capture.title, capture.detail, QImage(capture.imagePath).size()});
    return out;
}

class CaptureImportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_sources.isValid());
        ASSERT_TRUE(m_library.isValid());
    }

    QString source(const QString& name) const { return m_sources.filePath(name); }
    QString library() const { return m_library.path(); }

    QStringList libraryFiles() const
    {
        // Hidden files count too, so a stray temporary file left by an import is caught.
        return QDir(library()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_sources;
    QTemporaryDir m_library;
};

TEST_F(CaptureImportTest, FolderIsExpandedInBrowserOrderAndFiltered)
{
    const QString folder = source(QStringLiteral("drop"));
    // A directory named like an image checks that folders inside a dropped folder are not
    // imported, whatever their extension.
    ASSERT_TRUE(QDir().mkpath(folder + "/sub.png"));
    writeTextPdf(folder + "/a.pdf", {QSizeF(100, 50), QSizeF(100, 50)});
    ASSERT_TRUE(patternImage(40, 30).save(folder + "/b.png"));
    ASSERT_TRUE(patternImage(12, 10).save(folder + "/page10.png"));
    ASSERT_TRUE(patternImage(12, 2).save(folder + "/page2.png"));
    ASSERT_TRUE(writeBytes(folder + "/photo.JPG", encoded(patternImage(20, 16), "jpg")));
    ASSERT_TRUE(writeBytes(folder + "/Notes.txt", "not an image\n"));
    ASSERT_TRUE(writeBytes(folder + "/disguised.txt", encoded(patternImage(8, 8), "png")));
    ASSERT_TRUE(patternImage(8, 8).save(folder + "/.hidden.png"));
    ASSERT_TRUE(patternImage(8, 8).save(folder + "/sub.png/inside.png"));

    const auto captures = makeCaptures({folder}, library());

    const auto got = describe(captures);
    // page2 comes before page10, the capital JPG extension is accepted, both .txt files are left
    // out although one holds PNG bytes, the hidden file and the subfolder are skipped, and each
    // 100 × 50-point PDF page becomes 200 × 100 pixels.
    const std::vector<std::tuple<QString, QString, QSize>> expected = {
        {"a", "Page 1", {200, 100}},          {"a", "Page 2", {200, 100}},
        {"b", "40 \u00D7 30", {40, 30}},      {"page2", "12 \u00D7 2", {12, 2}},
        {"page10", "12 \u00D7 10", {12, 10}}, {"photo", "20 \u00D7 16", {20, 16}},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].title, std::get<0>(expected[i]));
        EXPECT_EQ(got[i].detail, std::get<1>(expected[i]));
        EXPECT_EQ(got[i].size, std::get<2>(expected[i]));
    }
    // One image per capture, and beside each page of the text PDF its words.
    const QStringList files = libraryFiles();
    EXPECT_EQ(files.filter(QRegularExpression("\\.png$")).size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(QFile::exists(quillon::platform::pageWordsPath(captures[i].imagePath))) << i;
    EXPECT_EQ(files.filter(QRegularExpression("\\.words\\.json$")).size(), 2);
    // Six PNGs plus two word files, and nothing else.
    EXPECT_EQ(files.size(), static_cast<qsizetype>(expected.size()) + 2);
}

TEST_F(CaptureImportTest, LocationsKeepTheirOrderWithFoldersExpandedInPlace)
{
    ASSERT_TRUE(QDir().mkpath(source("folder")));
    ASSERT_TRUE(patternImage(5, 5).save(source("folder/Second.png")));
    ASSERT_TRUE(patternImage(5, 5).save(source("folder/first.png")));
    ASSERT_TRUE(patternImage(5, 5).save(source("z-last.png")));
    writeTextPdf(source("m.pdf"), {QSizeF(50, 50)});

    const auto captures = makeCaptures({source("z-last.png"), source("folder"), source("m.pdf")}, library());

    QStringList titles;
    for (const auto& capture : captures) titles << capture.title;
    // The locations keep the caller's order, while a folder's files sort without regard to case,
    // first before Second.
    EXPECT_EQ(titles, QStringList({"z-last", "first", "Second", "m"}));
}

TEST_F(CaptureImportTest, PdfPagesBecomeWhitePagesAtTwiceTheirPointSize)
{
    writeTextPdf(source("report.pdf"), {QSizeF(300, 200), QSizeF(200, 300), QSizeF(612, 792)});

    const auto captures = makeCaptures({source("report.pdf")}, library());

    ASSERT_EQ(captures.size(), 3u);
    // Twice the point size: 300 × 200 points give 600 × 400 pixels, and 612 × 792 give 1224 ×
    // 1584.
    const QList<QSize> sizes = {{600, 400}, {400, 600}, {1224, 1584}};
    // A stored name is an uppercase id in UUID form plus .png; nothing of the source name is kept.
    const QRegularExpression storedName(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Capture& capture = captures[static_cast<std::size_t>(i)];
        EXPECT_EQ(capture.title, "report");
        EXPECT_EQ(capture.detail, QStringLiteral("Page %1").arg(i + 1));
        EXPECT_TRUE(capture.results.empty());
        EXPECT_FALSE(capture.spottedRegions.has_value());
        EXPECT_EQ(QFileInfo(capture.imagePath).absolutePath(), QFileInfo(library()).absoluteFilePath());
        EXPECT_TRUE(storedName.match(QFileInfo(capture.imagePath).fileName()).hasMatch());

        QImageReader reader(capture.imagePath);
        EXPECT_EQ(reader.format(), "png");
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), sizes[i]);
        EXPECT_FALSE(image.hasAlphaChannel());
        EXPECT_EQ(image.dotsPerMeterX(), kDotsPerMeterAt144);
        EXPECT_EQ(image.dotsPerMeterY(), kDotsPerMeterAt144);
        // A white bottom-right pixel shows the page is drawn on an opaque white ground.
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(255, 255, 255));
        // Compressed, not stored raw: a mostly white page packs into a small fraction.
        EXPECT_LT(QFileInfo(capture.imagePath).size(), image.width() * image.height() / 4);
        // The page's text is drawn: some pixel in its line is dark.
        bool dark = false;
        // Text was drawn at (20, 40) points, so at twice the size its baseline is near y 80 and
        // the band 40 to 80 crosses its glyphs.
        for (int y = 40; y < 80 && !dark; ++y)
            for (int x = 40; x < 300 && !dark; ++x) dark = qGray(image.pixel(x, y)) < 100;
        EXPECT_TRUE(dark);
    }
    // Two pages of one file still get distinct ids.
    EXPECT_NE(captures[0].id, captures[1].id);
}

TEST_F(CaptureImportTest, ImagesAreReencodedWithTheirResolutionAndUprightAsTheirFileSays)
{
    const QImage landscape = patternImage(40, 30);
    ASSERT_TRUE(writeBytes(source("scan.png"), encoded(landscape, "png", 300)));
    ASSERT_TRUE(writeBytes(source("plain.bmp"), encoded(landscape, "bmp")));
    ASSERT_TRUE(writeBytes(source("turned.jpg"), jpegWithOrientation(landscape)));
    // PNG bytes under a .jpg name: decoding goes by content, not by extension.
    ASSERT_TRUE(writeBytes(source("lying.jpg"), encoded(landscape, "png")));

    const auto captures = makeCaptures({source("scan.png"), source("plain.bmp"), source("turned.jpg"), source("lying.jpg")}, library());

    ASSERT_EQ(captures.size(), 4u);
    // 11811 is 300 dpi and 2835 is 72 dpi; -1 skips the check for the turned photo.
    const std::vector<std::pair<QString, int>> expected = {{"scan", 11811}, {"plain", 2835}, {"turned", -1}, {"lying", 2835}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        QImageReader reader(captures[i].imagePath);
        EXPECT_EQ(reader.format(), "png");
        const QImage image = reader.read();
        EXPECT_EQ(captures[i].title, expected[i].first);
        // Stored upright, as a viewer shows it and as it is read: the photo's tag turned it a
        // quarter clockwise, its dark corner from the top-left to the top-right.
        const bool turned = expected[i].first == QLatin1String("turned");
        EXPECT_EQ(image.size(), turned ? QSize(30, 40) : QSize(40, 30));
        EXPECT_EQ(captures[i].detail, turned ? QStringLiteral("30 \u00D7 40") : QStringLiteral("40 \u00D7 30"));
        // After a quarter turn clockwise the 30-wide image has its black block at x 20 to 29 and y
        // 0 to 19, so (25, 5) is dark and (5, 5) light; unturned it is the reverse.
        EXPECT_LT(qGray(image.pixel(turned ? 25 : 5, 5)), 100);
        EXPECT_GT(qGray(image.pixel(turned ? 5 : 25, 5)), 150);
        if (expected[i].second > 0) {
            EXPECT_EQ(image.dotsPerMeterX(), expected[i].second);
        }
    }
}

TEST_F(CaptureImportTest, HeicIsDecodedThroughLibheif)
{
    heif_encoder* encoder = nullptr;
    heif_context* context = heif_context_alloc();
    // Without an HEVC encoder the fixture cannot be made, so the test is skipped instead of
    // failing.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        GTEST_SKIP() << "no HEVC encoder to make the fixture";
    }
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
    ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8).code, heif_error_Ok);
    int stride = 0;
    uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // The top 24 rows are black and the bottom 24 white; each row is 64 × 3 RGB bytes, written at
    // the plane's stride, which can be wider.
    for (int y = 0; y < 48; ++y) memset(pixels + y * stride, y < 24 ? 0 : 255, 64 * 3);
    ASSERT_EQ(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    // encodeName gives the path as local 8-bit bytes for libheif's C interface; the space and the
    // capital extension exercise name handling.
    const QByteArray path = QFile::encodeName(source("holiday photo.HEIC"));
    ASSERT_EQ(heif_context_write_to_file(context, path.constData()).code, heif_error_Ok);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);

    const auto captures = makeCaptures({source("holiday photo.HEIC")}, library());

    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].title, "holiday photo");
    EXPECT_EQ(captures[0].detail, QStringLiteral("64 \u00D7 48"));
    const QImage stored(captures[0].imagePath);
    EXPECT_EQ(stored.size(), QSize(64, 48));
    // HEVC is lossy, so the checks leave margins instead of demanding exact black and white.
    EXPECT_LT(qGray(stored.pixel(10, 5)), 60);
    EXPECT_GT(qGray(stored.pixel(10, 40)), 200);
}

TEST_F(CaptureImportTest, UnusableFilesAreSkippedAndLeaveNothingBehind)
{
    const QByteArray png = encoded(patternImage(64, 64), "png");
    const QByteArray pages = "<< /Type /Pages /Kids [] /Count 0 >>";
    // Each case must give no capture: text named .pdf, an empty file, a truncated PNG, a header
    // too large to decode, a PDF without pages, an HEIC of junk, a page too large to render, and a
    // PDF cut off after 40 bytes.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {"text.pdf", "This is not a PDF at all.\n"},
        {"empty.png", ""},
        {"truncated.png", png.left(60)},
        {"huge header.png", hugePngHeader()},
        {"no pages.pdf", rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", pages})},
        {"garbage.heic", QByteArray("\0\0\0\x18" "ftypheic", 12) + QByteArray(64, '\x7f')},
        // 200 inches square: 28800 x 28800 pixels at 144 dpi, gigabytes if it were drawn.
        {"giant page.pdf", onePagePdf("0 0 14400 14400")},
        {"cut.pdf", rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", pageObject(4)}).left(40)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(writeBytes(source(name), bytes));
        EXPECT_TRUE(makeCaptures({source(name)}, library()).empty());
        // The library is checked after every case, so a file left behind points to the case that
        // left it.
        EXPECT_TRUE(libraryFiles().isEmpty()) << libraryFiles().join(", ").toStdString();
    }

    // A named pipe would block a plain read; with a directory named .pdf and a missing path it
    // covers inputs that are not regular files.
    ASSERT_EQ(mkfifo(QFile::encodeName(source("pipe.png")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(source("folder.pdf")));
    EXPECT_TRUE(makeCaptures({source("pipe.png"), source("folder.pdf"), source("missing.png")}, library()).empty());
    EXPECT_TRUE(libraryFiles().isEmpty());
}

TEST_F(CaptureImportTest, BrokenPdfPageIsSkippedAndTheOthersImported)
{
    const QByteArray content = "<< /Length 0 >>\nstream\n\nendstream";
    // Objects 3 and 5 are real pages sharing content object 6; object 4, listed between them, is a
    // string.
    ASSERT_TRUE(writeBytes(source("damaged.pdf"),
                           rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                   pageObject(6), "(not a page)", pageObject(6), content})));

    const auto captures = makeCaptures({source("damaged.pdf")}, library());

    // Poppler drops the kid that is not a page; the two real pages come through.
    ASSERT_EQ(captures.size(), 2u);
    for (const auto& capture : captures) EXPECT_EQ(QImage(capture.imagePath).size(), QSize(200, 100));
    EXPECT_EQ(libraryFiles().size(), 2);
}

TEST_F(CaptureImportTest, UnusualFileNamesWork)
{
    // Spaces, quotes, a newline, a leading dash, non-ASCII letters and a PDF named only with
    // dashes must all come back as titles, minus the extension.
    const QStringList names = {"with space.png", "quote's \"double\".png", "new\nline.png", "-leading dash.png",
                               "Ünïcødé 文字.png", "--.pdf"};
    for (const QString& name : names) {
        if (name.endsWith(".pdf"))
            writeTextPdf(source(name), {QSizeF(60, 40)});
        else
            ASSERT_TRUE(patternImage(6, 4).save(source(name), "png"));
    }
    QStringList locations;
    for (const QString& name : names) locations << source(name);

    const auto captures = makeCaptures(locations, library());

    QStringList titles;
    for (const auto& capture : captures) titles << capture.title;
    EXPECT_EQ(titles, QStringList({"with space", "quote's \"double\"", "new\nline", "-leading dash", "Ünïcødé 文字", "--"}));
}

TEST(CaptureImportFiles, SupportedFilesAreJudgedByTheirExtension)
{
    // Only the last extension decides, in any case: doc.pdf.txt is refused, as are a bare name png
    // and an empty path.
    const std::vector<std::pair<QString, bool>> cases = {
        {"/x/photo.JPG", true},     {"/x/scan.jpeg", true},  {"/x/a.png", true},    {"/x/b.tif", true},
        {"/x/c.TIFF", true},        {"/x/d.heic", true},     {"/x/e.HEIF", true},   {"/x/f.gif", true},
        {"/x/g.bmp", true},         {"/x/h.webp", true},     {"/x/report.PDF", true}, {"/x/notes.txt", false},
        {"/x/png", false},          {"/x/archive.tar.gz", false}, {"/x/doc.pdf.txt", false},
        {"/x/movie.mp4", false},    {"", false},
    };
    for (const auto& [path, supported] : cases) EXPECT_EQ(isSupportedFile(path), supported) << path.toStdString();
}

TEST(CaptureImportFiles, WritePngIsWholeAndStatesItsResolution)
{
    ensureApplication();
    QTemporaryDir dir;
    const QString path = dir.filePath("out.png");
    ASSERT_TRUE(writePNG(patternImage(30, 20), path, 144));
    const QImage image(path);
    EXPECT_EQ(image.size(), QSize(30, 20));
    EXPECT_EQ(image.dotsPerMeterX(), kDotsPerMeterAt144);
    EXPECT_EQ(image.dotsPerMeterY(), kDotsPerMeterAt144);

    // A missing parent folder and a null image both fail; the null case leaves no file, and the
    // count shows only out.png remains.
    EXPECT_FALSE(writePNG(patternImage(30, 20), dir.filePath("missing/out.png"), 144));
    EXPECT_FALSE(writePNG(QImage(), dir.filePath("null.png"), 144));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("null.png")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(CaptureImportFiles, StoragePathIsAFreshIdAndTheName)
{
    const QString first = storagePath("/lib/Captures", "Snip.png");
    const QString second = storagePath("/lib/Captures", "Snip.png");
    // The id is followed by a dash and the given name, and two calls give different ids.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/lib/Captures/[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}-Snip\\.png$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    EXPECT_NE(first, second);
}

} // namespace

namespace {

// A PNG of the given size and colour type (0 grey, 2 RGB) in 8 bits, every pixel black; small
// on disk however many pixels it has.
QByteArray blackPng(quint32 width, quint32 height, char colourType)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8;
    header[9] = colourType;
    // Each PNG row starts with one filter byte, then 3 bytes per pixel in RGB or 1 in grey.
    const qsizetype rowBytes = 1 + qsizetype(width) * (colourType == 2 ? 3 : 1);
    const QByteArray rows(rowBytes * height, '\0');
    // The fastest compression level is used; the rows are all zero, so the data still shrinks.
    const QByteArray compressed = qCompress(rows, 1).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed)
        + pngChunk("IEND", {});
}

} // namespace

TEST_F(CaptureImportTest, PageScansAt600DpiImportAndLargerImagesSayTheirSize)
{
    // A4 at 600 dots per inch, grey and in colour: the colour one decodes to about 139 MB.
    for (const char colourType : {char(0), char(2)}) {
        SCOPED_TRACE(int(colourType));
        const QString path = source(QStringLiteral("scan%1.png").arg(int(colourType)));
        ASSERT_TRUE(writeBytes(path, blackPng(4960, 7016, colourType)));
        // importFiles returns problems and sources as well as captures, so an accepted scan is
        // also checked to report no problem.
        const ImportResult result = importFiles({path}, library());
        ASSERT_EQ(result.captures.size(), 1u);
        EXPECT_EQ(result.captures[0].detail, QStringLiteral("4960 \u00D7 7016"));
        EXPECT_EQ(QImageReader(result.captures[0].imagePath).size(), QSize(4960, 7016));
        EXPECT_TRUE(result.problems.empty());
    }

    const QString huge = source(QStringLiteral("huge.png"));
    ASSERT_TRUE(writeBytes(huge, hugePngHeader()));
    const ImportResult refused = importFiles({huge}, library());
    EXPECT_TRUE(refused.captures.empty());
    ASSERT_EQ(refused.problems.size(), 1u);
    // The refusal names the pixel size from the header in the same width × height form as a
    // capture's detail.
    EXPECT_EQ(refused.problems[0].message, QStringLiteral("image too large (60000 \u00D7 60000)"));
}

TEST_F(CaptureImportTest, EveryInputLeftOutIsNamedWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(source(QStringLiteral("folder/sub"))));
    ASSERT_TRUE(writeBytes(source(QStringLiteral("folder/notes.txt")), "text"));
    ASSERT_TRUE(writeBytes(source(QStringLiteral("folder/fake.png")), "text"));
    ASSERT_TRUE(writeBytes(source(QStringLiteral("folder/good.png")), encoded(patternImage(8, 8), "png")));
    const ImportResult result = importFiles({source(QStringLiteral("folder"))}, library());
    ASSERT_EQ(result.captures.size(), 1u);
    // sources lists only the inputs that became captures.
    EXPECT_EQ(result.sources, std::vector<QString>{source(QStringLiteral("folder/good.png"))});
    std::vector<std::pair<QString, bool>> named;
    for (const ImportProblem& problem : result.problems) named.push_back({QFileInfo(problem.path).fileName(), problem.kind == ImportProblem::Kind::unreadable});
    // Problems come in name order; only fake.png, a .png without image data, is unreadable, while
    // the text file and the subfolder are reported under the other kind.
    EXPECT_EQ(named, (std::vector<std::pair<QString, bool>>{{"fake.png", true}, {"notes.txt", false}, {"sub", false}}));
}
