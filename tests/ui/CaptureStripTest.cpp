/*
 * Tests for the capture strip, its list model, the output pane's search marks and the Find
 * command, all run against the workspace that the WindowTest fixture provides. Each test builds
 * captures with the fixture's helpers and adds them to the workspace. It then shows a strip or
 * pane and checks three things against each other: the model's rows, the workspace's selection and
 * the pixels actually painted. The model must follow the library through row inserts and removals,
 * never resets, and selection must pass both ways between the view and the workspace. The helpers
 * read rows as titles, take row ranges out of signal spies, grab painted pixels and repeat
 * repaints until the off-thread thumbnail loader has delivered.
 */
#include "Watchdog.h"
#include "WindowTestSupport.h"
#include "app/Localization.h"
#include "platform/PageWordsFile.h"
#include "ui/CaptureListModel.h"
#include "ui/CaptureSearchField.h"
#include "ui/CaptureStrip.h"
#include "ui/CodeTextView.h"
#include "ui/FormattedView.h"
#include "ui/OutputPane.h"
#include "ui/WorkspaceCommands.h"
#include "ui/ThumbnailLoader.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace quillon;
using namespace quillon::ui;

namespace {

// The WindowTest base provides workspace(), capture() and filePath(); these static helpers only
// read from a strip or model that is already built.
class CaptureStripTest : public testsupport::WindowTest {
protected:
    // Returns each row's display text from top to bottom, so a test can compare the whole visible
    // order, filtered or not, in one expectation.
    static std::vector<QString> titles(const CaptureListModel& model)
    {
        std::vector<QString> out;
        for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.index(row).data().toString());
        return out;
    }

    // rowsInserted and rowsRemoved carry (parent, first, last), so this returns (first, last) of
    // emission number `at`. For example, inserting two rows at the top reads back as (0, 1).
    static std::pair<int, int> range(const QSignalSpy& spy, int at)
    {
        return {spy.at(at).at(1).toInt(), spy.at(at).at(2).toInt()};
    }

    // A row's rect as the delegate is given it: as wide as the viewport.
    static QRect cellRect(CaptureStrip& strip, int row)
    {
        QListView* list = strip.listView();
        const QRect visual = list->visualRect(strip.model()->index(row));
        // Only the top and height come from visualRect; the left edge is set to 0 and the width to
        // the viewport's. thumbnailArea and imageBox are then computed from the same rect in every
        // test.
        return {0, visual.top(), list->viewport()->width(), visual.height()};
    }

    // The colour at the middle of a row's thumbnail area, as drawn.
    static QColor thumbnailCentre(CaptureStrip& strip, int row)
    {
        QListView* list = strip.listView();
        const QRect cell = cellRect(strip, row);
        const QPointF centre = CaptureCellDelegate::thumbnailArea(cell).center();
        // The viewport is grabbed as painted, so this reads what the delegate drew, which is the
        // decoded thumbnail or the white fallback, and not the loader's state.
        return list->viewport()->grab().toImage().pixelColor(centre.toPoint());
    }

