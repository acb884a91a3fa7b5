/*
 * Moves a file by rename. When the rename crosses file systems (EXDEV), it copies the file in
 * chunks through writeFileAtomically instead, then removes the source.
 */
#include "platform/FileMove.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace quillon::platform {

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

bool copyWhole(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    return writeFileAtomically(to, [&source](QIODevice& target) {
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(kCopyChunk);
            // An empty chunk with a read error makes the writer fail, so the atomic write leaves
            // no partial target behind.
            if (chunk.isEmpty() && source.error() != QFileDevice::NoError) return false;
            if (target.write(chunk) != chunk.size()) return false;
        }
        return true;
    });
}

} // namespace

bool moveFile(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    // The symlink check catches a dangling link at `to`, which exists() reports as absent.
    if (!source.isFile() || QFileInfo::exists(to) || QFileInfo(to).isSymLink()) return false;
    const QByteArray fromPath = QFile::encodeName(from);
    const QByteArray toPath = QFile::encodeName(to);
    if (std::rename(fromPath.constData(), toPath.constData()) == 0) return true;
    // Any error other than a cross-device one leaves both paths untouched.
    if (errno != EXDEV) return false;
    if (!copyWhole(from, to)) return false;
    // The copy is in place; an original that cannot be deleted is only a leftover.
    QFile::remove(from);
    return true;
}

} // namespace quillon::platform
