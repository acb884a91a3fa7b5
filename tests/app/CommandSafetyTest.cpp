// The terminal commands where a capture, a page or a document's text could be lost or left
// behind: a Captures folder that is away for a while, a library file that cannot be read whole,
// runs ended by a signal, multi-page and truncated images, and the errors that must say why.
// Each runs the real program in a home of its own.

#include "app/Capture.h"
#include "app/LibraryFile.h"
#include "../support/CommandRuns.h"
#include "../support/ScratchMount.h"
#include "TextPage.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillon::app;

namespace {

using quillon::testcommand::CommandRun;
using quillon::testcommand::fileContents;
using quillon::testcommand::finishRun;

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::vector<QString> titlesOf(const std::vector<Capture>& captures)
{
    std::vector<QString> titles;
    for (const Capture& c : captures) titles.push_back(c.title);
    return titles;
}

bool contains(const std::vector<QString>& list, const QString& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A page of text for the real recognizer; the text at the top.
QImage textImage(const QString& text, int height = 300)
{
    return textPageImage(QSize(900, height), QPoint(40, 110), text);
}

// An uncompressed grey TIFF holding one page per image, each page its own directory.
QByteArray multiPageTiff(const std::vector<QImage>& pages)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    qsizetype linkAt = 4; // where the offset of the next directory goes
    auto putU16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    auto putU32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    for (const QImage& page : pages) {
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        const quint32 dataAt = quint32(out.size());
        for (int y = 0; y < grey.height(); ++y)
            out.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
        if (out.size() % 2) out.append('\0');
        qToLittleEndian(quint32(out.size()), out.data() + linkAt);
        const quint32 w = quint32(grey.width());
        const quint32 h = quint32(grey.height());
        const std::vector<std::tuple<quint16, quint16, quint32>> entries = {
            {256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
            {273, 4, dataAt}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
        putU16(quint16(entries.size()));
        for (const auto& [tag, type, value] : entries) {
            putU16(tag);
            putU16(type);
            putU32(1);
            if (type == 3) {
                putU16(quint16(value));
                putU16(0);
            } else {
                putU32(value);
            }
        }
        linkAt = out.size();
        putU32(0);
    }
    return out;
}

// A home of its own for the program: data, configuration, runtime and temporary folders.
class Home {
public:
    Home()
    {
        QDir().mkpath(tempFolder());
        QDir().mkpath(runtimeFolder());
        QFile::setPermissions(runtimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString dataFolder() const { return path(QStringLiteral("data/Quillon")); }
    QString imagesFolder() const { return dataFolder() + QStringLiteral("/Captures"); }
    QString libraryPath() const { return dataFolder() + QStringLiteral("/library.json"); }
    QString tempFolder() const { return path(QStringLiteral("tmp")); }
    QString runtimeFolder() const { return path(QStringLiteral("runtime")); }
    QString pidFile() const { return path(QStringLiteral("worker.pid")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        env.insert(QStringLiteral("HOME"), m_dir.path()); // no uv, no model cache: the platform answers
        env.insert(QStringLiteral("TMPDIR"), tempFolder());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        return env;
    }

    void start(QProcess& process, const QStringList& args) const
    {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(QUILLON_BINARY), args);
    }

    CommandRun quillon(const QStringList& args, const QString& standardOutputFile = {}) const
    {
        QProcess process;
        if (!standardOutputFile.isEmpty()) process.setStandardOutputFile(standardOutputFile);
        start(process, args);
        process.closeWriteChannel();
        return finishRun(process);
    }

    // A page of text saved as a PNG in the home.
    QString textPage(const QString& name, const QString& text) const
    {
        const QString file = path(name);
        EXPECT_TRUE(textImage(text).save(file, "PNG"));
        return file;
    }

    // A page of text saved as a PNG with one byte flipped, `offset` bytes after the start of its
    // first image data chunk's type.
    QString flippedPng(const QString& name, int offset) const
    {
        QByteArray bytes = fileContents(textPage(name, QStringLiteral("Alpha")));
        const qsizetype at = bytes.indexOf("IDAT") + offset;
        EXPECT_GT(at, 8);
        bytes[at] = char(bytes[at] ^ 0x40);
        EXPECT_TRUE(writeBytes(path(name), bytes));
        return path(name);
    }

    // A capture whose image was stored an hour ago, well past the age at which an image no
    // capture names counts as an orphan.
    Capture storedCapture(const QString& title) const
    {
        QDir().mkpath(imagesFolder());
        const QString image = imagesFolder() + QLatin1Char('/') + idText(QUuid::createUuid()) + QStringLiteral(".png");
        EXPECT_TRUE(textImage(title).save(image, "PNG"));
        QFile file(image);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        return makeCapture(title, QStringLiteral("detail"), image);
    }

    void writeLibrary(const QByteArray& json) const
    {
        QDir().mkpath(dataFolder());
        EXPECT_TRUE(writeBytes(libraryPath(), json));
    }

    std::vector<QString> storedTitles() const
    {
        const auto library = readLibraryFile(libraryPath());
        EXPECT_TRUE(library.has_value());
        return library ? titlesOf(library->captures) : std::vector<QString>{};
    }

    QStringList keptCopies() const
    {
        return QDir(dataFolder()).entryList({QStringLiteral("library.json.unreadable-*")}, QDir::Files);
    }

    // Every entry of the temporary folder, as "name mode" for the failure message.
    QStringList tempEntries() const
    {
        QStringList entries;
        for (const QFileInfo& entry : QDir(tempFolder()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat info {};
            ::stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &info);
            entries << QStringLiteral("%1 %2").arg(entry.fileName()).arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
        }
        return entries;
    }

    // A uv that starts the stand-in worker in a scenario and leaves its process id in a file.
    void installStandInWorker(const QString& scenario) const
    {
        quillon::testcommand::installStandInUV(m_dir.path(), pidFile(), scenario);
    }

    qint64 waitForWorkerPid() const { return quillon::testcommand::waitForPidFile(pidFile()); }

private:
    QTemporaryDir m_dir;
};

const QString kExample = QStringLiteral(QUILLON_SOURCE_DIR "/examples/quarterly-report.pdf");

} // namespace

// A removable disk or a network folder that mounts late: the captures stored there must be
// there again when it is back, whatever ran meanwhile.
TEST(CommandSafetyTest, CapturesStayWhileTheirFolderIsAway)
{
    Home home;
    const Capture a = home.storedCapture(QStringLiteral("Alpha"));
    const Capture b = home.storedCapture(QStringLiteral("Beta"));
    home.writeLibrary(encodeLibrary({{a, b}, {}}));
    const QString page = home.textPage(QStringLiteral("new.png"), QStringLiteral("Gamma"));
    const QString away = home.path(QStringLiteral("unmounted"));
    ASSERT_TRUE(QDir().rename(home.imagesFolder(), away));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const CommandRun saved = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
        EXPECT_EQ(saved.status, 1) << saved.err.toStdString();
        EXPECT_TRUE(saved.err.contains(home.imagesFolder().toUtf8()) && saved.err.contains("missing")) << saved.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.imagesFolder()));
        const auto stored = home.storedTitles();
        EXPECT_TRUE(contains(stored, QStringLiteral("Alpha")) && contains(stored, QStringLiteral("Beta")));
    }

    // The disk is back: everything it held is there, and new captures go into it again.
    ASSERT_TRUE(QDir().rename(away, home.imagesFolder()));
    const CommandRun back = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(back.status, 0) << back.err.toStdString();
    EXPECT_TRUE(QFile::exists(a.imagePath));
    EXPECT_TRUE(QFile::exists(b.imagePath));
    const auto stored = home.storedTitles();
    EXPECT_TRUE(contains(stored, QStringLiteral("Alpha")) && contains(stored, QStringLiteral("Beta"))
                && contains(stored, QStringLiteral("new")));
}

// The copy of a library file that could not be read is only worth keeping with the images it names.
TEST(CommandSafetyTest, AnUnreadableLibraryKeepsTheImagesItsCopyNames)
{
    Home home;
    const Capture a = home.storedCapture(QStringLiteral("Alpha"));
    const Capture b = home.storedCapture(QStringLiteral("Beta"));
    home.writeLibrary(encodeLibrary({{a, b}, {}}).chopped(10));
    const QString page = home.textPage(QStringLiteral("new.png"), QStringLiteral("Gamma"));

    const CommandRun first = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    ASSERT_EQ(home.keptCopies().size(), 1);
    EXPECT_TRUE(first.err.contains("cannot be read") && first.err.contains(home.keptCopies().first().toUtf8()))
        << first.err.toStdString();

    const CommandRun second = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_TRUE(QFile::exists(a.imagePath));
    EXPECT_TRUE(QFile::exists(b.imagePath));

    // Once the copy is gone, so are the images only it named.
    ASSERT_TRUE(QFile::remove(home.dataFolder() + QLatin1Char('/') + home.keptCopies().first()));
    home.quillon({QStringLiteral("library")});
    home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_FALSE(QFile::exists(a.imagePath));
}

// Both at one start: the file cannot be read and the folder its captures are in is away. The copy
// kept aside names them, so the folder is not made anew, neither now nor at the next start.
TEST(CommandSafetyTest, AnUnreadableLibraryWithItsFolderAwayMakesNoEmptyFolder)
{
    Home home;
    const Capture a = home.storedCapture(QStringLiteral("Alpha"));
    home.writeLibrary(encodeLibrary({{a}, {}}).chopped(10));
    const QString page = home.textPage(QStringLiteral("new.png"), QStringLiteral("Gamma"));
    const QString away = home.path(QStringLiteral("unmounted"));
    ASSERT_TRUE(QDir().rename(home.imagesFolder(), away));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const CommandRun saved = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
        EXPECT_EQ(saved.status, 1) << saved.err.toStdString();
        EXPECT_TRUE(saved.err.contains(home.imagesFolder().toUtf8()) && saved.err.contains("missing")) << saved.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.imagesFolder()));
        EXPECT_EQ(home.keptCopies().size(), 1);
    }

    ASSERT_TRUE(QDir().rename(away, home.imagesFolder()));
    const CommandRun back = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(back.status, 0) << back.err.toStdString();
    EXPECT_TRUE(QFile::exists(a.imagePath)) << "kept for the copy that names it";
}

