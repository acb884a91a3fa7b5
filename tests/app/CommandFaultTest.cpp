// The terminal commands against the faults of real machines: two saves at once, a library that
// cannot be written, folders of odd names, devices as output files, formulas too large to draw.

#include "../support/CommandRuns.h"
#include "../support/ScratchMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the real program as a child process inside a private temporary home and checks how the
// recognize and math commands cope with machine faults: two saves at once, an unwritable library,
// file names holding a newline or a byte that is not UTF-8, device files and folders given as
// output, and formulas too large to draw as pixels. The fixture points the XDG data and config
// folders, HOME and TMPDIR into m_home, so each test starts with no library. Most runs go through
// quillon(), which uses QProcess. quillonBytes() calls posix_spawn itself so that argument bytes
// reach the program unchanged. Both return a CommandRun holding the exit status, standard output
// and standard error.
extern char** environ;

namespace {

using quillon::testcommand::CommandRun;
using quillon::testcommand::fileContents;
using quillon::testcommand::finishRun;

// True only when stat succeeds and the path is a character device; a failed stat yields false.
bool isCharacterDevice(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

class CommandFaultTest : public ::testing::Test {
protected:
    // Starts from the caller's environment and overrides only these variables, so the library
    // lands in m_home/data/Quillon and temporary files land in m_home/tmp.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), m_home.path()); // no uv, no model cache: the platform answers
        env.insert(QStringLiteral("TMPDIR"), tempFolder());
        return env;
    }

    void start(QProcess& process, const QStringList& args) const
    {
        // The folder TMPDIR names must exist before the program starts, because it writes its
        // temporary files there.
        QDir().mkpath(tempFolder());
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(QUILLON_BINARY), args);
    }

    // Closing the write channel after the input gives end of input to a command that reads "-"
    // from standard input; with empty input the program sees end of input at once.
    CommandRun quillon(const QStringList& args, const QByteArray& input = {}) const
    {
        QProcess process;
        start(process, args);
        process.write(input);
        process.closeWriteChannel();
        return finishRun(process);
    }

    // Arguments as bytes, for names that are not UTF-8 (QProcess would re-encode them).
    CommandRun quillonBytes(const std::vector<QByteArray>& args) const
    {
        QDir().mkpath(tempFolder());
        const QByteArray binary(QUILLON_BINARY);
        // argv holds pointers into these QByteArrays, so they must stay alive until posix_spawn
        // returns; by convention the first entry is the binary's own path.
        std::vector<char*> argv{const_cast<char*>(binary.constData())};
        for (const QByteArray& arg : args) argv.push_back(const_cast<char*>(arg.constData()));
        argv.push_back(nullptr);
        std::vector<QByteArray> envStrings;
        const QProcessEnvironment env = environment();
        // Each variable becomes "key=value" in the local 8-bit encoding, and LANG=C.UTF-8 is
        // appended after the copied variables.
        for (const QString& key : env.keys()) envStrings.push_back((key + QLatin1Char('=') + env.value(key)).toLocal8Bit());
        envStrings.push_back("LANG=C.UTF-8");
        std::vector<char*> envp;
        for (QByteArray& entry : envStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);

        const QByteArray outPath = QFile::encodeName(m_home.filePath(QStringLiteral("stdout")));
        const QByteArray errPath = QFile::encodeName(m_home.filePath(QStringLiteral("stderr")));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input is /dev/null, and both output streams go to files in m_home that are
        // truncated on every run. The files are read back only after waitpid, so nothing has to
        // drain a pipe while the child runs.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, binary.constData(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // If the spawn fails, the result is a default-constructed CommandRun.
        if (spawned != 0) return {};
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The status is the exit code only on a normal exit; a child ended by a signal reports -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileContents(QFile::decodeName(outPath)),
                fileContents(QFile::decodeName(errPath))};
    }

    QString dataFolder() const { return m_home.filePath(QStringLiteral("data/Quillon")); }
    QString imagesFolder() const { return dataFolder() + QStringLiteral("/Captures"); }
    QString tempFolder() const { return m_home.filePath(QStringLiteral("tmp")); }
    // Lists only regular files matching *.png directly in the folder, without descending into
    // subfolders.
    QStringList pngsIn(const QString& folder) const { return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files); }

    // A folder nothing can be written into: a read-only file system for root, permissions otherwise.
    std::unique_ptr<quillon::testfs::ScratchMount> makeReadOnly(const QString& folder)
    {
        QDir().mkpath(folder);
        // Root ignores permission bits, so for root a ScratchMount is placed over the folder and
        // the caller must check mounted(). For other users the owner keeps only read and execute,
        // and the function returns nullptr.
        if (::geteuid() == 0) return std::make_unique<quillon::testfs::ScratchMount>(folder, 64, true);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return nullptr;
    }

    QTemporaryDir m_home;
    const QString m_example = QStringLiteral(QUILLON_SOURCE_DIR "/examples/quarterly-report.pdf");
};

} // namespace

