// The command-line main job, run as a user would: the real binary on the shipped example.

#include "../support/CommandRuns.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

struct CommandRun {
    int status = -1;
    QString out;
    QString err;
};

// A document of pages whose only words are "Tree" and a name, one name a page in the given order,
// written with a real font so the pages carry a text layer as well as their picture.
void writeTreePdf(const QString& path, const QStringList& names)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    painter.setFont(font);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0) writer.newPage();
        painter.drawText(QPointF(30, 80), QStringLiteral("Tree ") + names.at(i));
    }
    painter.end();
}

// One member of a zip archive, as unzip prints it.
QByteArray zipMember(const QString& archive, const QString& member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(60000)) return {};
    return unzip.readAllStandardOutput();
}

class RecognizeCommandTest : public ::testing::Test {
protected:
    CommandRun quillon(const QStringList& args, const QMap<QString, QString>& extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().isNull()) env.remove(it.key());
            else env.insert(it.key(), it.value());
        }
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

TEST_F(RecognizeCommandTest, SaveKeepsCapturesAndResultsInTheLibraryAndOutputFolderGetsOneFilePerDocument)
{
    const QString out = m_home.filePath(QStringLiteral("out dir"));
    const CommandRun run = quillon({QStringLiteral("recognize"), QStringLiteral("--save"), QStringLiteral("-o"), out, m_example});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("quarterly-report Document.md")});
    // Both pages, in their order, a rule between them.
    const QString text = QString::fromUtf8(quillon::testcommand::fileContents(out + QStringLiteral("/quarterly-report Document.md")));
    const qsizetype title = text.indexOf(QStringLiteral("Quarterly Demand Report"));
    const qsizetype rule = text.indexOf(QStringLiteral("\n\n---\n\n"));
    const qsizetype forecast = text.indexOf(QStringLiteral("Forecast"));
    EXPECT_TRUE(title >= 0 && rule > title && forecast > rule) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\n---\n")), 1) << text.toStdString();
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
    // One file for the two-page document: both pages in order, the second on a page of its own,
    // as the word processor's own page break (and, in OpenDocument, the style that makes one).
    struct Case {
        const char* format;
        const char* body;      // the archive member that holds the text
        const char* pageBreak; // what a page break is there
        const char* breakStyle;
    };
    for (const Case& c : {Case{"docx", "word/document.xml", "<w:br w:type=\"page\"/>", nullptr},
                          Case{"odt", "content.xml", "<text:p text:style-name=\"QuillonPageBreak\"/>",
                               "style:name=\"QuillonPageBreak\" style:family=\"paragraph\"><style:paragraph-properties "
                               "fo:break-before=\"page\"/>"}}) {
        SCOPED_TRACE(c.format);
        const CommandRun run = quillon({QStringLiteral("recognize"), QStringLiteral("--format"), QString::fromLatin1(c.format),
                                        QStringLiteral("-o"), out, m_example});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList written = QDir(out).entryList({QStringLiteral("*.") + QString::fromLatin1(c.format)}, QDir::Files, QDir::Name);
        ASSERT_EQ(written, QStringList{QStringLiteral("quarterly-report Document.") + QString::fromLatin1(c.format)});
        const QString archive = QDir(out).filePath(written.front());
        EXPECT_EQ(quillon::testcommand::fileContents(archive).left(2), "PK"); // a zip archive, as both formats are
        const QByteArray body = zipMember(archive, QString::fromLatin1(c.body));
        EXPECT_EQ(body.count(c.pageBreak), 1) << body.toStdString();
        const qsizetype title = body.indexOf("Quarterly Demand Report");
        const qsizetype pageBreak = body.indexOf(c.pageBreak);
        const qsizetype forecast = body.indexOf("Forecast");
        EXPECT_TRUE(title >= 0 && pageBreak > title && forecast > pageBreak);
        if (c.breakStyle) {
            EXPECT_TRUE(body.contains(c.breakStyle)) << body.toStdString();
        }
    }
}

