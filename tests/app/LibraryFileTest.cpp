/*
 * Tests how the library file is written and read. encodeLibrary and decodeLibrary must round-trip
 * a Library unchanged, write compact JSON with escaped slashes and upper-case unbraced ids, and
 * tell an absent spottedRegions list from an empty one. decodeLibrary rejects the whole file on
 * any fault, while decodeLibraryEntries, run over the same parameterized cases, drops only the
 * faulty entry and calls the file unreadable only when its structure fails. The producers member
 * beside results is optional and read leniently, so files without it re-encode byte for byte.
 * readLibrary, readLibraryFile and writeLibraryFile are checked on real paths: an oversized file,
 * a missing one, a FIFO, a device link, a folder, and a write into a folder that does not exist.
 */
#include "app/LibraryFile.h"
#include "../support/Watchdog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillon::app;
using quillon::output::SpottedRegion;

namespace {

// Builds a capture whose id, detail, image path and time are fixed; only the title, results and
// regions vary. The id is given here in braces, yet the writer must put it out bare and
// upper-case.
Capture captureWith(QString title, std::map<QString, QString> results,
                    std::optional<std::vector<SpottedRegion>> regions)
{
    Capture c;
    c.id = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00CF4FC964FF}"));
    c.title = std::move(title);
    c.detail = QStringLiteral("Page 1");
    c.imagePath = QStringLiteral("/home/u/.local/share/Quillon/Captures/A.png");
    c.created = Timestamp{787654321.125};
    c.results = std::move(results);
    c.spottedRegions = std::move(regions);
    return c;
}

// Three captures that the encoder must treat differently: no regions member, an empty region list,
// and a full capture whose title holds quotes, slashes, newline, tab, backslash, a control byte
// and non-ASCII text.
Library everyShape()
{
    Library library;
    library.captures.push_back(captureWith(QStringLiteral("none"), {}, std::nullopt));
    library.captures.push_back(captureWith(QStringLiteral("empty regions"), {{"ocr", "# Hi"}}, std::vector<SpottedRegion>{}));
    library.captures.push_back(captureWith(
        QStringLiteral("ünïcödé \"quoted\" / slashed\nline\ttab\\back\x01ctl"),
        {{"ocr", "$$\\frac{a}{b}$$"}, {"table", "| a |\n| --- |"}, {"spotting", "x"}},
        std::vector<SpottedRegion>{{0, u"Hello", 0.1, 0.2, 0.3, 0.04}, {1, u"Wörld 𝛼", 0.5, 0.6, 0.25, 0.125}}));
    // Every kind of producer, each with the fields it has; one result without a producer.
    using Kind = quillon::engine::ResultProducer::Kind;
    // The reference stays valid because nothing more is pushed onto captures; only recentCopies
    // grows below.
    Capture& made = library.captures.back();
    made.results[QStringLiteral("formula")] = QStringLiteral("$$x$$");
    // The chart result gets no producer, so its key must be missing from the written producers
    // object.
    made.results[QStringLiteral("chart")] = QStringLiteral("| x |");
    made.producers[QStringLiteral("ocr")] = {Kind::model, QStringLiteral("mlx-community/Qwen3-VL-8B-Instruct-4bit"),
                                             QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f001234567")};
    made.producers[QStringLiteral("table")] = {Kind::server, QStringLiteral("qwen3-vl"), {}, QStringLiteral("https://ocr.example.org/api")};
    made.producers[QStringLiteral("spotting")] = {Kind::textRecognizer, {}, {}, {}, QStringLiteral("eng+deu")};
    made.producers[QStringLiteral("formula")] = {Kind::sample};
    // captures[1] is the "empty regions" capture; its producer carries a kind and nothing else.
    library.captures[1].producers[QStringLiteral("ocr")] = {Kind::textLayer};
    library.recentCopies.push_back({QUuid::createUuid(), QStringLiteral("a/b"), QStringLiteral("LaTeX"), Timestamp{1.5}});
    // A negative time, before 2001, must survive the round trip as well.
    library.recentCopies.push_back({QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("Rich Text"), Timestamp{-3.25}});
    return library;
}

} // namespace

