/*
 * Tests the Workspace model against real files in the fixture's folders, covering the paths that
 * touch the disk and the ones that do not. A persistent workspace (`Workspace(true)`) reads the
 * library file on construction and writes it back after each change. A non-persistent one
 * (`Workspace(false)`) shows only the sample capture and leaves the file alone. Deletions and Undo
 * go through `realFileInside` and `realPlaceInside`, which keep every file operation within the
 * stored-images folder even when links lead elsewhere. The later tests check selection, the
 * derived per-run state read from `RecognitionActivity`, the current recognition, Qt properties
 * and their change signals, and the thumbnail cache.
 */
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"
#include "AppTestSupport.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <functional>

#include <sys/stat.h>

using namespace quillon;
using namespace quillon::app;

namespace {

// The helpers build captures whose images really exist, because a persistent workspace drops
// entries whose image file is gone.
class WorkspaceTest : public testsupport::IsolatedFolders {
protected:
    // An image file in the stored-images folder and a capture naming it.
    Capture storedCapture(const QString& title, QSize size = {64, 48})
    {
        // `mkpath` succeeds when the folder already exists, so calling the helper several times in
        // one test is fine.
        QDir().mkpath(storedImagesFolderPath());
        // A fresh UUID per file keeps two captures made in one test from sharing an image, so
        // deleting one image never affects the other.
        const QString path = storedImagesFolderPath() + QLatin1Char('/') + idText(QUuid::createUuid()) + QStringLiteral(".png");
        // Only the size matters to the tests (the thumbnail test passes odd sizes); white is just
        // some content that `save` can write.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        // `EXPECT` rather than `ASSERT` because googletest allows fatal assertions only in
        // functions returning void, and this helper returns a `Capture`.
        EXPECT_TRUE(image.save(path));
        return makeCapture(title, QStringLiteral("detail"), path);
    }

    // Writes a library in the stored format before a workspace is built, so the constructor has
    // something to load. The `ASSERT` failing ends this helper only, not the calling test.
    void writeLibrary(const Library& library)
    {
        QDir().mkpath(applicationFolderPath());
        ASSERT_TRUE(writeLibraryFile(libraryFilePath(), library));
    }

    // Titles in list order, so a test can compare the whole order in one `EXPECT_EQ`.
    std::vector<QString> titles(const Workspace& w)
    {
        std::vector<QString> out;
        for (const Capture& c : w.captures()) out.push_back(c.title);
        return out;
    }
};

} // namespace

TEST_F(WorkspaceTest, FirstStartShowsTheSampleCaptureSelectedAndSaves)
{
    // With no library file yet, construction alone creates the sample capture, selects it and
    // writes the file.
    Workspace w(true);
    ASSERT_EQ(w.captures().size(), 1u);
    EXPECT_EQ(w.captures()[0].imagePath, samplePagePath());
    EXPECT_EQ(w.selectedID(), w.captures()[0].id);
    const auto stored = readLibraryFile(libraryFilePath());
    ASSERT_TRUE(stored.has_value());
    // The file written at start holds exactly the in-memory list, sample included.
    EXPECT_EQ(stored->captures, w.captures());
}

TEST_F(WorkspaceTest, CapturesWhoseImagesVanishedAreDroppedAndTheFileRewritten)
{
    Capture kept = storedCapture(QStringLiteral("kept"));
    Capture gone = storedCapture(QStringLiteral("gone"));
    Capture sample = makeCapture(QStringLiteral("Sample Page"), QStringLiteral("Demand model"), samplePagePath());
    // File order is gone, kept, sample; once gone is dropped, kept becomes first and is the one
    // selected.
    writeLibrary({{gone, kept, sample}, {}});
    QFile::remove(gone.imagePath);
    // The sample image is removed too, yet the sample entry survives loading: only other captures
    // are dropped for a missing image.
    QFile::remove(samplePagePath());

    Workspace w(true);
    EXPECT_EQ(titles(w), (std::vector<QString>{"kept", "Sample Page"}));
    EXPECT_EQ(w.selectedID(), kept.id);
    const auto stored = readLibraryFile(libraryFilePath());
    ASSERT_TRUE(stored.has_value());
    // Two entries on disk shows the file was rewritten after the drop rather than left with three.
    EXPECT_EQ(stored->captures.size(), 2u);
}

