// The source pane on a real, non-persistent Workspace: images are real files in a temporary
// folder, clicks and keys go through QTest, copies land on the real clipboard.

#include "../app/AppTestSupport.h"
#include "app/Capture.h"
#include "app/Localization.h"
#include "app/Workspace.h"
#include "modelkit/ModelRegistry.h"
#include "ui/SourcePane.h"
#include "ui/SourcePaneControls.h"
#include "ui/SourcePanePage.h"
#include "Watchdog.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <sys/stat.h>

using namespace quillon;
using namespace quillon::app;
using quillon::ui::SourcePane;
using quillon::ui::sourcepane::PageCanvas;
using quillon::ui::sourcepane::RegionBox;

namespace {

// Fixture that gives each test its own temporary folder, model registry and workspace. The pane is
// built only when showPane is called, so a test can add captures and choose a task first and then
// show the pane over that state.
class SourcePaneTest : public testsupport::IsolatedFolders {
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        // The temporary folder is made when the fixture is constructed; every page path and the
        // registry manifest path below live inside it.
        ASSERT_TRUE(m_files.isValid());
        // Forces reduced motion off so the sweep animation runs no matter what the host prefers;
        // the tests that check sweepAnimating depend on this.
        qputenv("QUILLON_REDUCE_MOTION", "0");
        // No model slot: the engine never starts a worker.
        m_registry = std::make_unique<Tarnwick::ModelRegistry>(m_files.filePath(QStringLiteral("no-manifest.json")));
        // The registry is held by the fixture and declared before the workspace, so it is
        // destroyed after the engine that was built on it.
        m_workspace = std::make_unique<Workspace>(
            false, std::make_unique<engine::OCREngine>(*m_registry, [] { return std::optional<QString>(); }));
    }

    void TearDown() override
    {
        // The pane was built over the workspace, so it is destroyed first, and both go before
        // IsolatedFolders::TearDown runs.
        m_pane.reset();
        m_workspace.reset();
        // Both variables are cleared so that a value one test sets, such as the null screen
        // grabber, does not reach the next test.
        for (const char* name : {"QUILLON_REDUCE_MOTION", "QUILLON_SCREEN_GRABBER"}) qunsetenv(name);
        IsolatedFolders::TearDown();
    }