    // Thumbnails are decoded off the GUI thread. A repaint asks the loader for decodes,
    // waitForIdle waits for them, and processEvents delivers the results. The loop repeats so that
    // whatever one round delivers is drawn by the next.
    static void settle(CaptureStrip& strip)
    {
        for (int i = 0; i < 3; ++i) {
            strip.listView()->viewport()->repaint();
            strip.thumbnails()->waitForIdle();
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST_F(CaptureStripTest, ModelFollowsTheLibraryWithInsertsAndRemovalsNeverAReset)
{
    app::Workspace& w = workspace();
    CaptureListModel model(w);
    // Fatal mode aborts the test on the first breach of the item-model contract in any signal
    // emitted below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The fixture's workspace starts with one sample capture, which stays the last row throughout.
    ASSERT_EQ(model.rowCount(), 1); // the sample capture

    const app::Capture a = capture(QStringLiteral("a"), {});
    const app::Capture b = capture(QStringLiteral("b"), {});
    // The two captures arrive as a single insertion of rows 0..1, in the order given, and the
    // first of them becomes selected.
    w.addCaptures({a, b});
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(range(inserted, 0), std::make_pair(0, 1));
    EXPECT_EQ(titles(model)[0], QStringLiteral("a"));
    EXPECT_TRUE(model.index(0).data(CaptureListModel::SelectedRole).toBool());

    // The rows are now a, b, sample, so b is row 1.
    w.removeCapture(b.id); // the middle one
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(range(removed, 0), std::make_pair(1, 1));

    // The rows are now a, sample. Removing the sample, which is the last capture, is again a
    // removal of row 1.
    w.removeCapture(w.captures().back().id); // the last one
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(range(removed, 1), std::make_pair(1, 1));
    EXPECT_EQ(titles(model), std::vector<QString>{QStringLiteral("a")});

    // A long library takes one new capture at the front as one inserted row.
    std::vector<app::Capture> many;
    // Each of these points at a path with no file; only the row count matters here.
    for (int i = 0; i < 2000; ++i) many.push_back(app::makeCapture(QString::number(i), {}, QStringLiteral("/nowhere.png")));
    w.addCaptures(many);
    w.addCaptures({capture(QStringLiteral("newest"), {})});
    // This is the third insertion: the pair, then the 2000, then this one. The newest capture
    // appears as one row at index 0, not as a reset or a re-insert of the whole list.
    ASSERT_EQ(inserted.count(), 3);
    EXPECT_EQ(range(inserted, 2), std::make_pair(0, 0));
    EXPECT_EQ(model.rowCount(), 2002);

    // Selection moves the selected mark between exactly the rows concerned.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The selected mark moves from row 0 (newest) to row 5, so exactly those two rows report
    // dataChanged.
    w.setSelectedID(w.captures()[5].id);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(model.index(5).data(CaptureListModel::SelectedRole).toBool());
    EXPECT_FALSE(model.index(0).data(CaptureListModel::SelectedRole).toBool());
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(CaptureStripTest, SelectionFollowsClicksAndTheWorkspaceAndRemovalKeepsItsRule)
{
    app::Workspace& w = workspace();
    const app::Capture a = capture(QStringLiteral("a"), {});
    const app::Capture b = capture(QStringLiteral("b"), {});
    const app::Capture c = capture(QStringLiteral("c"), {});
    // The rows are a, b, c, sample, and a, at row 0, is selected.
    w.addCaptures({a, b, c});
    CaptureStrip strip(w);
    strip.resize(CaptureStrip::kWidth, 900);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QListView* list = strip.listView();
    EXPECT_EQ(list->currentIndex().row(), 0);

    // This checks the direction from view to workspace: clicking row 1 selects b.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(strip.model()->index(1)).center());
    EXPECT_EQ(w.selectedID(), b.id);

    // This checks the other direction: a workspace change moves the view's current row.
    w.setSelectedID(c.id);
    EXPECT_EQ(list->currentIndex().row(), 2);

    // Keyboard: up moves the selection.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(w.selectedID(), b.id);

    // "Remove" from the context menu on the selected capture: the new first capture is selected,
    // whatever row the view would have moved to.
    QTimer::singleShot(0, [] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().first()->text(), app::localized(QStringLiteral("Remove")));
        menu->actions().first()->trigger();
        menu->close();
    });
    // This requests the menu on row 1, which is b, the capture selected by the Up key.
    emit list->customContextMenuRequested(list->visualRect(strip.model()->index(1)).center());
    EXPECT_FALSE(w.capture(b.id));
    EXPECT_EQ(w.selectedID(), a.id);
    EXPECT_EQ(list->currentIndex().row(), 0);
}

TEST_F(CaptureStripTest, ButtonsNameThemselvesWithThisPlatformsShortcuts)
{
    app::Workspace& w = workspace();
    CaptureStrip strip(w);
    // The expected names and hints are spelled out in full, so a change to a label's wording or a
    // shortcut fails here.
    EXPECT_EQ(strip.snipButton()->accessibleName(), app::localized(QStringLiteral("Screen Snip")));
    EXPECT_EQ(strip.snipButton()->shortcutHint(), QStringLiteral("Ctrl+Shift+O"));
    EXPECT_EQ(strip.openButton()->accessibleName(), app::localized(QStringLiteral("Open File…")));
    EXPECT_EQ(strip.openButton()->shortcutHint(), QStringLiteral("Ctrl+O"));
    // StrongFocus lets the snip button take the keyboard by Tab as well as by click.
    EXPECT_EQ(strip.snipButton()->focusPolicy(), Qt::StrongFocus);
}

TEST_F(CaptureStripTest, ThumbnailsArriveOffThreadAndMissingImagesStayWhiteInBothAppearances)
{
    app::Workspace& w = workspace();
    app::Capture missing = capture(QStringLiteral("missing"), {});
    // The capture is kept, but its image file is gone.
    QFile::remove(missing.imagePath);
    const QString garbage = filePath(QStringLiteral("garbage.png"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file begins like a PNG but cannot be decoded, so it exercises the decode failure rather
    // than a missing file.
    file.write("\x89PNG not really");
    file.close();
    const app::Capture unreadable = app::makeCapture(QStringLiteral("unreadable"), {}, garbage);
    const app::Capture shown = capture(QStringLiteral("shown"), {});
    w.addCaptures({shown, missing, unreadable});

    // This runs once with a light and once with a dark window colour; the fallback must stay white
    // in both and not follow the palette.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        CaptureStrip strip(w);
        QPalette palette = strip.palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x11, 0x12, 0x14) : QColor(Qt::white));
        strip.setPalette(palette);
        strip.resize(CaptureStrip::kWidth, 700);
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
        settle(strip);

        QImage decoded;
        const QRect cell = cellRect(strip, 0);
        // The box is scaled to device pixels before the lookup, matching the size the delegate
        // draws at on this screen.
        const QSizeF box = CaptureCellDelegate::imageBox(cell) * strip.devicePixelRatioF();
        EXPECT_EQ(strip.thumbnails()->lookup(shown.imagePath, box.toSize(), &decoded), ThumbnailLoader::State::ready);
        // The thumbnail painted at the middle is expected to be the fixture image's colour.
        EXPECT_EQ(thumbnailCentre(strip, 0), QColor(0x30, 0x60, 0x90));
        EXPECT_EQ(thumbnailCentre(strip, 1), QColor(Qt::white));
        EXPECT_EQ(thumbnailCentre(strip, 2), QColor(Qt::white));
        // A null output pointer is passed because only the state is wanted here.
        EXPECT_EQ(strip.thumbnails()->lookup(garbage, box.toSize(), nullptr), ThumbnailLoader::State::unreadable);
    }
}

// Thumbnails of entries naming a FIFO or a device, directly or through a link, come out
// unreadable at once: a decoding thread held in open() for ever would also hold the window's
// closing, which waits for its threads.
TEST_F(CaptureStripTest, ThumbnailsOfAFifoOrADeviceAreUnreadableWithoutWaiting)
{
    app::Workspace& w = workspace();
    const QString fifo = filePath(QStringLiteral("pipe.png"));
    // This creates a named pipe with no writer; an open() for reading on it would block until a
    // writer appears.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoLink = filePath(QStringLiteral("link to pipe.png"));
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    const QString deviceLink = filePath(QStringLiteral("zeros.png"));
    // Reading /dev/zero never reaches an end, so a decode of it through this link would never
    // finish.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), deviceLink));
    const app::Capture shown = capture(QStringLiteral("shown"), {});
    std::vector<app::Capture> added{shown};
    // This adds one capture each for the pipe, a link to it, the device, and a link to the device,
    // in that order after `shown`.
    for (const QString& path : {fifo, fifoLink, QStringLiteral("/dev/zero"), deviceLink})
        added.push_back(app::makeCapture(QFileInfo(path).fileName(), {}, path));
    w.addCaptures(added);

    // The bound is declared outside the block, so it also covers the strip's destruction at the
    // block's end, where decoding threads are waited for.
    const testbound::Watchdog bound("thumbnails of a FIFO or a device", std::chrono::seconds(30));
    {
        CaptureStrip strip(w);
        strip.resize(CaptureStrip::kWidth, 900);
        strip.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
        settle(strip);
        const QSizeF box = CaptureCellDelegate::imageBox(cellRect(strip, 0)) * strip.devicePixelRatioF();
        EXPECT_EQ(strip.thumbnails()->lookup(shown.imagePath, box.toSize(), nullptr), ThumbnailLoader::State::ready);
        // The rows follow `added`: shown is row 0, and the four special files are rows 1 to 4.
        for (std::size_t row = 1; row < added.size(); ++row) {
            SCOPED_TRACE(added[row].imagePath.toStdString());
            EXPECT_EQ(strip.thumbnails()->lookup(added[row].imagePath, box.toSize(), nullptr),
                      ThumbnailLoader::State::unreadable);
            EXPECT_EQ(thumbnailCentre(strip, int(row)), QColor(Qt::white));
        }
    }
}

// Delete removes the selected capture from the keyboard, and Undo puts it back in its place,
// selected.
TEST_F(CaptureStripTest, DeleteRemovesTheSelectedCaptureAndUndoBringsItBack)
{
    app::Workspace& w = workspace();
    const app::Capture a = capture(QStringLiteral("a"), {});
    const app::Capture b = capture(QStringLiteral("b"), {});
    const app::Capture c = capture(QStringLiteral("c"), {});
    w.addCaptures({a, b, c});
    CaptureStrip strip(w);
    strip.resize(CaptureStrip::kWidth, 900);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QListView* list = strip.listView();
    // b is row 1 of a, b, c, sample.
    w.setSelectedID(b.id);
    list->setFocus();
    // No removal has happened yet, so there is nothing to undo.
    EXPECT_FALSE(w.canUndoRemoval());

    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(w.capture(b.id));
    // The sample capture's title is read from the model rather than assumed.
    const QString sample = titles(*strip.model()).back();
    EXPECT_EQ(titles(*strip.model()), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c"), sample}));
    ASSERT_TRUE(w.canUndoRemoval());
    // The user's own image file is not the library's to delete.
    EXPECT_TRUE(QFileInfo::exists(b.imagePath));

    // Backspace too, on what is selected now.
    const QUuid second = *w.selectedID();
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_FALSE(w.capture(second));

    // Undo goes back one removal at a time, each capture where it was.
    w.undoRemoval();
    EXPECT_TRUE(w.capture(second));
    EXPECT_EQ(w.selectedID(), second);
    w.undoRemoval();
    EXPECT_EQ(titles(*strip.model()),
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), sample}));
    EXPECT_EQ(w.selectedID(), b.id);
    // b returns to its old row 1, so the view's current row follows the restored selection.
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_FALSE(w.canUndoRemoval());
    w.undoRemoval(); // nothing left: no change
    EXPECT_EQ(strip.model()->rowCount(), 4);

    // A modifier makes it another key: nothing is removed.
    QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(strip.model()->rowCount(), 4);
}

