#include "platform/FileMove.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>

namespace quillon::platform {

namespace {

constexpr qint64 kCopyChunk = 1 << 20;

bool copyWhole(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunk);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            target.cancelWriting();
            return false;
        }
        if (target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return false;
        }
    }
    // Checked before the commit, which does not report a failed flush of buffered data.
    if (!target.flush() || target.error() != QFileDevice::NoError) {
        target.cancelWriting();
        return false;
    }
    return target.commit();
}

} // namespace

bool moveFile(const QString& from, const QString& to)
{
    const QFileInfo source(from);
    if (!source.isFile() || QFileInfo::exists(to) || QFileInfo(to).isSymLink()) return false;
    const QByteArray fromPath = QFile::encodeName(from);
    const QByteArray toPath = QFile::encodeName(to);
    if (std::rename(fromPath.constData(), toPath.constData()) == 0) return true;
    if (errno != EXDEV) return false;
    if (!copyWhole(from, to)) return false;
    // The copy is in place; an original that cannot be deleted is only a leftover.
    QFile::remove(from);
    return true;
}

} // namespace quillon::platform