// One capture of the wrong shape costs that capture, not the library; it is kept aside and named.
TEST(CommandSafetyTest, OneInvalidCaptureLeavesTheOthersAndIsNamed)
{
    Home home;
    const Capture a = home.storedCapture(QStringLiteral("Alpha"));
    const Capture b = home.storedCapture(QStringLiteral("Beta"));
    const Capture c = home.storedCapture(QStringLiteral("Delta"));
    QByteArray json = encodeLibrary({{a, b, c}, {}});
    const QByteArray bId = "\"id\":\"" + idText(b.id).toLatin1() + "\"";
    const qsizetype at = json.indexOf("\"created\":", json.indexOf(bId));
    json.replace(at, json.indexOf(',', at) - at, "\"created\":\"x\"");
    home.writeLibrary(json);

    const CommandRun listed = home.quillon({QStringLiteral("library")});
    EXPECT_TRUE(listed.out.contains("Alpha\t") && listed.out.contains("Delta\t")) << listed.out.toStdString();
    EXPECT_FALSE(listed.out.contains("Beta"));
    EXPECT_TRUE(listed.err.contains("1 capture")) << listed.err.toStdString();

    const QString page = home.textPage(QStringLiteral("new.png"), QStringLiteral("Gamma"));
    const CommandRun saved = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    ASSERT_EQ(home.keptCopies().size(), 1);
    EXPECT_TRUE(saved.err.contains("1 capture") && saved.err.contains(home.keptCopies().first().toUtf8()))
        << saved.err.toStdString();
    EXPECT_EQ(home.storedTitles(), (std::vector<QString>{"new", "Alpha", "Delta"}));
    EXPECT_TRUE(fileContents(home.dataFolder() + QLatin1Char('/') + home.keptCopies().first()).contains(bId));

    home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_TRUE(QFile::exists(b.imagePath));
}