// The library deletes a stored capture's files with it; Undo writes them back, byte for byte,
// wherever in the stored-images folder they were.
TEST_F(CaptureStripTest, UndoAfterDeleteBringsBackTheStoredImageAndTextLayer)
{
    app::Workspace& w = workspace(std::nullopt, true);
    struct Stored {
        QString image;
        QByteArray imageBytes;
        QByteArray wordsBytes;
        app::Capture capture;
    };
    std::vector<Stored> stored;
    // One image goes directly in the workspace's image folder and one in a subfolder, so the
    // restore is tested at two depths.
    for (const QString& folder : {w.imageFolder(), w.imageFolder() + QStringLiteral("/older")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // A fresh UUID names each image, so the two paths never collide.
        const QString image = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x90, 0x30, 0x60));
        ASSERT_TRUE(picture.save(image));
        // The text layer is written at the path pageWordsPath derives from the image, which is the
        // same path checked after deletion.
        QFile words(platform::pageWordsPath(image));
        ASSERT_TRUE(words.open(QIODevice::WriteOnly));
        words.write("words of the page\n");
        words.close();
        QFile bytes(image);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        // The bytes are read back after saving, so the later comparison is against exactly what
        // was on disk. The capture's title is the folder's last part, for example "older".
        stored.push_back({image, bytes.readAll(), "words of the page\n",
                          app::makeCapture(QFileInfo(folder).fileName(), {}, image)});
    }
    for (const Stored& s : stored) w.addCaptures({s.capture});
    CaptureStrip strip(w);
    strip.resize(CaptureStrip::kWidth, 900);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QListView* list = strip.listView();
    list->setFocus();

    for (const Stored& s : stored) {
        SCOPED_TRACE(s.image.toStdString());
        w.setSelectedID(s.capture.id);
        QTest::keyClick(list, Qt::Key_Delete);
        ASSERT_FALSE(w.capture(s.capture.id));
        // Deleting this capture removes both of its files from disk, unlike the capture in the
        // previous test.
        EXPECT_FALSE(QFileInfo::exists(s.image));
        EXPECT_FALSE(QFileInfo::exists(platform::pageWordsPath(s.image)));

        w.undoRemoval();
        ASSERT_TRUE(w.capture(s.capture.id));
        QFile image(s.image);
        ASSERT_TRUE(image.open(QIODevice::ReadOnly));
        EXPECT_EQ(image.readAll(), s.imageBytes);
        QFile words(platform::pageWordsPath(s.image));
        ASSERT_TRUE(words.open(QIODevice::ReadOnly));
        EXPECT_EQ(words.readAll(), s.wordsBytes);
        // And the capture shows its picture again.
        EXPECT_TRUE(w.fullImage(*w.capture(s.capture.id)).has_value());
    }
}

