#pragma once
// A small file system of its own at a folder, for tests of full disks and read-only folders.
// Mounting needs root (CI runs as root); elsewhere mounted() is false and the test skips.

#include <QDir>
#include <QString>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillon::testfs {

class ScratchMount {
public:
    // A tmpfs of `sizeKiB` at `folder` (made when missing), read-only when asked.
    ScratchMount(const QString& folder, int sizeKiB, bool readOnly = false)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        const std::string options = "size=" + std::to_string(sizeKiB) + "k,mode=0755";
        const unsigned long flags = readOnly ? MS_RDONLY : 0;
        if (::mount("tmpfs", m_folder.toLocal8Bit().constData(), "tmpfs", flags, options.c_str()) == 0)
            m_mounted = true;
        else
            m_why = QStringLiteral("cannot mount a tmpfs (%1); needs root").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }

    ~ScratchMount()
    {
        if (m_mounted) ::umount2(m_folder.toLocal8Bit().constData(), MNT_DETACH);
    }

    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return m_mounted; }
    // Why the mount could not be made, for the skip message.
    std::string why() const { return m_why.toStdString(); }

private:
    QString m_folder;
    QString m_why;
    bool m_mounted = false;
};

} // namespace quillon::testfs