// Both processes are started before either is awaited, so their saves into the one library
// overlap.
TEST_F(CommandFaultTest, TwoSavesAtOnceKeepEveryCapture)
{
    const QString copy = m_home.filePath(QStringLiteral("second.pdf"));
    ASSERT_TRUE(QFile::copy(m_example, copy));
    QProcess first;
    QProcess second;
    start(first, {QStringLiteral("recognize"), QStringLiteral("--save"), m_example});
    start(second, {QStringLiteral("recognize"), QStringLiteral("--save"), copy});
    const CommandRun one = finishRun(first);
    const CommandRun two = finishRun(second);
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    EXPECT_EQ(two.status, 0) << two.err.toStdString();

    // The example PDF has two pages, so each run adds two captures named after its file: 2 runs ×
    // 2 pages gives two entries per title and 4 PNG images in all.
    const QByteArray json = fileContents(dataFolder() + QStringLiteral("/library.json"));
    EXPECT_EQ(json.count("\"title\":\"quarterly-report\""), 2);
    EXPECT_EQ(json.count("\"title\":\"second\""), 2);
    EXPECT_GE(json.count("Quarterly Demand Report"), 2); // both processes' results kept too
    EXPECT_EQ(json.count("\"title\":\"Sample Page\""), 1); // one start seeds it, the other sees it
    EXPECT_EQ(pngsIn(imagesFolder()).size(), 4);
}

TEST_F(CommandFaultTest, SaveThatSavesNothingFailsAndLeavesNoImage)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<quillon::testfs::ScratchMount>()> breakLibrary;
    };
    const std::vector<Case> cases = {
        {"data folder read-only", [&] { return makeReadOnly(dataFolder()); }},
        {"library.json a folder", [&]() -> std::unique_ptr<quillon::testfs::ScratchMount> {
             QDir().mkpath(dataFolder() + QStringLiteral("/library.json"));
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no data folder, so the previous case's damage cannot carry over.
        QDir(m_home.filePath(QStringLiteral("data"))).removeRecursively();
        const auto broken = c.breakLibrary();
        // As root, the read-only case depends on the mount; if it could not be made, the case is
        // skipped with the reason instead of failing.
        if (::geteuid() == 0 && std::string(c.name) == "data folder read-only" && !(broken && broken->mounted())) {
            std::fprintf(stderr, "skipping %s: %s\n", c.name, broken ? broken->why().c_str() : "");
            continue;
        }
        const CommandRun run = quillon({QStringLiteral("recognize"), QStringLiteral("--save"), m_example});
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("cannot save to the library")) << run.err.toStdString();
        EXPECT_TRUE(pngsIn(imagesFolder()).isEmpty());
        // Gives write permission back to the owner; without it a non-root user could not remove
        // the folder's contents in the next case's removeRecursively.
        QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

// The error has to name the failed write rather than blame the input with the generic no-page
// message.
TEST_F(CommandFaultTest, ReadOnlyImagesFolderSaysWhatFailed)
{
    QDir().mkpath(dataFolder());
    const auto readOnly = makeReadOnly(imagesFolder());
    // readOnly is non-null only for root, so an unmounted scratch mount skips the test and a
    // permission change never does.
    if (readOnly && !readOnly->mounted()) GTEST_SKIP() << readOnly->why();
    const CommandRun run = quillon({QStringLiteral("recognize"), QStringLiteral("--save"), m_example});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains("cannot write")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("no image or PDF page could be read")) << run.err.toStdString();
}

TEST_F(CommandFaultTest, FolderHeadersNameEachFileAndPageOnOneLine)
{
    const QString folder = m_home.filePath(QStringLiteral("scans"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(m_example, folder + QStringLiteral("/one.pdf")));
    // This name holds a real newline. Its headers must show it as a backslash and n, so that each
    // header stays on a single line.
    ASSERT_TRUE(QFile::copy(m_example, folder + QStringLiteral("/two\nlines.pdf")));
    QFile notes(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();

    const CommandRun run = quillon({QStringLiteral("recognize"), folder});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QString out = QString::fromUtf8(run.out);
    for (const QString& header : {folder + QStringLiteral("/one.pdf (Page 1)"), folder + QStringLiteral("/one.pdf (Page 2)"),
                                  folder + QStringLiteral("/two\\nlines.pdf (Page 1)"),
                                  folder + QStringLiteral("/two\\nlines.pdf (Page 2)")}) {
        EXPECT_TRUE(out.contains(QStringLiteral("==> ") + header + QStringLiteral(" <==\n"))) << header.toStdString();
    }
    // The folder's own path never appears as a header; only its files and pages do.
    EXPECT_FALSE(out.contains(QStringLiteral("==> ") + folder + QStringLiteral(" ")));
    // notes.txt is neither an image nor a PDF, and it is reported on standard error without
    // failing the run.
    EXPECT_TRUE(run.err.contains("notes.txt")) << run.err.toStdString();
}

TEST_F(CommandFaultTest, NamesThatAreNotUtf8ImportLikeAnyOther)
{
    const QByteArray folder = QFile::encodeName(m_home.filePath(QStringLiteral("odd")));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
    // The byte 0xff cannot start a UTF-8 sequence, so the name is built and renamed as raw bytes.
    const QByteArray file = folder + "/scan-\xff.pdf";
    ASSERT_TRUE(QFile::copy(m_example, m_home.filePath(QStringLiteral("plain.pdf"))));
    ASSERT_EQ(::rename(QFile::encodeName(m_home.filePath(QStringLiteral("plain.pdf"))).constData(), file.constData()), 0);

    const CommandRun direct = quillonBytes({"recognize", file});
    EXPECT_EQ(direct.status, 0) << direct.err.toStdString();
    EXPECT_TRUE(direct.out.contains("==> " + file + " (Page 1) <==")) << direct.out.toStdString();

    // Listing the folder must find the same raw name and give its second page its own header.
    const CommandRun listed = quillonBytes({"recognize", folder});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains("==> " + file + " (Page 2) <==")) << listed.out.toStdString();
}

TEST_F(CommandFaultTest, WithoutSaveNothingLingers)
{
    const CommandRun run = quillon({QStringLiteral("recognize"), m_example});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Without --save, a recognize run must leave no PNG in TMPDIR and must not create the data
    // folder.
    EXPECT_TRUE(pngsIn(tempFolder()).isEmpty()) << pngsIn(tempFolder()).join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataFolder()));
}

