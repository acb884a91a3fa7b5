/*
 * Gives each test a fresh temporary home and points XDG_DATA_HOME and XDG_CONFIG_HOME into it,
 * restoring the earlier values in TearDown.
 */
#pragma once
// A private data and configuration folder per test, so nothing touches the user's own files.

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quillon::app::testsupport {

class IsolatedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_saved = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME")};
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
    }

    void TearDown() override
    {
        restore("XDG_DATA_HOME", m_saved.first);
        restore("XDG_CONFIG_HOME", m_saved.second);
    }

    QString homePath() const { return m_home.path(); }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        // A variable that was set to the empty string is indistinguishable from an unset one here,
        // and comes back unset.
        if (value.isEmpty()) qunsetenv(name);
        else qputenv(name, value);
    }

    QTemporaryDir m_home;
    std::pair<QByteArray, QByteArray> m_saved;
};

} // namespace quillon::app::testsupport