    // A page image written at a resolution of 72 dots per inch, so one pixel is one point.
    QString writePage(const QString& name, QSize size, const QString& text = QStringLiteral("Invoice 2041"))
    {
        QImage page(size, QImage::Format_RGB32);
        page.fill(Qt::white);
        // 2835 dots per metre × 0.0254 m per inch ≈ 72 dots per inch, which gives the
        // one-pixel-per-point scale described above.
        page.setDotsPerMeterX(2835);
        page.setDotsPerMeterY(2835);
        QPainter painter(&page);
        painter.setPen(QColor(0x30, 0x30, 0x30));
        QFont font(QStringLiteral("DejaVu Sans"));
        // The text height scales with the page and never drops below 12 pixels: a 1000-pixel-tall
        // page gets 71 pixels, a 400-pixel one 28.
        font.setPixelSize(std::max(12, size.height() / 14));
        painter.setFont(font);
        // The text starts one tenth of the way in from the left and top edges.
        painter.drawText(QRect(QPoint(0, 0), size).adjusted(size.width() / 10, size.height() / 10, 0, 0),
                         Qt::AlignLeft | Qt::AlignTop, text);
        // A grey bar sits at half height and spans 80% of the width; for 2000 × 1000 that is x
        // 200, y 500, 1600 wide and 25 tall.
        painter.fillRect(QRect(size.width() / 10, size.height() / 2, size.width() * 8 / 10, size.height() / 40),
                         QColor(0xC0, 0xC4, 0xCC));
        // The painter must end before the save, so that all drawing is finished on the image that
        // is written.
        painter.end();
        const QString path = m_files.filePath(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; the path is returned even if the save failed.
        EXPECT_TRUE(page.save(path, "PNG"));
        return path;
    }

    // Builds a capture with a fixed title and detail over the given image, attaches the regions
    // (nullopt means none), and adds it to the workspace. It returns the capture so tests can
    // select it again by id.
    Capture addCapture(const QString& path, std::optional<std::vector<output::SpottedRegion>> regions = std::nullopt)
    {
        Capture capture = makeCapture(QStringLiteral("page"), QStringLiteral("detail"), path);
        capture.spottedRegions = std::move(regions);
        // The tests below expect the pane to show the capture added last, so adding a capture also
        // changes what the pane displays.
        m_workspace->addCaptures({capture});
        return capture;
    }

    // Replaces any earlier pane, then waits until the window is exposed so that its size and fit
    // scale are settled before any assertion reads them.
    SourcePane& showPane(QSize size = {900, 700})
    {
        m_pane = std::make_unique<SourcePane>(*m_workspace);
        m_pane->resize(size);
        m_pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
        return *m_pane;
    }

    // Returns the first PageCanvas under the pane; callers assume the pane is shown and has one.
    PageCanvas* canvas() const { return m_pane->findChild<PageCanvas*>(); }

    QList<RegionBox*> regionBoxes() const { return canvas()->regionBoxes(); }

    // The button named by an English interface text (as this platform words it) inside `within`
    // (the pane when none), visible ones first.
    QAbstractButton* button(const QString& english, QWidget* within = nullptr) const
    {
        QAbstractButton* hidden = nullptr;
        for (QAbstractButton* b : (within ? within : m_pane.get())->findChildren<QAbstractButton*>()) {
            // The match is by accessible name against the localized text, so this lookup works in
            // any interface language.
            if (b->accessibleName() != localized(english)) continue;
            if (b->isVisible()) return b;
            if (!hidden) hidden = b;
        }
        // If no matching button is visible, the first hidden one is returned; nullptr when none
        // match, and callers that click the result need a button to exist.
        return hidden;
    }

    QString percentShown() const
    {
        // The percentage text exactly as the zoom control displays it, rounded, for example "41%"
        // for a scale of 0.414.
        return m_pane->findChild<ui::sourcepane::ZoomControl*>()->percentText();
    }

    static std::vector<output::SpottedRegion> sampleRegions()
    {
        // The third region is far smaller than the others, so it exercises the minimum drawn size,
        // and the second has runs of spaces, so the copy tests can check that the text is kept
        // verbatim.
        return {
            {0, u"Invoice 2041", 0.1, 0.1, 0.45, 0.08},
            {1, u"Total    due", 0.1, 0.5, 0.8, 0.05},
            {2, u"i", 0.7, 0.8, 0.005, 0.005},
        };
    }

    // Removed with all its files when the fixture is destroyed.
    QTemporaryDir m_files;
    std::unique_ptr<Tarnwick::ModelRegistry> m_registry;
    std::unique_ptr<Workspace> m_workspace;
    // Null until showPane.
    std::unique_ptr<SourcePane> m_pane;
};

// A 2000 × 1000 page in a 900 × 700 pane fits at a scale of 0.414. An empty zoom() means fitted;
// each step in multiplies by 1.25, and the explicit scale is held between 0.5 and 4.0.
TEST_F(SourcePaneTest, ZoomButtonsStepFromTheFitScaleAndToggleActualSize)
{
    addCapture(writePage(QStringLiteral("wide.png"), {2000, 1000}));
    SourcePane& pane = showPane({900, 700});
    EXPECT_EQ(percentShown(), QStringLiteral("41%"));
    EXPECT_FALSE(pane.zoom().has_value());

    QAbstractButton* zoomIn = button(QStringLiteral("Zoom In"));
    QAbstractButton* zoomOut = button(QStringLiteral("Zoom Out"));
    QAbstractButton* fit = button(QStringLiteral("Actual Size"));
    ASSERT_TRUE(zoomIn && zoomOut && fit);
    // The fit button's tooltip names what a click will do: "Actual Size" while fitted, "Fit" once
    // a zoom is set.
    EXPECT_EQ(fit->toolTip(), QStringLiteral("Actual Size"));

    QTest::mouseClick(zoomIn, Qt::LeftButton);
    ASSERT_TRUE(pane.zoom().has_value());
    // 0.414 × 1.25 = 0.5175, which is displayed rounded as 52%.
    EXPECT_NEAR(*pane.zoom(), 0.5175, 1e-9);
    EXPECT_EQ(percentShown(), QStringLiteral("52%"));
    EXPECT_EQ(fit->toolTip(), QStringLiteral("Fit"));
    // The page is drawn at the zoomed size, centred with its inset.
    EXPECT_NEAR(canvas()->pageRect().width(), 0.5175 * 2000, 0.01);

    // The first click from a zoomed state goes back to fitting; the next one goes to 1.0.
    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_FALSE(pane.zoom().has_value());
    EXPECT_EQ(percentShown(), QStringLiteral("41%"));
    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_EQ(pane.zoom(), 1.0);
    EXPECT_EQ(percentShown(), QStringLiteral("100%"));
    // At actual size the page overflows the pane and scrolls.
    EXPECT_GT(canvas()->width(), pane.width());

    // From 1.0, 1.25^7 ≈ 4.77, so the scale reaches the 4.0 cap before these twelve clicks run
    // out.
    for (int i = 0; i < 12; ++i) QTest::mouseClick(zoomIn, Qt::LeftButton);
    EXPECT_EQ(pane.zoom(), 4.0);
    // Twelve steps down from 4.0 would go below 0.5, so the scale stops at the lower end.
    for (int i = 0; i < 12; ++i) QTest::mouseClick(zoomOut, Qt::LeftButton);
    EXPECT_EQ(pane.zoom(), 0.5);
}

// A 4000 × 2000 page fits at about 0.207 (21%), below the 0.5 floor. Stepping either way from that
// fitted scale must land on 0.5, not on 0.207 × 1.25 ≈ 0.259.
TEST_F(SourcePaneTest, ZoomFromAPageFittedBelowTheRangeLandsOnTheLowerEnd)
{
    addCapture(writePage(QStringLiteral("huge.png"), {4000, 2000}));
    SourcePane& pane = showPane({900, 700});
    EXPECT_EQ(percentShown(), QStringLiteral("21%"));
    pane.zoomOut();
    EXPECT_EQ(pane.zoom(), 0.5);
    // This leaves the explicit 0.5 for fitting again, so the zoomIn that follows starts from the
    // fitted scale below the range.
    pane.toggleFit();
    pane.zoomIn();
    EXPECT_EQ(pane.zoom(), 0.5);
}

TEST_F(SourcePaneTest, ControlWheelZoomsAndAPlainWheelDoesNot)
{
    addCapture(writePage(QStringLiteral("wide.png"), {2000, 1000}));
    SourcePane& pane = showPane({900, 700});
    const QPointF inside = canvas()->pageRect().center();
    // Builds a vertical wheel event at the page centre with the given angle delta and modifiers
    // and sends it straight to the canvas; 120 is one notch.
    auto wheel = [&](Qt::KeyboardModifiers modifiers, int delta) {
        QWheelEvent event(inside, canvas()->mapToGlobal(inside), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(), &event);
    };
    wheel(Qt::NoModifier, 120);
    // Without Control the wheel does not leave the fitted state.
    EXPECT_FALSE(pane.zoom().has_value());
    wheel(Qt::ControlModifier, 120);
    ASSERT_TRUE(pane.zoom().has_value());
    // One Control notch gives the same step as the button: 0.414 × 1.25.
    EXPECT_NEAR(*pane.zoom(), 0.5175, 1e-9);
    wheel(Qt::ControlModifier, -240);
    // Going down from 0.5175 passes below the floor, so the scale stops at 0.5.
    EXPECT_EQ(pane.zoom(), 0.5);
}

TEST_F(SourcePaneTest, PinchScalesFromTheScaleAtItsStart)
{
    addCapture(writePage(QStringLiteral("wide.png"), {2000, 1000}));
    SourcePane& pane = showPane({900, 700});
    // Sends a two-point native gesture to the canvas; for zoom gestures, value is the change in
    // magnification since the previous event.
    auto gesture = [&](Qt::NativeGestureType type, qreal value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
                                  QPointF(100, 100), QPointF(100, 100), value, QPointF(), 0);
        QApplication::sendEvent(canvas(), &event);
    };
    // The start of the gesture records the scale that each later magnification is applied to.
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.005); // below the smallest change a pinch reacts to
    EXPECT_FALSE(pane.zoom().has_value());
    // The increments multiply as (1 + value): (1 + 0.005) × (1 + 1.0) = 2.01 of the starting
    // 0.414.
    gesture(Qt::ZoomNativeGesture, 1.0); // magnification now 1.005 × 2
    ASSERT_TRUE(pane.zoom().has_value());
    EXPECT_NEAR(*pane.zoom(), 0.414 * 2.01, 1e-9);
    gesture(Qt::ZoomNativeGesture, 1.0); // × 2 again, still from the scale the pinch began at
    // 2.01 × 2 = 4.02 of the start gives about 1.66, which is within the cap; the min only guards
    // the upper end.
    EXPECT_NEAR(*pane.zoom(), std::min(0.414 * 4.02, 4.0), 1e-9);
    gesture(Qt::EndNativeGesture, 0);

    pane.toggleFit();
    // Fit goes to actual size and back to fit, so the next pinch starts from the fitted 0.414
    // again.
    pane.toggleFit();
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, -0.5);
    // (1 − 0.5) × 0.414 ≈ 0.207, below the floor, so the scale becomes 0.5.
    EXPECT_EQ(pane.zoom(), 0.5); // 0.414 × 0.5 clamps to the range
}

