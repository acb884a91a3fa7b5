#pragma once
// Child processes a test starts and always stops: stand-in services on a private bus, a
// virtual X server, one-shot tools. Stopped by their own pid, never by name.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <functional>

// Runs the event loop until the condition holds or the deadline passes; the condition's value.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A child that prints "ready" once it serves; killed and reaped when the object goes.
class StandInProcess {
public:
    StandInProcess() = default;
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;
    ~StandInProcess() { stop(); }

    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        stop();
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted()) return false;
        while (m_process.waitForReadyRead(10000)) {
            if (m_process.canReadLine() && m_process.readLine().trimmed() == "ready") return true;
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished();
    }

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// A virtual X server on a display number it picks itself (-displayfd), so tests running side by
// side never collide.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted()) return;
        while (m_server.waitForReadyRead(15000)) {
            if (!m_server.canReadLine()) continue;
            m_name = QLatin1Char(':') + QString::fromUtf8(m_server.readLine()).trimmed();
            return;
        }
    }
    ~VirtualDisplay()
    {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.kill();
        m_server.waitForFinished();
    }

    bool isUp() const { return !m_name.isEmpty(); }
    // As DISPLAY names it, e.g. ":7".
    const QString& name() const { return m_name; }

    // Runs xdotool against this display with the arguments; true when it succeeded.
    bool xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(15000)) {
            tool.kill();
            tool.waitForFinished();
            return false;
        }
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

private:
    QProcess m_server;
    QString m_name;
};
