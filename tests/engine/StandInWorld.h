#pragma once
// A temporary world for worker tests: a home folder whose ~/.local/bin/uv is the stand-in,
// a PATH without any other uv, and a log of every uv call.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <ostream>

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class StandInWorld {
public:
    StandInWorld()
    {
        m_savedHome = qgetenv("HOME");
        m_savedPath = qgetenv("PATH");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("PATH", "/usr/bin:/bin");
        qputenv("QUILLON_UV_LOG", uvLogPath().toUtf8());
        for (const char* name : {"UV_OFFLINE", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE"}) qunsetenv(name);
    }
    ~StandInWorld()
    {
        qputenv("HOME", m_savedHome);
        qputenv("PATH", m_savedPath);
        qunsetenv("QUILLON_UV_LOG");
    }

    QString home() const { return m_home.path(); }
    QString uvLogPath() const { return m_home.filePath(QStringLiteral("uv-calls.jsonl")); }

    static QString dataPath(const QString& name)
    {
        return QStringLiteral(QUILLON_TEST_DATA "/engine/") + name;
    }
    static QString workerScript() { return dataPath(QStringLiteral("standin_worker.py")); }

    // Puts the stand-in uv at folder/uv (default: the home's ~/.local/bin).
    void installUV(QString folder = {}) const
    {
        if (folder.isEmpty()) folder = home() + QStringLiteral("/.local/bin");
        QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/uv");
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(dataPath(QStringLiteral("uv")), target));
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Every uv call so far, oldest first.
    QList<QJsonObject> uvCalls() const
    {
        QList<QJsonObject> calls;
        QFile file(uvLogPath());
        if (!file.open(QIODevice::ReadOnly)) return calls;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) calls << QJsonDocument::fromJson(line).object();
        return calls;
    }

    static QStringList arguments(const QJsonObject& call)
    {
        QStringList list;
        for (const auto& value : call.value(QStringLiteral("args")).toArray()) list << value.toString();
        return list;
    }

    // Waits (without a time limit that decides the outcome) until uv was called count times.
    bool waitForUVCalls(int count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (uvCalls().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QThread::msleep(10);
        }
        return true;
    }

    // True once no process has the id any more, or only its unreaped remains (whose parent,
    // when that was a program that has ended, may be a reaper that never collects it).
    static bool processGone(qint64 pid)
    {
        if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close >= 0 && text.mid(close + 2, 1) == "Z";
    }

    // Waits (without a limit that decides the outcome) until the process is gone.
    static bool waitUntilGone(qint64 pid)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!processGone(pid)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QThread::msleep(10);
        }
        return true;
    }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    QByteArray m_savedPath;
};
