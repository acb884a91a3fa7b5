// The recognition flow and the capture sources on a real Workspace: the engine answers through
// the real platform recognizer (no model is configured), files are real, snips come from a
// stand-in screenshot tool.

#include "app/CaptureImport.h"
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"
#include "AppTestSupport.h"
#include "modelkit/ModelRegistry.h"
#include "platform/PageWordsFile.h"
#include "platform/ScreenGrabberLoader.h"
#include "TextPage.h"
#include "Watchdog.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <sys/stat.h>

using namespace quillon;
using namespace quillon::app;

namespace {

class WorkspaceFlowTest : public testsupport::IsolatedFolders {
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        // PATH is saved before any test body can replace it; TearDown writes this copy back.
        m_savedPath = qgetenv("PATH");
        // No model slot: every recognition is answered by the platform recognizer.
        m_registry = std::make_unique<Tarnwick::ModelRegistry>(m_files.filePath(QStringLiteral("no-manifest.json")));
    }

    void TearDown() override
    {
        qputenv("PATH", m_savedPath);
        // Unset rather than restored: this fixture never sets these variables before a test body
        // does.
        for (const char* name : {"QUILLON_SCREEN_GRABBER", "STANDIN_SNIP", "STANDIN_SNIP_IMAGE"}) qunsetenv(name);
        IsolatedFolders::TearDown();
    }

    // Builds a Workspace that saves to the library file when `persistent` is true. Tests that read
    // the library back use the default, and tests that only import pass false. The engine is given
    // the fixture's registry and a callable that always yields an empty optional.
    std::unique_ptr<Workspace> workspace(bool persistent = true)
    {
        return std::make_unique<Workspace>(
            persistent, std::make_unique<engine::OCREngine>(*m_registry, [] { return std::optional<QString>(); }));
    }

    // A page with words at known places for the real recognizer.
    QString renderText(const QString& name, const QString& text)
    {
        // The page is 900 by 240 pixels with the text drawn at x 60. Spotting checks rely on that
        // place: 60 / 900 ≈ 0.067 of the width. A failed write is reported, but the path is still
        // returned so the test goes on to its own checks.
        const QString path = m_files.filePath(name);
        EXPECT_TRUE(writeTextPage(path, QSize(900, 240), QPoint(60, 150), text));
        return path;
    }

    // A dark-theme snip: four coloured buttons with 12-pixel white labels.
    QString renderButtonSnip(const QString& name)
    {
        // The snip is 440 by 56 pixels. Every button spans y 12 to 42 (top 12, height 30), which
        // is the band the spotting test checks against.
        QImage snip(440, 56, QImage::Format_RGB32);
        snip.fill(QColor("#18191c"));
        QPainter painter(&snip);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        painter.setFont(font);
        const QStringList labels = {"Save", "Export", "Delete", "Cancel"};
        const QList<QColor> fills = {QColor("#2563eb"), QColor("#16a34a"), QColor("#dc2626"), QColor("#5d616b")};
        // x is the left edge of the next button. It starts at 12 and moves by each button's width
        // plus a 12-pixel gap.
        int x = 12;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            // Each button is its label's advance plus 32 pixels wide. With the label centred, the
            // label of "Save" begins about 16 pixels in, at x ≈ 28.
            const QRect button(x, 12, QFontMetrics(font).horizontalAdvance(labels[i]) + 32, 30);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fills[i]);
            painter.drawRoundedRect(button, 6, 6);
            painter.setPen(Qt::white);
            painter.drawText(button, Qt::AlignCenter, labels[i]);
            x += button.width() + 12;
        }
        // Painting is ended before the image is saved, so the saved file holds every button.
        painter.end();
        const QString path = m_files.filePath(name);
        EXPECT_TRUE(snip.save(path, "PNG"));
        return path;
    }

    // Makes captures for a single file against the workspace's image folder, expects exactly one,
    // and adds it. The returned copy carries the id and image path the test uses afterwards.
    Capture importOne(Workspace& w, const QString& path)
    {
        std::vector<Capture> made = makeCaptures({path}, w.imageFolder());
        EXPECT_EQ(made.size(), 1u);
        w.addCaptures(made);
        return made.front();
    }

    // Holds every input file a test renders. It is separate from the isolated library folders, so
    // inputs are not mistaken for stored images.
    QTemporaryDir m_files;
    QByteArray m_savedPath;
    std::unique_ptr<Tarnwick::ModelRegistry> m_registry;
};

} // namespace