TEST_F(SourcePaneTest, SelectingAnotherCaptureShowsItFitted)
{
    const Capture first = addCapture(writePage(QStringLiteral("a.png"), {2000, 1000}));
    const Capture second = addCapture(writePage(QStringLiteral("b.png"), {1000, 2000}));
    SourcePane& pane = showPane({900, 700});
    // From fit to 1.0, then two steps to 1.5625, so the pane is clearly zoomed when the selection
    // changes.
    pane.toggleFit();
    pane.zoomIn();
    pane.zoomIn();
    ASSERT_TRUE(pane.zoom().has_value());
    // The second capture is the one on show here, so selecting the first is a real change, and it
    // must bring back the fitted 41% of the 2000 × 1000 page.
    m_workspace->setSelectedID(first.id);
    EXPECT_FALSE(pane.zoom().has_value());
    EXPECT_EQ(percentShown(), QStringLiteral("41%"));
    (void)second;
}

TEST_F(SourcePaneTest, ClickingARegionCopiesItsTextAndMarksItCopied)
{
    addCapture(writePage(QStringLiteral("regions.png"), {1200, 800}), sampleRegions());
    // Region boxes appear only for the spotting task; see the test further down.
    m_workspace->setTask(OCRTask::spotting);
    showPane({900, 700});
    const QList<RegionBox*> boxes = regionBoxes();
    ASSERT_EQ(boxes.size(), 3);
    for (RegionBox* box : boxes) EXPECT_TRUE(box->isVisible());
    // A sliver of a region is still drawn 8 points wide.
    EXPECT_EQ(boxes[2]->width(), 8);
    EXPECT_EQ(boxes[1]->toolTip(), QStringLiteral("Click to copy: Total    due"));

    // The clipboard gets the region text verbatim, inner spaces included.
    QTest::mouseClick(boxes[1], Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Total    due"));
    EXPECT_EQ(m_workspace->copiedRegionID(), 1);
    EXPECT_EQ(m_workspace->copiedFeedback(), OutputFormat::markdown);
    // Only the clicked box switches its tooltip to "Copied"; the others keep the copy prompt.
    EXPECT_EQ(boxes[1]->toolTip(), QStringLiteral("Copied: Total    due"));
    EXPECT_EQ(boxes[0]->toolTip(), QStringLiteral("Click to copy: Invoice 2041"));

    // The mark goes when the workspace clears it.
    QSignalSpy cleared(m_workspace.get(), &Workspace::copiedRegionIDChanged);
    // The spy is created after the click, so the emission it waits for is the one that clears the
    // mark, within five seconds.
    ASSERT_TRUE(cleared.wait(5000));
    EXPECT_EQ(boxes[1]->toolTip(), QStringLiteral("Click to copy: Total    due"));
}

TEST_F(SourcePaneTest, HoverFollowsThePointerAndLeavingAnotherRegionKeepsIt)
{
    addCapture(writePage(QStringLiteral("regions.png"), {1200, 800}), sampleRegions());
    m_workspace->setTask(OCRTask::spotting);
    showPane();
    PageCanvas* page = canvas();
    // Enter and leave are called directly so their order can be chosen, including a leave that
    // arrives after the next enter.
    page->hoverEntered(0);
    page->hoverEntered(1);
    page->hoverLeft(0); // a late leave of the first region must not clear the second
    EXPECT_EQ(page->hoveredID(), 1);
    page->hoverLeft(1);
    EXPECT_FALSE(page->hoveredID().has_value());
}

TEST_F(SourcePaneTest, RegionsAreReachableWithTabAnnouncedAndCopiedWithEnterOrSpace)
{
    addCapture(writePage(QStringLiteral("regions.png"), {1200, 800}), sampleRegions());
    m_workspace->setTask(OCRTask::spotting);
    SourcePane& pane = showPane();
    // Key clicks reach a focused widget only in the active window, so the test waits for that
    // first.
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    const QList<RegionBox*> boxes = regionBoxes();
    ASSERT_EQ(boxes.size(), 3);

    boxes[0]->setFocus(Qt::TabFocusReason);
    // Tab moves from one region box to the next in order.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), boxes[1]);
    // Return on a focused box copies its region just as a click does.
    QTest::keyClick(boxes[1], Qt::Key_Return);
    EXPECT_EQ(m_workspace->copiedRegionID(), 1);
    // The first Tab reaches the third box and the second leaves the regions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // After the regions come the zoom controls.
    EXPECT_EQ(QApplication::focusWidget(), button(QStringLiteral("Zoom Out")));
    // Backtab returns to the last box, and Space copies it: the one-character text "i".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(m_workspace->copiedRegionID(), 2);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("i"));

    // The accessible name is the region text, and the copy prompt goes in the description, so
    // screen readers read the text first.
    QAccessibleInterface* region = QAccessible::queryAccessibleInterface(boxes[0]);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->role(), QAccessible::Button);
    EXPECT_EQ(region->text(QAccessible::Name), QStringLiteral("Invoice 2041"));
    EXPECT_EQ(region->text(QAccessible::Description), QStringLiteral("Click to copy:"));
    // Each zoom control is still reachable by its localized name while regions are shown.
    for (const char* name : {"Zoom Out", "Zoom In", "Actual Size"}) EXPECT_NE(button(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(SourcePaneTest, RegionsShowOnlyForSpottingAndHideWhileTheCaptureIsScanned)
{
    const Capture capture = addCapture(writePage(QStringLiteral("regions.png"), {1200, 400}), sampleRegions());
    // With the document task no boxes are built even though the capture has regions.
    m_workspace->setTask(OCRTask::document);
    SourcePane& pane = showPane();
    EXPECT_TRUE(regionBoxes().isEmpty());
    // Changing the task builds the boxes on the pane that is already showing.
    m_workspace->setTask(OCRTask::spotting);
    ASSERT_EQ(regionBoxes().size(), 3);
    EXPECT_FALSE(canvas()->sweepAnimating());

    // A real spotting run through the platform recognizer marks the capture as running.
    QSignalSpy runningChanged(m_workspace->activityObject(), &RecognitionActivity::runningChanged);
    // The result is kept in a local variable for the rest of the test while the run goes on.
    auto run = m_workspace->recognize(capture.id, OCRTask::spotting);
    // The capture counts as running as soon as recognize returns, and from then on the sweep runs
    // and the boxes are hidden.
    ASSERT_TRUE(m_workspace->isSelectedRunning());
    EXPECT_TRUE(canvas()->sweepAnimating());
    for (RegionBox* box : regionBoxes()) EXPECT_FALSE(box->isVisible());
    // Reduced motion stops the sweep while the scan is still going, and turning it off starts the
    // sweep again.
    pane.setReducedMotion(true);
    EXPECT_FALSE(canvas()->sweepAnimating());
    pane.setReducedMotion(false);
    EXPECT_TRUE(canvas()->sweepAnimating());

    // Waits up to a minute for the real run to finish; afterwards the sweep stops and the boxes
    // come back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_workspace->isSelectedRunning(); }, 60000));
    EXPECT_FALSE(canvas()->sweepAnimating());
    for (RegionBox* box : regionBoxes()) EXPECT_TRUE(box->isVisible());
}

TEST_F(SourcePaneTest, MissingUnreadableOrAbsentImagesShowTheEmptyState)
{
    const Capture good = addCapture(writePage(QStringLiteral("good.png"), {600, 400}));
    SourcePane& pane = showPane();
    // The baseline: a readable image is shown as a page.
    EXPECT_TRUE(pane.showsPage());

    QFile garbage(m_files.filePath(QStringLiteral("garbage.png")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // A valid PNG signature followed by text that is not image data.
    garbage.write("\x89PNG\r\n\x1a\nthis is not a picture");
    garbage.close();
    // A PNG header claiming 60000 × 60000 pixels: over the decoder's limit, refused before decoding.
    QFile giant(m_files.filePath(QStringLiteral("giant.png")));
    ASSERT_TRUE(giant.open(QIODevice::WriteOnly));
    giant.write(QByteArray::fromHex("89504e470d0a1a0a"                                   // signature
                                    "0000000d49484452" "0000ea600000ea60080600000080d27542" // IHDR
                                    "0000000c49444154" "789c6360a03d00000064000186643c35"   // IDAT
                                    "0000000049454e44ae426082"));                           // IEND
    giant.close();

    // Three failures in turn: a missing file, an undecodable one, and one whose header is too
    // large. Loading may finish later, so each case waits for the load to end before looking.
    for (const QString& path : {m_files.filePath(QStringLiteral("gone.png")), garbage.fileName(), giant.fileName()}) {
        addCapture(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading(); }, 10000));
        EXPECT_FALSE(pane.showsPage()) << qPrintable(path);
        auto* empty = pane.findChild<ui::sourcepane::EmptySource*>();
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible());
    }
    // Going back to a readable capture replaces the empty state with the page.
    m_workspace->setSelectedID(good.id);
    EXPECT_TRUE(pane.showsPage());
    // With nothing selected the pane shows the empty state as well.
    m_workspace->setSelectedID(std::nullopt);
    EXPECT_FALSE(pane.showsPage());

    // The snip and open buttons appear only while the strip, which carries them too, is hidden.
    m_workspace->setShowStrip(true);
    EXPECT_FALSE(button(QStringLiteral("Screen Snip"))->isVisible());
    m_workspace->setShowStrip(false);
    EXPECT_TRUE(button(QStringLiteral("Screen Snip"))->isVisible());
    int panels = 0;
    // The file panel is replaced by a counter that returns no files, so the click can be checked
    // without opening a dialog.
    m_workspace->setOpenPanel([&](const QString&) {
        ++panels;
        return QStringList();
    });
    QTest::mouseClick(button(QStringLiteral("Open File…")), Qt::LeftButton);
    EXPECT_EQ(panels, 1);
}

// A library entry may name a FIFO or a device, directly or through a link. Opening a FIFO for
// reading waits for a writer that never comes, and /dev/zero never ends: the pane says it cannot
// open them, at once, and the interface thread never waits on them.
TEST_F(SourcePaneTest, AFifoOrADeviceShowsTheEmptyStateWithoutWaiting)
{
    const Capture good = addCapture(writePage(QStringLiteral("good.png"), {600, 400}));
    SourcePane& pane = showPane();
    const QString fifo = m_files.filePath(QStringLiteral("pipe.png"));
    // A named pipe with no writer, made with POSIX mkfifo.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoLink = m_files.filePath(QStringLiteral("link to pipe.png"));
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    const QString deviceLink = m_files.filePath(QStringLiteral("zeros.png"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), deviceLink));

    // Kept alive for the rest of the test body, so its 30-second bound covers every path in the
    // loop.
    const testbound::Watchdog bound("showing a FIFO or a device in the source pane", std::chrono::seconds(30));
    // Covers a FIFO and a device, each reached directly and through a symbolic link.
    for (const QString& path : {fifo, fifoLink, QStringLiteral("/dev/zero"), deviceLink}) {
        SCOPED_TRACE(path.toStdString());
        addCapture(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isLoading(); }, 10000));
        EXPECT_FALSE(pane.showsPage());
        auto* empty = pane.findChild<ui::sourcepane::EmptySource*>();
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible());
        // The title is the one for an image that cannot be opened, checked in the current
        // interface language.
        EXPECT_EQ(empty->titleText(), localized(QStringLiteral("The image of this capture cannot be opened")));
    }
    m_workspace->setSelectedID(good.id);
    EXPECT_TRUE(pane.showsPage());
}