// The search field filters the strip as the user types, best match first; the selection stays
// while it is found and otherwise moves to the best match; Escape shows every capture again.
TEST_F(CaptureStripTest, TypingInTheSearchFieldFiltersTheStripAndEscapeClearsIt)
{
    app::Workspace& w = workspace();
    // The third argument is the text that the search matches against.
    const app::Capture letter = capture(QStringLiteral("Rechnung"), {}, QStringLiteral("Rechnung an Herrn Müller"));
    const app::Capture notes = capture(QStringLiteral("Notes"), {}, QStringLiteral("Absatz stieg auf 86.7 Einheiten"));
    const app::Capture mueller = capture(QStringLiteral("Müller"), {}, QStringLiteral("Absatz von 86.7 in der Müllerstraße"));
    w.addCaptures({letter, notes, mueller});
    CaptureStrip strip(w);
    strip.resize(CaptureStrip::kWidth, 900);
    strip.show();
    strip.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&strip));
    const std::vector<QString> everything = titles(*strip.model());
    // The four rows are Rechnung, Notes, Müller, and the sample.
    ASSERT_EQ(everything.size(), 4u); // with the sample capture
    CaptureSearchField* field = strip.searchField();
    EXPECT_EQ(field->placeholderText(), app::localized(QStringLiteral("Search")));

    w.setSelectedID(notes.id);
    field->setFocus();
    // "86" matches the "86.7" in both Notes and Müller; Rechnung's text has no such number.
    QTest::keyClicks(field, QStringLiteral("86"));
    EXPECT_EQ(titles(*strip.model()), (std::vector<QString>{QStringLiteral("Notes"), QStringLiteral("Müller")}));
    EXPECT_EQ(w.selectedID(), notes.id) << "still found: the selection stays";
    // Notes is row 0 among the two found.
    EXPECT_EQ(strip.listView()->currentIndex().row(), 0);

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(titles(*strip.model()), everything);
    EXPECT_EQ(w.selectedID(), notes.id);
    // With the filter gone, Notes is back at row 1 of the full library.
    EXPECT_EQ(strip.listView()->currentIndex().row(), 1);

    // Folded and as a prefix; the title's word ranks first. The selection is not found any
    // more, so the best match is opened.
    QTest::keyClicks(field, QStringLiteral("MULL"));
    EXPECT_EQ(titles(*strip.model()), (std::vector<QString>{QStringLiteral("Müller"), QStringLiteral("Rechnung")}));
    EXPECT_EQ(w.selectedID(), mueller.id);
    // The field now reads "MULLer 86.7". Every word must match: Rechnung has "Müller" but no
    // "86.7", so only Müller remains.
    QTest::keyClicks(field, QStringLiteral("er 86.7"));
    EXPECT_EQ(titles(*strip.model()), std::vector<QString>{QStringLiteral("Müller")});
    // "86.7x" matches nothing.
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(strip.model()->rowCount(), 0);
    // The empty strip says why it is empty, in the words of the strip's own text.
    const QImage empty = strip.listView()->viewport()->grab().toImage();
    // This counts pixels in the top 60 rows that differ from the bottom-right corner, which is
    // taken as the background. More than 50 means text was drawn there.
    int inked = 0;
    const QColor canvas = empty.pixelColor(empty.width() - 2, empty.height() - 2);
    for (int y = 0; y < std::min(empty.height(), 60); ++y)
        for (int x = 0; x < empty.width(); ++x) inked += empty.pixelColor(x, y) != canvas;
    EXPECT_GT(inked, 50) << "a note where the rows would be";
    EXPECT_EQ(w.selectedID(), mueller.id) << "nothing found: nothing changes";

    // A capture removed while searching leaves the strip; Escape then shows the rest.
    field->setText(QStringLiteral("absatz"));
    EXPECT_EQ(strip.model()->rowCount(), 2);
    w.removeCapture(notes.id);
    EXPECT_EQ(titles(*strip.model()), std::vector<QString>{QStringLiteral("Müller")});
    QTest::keyClick(field, Qt::Key_Escape);
    // Three rows come back: Rechnung, Müller and the sample. Notes stays gone.
    EXPECT_EQ(strip.model()->rowCount(), 3);
    // A second Escape, on the empty field, hands the keyboard to the list.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(strip.listView()->hasFocus());
}