TEST(LibraryFile, RoundTripKeepsEveryFieldShape)
{
    const Library library = everyShape();
    // Both sides must agree; a field the encoder drops or the decoder misreads breaks the equality
    // below.
    const auto decoded = decodeLibrary(encodeLibrary(library));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, library);
    // Checked one by one so that a failure names which of the two region shapes was lost.
    EXPECT_FALSE(decoded->captures[0].spottedRegions.has_value());
    ASSERT_TRUE(decoded->captures[1].spottedRegions.has_value());
    EXPECT_TRUE(decoded->captures[1].spottedRegions->empty());
}

TEST(LibraryFile, WritesCompactJsonWithEscapedSlashesAndUpperCaseIds)
{
    const QByteArray json = encodeLibrary(everyShape());
    EXPECT_FALSE(json.contains('\n'));
    // No ": " means no space follows a colon, which together with no newline shows the output is
    // compact.
    EXPECT_FALSE(json.contains(": "));
    // No slash stands alone: every one is escaped.
    EXPECT_EQ(json.count("/"), json.count("\\/"));
    EXPECT_TRUE(json.contains(R"(\/home\/u\/.local\/share\/Quillon\/Captures\/A.png)"));
    EXPECT_TRUE(json.contains(R"("6F9619FF-8B86-D011-B42D-00CF4FC964FF")"));
    // None is omitted, empty is kept.
    EXPECT_EQ(json.count("\"spottedRegions\""), 2);
    // The empty list is kept and written with no whitespace inside it.
    EXPECT_TRUE(json.contains(R"("spottedRegions":[])"));
}

TEST(LibraryFile, TimesAreSecondsSince2001)
{
    // 978307200000 is the millisecond count that the assertions treat as zero seconds since 2001,
    // so adding 1500 ms gives 1.5 s, and the conversion back restores the exact sum.
    const Timestamp t = Timestamp::fromMSecsSinceEpoch(978307200000LL + 1500);
    EXPECT_DOUBLE_EQ(t.secondsSince2001, 1.5);
    EXPECT_EQ(t.toMSecsSinceEpoch(), 978307201500LL);
}

TEST(LibraryFile, ReaderAcceptsUnescapedSlashesAndAnyMemberOrder)
{
    // Members come in reverse order, the id is lower-case and slashes are not escaped, yet this
    // must read; the writer never produces any of these three forms.
    const QByteArray json = R"({"recentCopies":[],"captures":[{"results":{"ocr":"a/b"},"created":0.5,
        "imagePath":"/tmp/x.png","detail":"d","title":"t","id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff"}]})";
    const auto decoded = decodeLibrary(json);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->captures.size(), 1u);
    EXPECT_EQ(decoded->captures[0].imagePath, QStringLiteral("/tmp/x.png"));
    EXPECT_EQ(decoded->captures[0].results.at(QStringLiteral("ocr")), QStringLiteral("a/b"));
}

