#include "app/WordExport.h"

#include "app/Localization.h"
#include "output/FormatConversion.h"
#include "output/Text.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace quillon::app {

namespace {

// What pandoc says on failure is shown as a reason; a runaway one is cut short.
constexpr qsizetype kLongestReason = 2000;

// Turns the paragraphs that say where a page ends into the word processor's own page breaks.
// "%1" is the marker; its paragraph holds nothing else, and recognized text cannot hold it.
const char* const kPageBreakFilter = R"(function Para(paragraph)
  if pandoc.utils.stringify(paragraph) ~= '%1' then return nil end
  if FORMAT == 'docx' then
    return pandoc.RawBlock('openxml', '<w:p><w:r><w:br w:type="page"/></w:r></w:p>')
  end
  return pandoc.RawBlock('opendocument', '<text:p text:style-name="QuillonPageBreak"/>')
end
)";

// The body of an OpenDocument file: pandoc's own styles, and one paragraph style of ours that
// begins a new page (the styles pandoc's .odt carries have none).
const char* const kOpenDocumentTemplate = R"(<?xml version="1.0" encoding="utf-8" ?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" xmlns:dr3d="urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0" xmlns:math="http://www.w3.org/1998/Math/MathML" xmlns:form="urn:oasis:names:tc:opendocument:xmlns:form:1.0" xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0" xmlns:ooo="http://openoffice.org/2004/office" xmlns:ooow="http://openoffice.org/2004/writer" xmlns:oooc="http://openoffice.org/2004/calc" xmlns:dom="http://www.w3.org/2001/xml-events" xmlns:xforms="http://www.w3.org/2002/xforms" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" office:version="1.2">
  <office:font-face-decls>
    <style:font-face style:name="Courier New" style:font-family-generic="modern" style:font-pitch="fixed" svg:font-family="'Courier New'" />
  </office:font-face-decls>
  <office:automatic-styles>
    $automatic-styles$
    <style:style style:name="QuillonPageBreak" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
  </office:automatic-styles>
<office:body>
<office:text>
$body$
</office:text>
</office:body>
</office:document-content>
)";

// Runs pandoc on the Markdown with the extra arguments and writes what it gives to `path`.
QCoro::Task<std::optional<QString>> convertWithPandoc(QByteArray markdown, WordFormat format, QString path,
                                                      QStringList extraArguments, int timeoutMs)
{
    const QString program = pandocProgram();
    if (program.isEmpty()) co_return pandocMissingText();

    QProcess pandoc;
    pandoc.setProcessChannelMode(QProcess::SeparateChannels);
    // No --sandbox: Debian's pandoc (2.17) then cannot read its own .docx and .odt templates.
    // The Markdown it is given holds no image, raw HTML or raw TeX, so nothing is read or fetched.
    QStringList arguments = {
        QStringLiteral("--from=%1").arg(QString::fromLatin1(output::pandocMarkdownFormat())),
        QStringLiteral("--to=%1").arg(wordFormatExtension(format)),
        QStringLiteral("--output=-"),
    };
    arguments += extraArguments;
    bool overran = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &pandoc, [&overran, &pandoc] {
        overran = true;
        pandoc.kill();
    });
    if (!co_await qCoro(pandoc).start(program, arguments)) co_return localized(QStringLiteral("pandoc could not be started: %1")).arg(pandoc.errorString());
    deadline.start(timeoutMs);
    pandoc.write(markdown);
    pandoc.closeWriteChannel();
    if (pandoc.state() != QProcess::NotRunning) co_await qCoro(pandoc).waitForFinished(-1);
    deadline.stop();
    if (overran) co_return localized(QStringLiteral("pandoc did not finish within %1 s")).arg(timeoutMs / 1000);
    const QByteArray document = pandoc.readAllStandardOutput();
    if (pandoc.exitStatus() != QProcess::NormalExit || pandoc.exitCode() != 0 || document.isEmpty()) {
        QString reason = QString::fromUtf8(pandoc.readAllStandardError()).trimmed().left(kLongestReason);
        if (reason.isEmpty()) reason = localized(QStringLiteral("pandoc failed (exit status %1)")).arg(pandoc.exitCode());
        co_return reason;
    }
    QString error;
    if (!platform::writeFileAtomically(path, document, &error)) co_return error;
    co_return std::nullopt;
}

QByteArray pandocInput(const output::Recognition& recognition)
{
    return QString::fromStdU16String(output::pandocMarkdown(recognition.blocks)).toUtf8();
}

bool writeHelperFile(const QString& path, const QString& text, QString* error)
{
    return platform::writeFileAtomically(path, text.toUtf8(), error);
}

} // namespace

QString wordFormatExtension(WordFormat format)
{
    return format == WordFormat::docx ? QStringLiteral("docx") : QStringLiteral("odt");
}

QString wordFormatTitle(WordFormat format)
{
    return format == WordFormat::docx ? QStringLiteral("Word Document (.docx)") : QStringLiteral("OpenDocument Text (.odt)");
}

QString pandocProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("pandoc"));
}

QString pandocMissingText()
{
    return QStringLiteral("pandoc is not installed; install the package pandoc to write .docx and .odt files");
}

QCoro::Task<std::optional<QString>> writeWordDocument(output::Recognition recognition, WordFormat format, QString path,
                                                      int timeoutMs)
{
    QCoro::Task<std::optional<QString>> converting = convertWithPandoc(pandocInput(recognition), format, path, {}, timeoutMs);
    co_return co_await std::move(converting);
}

QCoro::Task<std::optional<QString>> writeWordDocument(std::vector<output::Recognition> pages, WordFormat format,
                                                      QString path, int timeoutMs)
{
    if (pages.size() == 1) {
        QCoro::Task<std::optional<QString>> writing = writeWordDocument(std::move(pages.front()), format, path, timeoutMs);
        co_return co_await std::move(writing);
    }
    // Letters and digits only, so the Markdown reader leaves the marker's paragraph as it is.
    const QString marker = QStringLiteral("QuillonPageBreak") + QUuid::createUuid().toString(QUuid::Id128);
    QByteArray markdown;
    for (const output::Recognition& page : pages) {
        if (!markdown.isEmpty()) markdown += "\n\n" + marker.toLatin1() + "\n\n";
        markdown += pandocInput(page);
    }
    // The filter and the template are this run's own, in a folder only this user can open.
    const std::unique_ptr<QTemporaryDir> helpers = platform::privateTemporaryFolder(QStringLiteral("quillon-pandoc-"));
    if (!helpers->isValid())
        co_return localized(QStringLiteral("cannot create a folder for pandoc: %1")).arg(helpers->errorString());
    const QString filter = helpers->filePath(QStringLiteral("page-breaks.lua"));
    QString error;
    if (!writeHelperFile(filter, QString::fromLatin1(kPageBreakFilter).arg(marker), &error)) co_return error;
    QStringList arguments = {QStringLiteral("--lua-filter=%1").arg(filter)};
    if (format == WordFormat::odt) {
        const QString content = helpers->filePath(QStringLiteral("content.xml"));
        if (!writeHelperFile(content, QString::fromLatin1(kOpenDocumentTemplate), &error)) co_return error;
        arguments << QStringLiteral("--template=%1").arg(content);
    }
    QCoro::Task<std::optional<QString>> converting = convertWithPandoc(markdown, format, path, arguments, timeoutMs);
    co_return co_await std::move(converting);
}

} // namespace quillon::app
