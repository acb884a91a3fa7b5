// The library shared with other processes and with a disk that fills or goes away: merged
// saves, a window that notices another process's save, folders that cannot be seen, orphans.

#include "app/CaptureImport.h"
#include "app/LibraryFile.h"
#include "app/LibraryMerge.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"
#include "platform/PageWordsFile.h"
#include "AppTestSupport.h"
#include "../support/ScratchMount.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace quillon;
using namespace quillon::app;

namespace {

Capture captureNamed(const QString& title, const QString& imagePath = QStringLiteral("/nonexistent.png"))
{
    return makeCapture(title, QStringLiteral("detail"), imagePath);
}

std::vector<QString> titlesOf(const std::vector<Capture>& captures)
{
    std::vector<QString> out;
    for (const Capture& c : captures) out.push_back(c.title);
    return out;
}

class LibrarySharingTest : public testsupport::IsolatedFolders {
protected:
    Capture storedCapture(const QString& title)
    {
        QDir().mkpath(storedImagesFolderPath());
        const QString path = storedImagesFolderPath() + QLatin1Char('/') + idText(QUuid::createUuid()) + QStringLiteral(".png");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        EXPECT_TRUE(image.save(path));
        return captureNamed(title, path);
    }

    void writeLibrary(const Library& library)
    {
        QDir().mkpath(applicationFolderPath());
        ASSERT_TRUE(writeLibraryFile(libraryFilePath(), library));
    }

    Library storedLibrary()
    {
        auto library = readLibraryFile(libraryFilePath());
        EXPECT_TRUE(library.has_value());
        return library.value_or(Library{});
    }
};

} // namespace

TEST(LibraryMergeTest, KeepsWhatEachSideAddedAndWhatEachSideRemoved)
{
    Capture both = captureNamed(QStringLiteral("both"));
    Capture mineOnly = captureNamed(QStringLiteral("mine"));
    Capture theirsOnly = captureNamed(QStringLiteral("theirs"));
    Capture removedHere = captureNamed(QStringLiteral("removed here"));
    Capture removedThere = captureNamed(QStringLiteral("removed there"));

    Capture bothMine = both;
    bothMine.results[QStringLiteral("ocr")] = QStringLiteral("mine");
    Capture bothTheirs = both;
    bothTheirs.results[QStringLiteral("ocr")] = QStringLiteral("theirs");
    bothTheirs.results[QStringLiteral("table")] = QStringLiteral("their table");
    // A result keeps its own producer, from whichever side gave the result.
    using Kind = engine::ResultProducer::Kind;
    bothMine.producers[QStringLiteral("ocr")] = {Kind::textRecognizer, {}, {}, {}, QStringLiteral("eng")};
    bothTheirs.producers[QStringLiteral("ocr")] = {Kind::server, QStringLiteral("qwen3-vl"), {}, QStringLiteral("http://10.0.0.7")};
    bothTheirs.producers[QStringLiteral("table")] = {Kind::model, QStringLiteral("acme/reader")};

    const Library mine{{mineOnly, bothMine, removedThere}, {}};
    const Library disk{{theirsOnly, bothTheirs, removedHere}, {}};
    const LibraryHistory history{{both.id, removedHere.id, removedThere.id}, {removedHere.id}};
    const Library merged = mergeLibrary(mine, disk, history);

    EXPECT_EQ(titlesOf(merged.captures), (std::vector<QString>{"mine", "theirs", "both"}));
    const Capture& mergedBoth = merged.captures[2];
    EXPECT_EQ(mergedBoth.results.at(QStringLiteral("ocr")), QStringLiteral("mine"));
    EXPECT_EQ(mergedBoth.results.at(QStringLiteral("table")), QStringLiteral("their table"));
    EXPECT_EQ(mergedBoth.producers, (std::map<QString, engine::ResultProducer>{
                                        {QStringLiteral("ocr"), bothMine.producers.at(QStringLiteral("ocr"))},
                                        {QStringLiteral("table"), bothTheirs.producers.at(QStringLiteral("table"))}}));
}

