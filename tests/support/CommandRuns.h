// Running the built `quillon` as a user would, for the command line's tests: what one run gave
// back, and a stand-in model worker that the home's uv starts.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

namespace quillon::testcommand {

struct CommandRun {
    int status = -1; // the exit code; -1 when the run did not end normally
    QByteArray out;
    QByteArray err;
};

inline QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits for a started run to end and takes what it wrote.
inline CommandRun finishRun(QProcess& process)
{
    EXPECT_TRUE(process.waitForFinished(240000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Puts into `home` a uv that starts the stand-in worker in `scenario` and leaves its process id in
// `pidFile`; that id is the worker's, since the script replaces itself with the interpreter.
inline void installStandInUV(const QString& home, const QString& pidFile, const QString& scenario)
{
    QDir().mkpath(home + QStringLiteral("/.local/bin"));
    QFile uv(home + QStringLiteral("/.local/bin/uv"));
    ASSERT_TRUE(uv.open(QIODevice::WriteOnly));
    uv.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec python3 '%2' --model 'standin/%3'\n")
                 .arg(pidFile, QStringLiteral(QUILLON_TEST_DATA "/engine/standin_worker.py"), scenario)
                 .toUtf8());
    uv.close();
    uv.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

// The process id written to `pidFile`, waited for up to a minute; 0 when none came.
inline qint64 waitForPidFile(const QString& pidFile)
{
    for (int i = 0; i < 6000; ++i) {
        const qint64 pid = fileContents(pidFile).trimmed().toLongLong();
        if (pid > 0) return pid;
        QThread::msleep(10);
    }
    return 0;
}

} // namespace quillon::testcommand
