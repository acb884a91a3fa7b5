// The command-line main job, run as a user would: the real binary on the shipped example.

#include "../support/CommandRuns.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

struct CommandRun {
    int status = -1;
    QString out;
    QString err;
};

class RecognizeCommandTest : public ::testing::Test {
protected:
    CommandRun quillon(const QStringList& args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), m_home.path()); // no uv, no model cache: the platform answers
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLON_BINARY), args);
        EXPECT_TRUE(process.waitForFinished(240000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString library() const { return m_home.filePath(QStringLiteral("data/Quillon/library.json")); }

    QTemporaryDir m_home;
    const QString m_example = QStringLiteral(QUILLON_SOURCE_DIR "/examples/quarterly-report.pdf");
};

} // namespace

TEST_F(RecognizeCommandTest, PrintsEveryPageAndLeavesTheLibraryAlone)
{
    const CommandRun run = quillon({QStringLiteral("recognize"), m_example});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("==> ") + m_example + QStringLiteral(" (Page 1) <==")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Quarterly Demand Report")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("(Page 2) <==")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Forecast")));
    EXPECT_FALSE(QFile::exists(library()));
    EXPECT_FALSE(QDir(m_home.filePath(QStringLiteral("data/Quillon/Captures"))).exists());
}

TEST_F(RecognizeCommandTest, SaveKeepsCapturesAndResultsInTheLibraryAndOutputFolderGetsOneFilePerPage)
{
    const QString out = m_home.filePath(QStringLiteral("out dir"));
    const CommandRun run = quillon({QStringLiteral("recognize"), QStringLiteral("--save"), QStringLiteral("-o"), out, m_example});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/quarterly-report Page 1 Document.md")));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/quarterly-report Page 2 Document.md")));
    QFile file(library());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    EXPECT_EQ(json.count("\"title\":\"quarterly-report\""), 2);
    EXPECT_TRUE(json.contains("Quarterly Demand Report"));

    const CommandRun listed = quillon({QStringLiteral("library")});
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.out.contains(QStringLiteral("quarterly-report\tPage 1\t")));
    EXPECT_TRUE(listed.out.contains(QStringLiteral("3 captures")));
}

TEST_F(RecognizeCommandTest, ExitStatusesForUsageErrorsUnreadableInputsAndPartialFailures)
{
    EXPECT_EQ(quillon({QStringLiteral("recognize")}).status, 2);
    EXPECT_EQ(quillon({QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("poem"), m_example}).status, 2);
    const CommandRun missing = quillon({QStringLiteral("recognize"), m_home.filePath(QStringLiteral("missing.png"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("missing.png")));

    // A file that claims to be an image: imported as nothing, named on standard error.
    const QString liar = m_home.filePath(QStringLiteral("-dash 'quote'.png"));
    QFile fake(liar);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("text");
    fake.close();
    const CommandRun partial = quillon({QStringLiteral("recognize"), QStringLiteral("--format"), QStringLiteral("csv"),
                                 QStringLiteral("--"), liar, m_example});
    EXPECT_EQ(partial.status, 1);
    EXPECT_TRUE(partial.err.contains(liar));
    EXPECT_TRUE(partial.out.contains(QStringLiteral("(Page 1) <==")));
}

namespace {

// A home whose uv starts the stand-in worker in a given scenario and leaves its process id in a
// file; the worker is the uv process itself (it replaces itself with the interpreter).
class StandInModelTest : public RecognizeCommandTest {
protected:
    void installUV(const QString& scenario) { quillon::testcommand::installStandInUV(m_home.path(), pidFile(), scenario); }

    QString pidFile() const { return m_home.filePath(QStringLiteral("worker.pid")); }

    qint64 waitForWorkerPid() const { return quillon::testcommand::waitForPidFile(pidFile()); }

    // Gone, or only an unreaped remnant left to a reaper that may never collect it.
    static bool processGone(qint64 pid)
    {
        for (int i = 0; i < 6000; ++i) {
            if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                if (text.mid(text.lastIndexOf(')') + 2, 1) == "Z") return true;
            }
            QThread::msleep(10);
        }
        return false;
    }
};

} // namespace

TEST_F(StandInModelTest, EndingTheCommandEndsItsWorker)
{
    installUV(QStringLiteral("never-ready"));
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QFile::remove(pidFile());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), m_home.path());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLON_BINARY), {QStringLiteral("recognize"), m_example});
        const qint64 worker = waitForWorkerPid();
        ASSERT_GT(worker, 0);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 128 + signal);
        const bool gone = processGone(worker);
        EXPECT_TRUE(gone);
        if (!gone) ::kill(static_cast<pid_t>(worker), SIGKILL);
    }
}

TEST_F(StandInModelTest, AHungWorkerFallsBackToTesseractAndTheTerminalIsToldWhy)
{
    installUV(QStringLiteral("silent-start"));
    qputenv("QUILLON_STARTUP_SILENCE_TIMEOUT", "1");
    const CommandRun run = quillon({QStringLiteral("recognize"), m_example});
    qunsetenv("QUILLON_STARTUP_SILENCE_TIMEOUT");
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Quarterly Demand Report")));
    EXPECT_EQ(run.err.count(QStringLiteral("Tesseract answered instead of the model")), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("no sign of life for 1 seconds"))) << run.err.toStdString();
    EXPECT_TRUE(processGone(waitForWorkerPid()));
}