// A library file can name pictures anywhere, directly or through a link inside Captures. The
// listing marks them, and a run that saves new captures recognizes only its own: none of the
// others is read for recognition, so none could be sent to a model server.
TEST(CommandSafetyTest, ImagesFromOutsideTheCapturesFolderAreMarkedAndLeftAlone)
{
    Home home;
    const Capture own = home.storedCapture(QStringLiteral("Alpha"));
    const QString elsewhere = home.path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(textImage(QStringLiteral("Secret")).save(elsewhere + QStringLiteral("/photo.png")));
    ASSERT_TRUE(textImage(QStringLiteral("Deep")).save(elsewhere + QStringLiteral("/deep.png")));
    ASSERT_TRUE(QFile::link(elsewhere, home.imagesFolder() + QStringLiteral("/sub")));
    const Capture photo = makeCapture(QStringLiteral("Photo"), QStringLiteral("detail"), elsewhere + QStringLiteral("/photo.png"));
    const Capture deep = makeCapture(QStringLiteral("Deep"), QStringLiteral("detail"), home.imagesFolder() + QStringLiteral("/sub/deep.png"));
    home.writeLibrary(encodeLibrary({{own, photo, deep}, {}}));

    const CommandRun listed = home.quillon({QStringLiteral("library")});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    const QList<QByteArray> lines = listed.out.split('\n');
    const auto lineOf = [&](const Capture& c) {
        for (const QByteArray& line : lines)
            if (line.startsWith(c.title.toUtf8() + '\t')) return line;
        return QByteArray();
    };
    EXPECT_FALSE(lineOf(own).isEmpty()) << listed.out.toStdString();
    EXPECT_FALSE(lineOf(own).contains("outside")) << lineOf(own).toStdString();
    for (const Capture& c : {photo, deep})
        EXPECT_TRUE(lineOf(c).endsWith("\toutside the Captures folder: " + c.imagePath.toUtf8())) << lineOf(c).toStdString();

    const CommandRun saved = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"),
                                           home.textPage(QStringLiteral("new.png"), QStringLiteral("Gamma"))});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    const auto library = readLibraryFile(home.libraryPath());
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(titlesOf(library->captures), (std::vector<QString>{"new", "Alpha", "Photo", "Deep"}));
    for (const Capture& c : library->captures)
        EXPECT_EQ(c.results.empty(), c.title != QStringLiteral("new")) << c.title.toStdString();
}

