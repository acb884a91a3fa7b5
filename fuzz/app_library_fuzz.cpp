// The library file as a synced folder, another program or a hand could leave it, read the way
// start-up reads it: the decoder, then every entry's image path (absolute, "..", a link out of the
// Captures folder, a FIFO, a device, /proc) through the checks and the sweep of the Captures
// folder. No input may crash, hang on a special file, or change anything outside the
// application folder or anything in the Captures folder that is not the program's own; what was
// decoded must encode and decode to the same entries. In the input "@DATA@" stands for the
// application folder and "@OUT@" for a folder outside it, so that seeds can name real files.
#include "app/CaptureLibrary.h"
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quillon::app;

// The image of ours the fixture keeps in the Captures folder; the sweep may set it aside, and
// it is put back after every input.
const QString kOwnImage = QStringLiteral("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0.png");

struct Fixture {
    QString root;
    QString outside;
    QString application;
    QString captures;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void writeOld(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
    file.close();
    // Older than any age the sweep waits for.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3 * 24 * 3600, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

void makeLink(const QString& target, const QString& path)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) != 0) std::abort();
}

// What must be there, unchanged, after every input: the files outside, and in the Captures
// folder everything that is not ours.
struct Sentinel {
    QString path;
    mode_t type;
    qint64 size;
};

std::vector<Sentinel>& sentinels()
{
    static std::vector<Sentinel> list;
    return list;
}

void addSentinel(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) std::abort();
    sentinels().push_back({path, mode_t(info.st_mode & S_IFMT), qint64(info.st_size)});
}

void checkSentinels()
{
    for (const Sentinel& s : sentinels()) {
        struct stat info {};
        if (::lstat(QFile::encodeName(s.path).constData(), &info) != 0) __builtin_trap();
        if (mode_t(info.st_mode & S_IFMT) != s.type) __builtin_trap();
        if (S_ISREG(info.st_mode) && qint64(info.st_size) != s.size) __builtin_trap();
    }
}

// Back to the fixture as it was: images set aside return, kept-aside library files go.
void reset()
{
    Fixture& f = fixture();
    const QDir unlisted(f.captures + QStringLiteral("/.unlisted"));
    for (const QString& name : unlisted.entryList(QDir::Files | QDir::Hidden))
        QFile::rename(unlisted.filePath(name), f.captures + QLatin1Char('/') + name);
    const QDir application(f.application);
    for (const QString& name : application.entryList({QStringLiteral("library.json*")}, QDir::Files | QDir::Hidden))
        QFile::remove(application.filePath(name));
    if (!QFile::exists(f.captures + QLatin1Char('/') + kOwnImage)) writeOld(f.captures + QLatin1Char('/') + kOwnImage, "png");
}

// Written and read back, the entries are the same ones, and a second write changes nothing:
// whatever a save normalizes (a lone surrogate in a title) it normalizes once.
void checkRoundTrip(const Library& decoded)
{
    const QByteArray written = encodeLibrary(decoded);
    const LibraryReading again = decodeLibraryEntries(written);
    if (!again.complete() || again.library.captures.size() != decoded.captures.size()) __builtin_trap();
    for (std::size_t i = 0; i < decoded.captures.size(); ++i)
        if (again.library.captures[i].id != decoded.captures[i].id) __builtin_trap();
    if (encodeLibrary(again.library) != written) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QByteArray root = QFile::encodeName(QDir::tempPath() + QStringLiteral("/quillon-library-fuzz-XXXXXX"));
    if (!::mkdtemp(root.data())) std::abort();
    Fixture& f = fixture();
    f.root = QFile::decodeName(root);
    // Links in it are removed, not followed.
    std::atexit([] { QDir(fixture().root).removeRecursively(); });
    f.outside = f.root + QStringLiteral("/outside");
    f.application = f.root + QStringLiteral("/data/Quillon");
    f.captures = f.application + QStringLiteral("/Captures");
    ::setenv("XDG_DATA_HOME", QFile::encodeName(f.root + QStringLiteral("/data")).constData(), 1);
    if (applicationFolderPath() != f.application || !QDir().mkpath(f.outside) || !QDir().mkpath(f.captures)) std::abort();

    for (const char* name : {"thesis.txt", "photo.png", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1.png"}) {
        writeOld(f.outside + QLatin1Char('/') + QLatin1String(name), "the user's own");
        addSentinel(f.outside + QLatin1Char('/') + QLatin1String(name));
    }
    makeLink(f.outside, f.captures + QStringLiteral("/link"));
    makeLink(QStringLiteral("/dev/null"), f.captures + QStringLiteral("/null.png"));
    makeLink(f.outside + QStringLiteral("/0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1.png"),
         f.captures + QStringLiteral("/0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F2.png"));
    if (::mkfifo(QFile::encodeName(f.captures + QStringLiteral("/fifo.png")).constData(), 0600) != 0) std::abort();
    writeOld(f.captures + QStringLiteral("/notes.txt"), "the user's own");
    for (const char* name : {"link", "null.png", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F2.png", "fifo.png", "notes.txt"})
        addSentinel(f.captures + QLatin1Char('/') + QLatin1String(name));
    writeOld(f.captures + QLatin1Char('/') + kOwnImage, "png");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Fixture& f = fixture();
    QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    text.replace("@DATA@", QFile::encodeName(f.application)).replace("@OUT@", QFile::encodeName(f.outside));

    const LibraryReading decoded = decodeLibraryEntries(text);
    if (decoded.state == LibraryReading::State::read) checkRoundTrip(decoded.library);

    QFile file(libraryFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) std::abort();
    file.close();
    {
        CaptureLibrary library(true);
        library.load();
    }
    checkSentinels();
    reset();
    return 0;
}
