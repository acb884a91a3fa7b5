#include "platform/AtomicFile.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace quillon::platform {

namespace {

enum class Target { replaceable, writeInPlace, refused };

// Devices and pipes are written like any program would write them; renaming a file over them
// would replace the device node itself. A folder or a socket cannot be written at all.
Target targetKind(const QString& path, QString& reason)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0) return Target::replaceable;
    if (S_ISREG(info.st_mode)) return Target::replaceable;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)) return Target::writeInPlace;
    reason = S_ISDIR(info.st_mode) ? QStringLiteral("is a folder") : QStringLiteral("is not a regular file");
    return Target::refused;
}

QString describe(const QString& path, const QString& reason)
{
    return QStringLiteral("cannot write '%1': %2").arg(path, reason);
}

// A writer's device error if it left one, else the generic reason.
QString deviceReason(const QFileDevice& device)
{
    const QString text = device.errorString();
    return text.isEmpty() || device.error() == QFileDevice::NoError ? QStringLiteral("write failed") : text;
}

bool fail(QString* error, const QString& path, const QString& reason)
{
    if (error) *error = describe(path, reason);
    return false;
}

bool writeInPlace(const QString& path, const FileWriter& writer, QString* error)
{
    QFile file(path);
    // Unbuffered: every write reaches the device at once and its failure is seen here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(error, path, file.errorString());
    if (!writer(file)) return fail(error, path, deviceReason(file));
    if (!file.flush() || file.error() != QFileDevice::NoError) return fail(error, path, deviceReason(file));
    file.close();
    if (file.error() != QFileDevice::NoError) return fail(error, path, file.errorString());
    return true;
}

bool replaceWhole(const QString& path, const FileWriter& writer, QString* error, bool ownerOnly)
{
    QSaveFile file(path);
    // Unbuffered, and every step checked: commit() alone misses a failed write of buffered data.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return fail(error, path, file.errorString());
    // Set on the new file before its first byte, so it is never readable by others on its way in.
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, path, reason);
    }
    // The reason is taken at once: a later flush clears the device's error.
    bool written = writer(file);
    QString reason = deviceReason(file);
    if (written && (!file.flush() || file.error() != QFileDevice::NoError)) {
        written = false;
        reason = deviceReason(file);
    }
    if (!written) {
        file.cancelWriting();
        return fail(error, path, reason);
    }
    if (!file.commit()) return fail(error, path, file.errorString());
    return true;
}

bool writeWhole(const QString& path, const FileWriter& writer, QString* error, bool ownerOnly)
{
    QString reason;
    switch (targetKind(path, reason)) {
    case Target::refused: return fail(error, path, reason);
    case Target::writeInPlace: return writeInPlace(path, writer, error);
    case Target::replaceable: break;
    }
    return replaceWhole(path, writer, error, ownerOnly);
}

FileWriter writingAll(const QByteArray& data)
{
    // A short write is tried again: the retry is what reports why the disk took no more.
    return [&data](QIODevice& device) {
        for (qint64 done = 0; done < data.size();) {
            const qint64 written = device.write(data.constData() + done, data.size() - done);
            if (written <= 0) return false;
            done += written;
        }
        return true;
    };
}

} // namespace

bool writeFileAtomically(const QString& path, const FileWriter& writer, QString* error)
{
    return writeWhole(path, writer, error, false);
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    return writeWhole(path, writingAll(data), error, false);
}

bool writePrivateFileAtomically(const QString& path, const FileWriter& writer, QString* error)
{
    return writeWhole(path, writer, error, true);
}

bool writePrivateFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    return writeWhole(path, writingAll(data), error, true);
}

} // namespace quillon::platform