// One file per page on request, numbered with two digits so that the names sort in page order;
// without the request the same twelve pages make one file, in the same order.
TEST_F(RecognizeCommandTest, PerPageGivesOneFileAPageNumberedSoTheNamesSort)
{
    const QStringList trees = {"Alder", "Birch", "Cedar", "Dogwood", "Elm", "Fir",
                               "Ginkgo", "Hazel", "Ironwood", "Juniper", "Kauri", "Larch"};
    const QString pdf = m_home.filePath(QStringLiteral("ledger.pdf"));
    writeTreePdf(pdf, trees);

    const QString pages = m_home.filePath(QStringLiteral("pages"));
    const CommandRun perPage = quillon({QStringLiteral("recognize"), QStringLiteral("-o"), pages, QStringLiteral("--per-page"), pdf});
    EXPECT_EQ(perPage.status, 0) << perPage.err.toStdString();
    QStringList expected;
    for (int n = 1; n <= 12; ++n) expected << QStringLiteral("ledger-%1 Document.md").arg(n, 2, 10, QLatin1Char('0'));
    const QStringList written = QDir(pages).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(written, expected);
    for (int n = 0; n < 12; ++n)
        EXPECT_TRUE(quillon::testcommand::fileContents(QDir(pages).filePath(written[n])).contains(trees[n].toUtf8()))
            << written[n].toStdString();

    const QString whole = m_home.filePath(QStringLiteral("whole"));
    const CommandRun one = quillon({QStringLiteral("recognize"), QStringLiteral("-o"), whole, pdf});
    EXPECT_EQ(one.status, 0) << one.err.toStdString();
    ASSERT_EQ(QDir(whole).entryList(QDir::Files), QStringList{QStringLiteral("ledger Document.md")});
    const QString text = QString::fromUtf8(quillon::testcommand::fileContents(whole + QStringLiteral("/ledger Document.md")));
    EXPECT_EQ(text.count(QStringLiteral("\n\n---\n\n")), 11) << text.toStdString();
    qsizetype at = 0;
    for (const QString& tree : trees) {
        const qsizetype found = text.indexOf(tree, at);
        EXPECT_GT(found, at) << tree.toStdString() << " out of order in\n" << text.toStdString();
        at = std::max(at, found);
    }

    // Asked for without an output folder, it is a usage error.
    EXPECT_EQ(quillon({QStringLiteral("recognize"), QStringLiteral("--per-page"), pdf}).status, 2);
}

// The command line speaks the interface language: German under a German locale, for every kind
// of message, with the file names and values it quotes left as they are.
TEST_F(RecognizeCommandTest, MessagesFollowAGermanLocale)
{
    const QMap<QString, QString> german = {{QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
                                           {QStringLiteral("LC_ALL"), QString()},
                                           {QStringLiteral("LC_MESSAGES"), QString()},
                                           {QStringLiteral("LANGUAGE"), QString()}};
    const QString missing = m_home.filePath(QStringLiteral("fehlt.png"));
    struct Case {
        QStringList args;
        int status;
        QString said;
    };
    const Case cases[] = {
        {{QStringLiteral("recognize")}, 2, QStringLiteral("quillon: keine Eingabedateien\n")},
        {{QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("poem"), m_example}, 2,
         QStringLiteral("quillon: --task braucht einen der Werte document, table, formula, chart, spotting\n")},
        {{QStringLiteral("recognize"), QStringLiteral("--per-page"), m_example}, 2, QStringLiteral("quillon: --per-page braucht -o ORDNER\n")},
        {{QStringLiteral("recognize"), missing}, 2, QStringLiteral("quillon: %1: Datei nicht vorhanden\n").arg(missing)},
        {{QStringLiteral("math"), QStringLiteral("x^2")}, 2, QStringLiteral("quillon math: geben Sie genau eines von --png DATEI oder --svg DATEI an\n")},
        {{QStringLiteral("engine"), QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:9")}, 2,
         QStringLiteral("quillon: --server und --model gehören zusammen\n")},
        {{QStringLiteral("fly")}, 2, QStringLiteral("quillon: unbekannter Befehl „fly“\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CommandRun run = quillon(c.args, german);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
        // The same run under an English locale says it in English.
        const CommandRun english = quillon(c.args, {{QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
                                                    {QStringLiteral("LC_ALL"), QString()},
                                                    {QStringLiteral("LC_MESSAGES"), QString()},
                                                    {QStringLiteral("LANGUAGE"), QString()}});
        EXPECT_EQ(english.status, c.status);
        EXPECT_FALSE(english.err.contains(c.said)) << english.err.toStdString();
    }
}

// No uv: the terminal is told what to install, in the window's words, not that some runtime
// is unavailable.
TEST_F(RecognizeCommandTest, TheFallbackSaysWhatToInstall)
{
    const CommandRun run = quillon({QStringLiteral("recognize"), m_example}, {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("quillon: Tesseract answered instead of the model: uv, which runs the models, is not installed\n")))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("runtime unavailable"))) << run.err.toStdString();
}