// A run without --save keeps its pages and their text layers in a folder only its user can
// open, and removes it however the run ends.
TEST(CommandSafetyTest, ARunWithoutSaveLeavesNothingBehindEvenWhenEndedBySignal)
{
    Home home;
    const CommandRun plain = home.quillon({QStringLiteral("recognize"), kExample});
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_TRUE(home.tempEntries().isEmpty()) << home.tempEntries().join(QLatin1Char(' ')).toStdString();

    home.installStandInWorker(QStringLiteral("never-ready"));
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(home.pidFile());
        QProcess process;
        home.start(process, {QStringLiteral("recognize"), kExample});
        const qint64 worker = home.waitForWorkerPid();
        ASSERT_GT(worker, 0);
        // Recognition has begun, so both pages are written: none of them where others can read.
        const QStringList during = home.tempEntries();
        EXPECT_FALSE(during.isEmpty());
        for (const QString& entry : during) {
            EXPECT_TRUE(entry.endsWith(QStringLiteral(" 700"))) << entry.toStdString();
            EXPECT_TRUE(QFileInfo(home.tempFolder() + QLatin1Char('/') + entry.section(QLatin1Char(' '), 0, 0)).isDir())
                << entry.toStdString();
        }
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 128 + signal);
        EXPECT_TRUE(home.tempEntries().isEmpty()) << home.tempEntries().join(QLatin1Char(' ')).toStdString();
        if (::kill(static_cast<pid_t>(worker), 0) == 0) ::kill(static_cast<pid_t>(worker), SIGKILL);
    }
}

// A run killed outright cannot remove its private folder of page images: the next start does,
// and only that one. A folder whose run still goes stays, and so does anything that only looks
// like a folder of ours.
TEST(CommandSafetyTest, TheNextStartRemovesTheFolderOfARunKilledOutright)
{
    Home home;
    home.installStandInWorker(QStringLiteral("never-ready"));
    QProcess killed;
    home.start(killed, {QStringLiteral("recognize"), kExample});
    const qint64 killedWorker = home.waitForWorkerPid();
    ASSERT_GT(killedWorker, 0);
    const QStringList left = home.tempEntries();
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    const QString leftName = left.first().section(QLatin1Char(' '), 0, 0);
    const qint64 deadPid = killed.processId();
    ::kill(static_cast<pid_t>(deadPid), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(60000));
    ::kill(static_cast<pid_t>(killedWorker), SIGKILL);
    ASSERT_EQ(home.tempEntries(), left) << "SIGKILL leaves the folder, with the pages in it";

    // Names of the same form that are not a dead run's folder of this user.
    const QString tag = leftName.section(QLatin1Char('-'), 2, 2);
    const QString dead = QStringLiteral("quillon-%1-").arg(deadPid);
    const QString temp = home.tempFolder() + QLatin1Char('/');
    const QString openToAll = dead + tag + QStringLiteral("-open00");
    const QString otherComputer = dead + QStringLiteral("0badc0de-other0");
    const QString link = dead + tag + QStringLiteral("-link00");
    for (const QString& name : {openToAll, otherComputer}) ASSERT_TRUE(QDir().mkdir(temp + name));
    ASSERT_TRUE(QFile::setPermissions(temp + openToAll, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                            | QFileDevice::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(temp + otherComputer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString linkTarget = home.path(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkdir(linkTarget));
    ASSERT_TRUE(QFile::link(linkTarget, temp + link));

    QFile::remove(home.pidFile());
    QProcess running;
    home.start(running, {QStringLiteral("recognize"), kExample});
    const qint64 runningWorker = home.waitForWorkerPid();
    ASSERT_GT(runningWorker, 0);
    QStringList runningNames;
    for (const QString& entry : home.tempEntries()) {
        const QString name = entry.section(QLatin1Char(' '), 0, 0);
        if (name != leftName && name != openToAll && name != otherComputer && name != link) runningNames << name;
    }
    ASSERT_EQ(runningNames.size(), 1);

    const CommandRun next = home.quillon({QStringLiteral("library")});
    EXPECT_EQ(next.status, 0) << next.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp + leftName));
    EXPECT_TRUE(QFileInfo(temp + runningNames.first()).isDir()) << "its run still goes";
    EXPECT_TRUE(QFileInfo(temp + openToAll).isDir());
    EXPECT_TRUE(QFileInfo(temp + otherComputer).isDir());
    EXPECT_TRUE(QFileInfo(temp + link).isSymLink());
    EXPECT_TRUE(QFileInfo(linkTarget).isDir());

    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(60000));
    if (::kill(static_cast<pid_t>(runningWorker), 0) == 0) ::kill(static_cast<pid_t>(runningWorker), SIGKILL);
}