// After an awaited recognition, the result, its timing and the saved library must all agree. The
// document task's text is stored under the "ocr" result key.
TEST_F(WorkspaceFlowTest, RecognitionStoresNormalizedMarkdownTimingAndSaves)
{
    auto w = workspace();
    const Capture c = importOne(*w, renderText(QStringLiteral("invoice.png"), QStringLiteral("INVOICE 2024")));
    const auto recognition = QCoro::waitFor(w->recognize(c.id, OCRTask::document));
    ASSERT_TRUE(recognition.has_value());
    EXPECT_TRUE(recognition->markdown.find(u"INVOICE") != std::u16string::npos);
    EXPECT_FALSE(recognition->blocks.empty());
    // runKey pairs a capture id with a task; the activity's running set, timings and errors are
    // all looked up by it.
    const QString key = RecognitionActivity::runKey(c.id, OCRTask::document);
    EXPECT_TRUE(w->activity().running().empty());
    EXPECT_GT(w->activity().timings().at(key), 0);
    EXPECT_EQ(w->activity().errors().count(key), 0u);
    const auto stored = readLibraryFile(libraryFilePath());
    ASSERT_TRUE(stored.has_value());
    // The imported capture is first in the saved library, because new captures are put in front.
    EXPECT_EQ(stored->captures.front().results.at(QStringLiteral("ocr")), QString::fromStdU16String(recognition->markdown));
}

// A second request for the same capture and task returns an already finished task with no value
// and starts no run. A different task on the same capture runs beside the first (two running), and
// both results are stored.
TEST_F(WorkspaceFlowTest, ASecondRequestWhileRunningStartsNothingAndTwoTasksBothStore)
{
    auto w = workspace();
    const Capture c = importOne(*w, renderText(QStringLiteral("a.png"), QStringLiteral("HELLO WORLD")));
    auto first = w->recognize(c.id, OCRTask::document);
    EXPECT_EQ(w->activity().running().count(RecognitionActivity::runKey(c.id, OCRTask::document)), 1u);
    auto again = w->recognize(c.id, OCRTask::document);
    EXPECT_TRUE(again.isReady());
    EXPECT_FALSE(QCoro::waitFor(std::move(again)).has_value());

    auto spotting = w->recognize(c.id, OCRTask::spotting);
    EXPECT_EQ(w->activity().running().size(), 2u);
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).has_value());
    EXPECT_TRUE(QCoro::waitFor(std::move(spotting)).has_value());

    const Capture* stored = w->capture(c.id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->results.count(QStringLiteral("ocr")), 1u);
    EXPECT_EQ(stored->results.count(QStringLiteral("spotting")), 1u);
    ASSERT_TRUE(stored->spottedRegions.has_value());
    ASSERT_FALSE(stored->spottedRegions->empty());
    EXPECT_EQ(stored->spottedRegions->front().id, 0);
    // The words start at x 60 of a 900-pixel page, so the first spotted region's x is about 0.067,
    // well under 0.2.
    EXPECT_LT(stored->spottedRegions->front().x, 0.2);
    EXPECT_TRUE(w->activity().running().empty());
}