// Who made each result is a member of its own beside "results": a file without it (as every
// file written before) reads with no producers and is written back byte for byte, and a file
// with it keeps "results" as the plain strings that readers before it demand.
TEST(LibraryFile, ProducersStandBesideTheResultsAndOldFilesKeepTheirBytes)
{
    // Written in the encoder's own member order and escaping, with an empty "table" result, so
    // re-encoding must give back the same bytes.
    const QByteArray old = R"({"captures":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d",)"
                           R"("imagePath":"\/tmp\/x.png","created":0.5,"results":{"ocr":"# Hi","table":""}}],"recentCopies":[]})";
    const auto oldLibrary = decodeLibrary(old);
    ASSERT_TRUE(oldLibrary.has_value());
    ASSERT_EQ(oldLibrary->captures.size(), 1u);
    EXPECT_TRUE(oldLibrary->captures[0].producers.empty());
    // The writer adds no producers member when the map is empty; otherwise these bytes would
    // differ.
    EXPECT_EQ(encodeLibrary(*oldLibrary), old);

    const Library library = everyShape();
    const QByteArray json = encodeLibrary(library);
    const QJsonArray captures = QJsonDocument::fromJson(json).object().value(QStringLiteral("captures")).toArray();
    ASSERT_EQ(captures.size(), 3);
    for (const QJsonValue& capture : captures) {
        const QJsonObject results = capture.toObject().value(QStringLiteral("results")).toObject();
        // Even for captures that have producers, each result stays a plain string.
        for (const QJsonValue& result : results) EXPECT_TRUE(result.isString());
    }
    // captures[2] is the full capture; JSON object keys are sorted, which sets the order of the
    // list below.
    const QJsonObject producers = captures[2].toObject().value(QStringLiteral("producers")).toObject();
    EXPECT_EQ(producers.keys(), (QStringList{"formula", "ocr", "spotting", "table"})); // the chart has none
    // A text-recognizer producer writes only its kind and its languages; its empty fields are left
    // out.
    EXPECT_EQ(producers.value(QStringLiteral("spotting")).toObject(),
              (QJsonObject{{"kind", "tesseract"}, {"languages", "eng+deu"}}));
    // The server producer has no revision, so that member is left out.
    EXPECT_EQ(producers.value(QStringLiteral("table")).toObject(),
              (QJsonObject{{"kind", "server"}, {"model", "qwen3-vl"}, {"address", "https://ocr.example.org/api"}}));
    EXPECT_FALSE(captures[0].toObject().contains(QStringLiteral("producers")));

    // What a reader that passes over the member makes of the file: the same captures, no producers.
    QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonArray stripped;
    for (const QJsonValue& capture : captures) {
        QJsonObject object = capture.toObject();
        object.remove(QStringLiteral("producers"));
        stripped.append(object);
    }
    root.insert(QStringLiteral("captures"), stripped);
    const auto withoutProducers = decodeLibrary(QJsonDocument(root).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(withoutProducers.has_value());
    Library expected = library;
    for (Capture& capture : expected.captures) capture.producers.clear();
    EXPECT_EQ(*withoutProducers, expected);
}

// A producer that cannot be read costs only itself: the capture and its results stay, and the
// result shows its producer as unknown.
TEST(LibraryFile, AnUnreadableProducerIsLeftOutAloneAndTheCaptureStays)
{
    // Each case puts in a bad producers member: wrong type, a bad entry, a kind that is missing,
    // unknown or not a string, a producer for a task with no result, or null.
    const std::pair<const char*, const char*> cases[] = {
        {"not an object", R"("producers":"tesseract")"},
        {"entry not an object", R"("producers":{"ocr":"tesseract"})"},
        {"no kind", R"("producers":{"ocr":{"languages":"eng"}})"},
        {"a kind this program does not know", R"("producers":{"ocr":{"kind":"oracle"}})"},
        {"kind not a string", R"("producers":{"ocr":{"kind":3}})"},
        {"a task without a result", R"("producers":{"chart":{"kind":"tesseract"}})"},
        {"null", R"("producers":null)"},
    };
    for (const auto& [name, member] : cases) {
        SCOPED_TRACE(name);
        // The producers member comes last, after the id, in an otherwise valid capture whose only
        // result is "ocr".
        const QByteArray json = QByteArray(R"({"recentCopies":[],"captures":[{"results":{"ocr":"a"},"created":0.5,)")
                              + R"("imagePath":"/tmp/x.png","detail":"d","title":"t","id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff",)"
                              + member + "}]}";
        const auto decoded = decodeLibrary(json);
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->captures.size(), 1u);
        EXPECT_EQ(decoded->captures[0].results.at(QStringLiteral("ocr")), QStringLiteral("a"));
        // Every case has just one producer entry, so leaving it out empties the whole map.
        EXPECT_TRUE(decoded->captures[0].producers.empty());
    }
    // A field of another type is left out; the rest of the producer stays.
    const auto typed = decodeLibrary(R"({"recentCopies":[],"captures":[{"results":{"ocr":"a"},"created":0.5,)"
                                     R"("imagePath":"/tmp/x.png","detail":"d","title":"t","id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff",)"
                                     R"("producers":{"ocr":{"kind":"model","model":"acme/reader","revision":7}}}]})");
    ASSERT_TRUE(typed.has_value());
    const quillon::engine::ResultProducer expected{quillon::engine::ResultProducer::Kind::model, QStringLiteral("acme/reader")};
    EXPECT_EQ(typed->captures[0].producers.at(QStringLiteral("ocr")), expected);
}