TEST_F(SourcePaneTest, ALargeImageIsDecodedAwayFromTheInterfaceThread)
{
    const Capture small = addCapture(writePage(QStringLiteral("small.png"), {600, 400}));
    // Large enough that decoding happens off the interface thread, so the pane is still loading
    // right after it is shown.
    const Capture large = addCapture(writePage(QStringLiteral("large.png"), {4200, 4000}));
    SourcePane& pane = showPane({900, 700});
    // Neither the page nor the empty state while it decodes: it is coming, not missing.
    EXPECT_TRUE(pane.isLoading());
    EXPECT_FALSE(pane.findChild<ui::sourcepane::EmptySource*>()->isVisible());
    // Decoding may take a while; waits up to 20 seconds for the page to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showsPage(); }, 20000));
    EXPECT_EQ(percentShown(), QStringLiteral("15%"));

    // Moving away and back shows it at once.
    m_workspace->setSelectedID(small.id);
    EXPECT_TRUE(pane.showsPage());
    m_workspace->setSelectedID(large.id);
    // The image decoded earlier is used again when the capture is selected a second time, so no
    // second load starts.
    EXPECT_FALSE(pane.isLoading());
    EXPECT_TRUE(pane.showsPage());
    // Grabbing the pane checks that the large page can be drawn into an image.
    const QImage shown = pane.grab().toImage();
    EXPECT_FALSE(shown.isNull());
}