// A Captures folder that is a link to a folder of the user's own files: a saved run sweeps
// nothing there, not even files with names like ours.
TEST(CommandSafetyTest, ACapturesFolderThatIsALinkIsNeverSwept)
{
    Home home;
    const QString mine = home.path(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(mine));
    const QStringList names = {QStringLiteral("thesis.txt"), QStringLiteral("photo.png"),
                               idText(QUuid::createUuid()) + QStringLiteral(".png")};
    for (const QString& name : names) {
        QFile file(mine + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own");
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QDir().mkpath(home.dataFolder()));
    ASSERT_TRUE(QFile::link(mine, home.imagesFolder()));
    home.writeLibrary(encodeLibrary({}));
    const QString page = home.textPage(QStringLiteral("new.png"), QStringLiteral("Gamma"));

    const CommandRun saved = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    for (const QString& name : names) EXPECT_TRUE(QFile::exists(mine + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/.unlisted")));
}

// A stale library file (an older copy, a sync conflict) lists fewer captures than the folder
// holds: their images are set aside with a note, and come back with the newer library.
TEST(CommandSafetyTest, AStaleLibrarySetsImagesAsideAndTheNewerOneTakesThemBack)
{
    Home home;
    const Capture a = home.storedCapture(QStringLiteral("Alpha"));
    const Capture b = home.storedCapture(QStringLiteral("Beta"));
    const QString page = home.textPage(QStringLiteral("new.png"), QStringLiteral("Gamma"));
    home.writeLibrary(encodeLibrary({{a}, {}}));

    const CommandRun stale = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(stale.status, 0) << stale.err.toStdString();
    const QString aside = home.imagesFolder() + QStringLiteral("/.unlisted/") + QFileInfo(b.imagePath).fileName();
    EXPECT_TRUE(QFile::exists(aside));
    EXPECT_TRUE(stale.err.contains("1 image that no library file lists was moved to '"
                                   + home.imagesFolder().toUtf8() + "/.unlisted'"))
        << stale.err.toStdString();

    home.writeLibrary(encodeLibrary({{b, a}, {}}));
    const CommandRun newer = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
    EXPECT_EQ(newer.status, 0) << newer.err.toStdString();
    EXPECT_FALSE(newer.err.contains(".unlisted")) << newer.err.toStdString();
    EXPECT_TRUE(QFile::exists(b.imagePath));
    const auto stored = home.storedTitles();
    EXPECT_TRUE(contains(stored, QStringLiteral("Alpha")) && contains(stored, QStringLiteral("Beta")));
}

// Screen snips are private: whatever the umask lets others read, the library's folder is the
// user's alone and so are its files; one left open to others is closed at start, said once.
// What the user writes elsewhere (-o) keeps the umask's mode.
TEST(CommandSafetyTest, TheLibraryIsTheUsersAloneWhateverTheUmask)
{
    Home home;
    const QString written = home.path(QStringLiteral("out"));
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 07777;
    };
    const auto libraryFiles = [&] {
        QStringList files = {home.libraryPath()};
        for (const QString& name : QDir(home.imagesFolder()).entryList(QDir::Files | QDir::Hidden))
            if (name != QLatin1String("thesis.txt")) files << home.imagesFolder() + QLatin1Char('/') + name;
        for (const QString& name : home.keptCopies()) files << home.dataFolder() + QLatin1Char('/') + name;
        if (QFileInfo::exists(home.dataFolder() + QStringLiteral("/sample.png"))) files << home.dataFolder() + QStringLiteral("/sample.png");
        return files;
    };
    const mode_t savedMask = ::umask(022);
    const CommandRun first = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), kExample,
                                           QStringLiteral("-o"), written});
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_FALSE(first.err.contains("only you")) << first.err.toStdString();
    for (const QString& folder : {home.path(QStringLiteral("data")), home.dataFolder(), home.imagesFolder()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    const QStringList files = libraryFiles();
    EXPECT_GE(files.size(), 5); // the library, two pages and their text layers
    for (const QString& file : files) EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    const QStringList exports = QDir(written).entryList(QDir::Files);
    ASSERT_FALSE(exports.isEmpty());
    for (const QString& name : exports) EXPECT_EQ(modeOf(written + QLatin1Char('/') + name), 0644u) << name.toStdString();

    // Made open to all before this program took care (or by hand): closed at the next start.
    const QString keptCopy = home.dataFolder() + QStringLiteral("/library.json.unreadable-20250101-000000");
    ASSERT_TRUE(writeBytes(keptCopy, "{"));
    const QString foreign = home.imagesFolder() + QStringLiteral("/thesis.txt");
    ASSERT_TRUE(writeBytes(foreign, "the user's own"));
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto exe = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    for (const QString& folder : {home.dataFolder(), home.imagesFolder()}) ASSERT_TRUE(QFile::setPermissions(folder, open | exe));
    QStringList loosened = libraryFiles();
    loosened << foreign;
    for (const QString& file : loosened) ASSERT_TRUE(QFile::setPermissions(file, open));

    const CommandRun saved = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), kExample});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.err.count("now only you can"), 1) << saved.err.toStdString();
    for (const QString& folder : {home.dataFolder(), home.imagesFolder()}) EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    for (const QString& file : libraryFiles()) EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    EXPECT_EQ(modeOf(foreign), 0644u) << "not ours to change";

    const CommandRun again = home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), kExample});
    ::umask(savedMask);
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_FALSE(again.err.contains("only you")) << again.err.toStdString();
}

TEST(CommandSafetyTest, EveryPageOfAMultiPageTiffIsRecognized)
{
    Home home;
    const QString tiff = home.path(QStringLiteral("scan.tif"));
    ASSERT_TRUE(writeBytes(tiff, multiPageTiff({textImage(QStringLiteral("Alpha")), textImage(QStringLiteral("Beta")),
                                                textImage(QStringLiteral("Gamma"))})));
    const CommandRun run = home.quillon({QStringLiteral("recognize"), tiff});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    for (const char* text : {"Alpha", "Beta", "Gamma"}) EXPECT_TRUE(run.out.contains(text)) << text << "\n" << run.out.toStdString();
    for (int page = 1; page <= 3; ++page)
        EXPECT_TRUE(run.out.contains(QStringLiteral("==> %1 (Page %2) <==").arg(tiff).arg(page).toUtf8())) << run.out.toStdString();
}