// A named JSON text; the name labels failures and picks the expected outcome in the entry-by-entry
// test.
struct StrictCase {
    const char* name;
    const char* json;
};

// Both TEST_P bodies below run over the same sixteen cases.
class LibraryFileStrict : public ::testing::TestWithParam<StrictCase> {};

// One good capture plus a second one with a fault: the whole file must count as absent.
TEST_P(LibraryFileStrict, AnyFaultMakesTheWholeFileAbsent)
{
    EXPECT_FALSE(decodeLibrary(GetParam().json).has_value()) << GetParam().name;
}

// A valid capture, joined to its neighbours by adjacent string-literal concatenation, so that a
// file can hold one good entry beside a faulty one.
#define GOOD R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d","imagePath":"\/p.png","created":1,"results":{}})"
// A braced id fails here even though QUuid::fromString in the helper above takes braces; the file
// needs the bare form.
INSTANTIATE_TEST_SUITE_P(Cases, LibraryFileStrict, ::testing::Values(
    StrictCase{"capture without detail", R"({"captures":[)" GOOD R"(,{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FE","title":"t","imagePath":"\/p.png","created":1,"results":{}}],"recentCopies":[]})"},
    StrictCase{"created is a string", R"({"captures":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d","imagePath":"\/p.png","created":"1","results":{}}],"recentCopies":[]})"},
    StrictCase{"result is a number", R"({"captures":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d","imagePath":"\/p.png","created":1,"results":{"ocr":1}}],"recentCopies":[]})"},
    StrictCase{"id is not an identifier", R"({"captures":[{"id":"not-an-id","title":"t","detail":"d","imagePath":"\/p.png","created":1,"results":{}}],"recentCopies":[]})"},
    StrictCase{"braced id", R"({"captures":[{"id":"{6F9619FF-8B86-D011-B42D-00CF4FC964FF}","title":"t","detail":"d","imagePath":"\/p.png","created":1,"results":{}}],"recentCopies":[]})"},
    StrictCase{"region without height", R"({"captures":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d","imagePath":"\/p.png","created":1,"results":{},"spottedRegions":[{"id":0,"text":"a","x":0,"y":0,"width":1}]}],"recentCopies":[]})"},
    StrictCase{"fractional region id", R"({"captures":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d","imagePath":"\/p.png","created":1,"results":{},"spottedRegions":[{"id":0.5,"text":"a","x":0,"y":0,"width":1,"height":1}]}],"recentCopies":[]})"},
    StrictCase{"regions not an array", R"({"captures":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d","imagePath":"\/p.png","created":1,"results":{},"spottedRegions":{}}],"recentCopies":[]})"},
    StrictCase{"copy without format", R"({"captures":[)" GOOD R"(],"recentCopies":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","text":"t","date":1}]})"},
    StrictCase{"recentCopies missing", R"({"captures":[)" GOOD R"(]})"},
    StrictCase{"captures missing", R"({"recentCopies":[]})"},
    StrictCase{"top level is an array", R"([])"},
    StrictCase{"truncated", R"({"captures":[)" GOOD},
    StrictCase{"not JSON", "library"},
    StrictCase{"empty", ""},
    StrictCase{"invalid UTF-8", "{\"captures\":[],\"recentCopies\":[{\"id\":\"6F9619FF-8B86-D011-B42D-00CF4FC964FF\",\"text\":\"\xC3\x28\",\"format\":\"CSV\",\"date\":1}]}"}));
#undef GOOD

