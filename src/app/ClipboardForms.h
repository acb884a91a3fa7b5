#pragma once
// What a copy puts on the clipboard: the text of its format as plain text, and beside it the
// forms other programs take as structure: HTML for word processors, tab-separated values for
// spreadsheets, MathML for equation editors.

#include "output/OCRTask.h"
#include "output/Recognition.h"
#include "platform/Clipboard.h"

#include <QString>

namespace quillon::app {

// Plain text alone.
platform::ClipboardContent plainContent(const QString& text);

// The forms of a result copied in a format. With `tablesAsTSV`, a CSV copy's plain text is
// tab-separated instead. The plain text is empty when the format has nothing to give (CSV of a
// result without a table).
platform::ClipboardContent clipboardContent(const output::Recognition& recognition, OutputFormat format, bool tablesAsTSV);

// The forms of a recent copy put back, by its text and its format's raw value: text copied as
// Markdown has its structure again; other formats go back as the plain text they were.
platform::ClipboardContent recentCopyContent(const QString& text, const QString& format);

// A result that is one formula, as a MathML document (plain text and MathML alike); empty
// when there is no such formula or the parser rejects it.
platform::ClipboardContent formulaContent(const output::Recognition& recognition);

} // namespace quillon::app