// A JPEG cut short still shows its first part, which is recognized; the run names the file and
// ends with 1, so the text is not taken for the whole page.
TEST(CommandSafetyTest, ATruncatedJpegIsRecognizedWithAWarningNamingIt)
{
    Home home;
    const QImage image = textImage(QStringLiteral("Alpha"), 900);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(image));
    }
    const QString cut = home.path(QStringLiteral("cut.jpg"));
    ASSERT_TRUE(writeBytes(cut, jpeg.left(jpeg.size() * 2 / 3)));

    const CommandRun run = home.quillon({QStringLiteral("recognize"), cut});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("Alpha")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(cut.toUtf8() + ": ") && run.err.contains("truncated")) << run.err.toStdString();
}

// Errors that must say what went wrong, and exit statuses that tell the input's fault (2) from
// the machine's (1).
TEST(CommandSafetyTest, ClearErrors)
{
    struct Case {
        const char* name;
        // Prepares the home and gives the arguments; a mount it needs stays until the case ends.
        std::function<QStringList(Home&, std::unique_ptr<quillon::testfs::ScratchMount>&)> setUp;
        int status;
        std::vector<QByteArray> says;
        std::vector<QByteArray> neverSays;
        QString standardOutput = {};
        bool lookInStandardOutput = false;
    };
    using Mount = std::unique_ptr<quillon::testfs::ScratchMount>;
    const auto fill = [](const QString& folder) {
        QFile filler(folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly)) return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {}
    };
    const auto recognizeSave = [](Home& home) {
        return QStringList{QStringLiteral("recognize"), QStringLiteral("--save"), home.textPage(QStringLiteral("page.png"), QStringLiteral("Alpha"))};
    };
    const std::vector<Case> cases = {
        {"truncated PNG",
         [](Home& home, Mount&) {
             const QString png = home.textPage(QStringLiteral("whole.png"), QStringLiteral("Alpha"));
             const QString cut = home.path(QStringLiteral("cut.png"));
             writeBytes(cut, fileContents(png).left(fileContents(png).size() / 2));
             return QStringList{QStringLiteral("recognize"), cut};
         },
         2, {"cut.png: ", "truncated"}, {"libpng", "Read Error"}},
        // Full length, with a byte flipped: damaged, not cut short, and libpng's own words never show.
        {"PNG with a flipped byte in its image data",
         [](Home& home, Mount&) { return QStringList{QStringLiteral("recognize"), home.flippedPng(QStringLiteral("data.png"), 20)}; },
         2, {"data.png: damaged: its IDAT chunk at byte"}, {"libpng", "truncated"}},
        {"PNG with a flipped byte in a chunk's length",
         [](Home& home, Mount&) { return QStringList{QStringLiteral("recognize"), home.flippedPng(QStringLiteral("length.png"), -2)}; },
         2, {"length.png: damaged: "}, {"libpng", "truncated"}},
        {"password-protected PDF",
         [](Home& home, Mount&) {
             const QString locked = home.path(QStringLiteral("locked.pdf"));
             QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                                       QStringLiteral("256"), QStringLiteral("--"), kExample, locked});
             EXPECT_TRUE(QFile::exists(locked)) << "qpdf is needed to make the locked PDF";
             return QStringList{QStringLiteral("recognize"), locked};
         },
         2, {"locked.pdf: ", "protected by a password"}, {"cannot be read as a PDF"}},
        {"library folder full",
         [&](Home& home, Mount& mount) {
             const QStringList args = recognizeSave(home);
             QDir().mkpath(home.dataFolder());
             mount = std::make_unique<quillon::testfs::ScratchMount>(home.dataFolder(), 256);
             QDir().mkpath(home.imagesFolder());
             writeBytes(home.libraryPath(), encodeLibrary({}));
             fill(home.dataFolder());
             return args;
         },
         1, {"library.json.lock", "No space left on device"}, {}},
        {"images folder full",
         [&](Home& home, Mount& mount) {
             const QStringList args = recognizeSave(home);
             mount = std::make_unique<quillon::testfs::ScratchMount>(home.imagesFolder(), 64);
             fill(home.imagesFolder());
             return args;
         },
         1, {"No space left on device"}, {"no image or PDF page could be read"}},
        {"images folder read-only",
         [&](Home& home, Mount& mount) {
             const QStringList args = recognizeSave(home);
             mount = std::make_unique<quillon::testfs::ScratchMount>(home.imagesFolder(), 64, true);
             return args;
         },
         1, {"Read-only file system"}, {"no image or PDF page could be read"}},
        {"Captures is a file",
         [&](Home& home, Mount&) {
             const QStringList args = recognizeSave(home);
             QDir().mkpath(home.dataFolder());
             writeBytes(home.imagesFolder(), "not a folder");
             return args;
         },
         1, {"Captures"}, {"no image or PDF page could be read"}},
        {"library over 512 MB",
         [](Home& home, Mount&) {
             QDir().mkpath(home.dataFolder());
             QFile huge(home.libraryPath());
             huge.open(QIODevice::WriteOnly);
             huge.resize(513LL * 1024 * 1024); // sparse: no disk is used
             return QStringList{QStringLiteral("library")};
         },
         1, {"larger than 512 MB"}, {}},
        {"standard output on a full disk",
         [](Home& home, Mount&) { return QStringList{QStringLiteral("recognize"), home.textPage(QStringLiteral("page.png"), QStringLiteral("Alpha"))}; },
         1, {"standard output", "No space left on device"}, {}, QStringLiteral("/dev/full")},
        {"library listing on a full disk",
         [](Home& home, Mount&) {
             home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), home.textPage(QStringLiteral("page.png"), QStringLiteral("Alpha"))});
             return QStringList{QStringLiteral("library")};
         },
         1, {"standard output", "No space left on device"}, {}, QStringLiteral("/dev/full")},
        {"a search without its words",
         [](Home&, Mount&) { return QStringList{QStringLiteral("library"), QStringLiteral("--search")}; },
         2, {"usage: quillon library [--search WORDS [--show]]"}, {}},
        {"text shown without a search",
         [](Home&, Mount&) { return QStringList{QStringLiteral("library"), QStringLiteral("--show")}; },
         2, {"usage: quillon library [--search WORDS [--show]]"}, {}},
        {"found text on a full disk",
         [](Home& home, Mount&) {
             home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), home.textPage(QStringLiteral("page.png"), QStringLiteral("Alpha"))});
             return QStringList{QStringLiteral("library"), QStringLiteral("--search"), QStringLiteral("alpha"), QStringLiteral("--show")};
         },
         1, {"standard output", "No space left on device"}, {}, QStringLiteral("/dev/full")},
        {"a newline in a listed title",
         [](Home& home, Mount&) {
             const QString page = home.textPage(QStringLiteral("two\nlines.png"), QStringLiteral("Alpha"));
             home.quillon({QStringLiteral("recognize"), QStringLiteral("--save"), page});
             return QStringList{QStringLiteral("library")};
         },
         0, {"two\\nlines\t"}, {"two\n"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        Mount mount;
        const QStringList args = c.setUp(home, mount);
        if (mount && !mount->mounted()) {
            std::fprintf(stderr, "skipping %s: %s\n", c.name, mount->why().c_str());
            continue;
        }
        const CommandRun run = home.quillon(args, c.standardOutput);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        const QByteArray& text = c.lookInStandardOutput ? run.out : run.err;
        for (const QByteArray& said : c.says) EXPECT_TRUE(text.contains(said)) << said.toStdString() << " in:\n" << text.toStdString();
        for (const QByteArray& unsaid : c.neverSays) EXPECT_FALSE(text.contains(unsaid)) << unsaid.toStdString() << " in:\n" << text.toStdString();
    }
}