// What is selected while searching stays in view: a capture added that the words do not find
// ends the search, and Delete moves to the neighbour among the captures found.
TEST_F(CaptureStripTest, WhileSearchingTheSelectedCaptureStaysInView)
{
    app::Workspace& w = workspace();
    const app::Capture first = capture(QStringLiteral("First"), {}, QStringLiteral("Rechnung 1"));
    const app::Capture other = capture(QStringLiteral("Other"), {}, QStringLiteral("Notizen"));
    const app::Capture second = capture(QStringLiteral("Second"), {}, QStringLiteral("Rechnung 2"));
    w.addCaptures({first, other, second});
    CaptureStrip strip(w);
    strip.resize(CaptureStrip::kWidth, 900);
    strip.show();
    strip.searchField()->setText(QStringLiteral("rechnung"));
    // Other's text lacks "rechnung", so it is hidden between the two matches.
    ASSERT_EQ(titles(*strip.model()), (std::vector<QString>{QStringLiteral("First"), QStringLiteral("Second")}));

    w.setSelectedID(first.id);
    strip.listView()->setFocus();
    // In the full library the next row after First would be Other, which is hidden; the selection
    // must skip it.
    QTest::keyClick(strip.listView(), Qt::Key_Delete);
    EXPECT_EQ(w.selectedID(), second.id) << "the neighbour among those found, not the hidden one";
    EXPECT_EQ(strip.searchField()->text(), QStringLiteral("rechnung"));
    EXPECT_EQ(titles(*strip.model()), std::vector<QString>{QStringLiteral("Second")});

    const app::Capture snip = capture(QStringLiteral("Snip"), {}, QStringLiteral("Quittung"));
    // The new capture's text does not match "rechnung", so the search is cleared to keep the new
    // selection in view.
    w.addCaptures({snip});
    EXPECT_EQ(w.selectedID(), snip.id);
    EXPECT_TRUE(strip.searchField()->text().isEmpty());
    EXPECT_TRUE(strip.model()->indexOf(snip.id).isValid());
    EXPECT_EQ(strip.listView()->currentIndex(), strip.model()->indexOf(snip.id));
}