// The capture is removed while its recognition is still running. The awaited result is then empty,
// no result is written to a capture that is gone, and the saved library no longer lists it. The
// timing of the run is still kept under its key.
TEST_F(WorkspaceFlowTest, RemovingTheCaptureDuringRecognitionDropsTheResultButKeepsTheTiming)
{
    auto w = workspace();
    // An image outside the stored-images folder survives the removal, so the recognition succeeds.
    const Capture c = makeCapture(QStringLiteral("gone"), QString(),
                                  renderText(QStringLiteral("gone.png"), QStringLiteral("REMOVED")));
    w->addCaptures({c});
    auto running = w->recognize(c.id, OCRTask::document);
    w->removeCapture(c.id);
    EXPECT_FALSE(QCoro::waitFor(std::move(running)).has_value());
    EXPECT_TRUE(w->activity().running().empty());
    EXPECT_EQ(w->capture(c.id), nullptr);
    EXPECT_EQ(w->activity().timings().count(RecognitionActivity::runKey(c.id, OCRTask::document)), 1u);
    const auto stored = readLibraryFile(libraryFilePath());
    ASSERT_TRUE(stored.has_value());
    for (const Capture& left : stored->captures) EXPECT_NE(left.id, c.id);
}

TEST_F(WorkspaceFlowTest, AFailureIsKeptUntilRetryAndAnEarlierResultStays)
{
    auto w = workspace();
    const QString path = renderText(QStringLiteral("later.png"), QStringLiteral("RETRY ME"));
    // The user's own capture: stored in the library's folder, so it is recognized on sight.
    ASSERT_TRUE(QDir().mkpath(w->imageFolder()));
    // The capture's image lies inside the workspace's image folder and holds bytes that are not an
    // image, so the first document recognition fails.
    Capture c = makeCapture(QStringLiteral("broken"), QString(), w->imageFolder() + QStringLiteral("/broken.png"));
    QFile broken(c.imagePath);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    // A stored "table" result marks the table task as done for this capture. The first
    // recognizeSelectedIfNeeded under the table task therefore starts nothing.
    c.results[QStringLiteral("table")] = QStringLiteral("| kept |\n| --- |");
    w->addCaptures({c});
    w->setTask(OCRTask::table);

    QCoro::waitFor(w->recognizeSelectedIfNeeded()); // has a table result: nothing runs
    EXPECT_FALSE(w->selectedError().has_value());

    w->setTask(OCRTask::document);
    QCoro::waitFor(w->recognizeSelectedIfNeeded());
    // A failed run records its error and no timing; only successful runs are timed.
    EXPECT_EQ(w->selectedError(), QStringLiteral("Could not read image"));
    EXPECT_FALSE(w->selectedTiming().has_value());

    // Reselecting does not retry a failure; Retry does.
    ASSERT_TRUE(QFile::remove(c.imagePath));
    // The broken file is replaced by a readable page. The recorded failure still stands until
    // recognizeSelected is called, and the earlier table result survives the retry.
    ASSERT_TRUE(QFile::copy(path, c.imagePath));
    QCoro::waitFor(w->recognizeSelectedIfNeeded());
    EXPECT_TRUE(w->selectedError().has_value());
    QCoro::waitFor(w->recognizeSelected());
    EXPECT_FALSE(w->selectedError().has_value());
    EXPECT_TRUE(w->currentRecognition()->markdown.find(u"RETRY") != std::u16string::npos);
    EXPECT_EQ(w->capture(c.id)->results.at(QStringLiteral("table")), QStringLiteral("| kept |\n| --- |"));
}