TEST_F(CommandFaultTest, MathWritesDevicesInPlaceAndRefusesHugeImages)
{
    // Every write to /dev/full fails with ENOSPC, and that error text must reach standard error.
    const CommandRun full = quillon({QStringLiteral("math"), QStringLiteral("--png"), QStringLiteral("/dev/full"), QStringLiteral("x^2")});
    EXPECT_NE(full.status, 0);
    EXPECT_TRUE(full.err.contains("No space left on device")) << full.err.toStdString();
    // /dev/full is still a character device afterwards, which shows it was written in place rather
    // than replaced by a new file.
    EXPECT_TRUE(isCharacterDevice("/dev/full"));

    // A 100 by 100 matrix at 100 points: gigabytes as pixels, a few megabytes as outlines.
    QString row;
    // Each row is 100 cells, "8 & 8 & … & 8"; rows are joined with "\\" into a 100 × 100 matrix.
    for (int c = 0; c < 100; ++c) row += c ? QStringLiteral(" & 8") : QStringLiteral("8");
    QStringList rows;
    for (int r = 0; r < 100; ++r) rows << row;
    const QByteArray matrix = (QStringLiteral("\\begin{matrix}") + rows.join(QStringLiteral(" \\\\ ")) + QStringLiteral("\\end{matrix}")).toUtf8();
    const QString png = m_home.filePath(QStringLiteral("matrix.png"));
    const CommandRun huge = quillon({QStringLiteral("math"), QStringLiteral("--size"), QStringLiteral("100"), QStringLiteral("--png"), png, QStringLiteral("-")}, matrix);
    // Status 2 marks a fault in the input; the refusal mentions pixels and leaves no PNG behind.
    EXPECT_EQ(huge.status, 2);
    EXPECT_TRUE(huge.err.contains("pixels")) << huge.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(png));

    // The same matrix read from a file and written as SVG must succeed, because outlines do not
    // grow with the pixel count.
    const QString formulaFile = m_home.filePath(QStringLiteral("matrix.tex"));
    QFile formula(formulaFile);
    ASSERT_TRUE(formula.open(QIODevice::WriteOnly));
    formula.write(matrix + "\n");
    formula.close();
    const QString svg = m_home.filePath(QStringLiteral("matrix.svg"));
    const CommandRun outlines = quillon({QStringLiteral("math"), QStringLiteral("--size"), QStringLiteral("100"), QStringLiteral("--svg"), svg, QStringLiteral("--file"), formulaFile});
    EXPECT_EQ(outlines.status, 0) << outlines.err.toStdString();
    EXPECT_TRUE(fileContents(svg).startsWith("<?xml"));

    const QString folderAsOutput = m_home.filePath(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(folderAsOutput));
    // A folder given as the PNG path is refused with status 2, and it is still a folder
    // afterwards.
    const CommandRun folder = quillon({QStringLiteral("math"), QStringLiteral("--png"), folderAsOutput, QStringLiteral("x")});
    EXPECT_EQ(folder.status, 2);
    EXPECT_TRUE(folder.err.contains("is a folder")) << folder.err.toStdString();
    EXPECT_TRUE(QFileInfo(folderAsOutput).isDir());
}
