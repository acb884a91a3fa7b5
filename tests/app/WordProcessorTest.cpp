// What word processors make of a result: the copied HTML and the .docx and .odt exports are
// opened by LibreOffice (headless, with a profile of its own) and saved as OpenDocument; its
// content.xml must hold the heading, the list, the table's cells and, for the exports, the
// formulas as embedded equation objects. Skipped with the reason when pandoc or LibreOffice
// is missing.
#include "app/WordExport.h"
#include "output/FormatConversion.h"
#include "output/Recognition.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include "XmlQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;

namespace {

using Texts = std::vector<std::string>;

const std::u16string kDocument = u"# Quarterly results\n\n"
                                 u"The mean is $\\bar{x} = \\frac{1}{n}\\sum_{i=1}^{n} x_i$ for *all* rows.\n\n"
                                 u"- revenue & costs\n- margin < 5 %\n\n"
                                 u"| Item | Price |\n|---|---|\n| Tea | 1.50 |\n| Cake | 12 |\n\n"
                                 u"$$\\sqrt{a^2 + b^2}$$\n";

// Runs a program to its end; its standard error on failure, "" on success.
std::string run(const QString& program, const QStringList& arguments, int timeoutMs = 180000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) return "cannot start " + program.toStdString();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return program.toStdString() + " did not finish";
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program.toStdString() + " failed: " + process.readAllStandardError().toStdString();
    return "";
}

// One file of a zip archive, read by unzip.
std::string zipEntry(const QString& archive, const QString& entry)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
    unzip.waitForFinished(60000);
    return unzip.readAllStandardOutput().toStdString();
}

using OdfContent = quillon::test::XmlQuery;

class WordProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (m_soffice.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) GTEST_SKIP() << "unzip is not installed";
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // LibreOffice opens the file and saves it as .odt into `folder`; the saved file's path.
    QString openAndSaveAsOdt(const QString& file, const QString& folder, const QStringList& filter = {})
    {
        QStringList arguments = {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                 QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("profile"))};
        arguments += filter;
        arguments += {QStringLiteral("--convert-to"), QStringLiteral("odt"), QStringLiteral("--outdir"), path(folder), file};
        const std::string failure = run(m_soffice, arguments);
        EXPECT_EQ(failure, "");
        return QDir(path(folder)).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".odt"));
    }

    QString m_soffice;
    QTemporaryDir m_dir;
};

TEST_F(WordProcessorTest, PastedHtmlKeepsHeadingListAndTable)
{
    const output::Recognition recognition = output::makeRecognition(kDocument, OCRTask::document);
    const QString html = path(QStringLiteral("copied.html"));
    {
        QFile file(html);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString::fromStdU16String(output::htmlDocument(recognition.blocks)).toUtf8());
    }
    // Writer's HTML import, as a paste into a text document uses it.
    const QString odt = openAndSaveAsOdt(html, QStringLiteral("html"), {QStringLiteral("--infilter=HTML (StarWriter)")});
    const OdfContent content(zipEntry(odt, QStringLiteral("content.xml")));
    ASSERT_TRUE(content.read()) << odt.toStdString();
    EXPECT_EQ(content.texts("//text:h"), Texts{"Quarterly results"});
    EXPECT_EQ(content.texts("//text:list/text:list-item"), (Texts{"revenue & costs", "margin < 5 %"}));
    EXPECT_EQ(content.texts("//table:table/table:table-header-rows/table:table-row/table:table-cell"),
              (Texts{"Item", "Price"}));
    EXPECT_EQ(content.texts("//table:table/table:table-row/table:table-cell"), (Texts{"Tea", "1.50", "Cake", "12"}));
}

TEST_F(WordProcessorTest, ExportsOpenWithTheirTablesAndNativeEquations)
{
    if (app::pandocProgram().isEmpty()) GTEST_SKIP() << "pandoc is not installed";
    const output::Recognition recognition = output::makeRecognition(kDocument, OCRTask::document);
    for (app::WordFormat format : {app::WordFormat::docx, app::WordFormat::odt}) {
        const QString extension = app::wordFormatExtension(format);
        SCOPED_TRACE(extension.toStdString());
        const QString exported = path(QStringLiteral("result.") + extension);
        const std::optional<QString> failure = QCoro::waitFor(app::writeWordDocument(recognition, format, exported));
        ASSERT_FALSE(failure.has_value()) << failure->toStdString();

        const QString odt = openAndSaveAsOdt(exported, QStringLiteral("from-") + extension);
        const OdfContent content(zipEntry(odt, QStringLiteral("content.xml")));
        ASSERT_TRUE(content.read()) << odt.toStdString();
        EXPECT_EQ(content.texts("//text:h"), Texts{"Quarterly results"});
        EXPECT_EQ(content.texts("//text:list/text:list-item"), (Texts{"revenue & costs", "margin < 5 %"}));
        EXPECT_EQ(content.texts("//table:table//table:table-cell"), (Texts{"Item", "Price", "Tea", "1.50", "Cake", "12"}));

        // Both formulas are equation objects, in the order of the text, each with its MathML:
        // 1 over n and the sum's sign in the first, the root over a sum of squares in the second.
        const Texts objects = content.texts("//draw:frame/draw:object/@xlink:href");
        ASSERT_EQ(objects.size(), 2u);
        auto formula = [&](const std::string& object) {
            QString name = QString::fromStdString(object);
            if (name.startsWith(QStringLiteral("./"))) name = name.mid(2);
            return zipEntry(odt, name + QStringLiteral("/content.xml"));
        };
        const OdfContent mean(formula(objects[0]));
        ASSERT_TRUE(mean.read()) << objects[0];
        EXPECT_EQ(mean.texts("//m:mfrac/m:mn"), Texts{"1"});
        EXPECT_EQ(mean.texts("//m:mo[. = '\u2211']").size(), 1u);
        const OdfContent root(formula(objects[1]));
        ASSERT_TRUE(root.read()) << objects[1];
        EXPECT_EQ(root.texts("//m:msqrt//m:msup/m:mi"), (Texts{"a", "b"}));
    }
}

TEST_F(WordProcessorTest, WithoutPandocTheReasonNamesThePackage)
{
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", path(QStringLiteral("empty")).toUtf8());
    const std::optional<QString> failure = QCoro::waitFor(app::writeWordDocument(
        output::makeRecognition(kDocument, OCRTask::document), app::WordFormat::docx, path(QStringLiteral("x.docx"))));
    qputenv("PATH", savedPath);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, app::pandocMissingText());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.docx"))));
}

} // namespace