// A library entry may name a FIFO or a device, or have one where a PDF page's text layer lies
// beside its picture. Opening a FIFO for reading waits for a writer that never comes, and
// /dev/zero never ends: such an image is one that cannot be opened, a picture whose text layer
// is one is read from the picture, and nothing waits.
TEST_F(WorkspaceFlowTest, RecognitionNeverWaitsOnAFifoOrADevice)
{
    // Three captures whose image cannot be opened without blocking: a FIFO, /dev/zero itself, and
    // a symlink to it. Two more are real pictures whose text-layer file is a FIFO or /dev/zero.
    // All sit where library images lie.
    auto w = workspace();
    const QString folder = w->imageFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = folder + QStringLiteral("/pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zeros = folder + QStringLiteral("/zeros.png");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeros));
    const Capture fifoLayer = importOne(*w, renderText(QStringLiteral("fifo layer.png"), QStringLiteral("FIFO LAYER")));
    // pageWordsPath names the text-layer file kept beside an image. Here a FIFO takes its place.
    ASSERT_EQ(::mkfifo(QFile::encodeName(platform::pageWordsPath(fifoLayer.imagePath)).constData(), 0600), 0);
    const Capture deviceLayer = importOne(*w, renderText(QStringLiteral("device layer.png"), QStringLiteral("DEVICE LAYER")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), platform::pageWordsPath(deviceLayer.imagePath)));
    const Capture pipe = makeCapture(QStringLiteral("pipe"), {}, fifo);
    const Capture device = makeCapture(QStringLiteral("device"), {}, QStringLiteral("/dev/zero"));
    const Capture zeroLink = makeCapture(QStringLiteral("zeros"), {}, zeros);
    w->addCaptures({pipe, device, zeroLink});

    // The watchdog covers every recognition below under this label, with a limit of 120 seconds,
    // so a blocking open cannot go unnoticed.
    const testbound::Watchdog bound("recognizing a FIFO or a device", std::chrono::seconds(120));
    for (const Capture& c : {pipe, device, zeroLink}) {
        SCOPED_TRACE(c.title.toStdString());
        // Thumbnail, full image and recognition must all give up, and the run must record the
        // fixed cannot-be-opened text under its key.
        EXPECT_FALSE(w->thumbnail(c).has_value());
        EXPECT_FALSE(w->fullImage(c).has_value());
        EXPECT_FALSE(QCoro::waitFor(w->recognize(c.id, OCRTask::document)).has_value());
        EXPECT_EQ(w->activity().errors().at(RecognitionActivity::runKey(c.id, OCRTask::document)),
                  QStringLiteral("The image of this capture cannot be opened"));
    }
    // A broken text layer must not stop recognition: the words are read from the picture itself.
    // The stored error is shown only if this fails.
    for (const auto& [c, text] : {std::pair{fifoLayer, u"FIFO"}, std::pair{deviceLayer, u"DEVICE"}}) {
        SCOPED_TRACE(c.title.toStdString());
        const auto recognition = QCoro::waitFor(w->recognize(c.id, OCRTask::document));
        ASSERT_TRUE(recognition.has_value())
            << w->activity().errors().at(RecognitionActivity::runKey(c.id, OCRTask::document)).toStdString();
        EXPECT_NE(recognition->markdown.find(text), std::u16string::npos);
    }
}

