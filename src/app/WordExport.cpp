#include "app/WordExport.h"

#include "output/FormatConversion.h"
#include "output/Text.h"
#include "platform/AtomicFile.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace quillon::app {

namespace {

// What pandoc says on failure is shown as a reason; a runaway one is cut short.
constexpr qsizetype kLongestReason = 2000;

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
    const QString program = pandocProgram();
    if (program.isEmpty()) co_return pandocMissingText();
    const QByteArray markdown = QString::fromStdU16String(output::pandocMarkdown(recognition.blocks)).toUtf8();

    QProcess pandoc;
    pandoc.setProcessChannelMode(QProcess::SeparateChannels);
    // No --sandbox: Debian's pandoc (2.17) then cannot read its own .docx and .odt templates.
    // The Markdown it is given holds no image, raw HTML or raw TeX, so nothing is read or fetched.
    const QStringList arguments = {
        QStringLiteral("--from=%1").arg(QString::fromLatin1(output::pandocMarkdownFormat())),
        QStringLiteral("--to=%1").arg(wordFormatExtension(format)),
        QStringLiteral("--output=-"),
    };
    bool overran = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &pandoc, [&overran, &pandoc] {
        overran = true;
        pandoc.kill();
    });
    if (!co_await qCoro(pandoc).start(program, arguments)) co_return QStringLiteral("pandoc could not be started: %1").arg(pandoc.errorString());
    deadline.start(timeoutMs);
    pandoc.write(markdown);
    pandoc.closeWriteChannel();
    if (pandoc.state() != QProcess::NotRunning) co_await qCoro(pandoc).waitForFinished(-1);
    deadline.stop();
    if (overran) co_return QStringLiteral("pandoc did not finish within %1 s").arg(timeoutMs / 1000);
    const QByteArray document = pandoc.readAllStandardOutput();
    if (pandoc.exitStatus() != QProcess::NormalExit || pandoc.exitCode() != 0 || document.isEmpty()) {
        QString reason = QString::fromUtf8(pandoc.readAllStandardError()).trimmed().left(kLongestReason);
        if (reason.isEmpty()) reason = QStringLiteral("pandoc failed (exit status %1)").arg(pandoc.exitCode());
        co_return reason;
    }
    QString error;
    if (!platform::writeFileAtomically(path, document, &error)) co_return error;
    co_return std::nullopt;
}

} // namespace quillon::app
