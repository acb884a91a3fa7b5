// Whole-file writes on real file systems: a disk that fills, a writer that fails, devices,
// pipes and folders in the way; and file names that are not UTF-8.

#include "platform/AtomicFile.h"
#include "platform/FileName.h"
#include "../support/ScratchMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace quillon;

namespace {

// Reads the whole file; a file that cannot be opened reads as empty, so a missing file and an
// empty one compare alike.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything in the folder, so a left-over temporary file shows.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// True only when stat succeeds and the path is a character device, so a write that put a renamed
// regular file in its place would show here.
bool isCharacterDevice(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace

TEST(AtomicFileTest, FullDiskKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("small"));
    testfs::ScratchMount disk(folder, 64);
    // Without a mounted scratch file system the test is skipped, with the reason ScratchMount
    // gives.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();

    const QString path = folder + QStringLiteral("/library.json");
    // This first write must succeed, so that there is an old file whose survival the failures
    // below can check.
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray("old contents")));
    QString error;
    // Larger than the whole file system: some of it is buffered before the disk runs out.
    EXPECT_FALSE(platform::writeFileAtomically(path, QByteArray(256 * 1024, 'x'), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_EQ(contents(path), QByteArray("old contents"));
    // Only the target is left in the folder: the failed write left no temporary file behind.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("library.json")});

    // A write that nearly fits is the one whose failure only the final flush could see.
    for (int kib : {40, 48, 56, 60, 63}) {
        // The error string is reused across sizes, so it is cleared to keep one size's message
        // from passing the next size's check.
        error.clear();
        const bool written = platform::writeFileAtomically(path, QByteArray(kib * 1024, 'y'), &error);
        // Either outcome is allowed, since how much fits depends on the file system; what must
        // hold is that a success is complete and a failure leaves the old file.
        if (written) {
            EXPECT_EQ(contents(path).size(), kib * 1024);
            // Restores the old contents so that each size starts from the same state.
            ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray("old contents")));
        } else {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(contents(path), QByteArray("old contents")) << kib;
        }
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("library.json")}) << kib;
    }
}

TEST(AtomicFileTest, WriterFailingOnCueKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    ASSERT_TRUE(platform::writeFileAtomically(path, QByteArray("old")));
    // Fails after writing part of the file, as an encoder does when it runs out of room.
    const platform::FileWriter halfThenFail = [](QIODevice& device) {
        device.write(QByteArray(4096, 'z'));
        return false;
    };
    QString error;
    EXPECT_FALSE(platform::writeFileAtomically(path, halfThenFail, &error));
    EXPECT_TRUE(error.contains(path));
    EXPECT_EQ(contents(path), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.png")});
}

TEST(AtomicFileTest, DevicesAndPipesAreWrittenInPlaceFoldersRefused)
{
    QString error;
    // /dev/full is written in place and fails with ENOSPC, whose system text must reach the
    // caller.
    EXPECT_FALSE(platform::writeFileAtomically(QStringLiteral("/dev/full"), QByteArray("data"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_TRUE(isCharacterDevice("/dev/full"));
    EXPECT_TRUE(platform::writeFileAtomically(QStringLiteral("/dev/null"), QByteArray("data")));
    EXPECT_TRUE(isCharacterDevice("/dev/null"));

    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // Opening a FIFO for writing blocks until a reader opens it, so the reader thread starts
    // before the write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray received;
    std::thread reader([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
        char buffer[256];
        // Reads until end of file, which comes once the writer closes its end; a failed open
        // leaves received empty.
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
        if (fd >= 0) ::close(fd);
    });
    EXPECT_TRUE(platform::writeFileAtomically(fifo, QByteArray("through the pipe")));
    reader.join();
    EXPECT_EQ(received, QByteArray("through the pipe"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    // The path is still a FIFO afterwards, so the data went through the pipe and no file was
    // renamed over it.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    error.clear();
    EXPECT_FALSE(platform::writeFileAtomically(folder, QByteArray("data"), &error));
    // A folder is refused with a message, and stays a folder.
    EXPECT_TRUE(error.contains(QStringLiteral("is a folder")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(FileNameTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    const std::vector<QByteArray> names = {
        "plain.png", "caf\xc3\xa9.png", "latin1-caf\xe9.png", "\xff\xfe", "cut-\xe2\x82.png",
        "overlong-\xc0\xaf.png", "surrogate-\xed\xa0\x80.png", "emoji-\xf0\x9f\x98\x80.png", "end-\xc3",
    };
    for (const QByteArray& bytes : names) {
        const QString name = platform::decodeFileName(bytes);
        // Each name, valid UTF-8 or not, must decode and encode back to the same bytes.
        EXPECT_EQ(platform::encodeFileName(name), bytes) << bytes.toStdString();
        // Only for bytes that survive Qt's UTF-8 round trip must the decoded name equal the plain
        // UTF-8 reading.
        if (QString::fromUtf8(bytes).toUtf8() == bytes) {
            EXPECT_EQ(name, QString::fromUtf8(bytes));
        }
        // The name shown to the user must not contain the lone surrogate U+DCFF.
        EXPECT_FALSE(platform::displayFileName(name).contains(QChar(0xDCFF)));
    }
}

TEST(FileNameTest, FoldersListAndFilesOpenByTheirBytes)
{
    QTemporaryDir dir;
    // The name ends in a raw 0xFF byte, which is not valid UTF-8, and the file is made through
    // POSIX open so Qt's name encoding takes no part.
    const QByteArray native = QFile::encodeName(dir.path()) + "/scan-\xff.txt";
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ::close(fd);

    // The listed name must lead back to the same file: it is checked as a regular file, then
    // opened through OpenablePath and read.
    const auto listed = platform::folderEntryNames(dir.path());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1);
    const QString path = dir.path() + QLatin1Char('/') + listed->front();
    EXPECT_TRUE(platform::isRegularFile(path));
    const platform::OpenablePath openable(path);
    QFile file(openable.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("hello"));
}
