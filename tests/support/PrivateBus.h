/*
 * Starts a dbus-daemon with a session config written into a temporary directory, reads the bus
 * address it prints, and connects to it under a name unique to this object. Any failing step makes
 * the constructor return early with the connection left unconnected, so callers check isUp()
 * before using address() or connection(). The destructor drops the named connection first, then
 * kills and reaps the daemon.
 */
#pragma once
// A session bus of the test's own (a private dbus-daemon), with no services but those the test
// starts; stand-in services join it through DBUS_SESSION_BUS_ADDRESS.

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class PrivateBus {
public:
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir="
                    + m_dir.path().toUtf8()
                    + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                      "</policy></busconfig>\n"));
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // --print-address=1 makes the daemon write its address on standard output once it listens,
        // so that line is the sign the bus is ready.
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000)) return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // The counter gives each bus's connection a distinct name, since QDBusConnection keeps
        // connections by name.
        m_name = QStringLiteral("private-bus-") + QString::number(++s_count);
        m_connection = QDBusConnection::connectToBus(m_address, m_name);
    }

    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(m_name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    bool isUp() const { return m_connection.isConnected(); }
    const QString& address() const { return m_address; }
    const QDBusConnection& connection() const { return m_connection; }

private:
    static inline int s_count = 0;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    // Stays unconnected unless the constructor gets far enough to replace it.
    QDBusConnection m_connection{QString()};
};