TEST_F(RecognizeCommandTest, CsvGivesTheTableAndNamesEveryPageWithoutOne)
{
    const CommandRun run = quillon({QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("table"),
                                    QStringLiteral("--format"), QStringLiteral("csv"), m_example});
    // Page 1 holds the revenue table; page 2 has none, which is said, not passed off as an empty
    // table. One page had a table, so the run succeeds.
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Region,Q1,Q2,Q3,Q4\nNorth America,48.2,51.7,55.3,61.9\n"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Total,107.5,115.3,125.2,140.5")));
    EXPECT_TRUE(run.err.contains(m_example + QStringLiteral(" (Page 2): No table found on this page")))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("(Page 1)")));

    // Another task's result without a table has no CSV to give: that stays a failure.
    const CommandRun document = quillon({QStringLiteral("recognize"), QStringLiteral("--format"), QStringLiteral("csv"), m_example});
    EXPECT_EQ(document.status, 1);
    EXPECT_TRUE(document.err.contains(QStringLiteral("no table found in ") + m_example + QStringLiteral(" (Page 2)")))
        << document.err.toStdString();
}

// The table task gives a page's tables alone, without the text around them; a page without one
// is named on standard error, and the run fails only when no page had a table.
TEST_F(RecognizeCommandTest, TheTableTaskGivesTablesAloneAndNamesPagesWithoutOne)
{
    const CommandRun report = quillon({QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("table"), m_example});
    EXPECT_EQ(report.status, 0) << report.err.toStdString();
    EXPECT_TRUE(report.out.contains(QStringLiteral("| Region | Q1 |"))) << report.out.toStdString();
    EXPECT_FALSE(report.out.contains(QStringLiteral("Quarterly Demand Report"))) << report.out.toStdString();
    EXPECT_FALSE(report.out.contains(QStringLiteral("(Page 2) <==")));
    EXPECT_TRUE(report.err.contains(m_example + QStringLiteral(" (Page 2): No table found on this page")))
        << report.err.toStdString();

    // A scanned page of paragraphs: nothing on standard output, the reason on standard error.
    const QString scan = QStringLiteral(QUILLON_SOURCE_DIR "/tests/data/engine/scan-paragraphs-150dpi.png");
    const CommandRun letter = quillon({QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("table"), scan});
    EXPECT_EQ(letter.status, 1);
    EXPECT_TRUE(letter.out.isEmpty()) << letter.out.toStdString();
    EXPECT_TRUE(letter.err.contains(scan)) << letter.err.toStdString();
    EXPECT_TRUE(letter.err.contains(QStringLiteral(": No table found on this page"))) << letter.err.toStdString();
}

TEST_F(RecognizeCommandTest, TsvAndHtmlGiveTheTableAsSpreadsheetsAndWordProcessorsTakeIt)
{
    const CommandRun tsv = quillon({QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("table"),
                                    QStringLiteral("--format"), QStringLiteral("tsv"), m_example});
    EXPECT_EQ(tsv.status, 0) << tsv.err.toStdString();
    EXPECT_TRUE(tsv.out.contains(QStringLiteral("Region\tQ1\tQ2\tQ3\tQ4\nNorth America\t48.2\t51.7\t55.3\t61.9\n")))
        << tsv.out.toStdString();
    EXPECT_TRUE(tsv.err.contains(m_example + QStringLiteral(" (Page 2): No table found on this page")));

    const CommandRun html = quillon({QStringLiteral("recognize"), QStringLiteral("--format"), QStringLiteral("html"), m_example});
    EXPECT_EQ(html.status, 0) << html.err.toStdString();
    EXPECT_EQ(html.out.count(QStringLiteral("<!DOCTYPE html>")), 2) << html.out.toStdString();
    EXPECT_TRUE(html.out.contains(QStringLiteral("Quarterly Demand Report</h")));
    EXPECT_TRUE(html.out.contains(QStringLiteral("<th>Region</th><th>Q1</th>"))) << html.out.toStdString();
}

TEST_F(RecognizeCommandTest, WordDocumentsAreWrittenByPandocOrTheCommandSaysWhatToInstall)
{
    const QString out = m_home.filePath(QStringLiteral("word"));
    // Files, not printed text: without a folder it is a usage error.
    EXPECT_EQ(quillon({QStringLiteral("recognize"), QStringLiteral("--format"), QStringLiteral("docx"), m_example}).status, 2);

    // Without pandoc nothing is read and nothing is written.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), m_home.filePath(QStringLiteral("no-programs")));
    env.insert(QStringLiteral("HOME"), m_home.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLON_BINARY),
                  {QStringLiteral("recognize"), QStringLiteral("--format"), QStringLiteral("odt"), QStringLiteral("-o"), out, m_example});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 127);
    EXPECT_TRUE(process.readAllStandardError().contains("install the package pandoc"));
    EXPECT_FALSE(QDir(out).exists() && !QDir(out).isEmpty());

    if (QProcess::execute(QStringLiteral("pandoc"), {QStringLiteral("--version")}) != 0) GTEST_SKIP() << "pandoc is not installed";
    for (const char* format : {"docx", "odt"}) {
        const CommandRun run = quillon({QStringLiteral("recognize"), QStringLiteral("--format"), QString::fromLatin1(format),
                                        QStringLiteral("-o"), out, m_example});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList written = QDir(out).entryList({QStringLiteral("*.") + QString::fromLatin1(format)}, QDir::Files, QDir::Name);
        ASSERT_EQ(written.size(), 2) << written.join(QLatin1Char(',')).toStdString();
        for (const QString& name : written) {
            QFile file(QDir(out).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.read(2) == "PK") << name.toStdString(); // a zip archive, as both formats are
        }
    }
}