// A dropped folder holding a two-page PDF, one image and an empty text file is imported. The PDF's
// pages come first in page order, then the image; the text file adds nothing. Only the first new
// capture is selected and recognized.
TEST_F(WorkspaceFlowTest, ImportingAFolderAddsPdfPagesThenImagesAndRecognizesTheFirst)
{
    auto w = workspace();
    QDir folder(m_files.filePath(QStringLiteral("drop")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    {
        // The writer and painter live only in this block, so the PDF is finished on disk before
        // the import reads it.
        QPdfWriter pdf(folder.filePath(QStringLiteral("a.pdf")));
        pdf.setPageSize(QPageSize(QPageSize::A6));
        QPainter p(&pdf);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(20);
        p.setFont(font);
        p.drawText(QPointF(100, 300), QStringLiteral("FIRST PAGE"));
        // The second page is drawn with the same painter, so it keeps the 20-point font.
        pdf.newPage();
        p.drawText(QPointF(100, 300), QStringLiteral("SECOND"));
    }
    QFile::copy(renderText(QStringLiteral("b.png"), QStringLiteral("IMAGE")), folder.filePath(QStringLiteral("b.png")));
    QFile notes(folder.filePath(QStringLiteral("Notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    QCoro::waitFor(w->importURLs({folder.path()}));
    // Four captures: the PDF's two pages, b.png, and the one capture already present.
    ASSERT_EQ(w->captures().size(), 4u);
    EXPECT_EQ(w->captures()[0].title, QStringLiteral("a"));
    EXPECT_EQ(w->captures()[0].detail, QStringLiteral("Page 1"));
    EXPECT_EQ(w->captures()[1].detail, QStringLiteral("Page 2"));
    EXPECT_EQ(w->captures()[2].title, QStringLiteral("b"));
    EXPECT_EQ(w->selectedID(), w->captures()[0].id);
    EXPECT_TRUE(w->captures()[0].results.count(QStringLiteral("ocr")));
    EXPECT_FALSE(w->captures()[1].results.count(QStringLiteral("ocr")));
    // PDF pages become images inside the stored-images folder rather than pointing at the dropped
    // file.
    EXPECT_TRUE(w->captures()[0].imagePath.startsWith(storedImagesFolderPath() + QLatin1Char('/')));

    // A path that does not exist adds no capture.
    QCoro::waitFor(w->importURLs({m_files.filePath(QStringLiteral("missing.png"))}));
    EXPECT_EQ(w->captures().size(), 4u);
}

// A workspace that does not save still holds a document's pages and their words while it lives:
// they belong in a folder only this user can open, never loose in the shared temporary folder,
// and they go with the workspace.
TEST_F(WorkspaceFlowTest, AWorkspaceThatDoesNotSaveKeepsItsPagesInAPrivateFolderThatGoesWithIt)
{
    // TMPDIR is pointed at a fresh folder, and a non-saving workspace imports a one-page PDF. Its
    // page image and words file must sit in a private subfolder of TMPDIR, and nothing may remain
    // once the workspace is destroyed.
    const QString pdfPath = m_files.filePath(QStringLiteral("letter.pdf"));
    {
        QPdfWriter pdf(pdfPath);
        pdf.setPageSize(QPageSize(QPageSize::A6));
        QPainter p(&pdf);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(20);
        p.setFont(font);
        p.drawText(QPointF(100, 300), QStringLiteral("PRIVATE WORDS"));
    }
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // The old TMPDIR is read by a member initializer, which runs before the constructor body
    // overwrites it. The destructor restores it, or unsets it if it was empty, at the end of the
    // test.
    struct TemporaryFolderSet {
        QByteArray saved = qgetenv("TMPDIR");
        explicit TemporaryFolderSet(const QString& path) { qputenv("TMPDIR", path.toUtf8()); }
        ~TemporaryFolderSet() { saved.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved); }
    } temporaryFolder(shared.path());
    {
        // The workspace lives only in this inner block, so it is destroyed before the emptiness
        // check below.
        auto w = workspace(false);
        QCoro::waitFor(w->importURLs({pdfPath}));
        // Two captures: the one already present and the PDF's single page.
        ASSERT_EQ(w->captures().size(), 2u);
        const QString image = w->captures()[0].imagePath;
        const QFileInfo folder(QFileInfo(image).absolutePath());
        // Canonical paths are compared so that a symlinked temporary folder still matches. The
        // image's folder must be inside the shared folder but not be that folder itself.
        EXPECT_EQ(QFileInfo(folder.absolutePath()).canonicalFilePath(), QFileInfo(shared.path()).canonicalFilePath());
        EXPECT_NE(folder.canonicalFilePath(), QFileInfo(shared.path()).canonicalFilePath()) << "not loose in the shared folder";
        // No group or other read or search bit may be set on the page folder.
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther), 0);
        EXPECT_TRUE(QFileInfo::exists(image));
        EXPECT_TRUE(QFileInfo::exists(platform::pageWordsPath(image))) << "the page's words beside it";
    }
    // Hidden entries are listed too, so any leftover dotfile fails the check.
    EXPECT_EQ(QDir(shared.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(WorkspaceFlowTest, ScreenSnipsThroughAnInstalledToolAreMovedIntoTheLibraryAndRecognized)
{
    // The grabber is the "tool" kind, found on a PATH that puts the test data's app folder first.
    // It is handed the rendered page through STANDIN_SNIP_IMAGE.
    qputenv("QUILLON_SCREEN_GRABBER", "tool");
    qputenv("PATH", QByteArray(QUILLON_TEST_DATA "/app:/usr/bin:/bin"));
    qputenv("STANDIN_SNIP_IMAGE", renderText(QStringLiteral("screen.png"), QStringLiteral("SNIPPED")).toUtf8());
    auto w = workspace();
    // The grabber is loaded only after the environment above is set.
    w->setScreenGrabber(platform::loadScreenGrabber());

    QCoro::waitFor(w->screenSnip());
    // The snip plus the one capture already present; the snip is newest, at index 0.
    ASSERT_EQ(w->captures().size(), 2u);
    const Capture& snip = w->captures()[0];
    EXPECT_EQ(snip.title, QStringLiteral("Snip"));
    EXPECT_TRUE(snip.imagePath.endsWith(QStringLiteral("-Snip.png")));
    EXPECT_TRUE(snip.imagePath.startsWith(storedImagesFolderPath() + QLatin1Char('/')));
    EXPECT_TRUE(QFile::exists(snip.imagePath));
    EXPECT_TRUE(snip.results.at(QStringLiteral("ocr")).contains(QStringLiteral("SNIPPED")));
    EXPECT_FALSE(w->screenRecordingDenied());

    // Snip and copy switches the task for good and copies the converted result.
    QCoro::waitFor(w->snipAndCopy(OCRTask::formula, OutputFormat::latex));
    // The task stays at formula after snipAndCopy returns. The copy is recorded first among recent
    // copies under the LaTeX label.
    EXPECT_EQ(w->task(), OCRTask::formula);
    ASSERT_EQ(w->captures().size(), 3u);
    ASSERT_FALSE(w->recentCopies().empty());
    EXPECT_EQ(w->recentCopies()[0].format, QStringLiteral("LaTeX"));

    // Escape in the tool: no capture.
    qputenv("STANDIN_SNIP", "cancel");
    // A cancelled snip gives an empty result, adds no capture and leaves the denied flag unset.
    EXPECT_FALSE(QCoro::waitFor(w->captureScreen()).has_value());
    EXPECT_EQ(w->captures().size(), 3u);
    EXPECT_FALSE(w->screenRecordingDenied());
}

TEST_F(WorkspaceFlowTest, SnipAndCopyCopiesWhenTheWindowStartedTheRecognitionFirst)
{
    qputenv("QUILLON_SCREEN_GRABBER", "tool");
    qputenv("PATH", QByteArray(QUILLON_TEST_DATA "/app:/usr/bin:/bin"));
    qputenv("STANDIN_SNIP_IMAGE", renderText(QStringLiteral("screen.png"), QStringLiteral("SNIPPED")).toUtf8());
    auto w = workspace();
    w->setScreenGrabber(platform::loadScreenGrabber());
    // As the open window's output pane does: it recognizes whatever it is shown, at once.
    Workspace* shown = w.get();
    // The returned task is not awaited here; the workspace carries it on its own.
    QObject::connect(shown, &Workspace::selectedIDChanged, shown, [shown] { shown->recognizeSelectedIfNeeded(); });
    QObject::connect(shown, &Workspace::taskChanged, shown, [shown] { shown->recognizeSelectedIfNeeded(); });

    QCoro::waitFor(w->snipAndCopy(OCRTask::document, OutputFormat::markdown));

    ASSERT_FALSE(w->recentCopies().empty()) << "nothing was copied";
    EXPECT_EQ(w->recentCopies()[0].format, QStringLiteral("Markdown"));
    EXPECT_TRUE(w->recentCopies()[0].text.contains(QStringLiteral("SNIPPED"))) << w->recentCopies()[0].text.toStdString();
}

TEST_F(WorkspaceFlowTest, ADeniedSnipSetsTheFlagAndBringsTheWindowForward)
{
    qputenv("QUILLON_SCREEN_GRABBER", "null");
    auto w = workspace();
    int opened = 0;
    w->setOpenWorkspaceWindow([&] { ++opened; });
    EXPECT_FALSE(QCoro::waitFor(w->captureScreen()).has_value());
    EXPECT_TRUE(w->screenRecordingDenied());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(w->captures().size(), 1u);
}

TEST_F(WorkspaceFlowTest, PastingPrefersCopiedFilesOverImageData)
{
    auto w = workspace(false);
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString file = renderText(QStringLiteral("copied file.png"), QStringLiteral("FILE"));

    // The clipboard takes ownership of the mime data, so it is created with new and never deleted
    // here. Both a file URL and image data are offered; the file wins, and the capture is named
    // after it.
    auto* both = new QMimeData;
    both->setUrls({QUrl::fromLocalFile(file)});
    QImage data(800, 600, QImage::Format_RGB32);
    data.fill(Qt::white);
    both->setImageData(data);
    clipboard->setMimeData(both);
    EXPECT_TRUE(w->clipboardHasImage());
    EXPECT_TRUE(w->pasteImage());
    // Pasting files goes through an asynchronous import, so the count is polled for up to 30
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(w->captures().size(), size_t(2), 30000);
    EXPECT_EQ(w->captures()[0].title, QStringLiteral("copied file"));

    clipboard->setImage(data);
    EXPECT_TRUE(w->pasteImage());
    // Pasted image data is added at once, titled "Clipboard" with its size as detail. Only its
    // recognition needs polling.
    ASSERT_EQ(w->captures().size(), 3u);
    EXPECT_EQ(w->captures()[0].title, QStringLiteral("Clipboard"));
    EXPECT_EQ(w->captures()[0].detail, QStringLiteral("800 × 600"));
    EXPECT_TRUE(w->captures()[0].imagePath.endsWith(QStringLiteral("-Clipboard.png")));
    QTRY_VERIFY_WITH_TIMEOUT(w->activity().running().empty() && w->captures()[0].results.count(QStringLiteral("ocr")), 30000);

    clipboard->setText(QStringLiteral("just text"));
    // Text alone is not an image, so paste reports false.
    EXPECT_FALSE(w->clipboardHasImage());
    EXPECT_FALSE(w->pasteImage());
}

// Dropped, opened or pasted files that cannot be opened are named with their reasons, and the
// good ones are imported all the same.
TEST_F(WorkspaceFlowTest, FilesThatCannotBeOpenedAreNamedWhileTheOthersAreImported)
{
    auto w = workspace(false);
    // One good image, a missing path and a text file are imported together. Only the image
    // arrives, and the notice names the two failures in input order, one per line.
    const QString good = renderText(QStringLiteral("good.png"), QStringLiteral("GOOD"));
    const QString notes = m_files.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain text");
    text.close();
    const QString missing = m_files.filePath(QStringLiteral("missing.png"));

    const size_t before = w->captures().size(); // the sample page
    QCoro::waitFor(w->importURLs({good, missing, notes}));
    ASSERT_EQ(w->captures().size(), before + 1);
    EXPECT_EQ(w->captures()[0].title, QStringLiteral("good"));
    ASSERT_TRUE(w->importNotice());
    EXPECT_EQ(*w->importNotice(), QStringLiteral("Could not open missing.png: no such file\n"
                                                 "Could not open notes.txt: not an image or PDF"));
    // A later import that opens everything clears the notice.
    QCoro::waitFor(w->importURLs({good}));
    EXPECT_FALSE(w->importNotice());

    // Pasted files: the image is imported and the text file named beside it; a clipboard with
    // only a file that cannot be opened is not passed on as if it held nothing.
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(good)});
    clipboard->setMimeData(files);
    // notes.txt is listed before the image. The image still arrives (before + 3), and the notice
    // names only the text file.
    EXPECT_TRUE(w->pasteImage());
    QTRY_COMPARE_WITH_TIMEOUT(w->captures().size(), before + 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(w->importNotice().has_value(), 30000);
    EXPECT_EQ(*w->importNotice(), QStringLiteral("Could not open notes.txt: not an image or PDF"));
    w->dismissImportNotice();
    EXPECT_FALSE(w->importNotice());

    auto* onlyText = new QMimeData;
    onlyText->setUrls({QUrl::fromLocalFile(notes)});
    clipboard->setMimeData(onlyText);
    // A clipboard holding only an unopenable file is still handled: paste returns true and a
    // notice is set, but no capture is added.
    EXPECT_TRUE(w->pasteImage());
    QTRY_VERIFY_WITH_TIMEOUT(w->importNotice().has_value(), 30000);
    EXPECT_EQ(*w->importNotice(), QStringLiteral("Could not open notes.txt: not an image or PDF"));
    EXPECT_EQ(w->captures().size(), before + 3);
}

// A long PDF tells how far its import has come from the start, page by page, before its pages
// arrive; the notice goes once they have.
TEST_F(WorkspaceFlowTest, ALongPdfCountsItsPagesWhileItIsImported)
{
    // A 60-page PDF at 72 dpi, one line per page, is long enough for the import to report
    // progress.
    const QString pdf = m_files.filePath(QStringLiteral("long.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        for (int page = 1; page <= 60; ++page) {
            if (page > 1) writer.newPage();
            painter.drawText(QPointF(30, 60), QStringLiteral("Page %1").arg(page));
        }
    }
    auto w = workspace(false);
    const size_t before = w->captures().size();
    QStringList told;
    size_t capturesWhenFirstTold = 0;
    QObject::connect(w.get(), &Workspace::importNoticeChanged, w.get(), [&] {
        // The capture count at the first notice shows that the progress starts before any page is
        // added.
        if (told.isEmpty()) capturesWhenFirstTold = w->captures().size();
        // A cleared notice is recorded as an empty string, which the last check expects.
        told << w->importNotice().value_or(QString());
    });
    QCoro::waitFor(w->importURLs({pdf}));
    ASSERT_EQ(w->captures().size(), before + 60);
    ASSERT_GE(told.size(), 3) << told.join(QLatin1Char('|')).toStdString();
    // The notices run from "0 of 60" through "30 of 60" and end cleared.
    EXPECT_EQ(told.front(), QStringLiteral("Importing long.pdf: 0 of 60 pages…"));
    EXPECT_EQ(capturesWhenFirstTold, before);
    EXPECT_TRUE(told.contains(QStringLiteral("Importing long.pdf: 30 of 60 pages…"))) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(told.back(), QString());
    EXPECT_FALSE(w->importNotice());
}

TEST_F(WorkspaceFlowTest, AScreenSnipWithColouredButtonsReadsEveryLabelAndSpotsThemOnTheSnip)
{
    auto w = workspace();
    const Capture c = importOne(*w, renderButtonSnip(QStringLiteral("buttons.png")));
    const auto document = QCoro::waitFor(w->recognize(c.id, OCRTask::document));
    ASSERT_TRUE(document.has_value());
    EXPECT_NE(document->markdown.find(u"Save Export Delete Cancel"), std::u16string::npos)
        << QString::fromStdU16String(document->markdown).toStdString();

    ASSERT_TRUE(QCoro::waitFor(w->recognize(c.id, OCRTask::spotting)).has_value());
    const Capture* stored = w->capture(c.id);
    ASSERT_NE(stored, nullptr);
    ASSERT_TRUE(stored->spottedRegions.has_value());
    ASSERT_EQ(stored->spottedRegions->size(), 1u);
    const output::SpottedRegion& row = stored->spottedRegions->front();
    EXPECT_EQ(row.text, u"Save Export Delete Cancel");
    // Inside the buttons' band (y 12 to 42 of 56), starting in the first button.
    EXPECT_GE(row.y, 12.0 / 56 - 0.01);
    EXPECT_LE(row.y + row.height, 42.0 / 56 + 0.01);
    // The first button's left edge is 12 / 440 ≈ 0.027, and its label starts near 28 / 440 ≈
    // 0.064. The upper bound 0.15 keeps the region's start within the first button.
    EXPECT_GT(row.x, 12.0 / 440);
    EXPECT_LT(row.x, 0.15);
}
