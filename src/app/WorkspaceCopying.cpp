// The Workspace's clipboard side: copies, recent copies, the short confirmation, edits and export.

#include "app/Workspace.h"

#include "app/ClipboardForms.h"
#include "app/ExportNames.h"
#include "app/Localization.h"
#include "output/FormatConversion.h"
#include "platform/AtomicFile.h"
#include "platform/Clipboard.h"
#include "platform/Preferences.h"


namespace quillon::app {

namespace {

// Gives the save panel its file filter for each output format; the formatted view is saved as
// Markdown, and a value outside the switch falls back to Markdown as well.
const char* exportFilter(OutputFormat format)
{
    switch (format) {
    case OutputFormat::formatted:
    case OutputFormat::markdown: return "Markdown (*.md)";
    case OutputFormat::latex: return "LaTeX (*.tex)";
    case OutputFormat::csv: return "CSV (*.csv)";
    }
    return "Markdown (*.md)";
}

} // namespace

// Removes both the format confirmation and the marked region, each emitting its signal only if it
// was set.
void Workspace::clearCopiedFeedback()
{
    setCopiedFeedback(std::nullopt);
    setCopiedRegionID(std::nullopt);
}

void Workspace::setCopiedFeedback(std::optional<OutputFormat> format)
{
    // Signals only on a real change, so listeners never redraw for a repeated value.
    if (m_copiedFeedback == format) return;
    m_copiedFeedback = format;
    emit copiedFeedbackChanged();
}

void Workspace::setCopiedRegionID(std::optional<qint64> id)
{
    if (m_copiedRegionID == id) return;
    m_copiedRegionID = id;
    emit copiedRegionIDChanged();
}

void Workspace::copyText(const QString& text, OutputFormat format)
{
    copyContent(plainContent(text), format);
}

void Workspace::copyContent(const platform::ClipboardContent& content, OutputFormat format)
{
    const QString& text = content.plainText;
    // Empty text is ignored entirely: the clipboard, the recent list and the confirmation stay as
    // they were.
    if (text.isEmpty()) return;
    platform::Clipboard::setContent(content);

    // A repeated copy moves to the front instead of appearing twice: with recent copies [A, B, C],
    // copying B again gives [B, A, C].
    std::erase_if(m_recentCopies, [&](const CopiedItem& item) { return item.text == text; });
    m_recentCopies.insert(m_recentCopies.begin(),
                          CopiedItem{QUuid::createUuid(), text, QString::fromLatin1(rawValue(format)), Timestamp::now()});
    // The oldest copies beyond kMaxRecentCopies are dropped from the end.
    if (m_recentCopies.size() > kMaxRecentCopies) m_recentCopies.resize(kMaxRecentCopies);
    emit recentCopiesChanged();

    setCopiedFeedback(format);
    // Each copy restarts the one timer, so only the latest copy's timer clears the confirmation.
    m_feedbackTimer.start(kFeedbackMs);
    // Saving keeps the recent copies list across runs.
    save();
}

void Workspace::copyCurrent(OutputFormat format)
{
    const auto& recognition = currentRecognition();
    if (!recognition) return;
    // Tables follow the user's TSV preference here.
    copyContent(clipboardContent(*recognition, format, m_copyTablesAsTSV), format);
}

void Workspace::copyTableAsTSV()
{
    const auto& recognition = currentRecognition();
    if (!recognition) return;
    // Forces TSV whatever the preference, and records the copy as CSV in the history and the
    // confirmation.
    copyContent(clipboardContent(*recognition, OutputFormat::csv, true), OutputFormat::csv);
}

void Workspace::copyFormulaAsMathML()
{
    const auto& recognition = currentRecognition();
    if (!recognition) return;
    // The MathML copy is recorded and confirmed under the LaTeX format.
    copyContent(formulaContent(*recognition), OutputFormat::latex);
}

void Workspace::setCopyTablesAsTSV(bool enabled)
{
    if (m_copyTablesAsTSV == enabled) return;
    m_copyTablesAsTSV = enabled;
    // The preference is written only when the value changes, before listeners are told.
    platform::setBoolPreference(QStringLiteral("quillon.copyTablesAsTSV"), enabled);
    emit copyTablesAsTSVChanged();
}

void Workspace::copyRegion(const output::SpottedRegion& region)
{
    copyText(QString::fromStdU16String(region.text), OutputFormat::markdown);
    // Runs after copyText, so the region mark and the format confirmation appear together.
    setCopiedRegionID(region.id);
}

void Workspace::setEditedText(const QString& text)
{
    if (!m_selectedID) return;
    Capture* capture = mutableCapture(*m_selectedID);
    if (!capture) return;
    // The edit replaces the stored result for the current task, keyed by the task's raw name, so
    // the next display shows it in place of the recognizer's answer.
    capture->results[QString::fromLatin1(rawValue(m_task))] = text;
    emit capturesChanged();
    save();
}

QString Workspace::proposedExportName(const Capture& capture, OutputFormat format) const
{
    return exportFileName(capture.title, m_task, format);
}

void Workspace::exportCurrent(OutputFormat format)
{
    // A copy: the panel runs its own event loop, in which the selection's result may change.
    const std::optional<output::Recognition> recognition = currentRecognition();
    if (!recognition || !m_savePanel) return;
    const Capture* capture = selectedCapture();
    if (!capture) return;
    // The panel answers with no path, or an empty one, when the user cancels; nothing is written
    // then.
    const auto path = m_savePanel(proposedExportName(*capture, format), QString::fromLatin1(exportFilter(format)));
    if (!path || path->isEmpty()) return;
    // The output text is written as UTF-8 through an atomic write.
    platform::writeFileAtomically(*path, QString::fromStdU16String(output::outputText(*recognition, format)).toUtf8());
}

QCoro::Task<std::optional<QString>> Workspace::exportWordDocument(WordFormat format)
{
    std::optional<output::Recognition> recognition = currentRecognition();
    if (!recognition || !m_savePanel) co_return std::nullopt;
    const Capture* capture = selectedCapture();
    if (!capture) co_return std::nullopt;
    const QString extension = wordFormatExtension(format);
    // Turns the extension in the localized title into a pattern: a title ending "(.docx)" becomes
    // "(*.docx)".
    const QString filter = localized(wordFormatTitle(format)).replace(QLatin1Char('.') + extension, QStringLiteral("*.") + extension);
    const auto path = m_savePanel(exportFileName(capture->title, m_task, extension), filter);
    if (!path || path->isEmpty()) co_return std::nullopt;
    // Named, not a temporary of the awaited expression: GCC 12 destroys such temporaries twice.
    QCoro::Task<std::optional<QString>> writing = writeWordDocument(std::move(*recognition), format, *path);
    // The caller gets whatever the writer returns, or nothing if any earlier step stopped.
    co_return co_await std::move(writing);
}

} // namespace quillon::app