TEST_F(SourcePaneTest, ARefusedSnipShowsTheBannerUntilDismissed)
{
    // With the grabber set to "null", a snip ends up reported as refused, which is what raises the
    // banner.
    qputenv("QUILLON_SCREEN_GRABBER", "null");
    addCapture(writePage(QStringLiteral("page.png"), {600, 400}));
    SourcePane& pane = showPane();
    EXPECT_FALSE(pane.showsBanner());

    // The snip result is kept in a local variable while the test waits for the refusal.
    auto snip = m_workspace->screenSnip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_workspace->screenRecordingDenied(); }, 5000));
    EXPECT_TRUE(pane.showsBanner());
    auto* banner = pane.findChild<ui::sourcepane::ScreenRecordingBanner*>();
    ASSERT_TRUE(banner && banner->isVisible());
    // The banner's width without its shadow margins on both sides is at most 480 points.
    EXPECT_LE(banner->width() - 2 * ui::sourcepane::ScreenRecordingBanner::kShadowMargin, 480);
    for (const char* name : {"Open System Settings", "Open File…", "Paste Image", "Close"})
        EXPECT_NE(button(QString::fromUtf8(name)), nullptr) << name;

    int panels = 0;
    m_workspace->setOpenPanel([&](const QString&) {
        ++panels;
        return QStringList();
    });
    // The search is limited to the banner, so the click uses the banner's own button rather than
    // another one with the same name.
    QTest::mouseClick(button(QStringLiteral("Open File…"), banner), Qt::LeftButton);
    EXPECT_EQ(panels, 1);

    // Close hides the banner, and the pane stops reporting it as shown.
    QTest::mouseClick(button(QStringLiteral("Close")), Qt::LeftButton);
    EXPECT_FALSE(pane.showsBanner());
    EXPECT_FALSE(banner->isVisible());
}

} // namespace

