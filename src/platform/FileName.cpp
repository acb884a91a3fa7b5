/*
 * Converts raw file-name bytes to QString and back without loss. Valid UTF-8 runs decode normally.
 * Each byte that starts no valid sequence becomes the code unit U+DC00 plus that byte, which lands
 * in U+DC80 to U+DCFF because bytes below 0x80 always decode. encodeFileName reverses this.
 * displayFileName swaps escapes for the replacement character. The stat helpers and
 * folderEntryNames encode paths the same way. For a name that holds escapes, OpenablePath opens
 * the file itself and exposes it as a /proc/self/fd path.
 */
#include "platform/FileName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
int validSequenceLength(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    int length = 0;
    char32_t value = 0;
    // C0 and C1 are refused as lead bytes because they could only encode overlong forms. For
    // example, C3 A9 gives length 2 and value 0xE9, so the function returns 2.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; value = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; value = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; value = lead & 0x07; }
    else return 0;
    // A sequence cut off by the end of the bytes starts nothing valid, so each of its bytes
    // becomes an escape.
    if (at + length > bytes.size()) return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not valid UTF-8.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000)) return 0;
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    return length;
}

bool isEscape(QChar c)
{
    return c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF;
}

bool statPath(const QString& path, struct stat& info)
{
    const QByteArray native = encodeFileName(path);
    return ::stat(native.constData(), &info) == 0;
}

} // namespace

QString decodeFileName(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype run = at;
        while (run < bytes.size()) {
            const int length = validSequenceLength(bytes, run);
            if (length == 0) break;
            run += length;
        }
        name += QString::fromUtf8(bytes.constData() + at, run - at);
        if (run < bytes.size()) {
            // For example, a stray byte 0xFF becomes U+DCFF.
            name += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[run])));
            ++run;
        }
        at = run;
    }
    return name;
}

QByteArray encodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype at = 0;
    while (at < name.size()) {
        qsizetype run = at;
        while (run < name.size() && !(isEscape(name[run]) && (run == 0 || !name[run - 1].isHighSurrogate()))) ++run;
        bytes += QStringView(name).mid(at, run - at).toUtf8();
        if (run < name.size()) {
            // Subtracting the base recovers the byte, so U+DCFF becomes 0xFF.
            bytes += static_cast<char>(name[run].unicode() - kEscapeBase);
            ++run;
        }
        at = run;
    }
    return bytes;
}

QString displayFileName(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (isEscape(shown[i]) && (i == 0 || !shown[i - 1].isHighSurrogate())) shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

std::optional<QStringList> folderEntryNames(const QString& folder)
{
    const QByteArray native = encodeFileName(folder);
    DIR* dir = ::opendir(native.constData());
    // A folder that cannot be opened gives no list, while an empty folder gives an empty list.
    if (!dir) return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        names << decodeFileName(name);
    }
    ::closedir(dir);
    return names;
}

bool isFolder(const QString& path)
{
    struct stat info {};
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return statPath(path, info) && S_ISREG(info.st_mode);
}

bool pathExists(const QString& path)
{
    struct stat info {};
    return statPath(path, info);
}

OpenablePath::OpenablePath(const QString& path)
    : m_path(path)
{
    // A name with no escapes keeps its path unchanged.
    if (displayFileName(path) == path) return;
    const QByteArray native = encodeFileName(path);
    m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    // If the open fails, m_path stays the original name.
    if (m_fd >= 0) m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

OpenablePath::~OpenablePath()
{
    if (m_fd >= 0) ::close(m_fd);
}

} // namespace quillon::platform