// The listing of a search: the captures the window's search finds, in its order, each on the
// line `quillon library` gives it, and with --show their text.
TEST(CommandSafetyTest, LibrarySearchListsWhatTheWindowFindsBestFirst)
{
    Home home;
    Capture letter = home.storedCapture(QStringLiteral("Letter"));
    letter.results[QStringLiteral("ocr")] = QStringLiteral("Sehr geehrter Herr Müller, Straße der Einheit 12");
    Capture report = home.storedCapture(QStringLiteral("Report"));
    report.results[QStringLiteral("ocr")] = QStringLiteral("Demand rose to 48.2 units for Müller");
    report.results[QStringLiteral("formula")] = QStringLiteral("$$\\frac{a}{b}$$");
    Capture muller = home.storedCapture(QStringLiteral("Müller notes"));
    muller.results[QStringLiteral("table")] = QStringLiteral("| a | b |\n|---|---|\n| 482 | 4.82 |");
    // Its image is gone: the next start drops it, and so does the search.
    Capture gone = home.storedCapture(QStringLiteral("Gone"));
    gone.results[QStringLiteral("ocr")] = QStringLiteral("Müller");
    ASSERT_TRUE(QFile::remove(gone.imagePath));
    home.writeLibrary(encodeLibrary({{letter, report, muller, gone}, {}}));
    const QByteArray plain = home.quillon({QStringLiteral("library")}).out;
    const auto lineOf = [&](const Capture& c) {
        for (const QByteArray& line : plain.split('\n'))
            if (line.startsWith(c.title.toUtf8() + '\t')) return line + '\n';
        ADD_FAILURE() << c.title.toStdString() << " not listed in:\n" << plain.toStdString();
        return QByteArray();
    };

    struct Case {
        const char* name;
        QStringList words;
        QByteArray out;
    };
    const std::vector<Case> cases = {
        {"folded, the title first", {QStringLiteral("MULLER")},
         lineOf(muller) + lineOf(letter) + lineOf(report) + "3 captures of 3 found\n"},
        {"every word, as separate arguments", {QStringLiteral("muller"), QStringLiteral("strasse")},
         lineOf(letter) + "1 capture of 3 found\n"},
        {"a number as written", {QStringLiteral("48.2")}, lineOf(report) + "1 capture of 3 found\n"},
        {"a LaTeX command as written", {QStringLiteral("\\frac")}, lineOf(report) + "1 capture of 3 found\n"},
        {"a prefix", {QStringLiteral("gee")}, lineOf(letter) + "1 capture of 3 found\n"},
        {"nothing found", {QStringLiteral("zebra")}, "0 captures of 3 found\n"},
        {"no word at all", {QStringLiteral("*.?")},
         lineOf(letter) + lineOf(report) + lineOf(muller) + "3 captures of 3 found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = home.quillon(QStringList{QStringLiteral("library"), QStringLiteral("--search")} + c.words);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
    }

    const CommandRun shown = home.quillon({QStringLiteral("library"), QStringLiteral("--search"), QStringLiteral("48.2"),
                                           QStringLiteral("--show")});
    EXPECT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.out, lineOf(report) + "==> Report (detail), Document <==\nDemand rose to 48.2 units for Müller\n"
                             "==> Report (detail), Formula <==\n$$\\frac{a}{b}$$\n1 capture of 3 found\n");
}

