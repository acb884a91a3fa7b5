// Moving a snip file into the library: within one file system, across file systems, and the
// cases that must leave the original alone.
#include "platform/FileMove.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace quillon::platform;

namespace {

// A PNG signature followed by 300000 filler bytes; every move is checked by comparing the
// destination with these bytes in full.
const QByteArray kContent = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300000, 'x');

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written, so a short write counts as
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An absent or unreadable file reads as empty bytes, which never equal kContent.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

dev_t deviceOf(const QString& path)
{
    struct stat info {};
    // Gives 0 when stat fails, so two failing paths compare equal and the cross-file-system test
    // skips.
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
}

void expectMoved(const QString& folder)
{
    QTemporaryDir source;
    // The source name holds a newline, quotes and a non-ASCII letter, and the target name starts
    // with a dash, so the move has to take both as plain paths.
    const QString from = source.filePath(QStringLiteral("Screenshot from 2026\n'\u00FC'.png"));
    const QString to = folder + QStringLiteral("/-ABC-Snip.png");
    ASSERT_TRUE(writeFile(from, kContent));

    EXPECT_TRUE(moveFile(from, to));

    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(readFile(to), kContent);
    // Hidden files are counted as well, so a dot-named partial copy left beside the target would
    // fail this.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary copy left
}

TEST(ScreenGrabberFileMove, MovesWithinOneFileSystem)
{
    QTemporaryDir target;
    expectMoved(target.path());
}

TEST(ScreenGrabberFileMove, CopiesAndDeletesAcrossFileSystems)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/quillon-move-XXXXXX"));
    if (!other.isValid() || deviceOf(other.path()) == deviceOf(QDir::tempPath()))
        GTEST_SKIP() << "no second file system at /dev/shm";
    expectMoved(other.path());
}

TEST(ScreenGrabberFileMove, RefusesWithoutTouchingTheOriginal)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("snip.png"));
    ASSERT_TRUE(writeFile(from, kContent));
    const QString taken = dir.filePath(QStringLiteral("taken.png"));
    ASSERT_TRUE(writeFile(taken, "old"));

    // An existing destination keeps its bytes, and a missing parent folder or a missing source
    // fails too; after all three the source still holds its content.
    EXPECT_FALSE(moveFile(from, taken));
    EXPECT_EQ(readFile(taken), "old");
    EXPECT_FALSE(moveFile(from, dir.filePath(QStringLiteral("missing/snip.png"))));
    EXPECT_FALSE(moveFile(dir.filePath(QStringLiteral("absent.png")), dir.filePath(QStringLiteral("new.png"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new.png"))));
    EXPECT_EQ(readFile(from), kContent);
}

} // namespace