// Edit ▸ Find… (Ctrl+F) takes the keyboard to the search field, bringing the strip back first.
TEST_F(CaptureStripTest, FindTakesTheKeyboardToTheSearchField)
{
    app::Workspace& w = workspace();
    QMainWindow window;
    // setCentralWidget gives the window ownership of the strip, which is why it is created with
    // new.
    auto* strip = new CaptureStrip(w);
    window.setCentralWidget(strip);
    addWorkspaceCommands(window, w);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The strip is hidden first, so Find must also show it again.
    w.setShowStrip(false);
    QAction* find = nullptr;
    // Find… is looked up among the window's actions by its localized text.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == app::localized(QStringLiteral("Find…"))) find = action;
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->shortcut(), QKeySequence(QKeySequence::Find));
    // The old text is there so the selection check can show that Find selects all of it.
    strip->searchField()->setText(QStringLiteral("old words"));
    find->trigger();
    // This lets the focus change from the trigger take effect before it is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.showStrip());
    EXPECT_TRUE(strip->searchField()->hasFocus());
    EXPECT_EQ(strip->searchField()->selectedText(), QStringLiteral("old words")) << "typing replaces the search";
}

// The words searched for are marked where the result is shown, formatted or as source.
TEST_F(CaptureStripTest, SearchedWordsAreMarkedInTheResult)
{
    app::Workspace& w = workspace();
    const app::Capture letter =
        capture(QStringLiteral("Letter"), {}, QStringLiteral("# Rechnung\n\nSehr geehrter Herr Müller, die Rechnung $\\frac{1}{2}$ folgt."));
    w.addCaptures({letter});
    OutputPane pane(w);
    pane.resize(700, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // Events are processed first so the marks are applied; the lambda returns each extra
    // selection's text in order.
    const auto marked = [](QTextEdit* view) {
        QCoreApplication::processEvents();
        QStringList words;
        for (const QTextEdit::ExtraSelection& mark : view->extraSelections()) words << mark.cursor.selectedText();
        return words;
    };

    w.setFormat(OutputFormat::markdown);
    EXPECT_TRUE(marked(pane.codeView()).isEmpty());
    // Both words are matched as prefixes and without regard to accents or case. "Rechnung" is
    // marked twice and "Müller" once, in text order.
    w.search()->setQuery(QStringLiteral("rech muller"));
    EXPECT_EQ(marked(pane.codeView()), (QStringList{"Rechnung", "Müller", "Rechnung"}));
    // The backslash is taken literally, so the LaTeX command is marked in the Markdown source.
    w.search()->setQuery(QStringLiteral("\\frac"));
    EXPECT_EQ(marked(pane.codeView()), QStringList{"\\frac"});

    w.setFormat(OutputFormat::formatted);
    w.search()->setQuery(QStringLiteral("MÜLLER"));
    // In the formatted view, the upper-case query with an umlaut still marks the mixed-case word.
    EXPECT_EQ(marked(pane.formattedView()), QStringList{"Müller"});

    w.search()->setQuery(QString());
    EXPECT_TRUE(marked(pane.formattedView()).isEmpty());
}
