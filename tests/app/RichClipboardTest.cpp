// What a copy offers on the X clipboard, as another program sees it: xclip lists the targets and
// reads each one while this process owns the clipboard. Needs an X display (run under xvfb-run)
// and xclip.
#include "app/ClipboardForms.h"
#include "output/FormatConversion.h"
#include "output/Recognition.h"
#include "platform/Clipboard.h"

#include "X11Application.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

using namespace quillon;

namespace {

bool haveX11()
{
    return quillon::test::haveX11Application("RichClipboardTest");
}

class RichClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveX11()) GTEST_SKIP() << "no X display; run under xvfb-run";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "xclip is not installed";
    }

    // One target of the clipboard as xclip reads it. This process owns the clipboard, so it keeps
    // answering requests while xclip runs.
    static QByteArray read(const QString& target)
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                              target, QStringLiteral("-o")});
        EXPECT_TRUE(xclip.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (xclip.state() != QProcess::NotRunning && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (xclip.state() != QProcess::NotRunning) {
            xclip.kill();
            xclip.waitForFinished();
            ADD_FAILURE() << "xclip did not finish reading " << target.toStdString();
        }
        return xclip.readAllStandardOutput();
    }

    static QList<QByteArray> targets() { return read(QStringLiteral("TARGETS")).split('\n'); }
};

TEST_F(RichClipboardTest, ATableCopyOffersTextHtmlAndTabSeparatedValues)
{
    const auto recognition = output::makeRecognition(u"| Item | Price |\n|---|---|\n| Tea & cake | 1,50 |\n", OCRTask::table);
    platform::Clipboard::setContent(app::clipboardContent(recognition, OutputFormat::csv, false));

    const QList<QByteArray> offered = targets();
    for (const char* wanted : {"text/plain", "text/html", "text/tab-separated-values"})
        EXPECT_TRUE(offered.contains(wanted)) << wanted << " not in " << read(QStringLiteral("TARGETS")).toStdString();
    // The plain text is the CSV the copy always gave.
    EXPECT_EQ(read(QStringLiteral("text/plain")), "Item,Price\nTea & cake,\"1,50\"");
    EXPECT_EQ(read(QStringLiteral("text/tab-separated-values")), "Item\tPrice\nTea & cake\t1,50");
    const QByteArray html = read(QStringLiteral("text/html"));
    EXPECT_TRUE(html.contains("<th>Item</th><th>Price</th>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<td>Tea &amp; cake</td>")) << html.toStdString();

    // With "Copy as TSV" chosen, the plain text is tab-separated too.
    platform::Clipboard::setContent(app::clipboardContent(recognition, OutputFormat::csv, true));
    EXPECT_EQ(read(QStringLiteral("text/plain")), "Item\tPrice\nTea & cake\t1,50");
}

TEST_F(RichClipboardTest, AFormulaCopyOffersItsMathML)
{
    const auto recognition = output::makeRecognition(u"$$\\frac{a}{b}$$", OCRTask::formula);
    platform::Clipboard::setContent(app::clipboardContent(recognition, OutputFormat::latex, false));
    const QList<QByteArray> offered = targets();
    for (const char* wanted : {"text/plain", "text/html", "application/mathml+xml"})
        EXPECT_TRUE(offered.contains(wanted)) << wanted;
    EXPECT_FALSE(offered.contains("text/tab-separated-values"));
    const QByteArray mathML = read(QStringLiteral("application/mathml+xml"));
    EXPECT_TRUE(mathML.startsWith("<?xml")) << mathML.toStdString();
    EXPECT_TRUE(mathML.contains("<mfrac><mi>a</mi><mi>b</mi></mfrac>")) << mathML.toStdString();

    // "Copy Formula as MathML": the MathML as the plain text as well.
    platform::Clipboard::setContent(app::formulaContent(recognition));
    EXPECT_EQ(read(QStringLiteral("text/plain")), mathML);
}

TEST_F(RichClipboardTest, ADocumentCopyKeepsItsMarkdownAsPlainText)
{
    const std::u16string markdown = u"# Title\n\nSome $x^2$ text.";
    const auto recognition = output::makeRecognition(markdown, OCRTask::document);
    platform::Clipboard::setContent(app::clipboardContent(recognition, OutputFormat::markdown, false));
    const QList<QByteArray> offered = targets();
    EXPECT_TRUE(offered.contains("text/html"));
    EXPECT_FALSE(offered.contains("text/tab-separated-values"));
    EXPECT_FALSE(offered.contains("application/mathml+xml"));
    EXPECT_EQ(read(QStringLiteral("text/plain")), QString::fromStdU16String(output::outputText(recognition, OutputFormat::markdown)).toUtf8());
    EXPECT_TRUE(read(QStringLiteral("text/html")).contains("<h1>Title</h1>"));
}

} // namespace