// Output file names come from input names; a newline in one must not reach the folder.
TEST(CommandSafetyTest, OutputFileNamesHoldNoNewline)
{
    Home home;
    const QString page = home.textPage(QStringLiteral("two\nlines.png"), QStringLiteral("Alpha"));
    const QString out = home.path(QStringLiteral("out"));
    const CommandRun run = home.quillon({QStringLiteral("recognize"), QStringLiteral("-o"), out, page});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList written = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first(), QStringLiteral("two lines Document.md"));
}

// Output file names come from input names, which may already fill what the file system holds:
// the name is shortened, keeping its start, and every page still gets its own file.
TEST(CommandSafetyTest, LongInputNamesStillGiveEveryPageItsFile)
{
    Home home;
    struct Case {
        const char* name;
        QString stem; // the input's name without ".png"; with it, up to 255 bytes
    };
    const QString shared = QString(200, QLatin1Char('x'));
    const Case cases[] = {
        {"longestAscii", QString(251, QLatin1Char('a'))},
        {"sameStartOne", shared + QString(51, QLatin1Char('1'))},
        {"sameStartTwo", shared + QString(51, QLatin1Char('2'))},
        {"twoByteCharacters", QString(125, QChar(0xE9))},
        {"fourByteCharacters", QString::fromUtf8(QByteArray("b") + QByteArray("\xF0\x9F\x93\x84").repeated(62) + "b")},
    };
    QStringList pages;
    for (const Case& c : cases) pages << home.textPage(c.stem + QStringLiteral(".png"), QStringLiteral("Alpha"));
    const QString out = home.path(QStringLiteral("out"));
    const CommandRun run = home.quillon(QStringList{QStringLiteral("recognize"), QStringLiteral("-o"), out} + pages);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList written = QDir(out).entryList(QDir::Files);
    EXPECT_EQ(written.size(), qsizetype(std::size(cases))) << written.join(QLatin1Char('\n')).toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString start = c.stem.left(100);
        const auto found = std::find_if(written.begin(), written.end(), [&](const QString& name) { return name.startsWith(start); });
        ASSERT_NE(found, written.end());
        EXPECT_TRUE(found->endsWith(QStringLiteral(" Document.md"))) << found->toStdString();
        EXPECT_LE(found->toUtf8().size(), 255);
        EXPECT_TRUE(fileContents(QDir(out).filePath(*found)).contains("Alpha"));
    }
}

// An allocation that fails (a memory limit on the process, a library too large for it) ends the
// run with a message and a failure, instead of leaving it waiting forever; the library stays.
TEST(CommandSafetyTest, RunningOutOfMemoryEndsTheRunWithAMessage)
{
    Home home;
    Library library;
    library.captures.push_back(home.storedCapture(QStringLiteral("Large")));
    library.captures.back().results[QStringLiteral("ocr")] = QString(40 * 1024 * 1024, QLatin1Char('x'));
    const QByteArray json = encodeLibrary(library);
    home.writeLibrary(json);
    const QString page = home.textPage(QStringLiteral("page.png"), QStringLiteral("Alpha"));

    QProcess process;
    QProcessEnvironment env = home.environment();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer needs far more address space than any limit leaves; its own allocator refuses
    // the library's size instead, as a limit on the process would.
    const QString options = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), options + QLatin1String(options.isEmpty() ? "" : ":")
                                                   + QStringLiteral("allocator_may_return_null=1:max_allocation_size_mb=16"));
#else
    process.setChildProcessModifier([] {
        const rlimit limit{200'000 * 1024, 200'000 * 1024};
        ::setrlimit(RLIMIT_AS, &limit);
    });
#endif
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLON_BINARY), {QStringLiteral("recognize"), QStringLiteral("--save"), page});
    const bool ended = process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the run did not end";
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(err.count("quillon: out of memory"), 1) << err.toStdString();
    EXPECT_EQ(fileContents(home.libraryPath()), json);
}