TEST(LibraryMergeTest, RecentCopiesAreTheNewestThreeOfBoth)
{
    auto copy = [](const char* text, double date) {
        return CopiedItem{QUuid::createUuid(), QString::fromLatin1(text), QStringLiteral("Markdown"), Timestamp{date}};
    };
    const Library mine{{}, {copy("d", 40), copy("b", 20)}};
    const Library disk{{}, {copy("e", 50), copy("c", 30), copy("a", 10)}};
    const Library merged = mergeLibrary(mine, disk, {});
    std::vector<QString> texts;
    for (const CopiedItem& item : merged.recentCopies) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<QString>{"e", "d", "c"}));
}

TEST_F(LibrarySharingTest, FullDiskKeepsTheFileAndTheWorkspaceAndSaysSo)
{
    testfs::ScratchMount disk(applicationFolderPath(), 64);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();

    Workspace w(true);
    ASSERT_TRUE(w.save()) << w.saveError().value_or(QString()).toStdString();
    const QByteArray before = [] { QFile f(libraryFilePath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    ASSERT_FALSE(before.isEmpty());

    Capture big = captureNamed(QStringLiteral("big"));
    big.results[QStringLiteral("ocr")] = QString(200 * 1024, QLatin1Char('x'));
    w.addCaptures({big});
    EXPECT_TRUE(w.saveError().has_value());
    EXPECT_TRUE(w.saveError()->contains(QStringLiteral("No space left on device"))) << w.saveError()->toStdString();
    EXPECT_EQ(w.captures().front().id, big.id);
    QFile after(libraryFilePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    // Room again: the next save writes everything the workspace kept.
    w.removeCapture(big.id);
    EXPECT_TRUE(w.save());
    EXPECT_FALSE(w.saveError().has_value());
}

TEST_F(LibrarySharingTest, SavesOfTwoWorkspacesKeepEachOthersCapturesAndRemovals)
{
    Workspace first(true);
    Workspace second(true);
    const Capture a = storedCapture(QStringLiteral("a"));
    const Capture b = storedCapture(QStringLiteral("b"));
    first.addCaptures({a});
    second.addCaptures({b});
    std::vector<QString> stored = titlesOf(storedLibrary().captures);
    EXPECT_NE(std::find(stored.begin(), stored.end(), QStringLiteral("a")), stored.end());
    EXPECT_NE(std::find(stored.begin(), stored.end(), QStringLiteral("b")), stored.end());

    // A removal here stays a removal, even though the other workspace still holds the capture.
    first.reloadLibrary();
    ASSERT_NE(first.capture(b.id), nullptr);
    first.removeCapture(b.id);
    second.save();
    stored = titlesOf(storedLibrary().captures);
    EXPECT_EQ(std::find(stored.begin(), stored.end(), QStringLiteral("b")), stored.end());
    EXPECT_EQ(second.capture(b.id), nullptr);
}

TEST_F(LibrarySharingTest, TheWindowShowsCapturesAnotherProcessSaved)
{
    Workspace w(true);
    QSignalSpy changed(&w, &Workspace::capturesChanged);

    // Another process writes the file as it would: read, add, write whole.
    Library other = storedLibrary();
    Capture theirs = storedCapture(QStringLiteral("theirs"));
    theirs.results[QStringLiteral("ocr")] = QStringLiteral("their text");
    other.captures.insert(other.captures.begin(), theirs);
    ASSERT_TRUE(writeLibraryFile(libraryFilePath(), other));

    QTRY_VERIFY_WITH_TIMEOUT(w.capture(theirs.id) != nullptr, 10000);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(w.capture(theirs.id)->results.at(QStringLiteral("ocr")), QStringLiteral("their text"));
    w.save();
    EXPECT_EQ(storedLibrary().captures.size(), w.captures().size());
}

TEST_F(LibrarySharingTest, AnUnreachableImagesFolderKeepsEveryCapture)
{
    const Capture a = storedCapture(QStringLiteral("a"));
    const Capture b = storedCapture(QStringLiteral("b"));
    writeLibrary({{a, b}, {}});
    // The folder is gone as a whole, as when the disk holding it is not mounted.
    ASSERT_TRUE(QDir(storedImagesFolderPath()).removeRecursively());
    {
        Workspace w(true);
        EXPECT_EQ(titlesOf(w.captures()), (std::vector<QString>{"a", "b"}));
        EXPECT_EQ(titlesOf(storedLibrary().captures), (std::vector<QString>{"a", "b"}));
    }
    // Nor is the folder made while they are away: the next start would take them for gone.
    EXPECT_FALSE(QFileInfo::exists(storedImagesFolderPath()));
    {
        Workspace w(true);
        EXPECT_EQ(titlesOf(w.captures()), (std::vector<QString>{"a", "b"}));
        EXPECT_FALSE(w.library().startupNotes().isEmpty());
        EXPECT_TRUE(w.library().imageFolderProblem().has_value());
    }
    // A start that sees the folder (made by the user), and the images not in it, lets them go.
    ASSERT_TRUE(QDir().mkpath(storedImagesFolderPath()));
    Workspace w(true);
    EXPECT_EQ(titlesOf(w.captures()).size(), 1u); // the sample capture alone
    EXPECT_EQ(w.captures().front().imagePath, samplePagePath());
}

// The sweep at start-up: only files of ours (the names this program gives, directly in the
// folder, regular files) that no capture names and that are past the orphan age move, into the
// unlisted folder, never away; what has waited there a month goes; nothing else is touched.
TEST_F(LibrarySharingTest, TheSweepSetsAsideOnlyOurOwnUnnamedFiles)
{
    enum class Then { stays, setAside, gone };
    struct Case {
        QString name; // inside the Captures folder; "../" for the application folder
        qint64 ageSeconds;
        Then then;
    };
    const QString id = idText(QUuid::createUuid());
    const auto ours = [](const QString& tail) { return idText(QUuid::createUuid()) + tail; };
    const qint64 hour = 3600;
    const qint64 day = 24 * hour;
    const std::vector<Case> cases = {
        {id + QStringLiteral(".png"), hour, Then::setAside},
        {id + QStringLiteral(".words.json"), hour, Then::setAside},
        {ours(QStringLiteral("-Snip.png")), hour, Then::setAside},
        {ours(QStringLiteral("-Clipboard.png")), hour, Then::setAside},
        {ours(QStringLiteral(".png.a1B2c3")), hour, Then::setAside}, // a write that never finished
        {ours(QStringLiteral(".png")), 60, Then::stays},             // an import still saving its captures
        {QStringLiteral("orphan.png"), hour, Then::stays},
        {QStringLiteral("thesis.txt"), hour, Then::stays},
        {ours(QStringLiteral(".png")).toLower(), hour, Then::stays},
        {ours(QStringLiteral(".jpg")), hour, Then::stays},
        {QStringLiteral("sub/") + ours(QStringLiteral(".png")), hour, Then::stays},
        {QStringLiteral("../") + ours(QStringLiteral(".png")), hour, Then::stays},
        {QStringLiteral(".unlisted/") + ours(QStringLiteral(".png")), 31 * day, Then::gone},
        {QStringLiteral(".unlisted/") + ours(QStringLiteral(".words.json")), 31 * day, Then::gone},
        {QStringLiteral(".unlisted/") + ours(QStringLiteral(".png")), 29 * day, Then::stays},
        {QStringLiteral(".unlisted/photo.png"), 90 * day, Then::stays},
    };
    const Capture named = storedCapture(QStringLiteral("named"));
    writeLibrary({{named}, {}});
    const QString folder = storedImagesFolderPath();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto makeFile = [&](const QString& path, qint64 ageSeconds) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.flush(); // before the time is set, or the write would set it again
        EXPECT_TRUE(file.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    for (const Case& c : cases) makeFile(folder + QLatin1Char('/') + c.name, c.ageSeconds);
    // The named capture's image and text layer, old as they are, stay where they are.
    const QString namedWords = platform::pageWordsPath(named.imagePath);
    makeFile(namedWords, 40 * day);
    makeFile(named.imagePath, 40 * day);
    // A link with our name, to a file of ours outside: neither the link nor what it points at moves.
    const QString outside = homePath() + QLatin1Char('/') + ours(QStringLiteral(".png"));
    makeFile(outside, 40 * day);
    const QString link = folder + QLatin1Char('/') + ours(QStringLiteral(".png"));
    ASSERT_TRUE(QFile::link(outside, link));

    Workspace w(true);
    const QString unlisted = folder + QStringLiteral("/.unlisted/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + c.name);
        const QString aside = unlisted + QFileInfo(path).fileName();
        switch (c.then) {
        case Then::stays: EXPECT_TRUE(QFile::exists(path)); break;
        case Then::setAside:
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_TRUE(QFile::exists(aside));
            // Its month in the unlisted folder starts when it is set aside.
            EXPECT_GT(QFileInfo(aside).lastModified().toUTC(), now.addSecs(-60));
            break;
        case Then::gone: EXPECT_FALSE(QFile::exists(path)); break;
        }
    }
    EXPECT_TRUE(QFile::exists(named.imagePath));
    EXPECT_TRUE(QFile::exists(namedWords));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(outside));
    // Three images were set aside (the text layer and the unfinished write are not images), and
    // the window is told where they are.
    EXPECT_EQ(w.library().housekeeping().imagesSetAside, 3);
    EXPECT_EQ(w.library().housekeeping().unlistedFolder, folder + QStringLiteral("/.unlisted"));
}

// A valid but stale library file (an older copy, a sync conflict's loser) lists too few
// captures: their images are set aside, and the library restored after it gets them back.
TEST_F(LibrarySharingTest, ALibraryRestoredAfterAStaleOneFindsItsImagesAgain)
{
    const Capture kept = storedCapture(QStringLiteral("kept"));
    const Capture later = storedCapture(QStringLiteral("later"));
    const QString laterWords = platform::pageWordsPath(later.imagePath);
    for (const QString& path : {kept.imagePath, later.imagePath}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QFile words(laterWords);
    ASSERT_TRUE(words.open(QIODevice::WriteOnly));
    words.write("{}");
    words.flush();
    ASSERT_TRUE(words.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    words.close();
    writeLibrary({{kept}, {}});
    {
        Workspace stale(true);
        EXPECT_FALSE(QFile::exists(later.imagePath));
        EXPECT_TRUE(QFile::exists(kept.imagePath));
    }
    writeLibrary({{later, kept}, {}});
    Workspace restored(true);
    EXPECT_EQ(titlesOf(restored.captures()), (std::vector<QString>{"later", "kept"}));
    EXPECT_TRUE(QFile::exists(later.imagePath));
    EXPECT_TRUE(QFile::exists(laterWords));
    EXPECT_EQ(restored.library().housekeeping().imagesSetAside, 0);
}

// A data folder restored under another home: the library names the old paths, the images are
// here under the same names. They are found, not dropped as gone and deleted as orphans.
TEST_F(LibrarySharingTest, ARestoredLibraryFindsItsImagesUnderTheNewFolder)
{
    Capture moved = storedCapture(QStringLiteral("moved"));
    const QString here = moved.imagePath;
    moved.imagePath = QStringLiteral("/home/someone-else/.local/share/Quillon/Captures/") + QFileInfo(here).fileName();
    Capture sample = captureNamed(QStringLiteral("Sample Page"), QStringLiteral("/home/someone-else/.local/share/Quillon/sample.png"));
    writeLibrary({{moved, sample}, {}});
    // Restored by an archiver: the image keeps its old time, well past the orphan age.
    QFile image(here);
    ASSERT_TRUE(image.open(QIODevice::ReadWrite));
    ASSERT_TRUE(image.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-86400), QFileDevice::FileModificationTime));
    image.close();

    Workspace w(true);
    ASSERT_EQ(titlesOf(w.captures()), (std::vector<QString>{"moved", "Sample Page"}));
    EXPECT_EQ(w.captures()[0].imagePath, here);
    EXPECT_EQ(w.captures()[1].imagePath, samplePagePath());
    EXPECT_TRUE(QFile::exists(here));
    EXPECT_EQ(storedLibrary().captures.front().imagePath, here);
}

// A file another process (or a hand) left that cannot be read is kept aside by the save that
// replaces it, never written over.
TEST_F(LibrarySharingTest, ASaveKeepsAsideAFileItCannotRead)
{
    Workspace w(true);
    const Capture a = storedCapture(QStringLiteral("a"));
    w.addCaptures({a});
    const QByteArray garbage = "{\"captures\":[{\"title\":\"theirs\"";
    QFile file(libraryFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    ASSERT_TRUE(w.save());
    EXPECT_EQ(titlesOf(storedLibrary().captures).front(), QStringLiteral("a"));
    const QStringList kept = QDir(applicationFolderPath()).entryList({QStringLiteral("library.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile copy(applicationFolderPath() + QLatin1Char('/') + kept.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), garbage);
}