namespace {

// Draws the pane in each state in both appearances; with QUILLON_UI_SNAPSHOTS set to a folder
// the pictures are kept there for a person to look at.
class SourcePaneLookTest : public SourcePaneTest {
protected:
    QImage render(const QString& name, bool dark)
    {
        // Only the Window colour is changed; appearanceOf reads that colour to choose between
        // light and dark.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x11, 0x12, 0x14) : QColor(0xF7, 0xF8, 0xFA));
        m_pane->setPalette(palette);
        // Lets the palette change reach the pane and repaint it before the grab.
        QApplication::processEvents();
        const QImage image = m_pane->grab().toImage();
        // When the variable is set, each picture is saved as name-light.png or name-dark.png in
        // that folder, and the folder is created if needed.
        const QString folder = qEnvironmentVariable("QUILLON_UI_SNAPSHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(folder + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        }
        return image;
    }

    static QColor at(const QImage& image, QPointF point)
    {
        // The grab may be at a device pixel ratio above 1, so logical points are scaled to image
        // pixels before sampling.
        const qreal dpr = image.devicePixelRatio();
        return image.pixelColor(int(point.x() * dpr), int(point.y() * dpr));
    }
};

} // namespace

TEST_F(SourcePaneLookTest, EachStateDrawsInTheAppearancesColours)
{
    const Capture capture = addCapture(writePage(QStringLiteral("look.png"), {1200, 800}), sampleRegions());
    m_workspace->setTask(OCRTask::spotting);
    SourcePane& pane = showPane({900, 700});
    // Marks the second region as copied so that the green tint can be checked.
    m_workspace->copyRegion(sampleRegions()[1]);

    for (bool dark : {false, true}) {
        const QImage image = render(QStringLiteral("regions"), dark);
        // Between grid lines the background is the surface colour.
        EXPECT_EQ(at(image, {12, 12}).rgb(), (dark ? QColor(0x11, 0x12, 0x14) : QColor(Qt::white)).rgb());
        // The copied region is tinted green, the others blue.
        const QColor copied = at(image, canvas()->mapTo(&pane, regionBoxes()[1]->geometry().center()));
        EXPECT_GT(copied.green(), copied.blue());
        const QRect first = regionBoxes()[0]->geometry();
        // Sampled 6 points inside the right edge of the first box, at its vertical centre.
        const QColor other = at(image, canvas()->mapTo(&pane, QPoint(first.right() - 6, first.center().y())));
        EXPECT_GT(other.blue(), other.green());
    }

    // Starts a real scan so that the sweep is drawn in the pictures below.
    auto scan = m_workspace->recognize(capture.id, OCRTask::spotting);
    render(QStringLiteral("scanning"), false);
    pane.setReducedMotion(true);
    // The same scan with reduced motion on, drawn in the dark appearance.
    render(QStringLiteral("scanning-reduced"), true);
    pane.setReducedMotion(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_workspace->isSelectedRunning(); }, 60000));

    // The null grabber makes the snip be refused, which brings up the banner.
    qputenv("QUILLON_SCREEN_GRABBER", "null");
    auto snip = m_workspace->screenSnip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showsBanner(); }, 5000));
    for (bool dark : {false, true}) render(QStringLiteral("banner"), dark);

    // The strip is hidden and nothing is selected, so the empty state with its own buttons is
    // drawn.
    m_workspace->setShowStrip(false);
    m_workspace->setSelectedID(std::nullopt);
    for (bool dark : {false, true}) {
        const QImage image = render(QStringLiteral("empty"), dark);
        // The empty state uses the same surface colours as the page background.
        EXPECT_EQ(at(image, {12, 12}).rgb(), (dark ? QColor(0x11, 0x12, 0x14) : QColor(Qt::white)).rgb());
    }
}
