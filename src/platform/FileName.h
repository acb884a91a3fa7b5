#pragma once
// File names as the system stores them: bytes, which need not be valid UTF-8. A byte that does
// not decode is kept in the QString as a lone low surrogate (U+DC80 to U+DCFF), so every name
// read from the command line or a folder can be opened again, as any other program would.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillon::platform {

QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);

// The name for people: undecodable bytes shown as U+FFFD.
QString displayFileName(const QString& name);

// The entries of a folder (no "." or ".."), names decoded as above; none when it cannot be listed.
std::optional<QStringList> folderEntryNames(const QString& folder);

// File kinds by the name's bytes (following symbolic links).
bool isFolder(const QString& path);
bool isRegularFile(const QString& path);
bool pathExists(const QString& path);

// A path Qt and the libraries it hands paths to can open: the path itself when its name is
// valid UTF-8, else the file opened by its bytes and reached through /proc/self/fd.
class OpenablePath final {
public:
    explicit OpenablePath(const QString& path);
    ~OpenablePath();
    OpenablePath(const OpenablePath&) = delete;
    OpenablePath& operator=(const OpenablePath&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace quillon::platform