TEST_F(WorkspaceTest, UnreadableLibraryStartsEmptyKeepsACopyAndIsReplacedBySave)
{
    // JSON cut off mid-object, so the library cannot be parsed at all.
    const QByteArray garbage = QByteArrayLiteral("{\"captures\":[{\"id\":");
    QDir().mkpath(applicationFolderPath());
    QFile file(libraryFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    // An unparsable library is handled like a first start: the sample capture appears and a
    // readable file replaces the broken one.
    Workspace w(true);
    ASSERT_EQ(w.captures().size(), 1u);
    EXPECT_EQ(w.captures()[0].imagePath, samplePagePath());
    EXPECT_TRUE(readLibraryFile(libraryFilePath()).has_value());

    // The broken bytes are kept next to the library under a name starting
    // `library.json.unreadable-`, and exactly one such copy is made.
    const QStringList kept = QDir(applicationFolderPath()).entryList({QStringLiteral("library.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile copy(applicationFolderPath() + QLatin1Char('/') + kept.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), garbage);
}

TEST_F(WorkspaceTest, AddCapturesPutsTheListInFrontSelectsItsFirstAndSaves)
{
    Workspace w(true);
    Capture a = storedCapture(QStringLiteral("a"));
    Capture b = storedCapture(QStringLiteral("b"));
    // The spy is created after construction so it counts only the emissions of `addCaptures`.
    QSignalSpy changed(&w, &Workspace::capturesChanged);
    w.addCaptures({a, b});
    // One signal for the whole batch, not one per capture.
    EXPECT_EQ(changed.count(), 1);
    // The batch goes in front in its own order, ahead of what was there.
    EXPECT_EQ(titles(w), (std::vector<QString>{"a", "b", "Sample Page"}));
    EXPECT_EQ(w.selectedID(), a.id);
    EXPECT_EQ(readLibraryFile(libraryFilePath())->captures.size(), 3u);

    // Adding an empty list selects its (missing) first entry, which clears the selection.
    w.addCaptures({});
    EXPECT_FALSE(w.selectedID().has_value());
}

TEST_F(WorkspaceTest, RemovalRules)
{
    Workspace w(true);
    Capture a = storedCapture(QStringLiteral("a"));
    Capture b = storedCapture(QStringLiteral("b"));
    w.addCaptures({a, b});
    // After a and b are placed in front, the sample is at index 2.
    const QUuid sampleId = w.captures()[2].id;

    // Not selected: the selection stays; the stored image is deleted.
    w.removeCapture(b.id);
    EXPECT_EQ(w.selectedID(), a.id);
    // Removing a capture also deletes its image when that image lies in the stored-images folder.
    EXPECT_FALSE(QFile::exists(b.imagePath));

    // Selected: the new first capture is selected.
    w.removeCapture(a.id);
    EXPECT_EQ(w.selectedID(), sampleId);

    // The sample image lies outside the stored-images folder and is never deleted.
    QImage(8, 8, QImage::Format_RGB32).save(samplePagePath());
    w.removeCapture(sampleId);
    EXPECT_TRUE(QFile::exists(samplePagePath()));
    EXPECT_TRUE(w.captures().empty());
    EXPECT_FALSE(w.selectedID().has_value());
    // The library file follows every removal, down to an empty list.
    EXPECT_TRUE(readLibraryFile(libraryFilePath())->captures.empty());

    // Unknown id: nothing happens.
    w.removeCapture(QUuid::createUuid());
    EXPECT_TRUE(w.captures().empty());
}

TEST_F(WorkspaceTest, RemovalNeverDeletesOutsideTheStoredImagesFolder)
{
    Workspace w(true);
    // A path that starts with the folder's text but leaves it.
    const QString outside = applicationFolderPath() + QStringLiteral("/Captures/../library.json");
    // This path shares the folder's text as a prefix ("Captures-old" against "Captures"), so a
    // plain string-prefix test would wrongly count it as inside.
    const QString sibling = applicationFolderPath() + QStringLiteral("/Captures-old.png");
    QImage(4, 4, QImage::Format_RGB32).save(sibling);
    // The two captures point at paths that exist outside the folder; the detail text is left
    // empty.
    w.addCaptures({makeCapture(QStringLiteral("x"), {}, outside), makeCapture(QStringLiteral("y"), {}, sibling)});
    // Index 0 both times because each removal shifts the list: x goes first, then y.
    w.removeCapture(w.captures()[0].id);
    w.removeCapture(w.captures()[0].id);
    // The `..` path resolves to the library file itself, which therefore must survive.
    EXPECT_TRUE(QFile::exists(libraryFilePath()));
    EXPECT_TRUE(QFile::exists(sibling));
}

// A Captures folder may hold links (synced in, or made by hand) to folders and files anywhere;
// the folder itself may be a link to another disk. Delete and Undo, as the window does them,
// touch only what really lies inside the folder the links of Captures itself lead to.
TEST_F(WorkspaceTest, DeleteAndUndoNeverReachThroughALinkOutOfTheStoredImagesFolder)
{
    // The stored images live on "another disk", reached through Captures as a link: still ours.
    const QString disk = homePath() + QStringLiteral("/disk/Captures");
    // `elsewhere` holds the outside files reached through links; `later` stays empty and becomes
    // the target of a link made between Delete and Undo.
    const QString elsewhere = homePath() + QStringLiteral("/elsewhere");
    const QString later = homePath() + QStringLiteral("/later");
    for (const QString& folder : {disk, elsewhere, later, applicationFolderPath()}) ASSERT_TRUE(QDir().mkpath(folder));
    // The stored-images path is itself a link to `disk`; files under its target still count as
    // inside.
    ASSERT_TRUE(QFile::link(disk, storedImagesFolderPath()));
    const QString folder = storedImagesFolderPath();
    // True only when every byte was written, so a short write fails the setup.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const auto contents = [](const QString& path) {
        QFile file(path);
        // "(missing)" makes a failed comparison show that the file was gone rather than empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };

    // Outside files reached through a link to their folder and through a link to the file itself.
    ASSERT_TRUE(write(elsewhere + QStringLiteral("/deep.png"), "outside picture"));
    ASSERT_TRUE(write(elsewhere + QStringLiteral("/deep.words.json"), "outside words"));
    ASSERT_TRUE(write(elsewhere + QStringLiteral("/photo.png"), "outside photo"));
    // `sub` is a link to a folder outside, so `sub/deep.png` only looks as if it lies inside.
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/sub")));
    // A link at the top level of the folder that points at a single outside file.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/photo.png"), folder + QStringLiteral("/photo.png")));
    // A folder of ours, made a link out between Delete and Undo.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/older")));
    ASSERT_TRUE(write(folder + QStringLiteral("/older/page.png"), "our page"));
    ASSERT_TRUE(write(folder + QStringLiteral("/older/page.words.json"), "our words"));
    // And one of ours directly in it.
    ASSERT_TRUE(write(folder + QStringLiteral("/own.png"), "our own"));

    Workspace w(true);
    const Capture deep = makeCapture(QStringLiteral("deep"), {}, folder + QStringLiteral("/sub/deep.png"));
    const Capture photo = makeCapture(QStringLiteral("photo"), {}, folder + QStringLiteral("/photo.png"));
    const Capture page = makeCapture(QStringLiteral("page"), {}, folder + QStringLiteral("/older/page.png"));
    const Capture own = makeCapture(QStringLiteral("own"), {}, folder + QStringLiteral("/own.png"));
    // The four captures go in front of the sample, making five in all.
    w.addCaptures({deep, photo, page, own});

    // Undoable removal drops all four entries, leaving only the sample. It deletes only files that
    // really lie inside, together with the `.words.json` file next to each image.
    w.removeCapturesUndoably({deep.id, photo.id, page.id, own.id});
    EXPECT_EQ(w.captures().size(), 1u);
    // The files behind both kinds of link keep their contents, including the words file beside
    // `deep.png`.
    EXPECT_EQ(contents(elsewhere + QStringLiteral("/deep.png")), "outside picture");
    EXPECT_EQ(contents(elsewhere + QStringLiteral("/deep.words.json")), "outside words");
    EXPECT_EQ(contents(elsewhere + QStringLiteral("/photo.png")), "outside photo");
    // These are checked through `disk`, the real target, so they prove the real files went and not
    // just the link names.
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/older/page.png")));
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/older/page.words.json")));
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/own.png")));

    // The folder the page was in is now a link to an empty folder elsewhere: Undo writes nothing there.
    ASSERT_TRUE(QDir(folder + QStringLiteral("/older")).removeRecursively());
    ASSERT_TRUE(QFile::link(later, folder + QStringLiteral("/older")));
    // With the outside `deep.png` gone, a restore through the `sub` link would make it reappear,
    // which the check below would catch.
    QFile::remove(elsewhere + QStringLiteral("/deep.png"));
    // Undo returns all four entries to the list even where their files cannot be written back.
    w.undoRemoval();
    EXPECT_EQ(w.captures().size(), 5u);
    // On failure, the message lists whatever Undo wrote into `later`.
    EXPECT_TRUE(QDir(later).isEmpty()) << QDir(later).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/deep.png")));
    // A file that really lies inside comes back with its original bytes.
    EXPECT_EQ(contents(disk + QStringLiteral("/own.png")), "our own");
}

// The helper every deletion, move and write-back of ours goes through, on every form a path in
// a library entry can take.
TEST_F(WorkspaceTest, RealFileInsideResolvesEveryLinkAndTakesOnlyRegularFiles)
{
    // A folder of its own under the home, separate from the stored-images folder, is enough to
    // test the two helpers directly.
    const QString folder = homePath() + QStringLiteral("/Captures");
    const QString outside = homePath() + QStringLiteral("/outside");
    for (const QString& f : {folder + QStringLiteral("/deeper"), outside}) ASSERT_TRUE(QDir().mkpath(f));
    for (const QString& f : {folder + QStringLiteral("/a.png"), folder + QStringLiteral("/deeper/b.png"), outside + QStringLiteral("/c.png")}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Four kinds of entry that must be refused: a link to a folder outside, a link to an outside
    // file, a link to a file inside, and a link to a device. A FIFO follows.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/c.png"), folder + QStringLiteral("/c.png")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/a.png"), folder + QStringLiteral("/same.png")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.png")));
    // `mkfifo` makes a named pipe that is not a regular file; mode 0600 restricts it to the owner.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.png")).constData(), 0600), 0);

    // Each row gives a path with the two answers expected for it. In this table a path is never
    // both an existing file and a free place.
    struct Case {
        const char* path;          // inside the home
        const char* file;          // realFileInside, relative to the home; empty for none
        const char* place;         // realPlaceInside, likewise
    };
    // `realFileInside` accepts only an existing regular file that is not a link. `realPlaceInside`
    // accepts only a path that does not exist yet and whose parent folder really lies inside (so
    // `missing/a.png` fails). Any link along the way that leads out is refused by both.
    const Case cases[] = {
        {"Captures/a.png", "Captures/a.png", ""},
        {"Captures/deeper/b.png", "Captures/deeper/b.png", ""},
        {"Captures/deeper/../a.png", "Captures/a.png", ""},
        {"Captures/./new.png", "", "Captures/new.png"},
        {"Captures/deeper/new.png", "", "Captures/deeper/new.png"},
        {"Captures/out/c.png", "", ""},          // through a link to a folder outside
        {"Captures/out/new.png", "", ""},
        {"Captures/c.png", "", ""},              // a link to a file outside
        {"Captures/same.png", "", ""},           // a link, even to one of ours
        {"Captures/zero.png", "", ""},           // a link to a device
        {"Captures/pipe.png", "", ""},           // a FIFO
        {"Captures/deeper", "", ""},             // a folder
        {"Captures/../outside/c.png", "", ""},
        {"Captures-old/a.png", "", ""},
        {"Captures/missing/a.png", "", ""},
        {"Captures/", "", ""},
        {"Captures/..", "", ""},
        {"outside/c.png", "", ""},
    };
    // The helpers answer with canonical paths, so the expected values are built from the canonical
    // home, which may differ from `homePath()` if a link is involved.
    const QString real = QFileInfo(homePath()).canonicalFilePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = homePath() + QLatin1Char('/') + QString::fromUtf8(c.path);
        const auto expected = [&](const char* relative) {
            // An empty string in the table stands for no result.
            return *relative ? std::optional<QString>(real + QLatin1Char('/') + QString::fromUtf8(relative)) : std::nullopt;
        };
        EXPECT_EQ(realFileInside(path, folder), expected(c.file));
        EXPECT_EQ(realPlaceInside(path, folder), expected(c.place));
    }
}

TEST_F(WorkspaceTest, NonPersistentWorkspaceTouchesNoLibraryFile)
{
    Capture stored = storedCapture(QStringLiteral("stored"));
    writeLibrary({{stored}, {}});
    // The file's bytes before the workspace exists; the test compares them byte for byte at the
    // end.
    const QByteArray before = [] { QFile f(libraryFilePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    // The non-persistent workspace ignores the stored capture and shows only the sample.
    Workspace w(false);
    ASSERT_EQ(w.captures().size(), 1u);
    EXPECT_EQ(w.captures()[0].imagePath, samplePagePath());
    // Its image folder is somewhere other than the stored-images folder, so its deletions cannot
    // reach stored images.
    EXPECT_NE(w.imageFolder(), storedImagesFolderPath());
    // Adding and removing exercise both write paths; neither may change the file.
    w.addCaptures({makeCapture(QStringLiteral("t"), {}, QStringLiteral("/nonexistent.png"))});
    w.removeCapture(w.captures()[0].id);

    QFile after(libraryFilePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(WorkspaceTest, HotKeyPreferenceIsTheStoredBoolElseTrue)
{
    EXPECT_TRUE(Workspace(false).globalHotKeyEnabled());
    // With no stored value, the hot key is enabled.
    platform::setBoolPreference(QStringLiteral("quillon.globalHotKeyEnabled"), false);
    EXPECT_FALSE(Workspace(false).globalHotKeyEnabled());
    // A stored value that is not a bool is treated as absent, so the answer falls back to true.
    platform::setStringPreference(QStringLiteral("quillon.globalHotKeyEnabled"), QStringLiteral("maybe"));
    EXPECT_TRUE(Workspace(false).globalHotKeyEnabled());
}

TEST_F(WorkspaceTest, SelectionQueriesFollowRunKeys)
{
    Workspace w(false);
    const QUuid id = w.captures()[0].id;
    // A run key is the capture's id text, a slash and the task's result name; the document task
    // uses "ocr".
    EXPECT_EQ(RecognitionActivity::runKey(id, OCRTask::document), idText(id) + QStringLiteral("/ocr"));
    // `selectedCapture` returns a pointer to the entry in `captures()`, not a copy.
    EXPECT_EQ(w.selectedCapture(), &w.captures()[0]);
    EXPECT_FALSE(w.isSelectedRunning());
    EXPECT_FALSE(w.selectedError().has_value());
    // With no selection it returns null.
    w.setSelectedID(std::nullopt);
    EXPECT_EQ(w.selectedCapture(), nullptr);
}

// The selection's running mark, error and timing are read from the activity at the selection's
// run key; any change of running runs or errors is told as a change of the derived state.
TEST_F(WorkspaceTest, SelectionStateFollowsTheRecognitionActivity)
{
    Workspace w(false);
    // The `activity` property exposes the same object as the accessor.
    RecognitionActivity& activity = w.activity();
    EXPECT_EQ(w.property("activity").value<RecognitionActivity*>(), &activity);
    const QUuid id = w.captures()[0].id;
    const QString selected = RecognitionActivity::runKey(id, OCRTask::document);
    QSignalSpy derived(&w, &Workspace::selectedStateChanged);

    // A run of another task on the selected capture still emits `selectedStateChanged`, although
    // the selected state does not change.
    activity.start(RecognitionActivity::runKey(id, OCRTask::table));
    EXPECT_EQ(derived.count(), 1);
    EXPECT_FALSE(w.isSelectedRunning());
    // Only a run at the selection's own key (document task) makes the selection count as running.
    activity.start(selected);
    EXPECT_EQ(derived.count(), 2);
    EXPECT_TRUE(w.property("selectedRunning").toBool());
    // A timing alone emits nothing; the count stays at 2.
    activity.setTiming(selected, 8.0, true);
    EXPECT_EQ(derived.count(), 2);
    EXPECT_EQ(w.selectedTiming(), 8.0);
    EXPECT_TRUE(w.selectedReadByPlatform());
    // Failing emits twice, taking the count from 2 to 4: once for the run ending and once for the
    // error appearing.
    activity.fail(selected, QStringLiteral("no model"));
    EXPECT_EQ(derived.count(), 4);
    EXPECT_FALSE(w.isSelectedRunning());
    EXPECT_EQ(w.property("selectedErrorText").toString(), QStringLiteral("no model"));

    // Changing the task moves the selection's key to the table run, which is still running and has
    // neither error nor timing.
    w.setTask(OCRTask::table);
    EXPECT_TRUE(w.isSelectedRunning());
    EXPECT_FALSE(w.selectedError().has_value());
    EXPECT_FALSE(w.selectedTiming().has_value());
    w.setSelectedID(std::nullopt);
    EXPECT_FALSE(w.isSelectedRunning());
    // With no selection every derived value is empty or false.
    EXPECT_FALSE(w.selectedReadByPlatform());
}

TEST_F(WorkspaceTest, TheCurrentRecognitionFollowsSelectionTaskEditsAndOtherProcesses)
{
    Workspace w(true);
    // What the views read is always the selection's stored result for the task, parsed.
    const auto expectStored = [&w](const char* step) {
        SCOPED_TRACE(step);
        const Capture* selected = w.selectedCapture();
        EXPECT_EQ(w.currentRecognition(), selected ? Workspace::storedRecognition(*selected, w.task()) : std::nullopt);
    };
    expectStored("start");
    // The spy starts after the first check, so it counts only the changes that follow.
    QSignalSpy changed(&w, &Workspace::currentRecognitionChanged);

    Capture page = storedCapture(QStringLiteral("page"));
    // Result keys match the run-key suffixes: "ocr" for the document task, then "table" and
    // "formula".
    page.results[QStringLiteral("ocr")] = QStringLiteral("one");
    page.results[QStringLiteral("table")] = QStringLiteral("| a |\n| --- |\n| 1 |");
    w.addCaptures({page});
    expectStored("added and selected");
    ASSERT_TRUE(w.currentRecognition().has_value());
    EXPECT_EQ(w.currentRecognition()->markdown, u"one");

    w.setTask(OCRTask::table);
    expectStored("another task");
    ASSERT_TRUE(w.currentRecognition().has_value());
    // The table task's Markdown parses into a first block holding a `Table`.
    EXPECT_TRUE(std::holds_alternative<output::OutputBlock::Table>(w.currentRecognition()->blocks.at(0).value));
    w.setTask(OCRTask::formula);
    EXPECT_FALSE(w.currentRecognition().has_value());
    // Three changes: the added selection, the table task, and the formula task with no stored
    // result.
    EXPECT_EQ(changed.count(), 3);

    // Changes that leave the result alone are not a new result.
    w.setFormat(OutputFormat::latex);
    w.setShowStrip(false);
    EXPECT_EQ(changed.count(), 3);

    // Another process stores a formula result for this capture.
    Library other = *readLibraryFile(libraryFilePath());
    other.captures.front().results[QStringLiteral("formula")] = QStringLiteral("$$x^2$$");
    ASSERT_TRUE(writeLibraryFile(libraryFilePath(), other));
    w.reloadLibrary();
    expectStored("merged from disk");
    ASSERT_TRUE(w.currentRecognition().has_value());
    EXPECT_EQ(w.currentRecognition()->markdown, u"$$x^2$$");

    // The edit goes into the stored result for the current task, so the invariant still holds
    // afterwards.
    w.setEditedText(QStringLiteral("$$y$$"));
    expectStored("edited");
    EXPECT_EQ(w.currentRecognition()->markdown, u"$$y$$");

    // Removing the selected capture moves the selection to the sample, and the current recognition
    // follows it.
    w.removeCapture(page.id);
    expectStored("selection moved on");
    w.setSelectedID(std::nullopt);
    EXPECT_FALSE(w.currentRecognition().has_value());
}

TEST_F(WorkspaceTest, FieldWritesSignalOnlyOnChange)
{
    Workspace w(false);
    QSignalSpy task(&w, &Workspace::taskChanged);
    w.setTask(OCRTask::table);
    // Setting the same task a second time emits nothing.
    w.setTask(OCRTask::table);
    EXPECT_EQ(task.count(), 1);
    QSignalSpy strip(&w, &Workspace::showStripChanged);
    // No signal here, which shows the strip starts out shown.
    w.setShowStrip(true);
    EXPECT_EQ(strip.count(), 0);
}

TEST_F(WorkspaceTest, ThumbnailIsAtMost480PixelsAndHalfSizeInPointsAndCached)
{
    Workspace w(true);
    Capture big = storedCapture(QStringLiteral("big"), {1200, 753});
    // 1200×753 is scaled to a width of 480 with its aspect ratio kept: 753×480/1200 = 301.2,
    // rounded to 301. The point size is half that, 240×150 (150.5 rounded down).
    const auto thumb = w.thumbnail(big);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->image.size(), QSize(480, 301));
    EXPECT_EQ(thumb->pointSize, QSize(240, 150));

    // Served from the cache even after the file is gone.
    QFile::remove(big.imagePath);
    // The second request is answered from the cache, since the file no longer exists.
    EXPECT_TRUE(w.thumbnail(big).has_value());

    Capture small = storedCapture(QStringLiteral("small"), {100, 51});
    // Images narrower than 480 are not enlarged: 100×51 stays as it is, giving 50×25 points (25.5
    // rounded down).
    EXPECT_EQ(w.thumbnail(small)->image.size(), QSize(100, 51));
    EXPECT_EQ(w.thumbnail(small)->pointSize, QSize(50, 25));

    const Capture missing = makeCapture(QStringLiteral("m"), {}, QStringLiteral("/nonexistent/x.png"));
    EXPECT_FALSE(w.thumbnail(missing).has_value());
    // An unreadable path gives no thumbnail and no full image; the full image keeps its original
    // size.
    EXPECT_FALSE(w.fullImage(missing).has_value());
    ASSERT_TRUE(w.fullImage(small).has_value());
    EXPECT_EQ(w.fullImage(small)->size(), QSize(100, 51));
}

TEST_F(WorkspaceTest, UnwritableApplicationFolderLosesNothingInMemory)
{
    // A file where the application folder should be: nothing can be created or written there.
    QDir().mkpath(QFileInfo(applicationFolderPath()).path());
    // A regular file at the application folder's path means neither the folder nor the library can
    // ever be created.
    QFile blocker(applicationFolderPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Workspace w(true);
    // The workspace still starts with the sample and keeps additions in memory.
    ASSERT_EQ(w.captures().size(), 1u);
    w.addCaptures({makeCapture(QStringLiteral("a"), {}, QStringLiteral("/x.png"))});
    EXPECT_EQ(w.captures().size(), 2u);
    // The blocking file is left in place rather than removed to make room.
    EXPECT_TRUE(QFileInfo(applicationFolderPath()).isFile());
}

TEST_F(WorkspaceTest, PropertiesReadAndWriteTheFieldsAndSignalTheirChanges)
{
    Workspace w(false);
    const QUuid first = w.captures().front().id;
    // `captureIDs` lists the ids in list order. A `copiedFeedback` or `copiedRegionID` value of -1
    // means none.
    EXPECT_EQ(w.property("captureIDs").value<QList<QUuid>>(), QList<QUuid>{first});
    EXPECT_EQ(w.property("selectedID").toUuid(), first);
    EXPECT_EQ(w.property("copiedFeedback").toInt(), -1);
    EXPECT_EQ(w.property("copiedRegionID").toLongLong(), -1);
    EXPECT_EQ(w.property("engine").value<engine::OCREngine*>(), &w.engine());

    // Each row writes one property, names the signal that must fire once, and gives a check on the
    // typed accessor.
    struct Case {
        const char* name;
        QVariant value;
        const char* signal;
        std::function<bool()> holds;
    };
    // A null `QUuid` clears the selection and a -1 clears `copiedFeedback`, so both "none" values
    // can be written through properties.
    const Case cases[] = {
        {"selectedID", QVariant::fromValue(QUuid()), SIGNAL(selectedIDChanged()), [&] { return !w.selectedID(); }},
        {"selectedID", QVariant::fromValue(first), SIGNAL(selectedIDChanged()), [&] { return w.selectedID() == first; }},
        {"task", int(OCRTask::table), SIGNAL(taskChanged()), [&] { return w.task() == OCRTask::table; }},
        {"format", int(OutputFormat::csv), SIGNAL(formatChanged()), [&] { return w.format() == OutputFormat::csv; }},
        {"showStrip", false, SIGNAL(showStripChanged()), [&] { return !w.showStrip(); }},
        {"showEngine", true, SIGNAL(showEngineChanged()), [&] { return w.showEngine(); }},
        {"dropTargeted", true, SIGNAL(dropTargetedChanged()), [&] { return w.dropTargeted(); }},
        {"screenRecordingDenied", true, SIGNAL(screenRecordingDeniedChanged()), [&] { return w.screenRecordingDenied(); }},
        {"copiedFeedback", int(OutputFormat::latex), SIGNAL(copiedFeedbackChanged()),
         [&] { return w.copiedFeedback() == OutputFormat::latex; }},
        {"copiedFeedback", -1, SIGNAL(copiedFeedbackChanged()), [&] { return !w.copiedFeedback(); }},
    };
    // For each row: the write succeeds, the field holds the value, the signal fires once, and
    // reading gives back the written variant. A repeat write emits nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(&w, c.signal);
        EXPECT_TRUE(w.setProperty(c.name, c.value));
        EXPECT_TRUE(c.holds());
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(w.property(c.name), c.value);
        // Writing the same value again changes nothing and signals nothing.
        w.setProperty(c.name, c.value);
        EXPECT_EQ(spy.count(), 1);
    }

    // Values outside an enumeration are ignored rather than stored.
    QSignalSpy taskSpy(&w, &Workspace::taskChanged);
    // 99 is not an `OCRTask` value, so the task stays table and no signal fires.
    w.setProperty("task", 99);
    EXPECT_EQ(w.task(), OCRTask::table);
    EXPECT_EQ(taskSpy.count(), 0);

    // The derived state follows the selection and the task.
    QSignalSpy derived(&w, &Workspace::selectedStateChanged);
    // A task change is a change of the selection's run key, so the derived state signals once.
    w.setTask(OCRTask::formula);
    EXPECT_EQ(derived.count(), 1);
    EXPECT_FALSE(w.property("selectedRunning").toBool());
    EXPECT_EQ(w.property("selectedErrorText").toString(), QString());
}
