#pragma once
// A fixture for desktop services played by the stand-in program on a private bus: it starts
// one service with one scripted answer and reads back the calls the service saw.

#include "PrivateBus.h"
#include "StandInProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class DesktopStandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(m_bus.isUp()) << "dbus-daemon did not start";
    }

    void startService(const QString& service, const QString& answer)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        environment.insert(QStringLiteral("STANDIN_SERVICE"), service);
        environment.insert(QStringLiteral("STANDIN_ANSWER"), answer);
        environment.insert(QStringLiteral("STANDIN_LOG"), m_files.filePath(QStringLiteral("calls.log")));
        ASSERT_TRUE(m_service.start(QStringLiteral(DESKTOP_STANDIN), {}, environment));
    }

    // The service's calls so far, a line each.
    QString calls() const
    {
        QFile file(m_files.filePath(QStringLiteral("calls.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_files;
    PrivateBus m_bus;
    StandInProcess m_service;
};