// Read entry by entry, a fault costs only the entry it is in; the file is unreadable as a whole
// only when it is not JSON or lacks a list.
TEST_P(LibraryFileStrict, EntryByEntryOnlyTheFaultyEntryIsLeftOut)
{
    // The lenient reader: a fault inside a capture or copy costs only that entry.
    const LibraryReading reading = decodeLibraryEntries(GetParam().json);
    const std::string name = GetParam().name;
    // These seven cases break the file's structure, with no top-level object or no list to walk,
    // so nothing can be kept.
    const bool wholeFile = name == "recentCopies missing" || name == "captures missing" || name == "top level is an array"
        || name == "truncated" || name == "not JSON" || name == "empty" || name == "invalid UTF-8";
    if (wholeFile) {
        EXPECT_EQ(reading.state, LibraryReading::State::unreadable);
        EXPECT_FALSE(reading.problem.isEmpty());
        return;
    }
    ASSERT_EQ(reading.state, LibraryReading::State::read);
    // In each of the other nine cases exactly one entry is faulty, whether a capture or a copy.
    EXPECT_EQ(reading.capturesLeftOut + reading.copiesLeftOut, 1);
    // The good capture of the two-capture cases stays.
    if (name == "capture without detail" || name == "copy without format") {
        ASSERT_EQ(reading.library.captures.size(), 1u);
        EXPECT_EQ(idText(reading.library.captures[0].id), QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
    }
}

TEST(LibraryFile, AFileTooLargeToReadSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Every byte in the file is zero, so reading it would fail as "not JSON"; the expected problem
    // text shows the size is checked before any content is read.
    ASSERT_TRUE(file.resize(kMaxLibraryFileBytes + 1)); // sparse: no disk is used
    file.close();
    const LibraryReading reading = readLibrary(path);
    EXPECT_EQ(reading.state, LibraryReading::State::unreadable);
    EXPECT_EQ(reading.problem, QStringLiteral("it is larger than 512 MB"));
    // A path that does not exist is missing, not unreadable.
    EXPECT_EQ(readLibrary(dir.filePath(QStringLiteral("none.json"))).state, LibraryReading::State::missing);
}

// A synced folder or a hand may leave something other than a file in the library's place: a
// FIFO would block the start waiting for a writer, a device never ends. Neither is opened.
TEST(LibraryFile, ALibraryThatIsNoRegularFileIsUnreadableWithoutWaiting)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir.filePath(QStringLiteral("device.json"));
    // A symbolic link to a character device that never ends, so the check must not rest on the
    // link's own size.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Created before the loop with a 30-second span, so it is alive during all three reads.
    quillon::testbound::Watchdog bound("reading a library that is a FIFO or a device", std::chrono::seconds(30));
    // A directory is a third kind of non-regular file and gets the same problem text.
    for (const QString& path : {fifo, device, folder}) {
        SCOPED_TRACE(path.toStdString());
        const LibraryReading reading = readLibrary(path);
        EXPECT_EQ(reading.state, LibraryReading::State::unreadable);
        EXPECT_EQ(reading.problem, QStringLiteral("it is not a regular file"));
    }
}

TEST(LibraryFile, NullSpottedRegionsReadAsNone)
{
    // A null member reads as no regions, while an object in its place (a strict case above) makes
    // the file absent.
    const auto decoded = decodeLibrary(R"({"captures":[{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","title":"t","detail":"d","imagePath":"/p.png","created":1,"results":{},"spottedRegions":null}],"recentCopies":[]})");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->captures[0].spottedRegions.has_value());
}

TEST(LibraryFile, WritesAtomicallyAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.json"));
    // With no file there yet, readLibraryFile gives an empty optional.
    EXPECT_FALSE(readLibraryFile(path).has_value());
    const Library library = everyShape();
    ASSERT_TRUE(writeLibraryFile(path, library));
    const auto read = readLibraryFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, library);
    // A folder that does not exist cannot take the file; nothing is half-written.
    EXPECT_FALSE(writeLibraryFile(dir.filePath(QStringLiteral("missing/library.json")), everyShape()));
}
