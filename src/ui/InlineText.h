#pragma once
// Inline text of a block as styled runs: inline Markdown for prose, Unicode text for dollar math.

#include <QString>
#include <QStringView>

#include <vector>

namespace quillon::ui {

// One stretch of text with one style; the view turns it into a character format.
struct InlineRun {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool math = false; // inline math: serif, italic, its own size

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

// Inline Markdown of prose: emphasis, strong emphasis and code spans take effect, whitespace
// and line breaks (as U+2028) survive, block syntax is left as text. Unparseable prose is one
// plain run.
std::vector<InlineRun> inlineMarkdown(QStringView prose);

// The text split at every "$": even parts are prose through inlineMarkdown, odd parts are math
// through unicodeMath (so an odd number of dollars makes the rest math).
std::vector<InlineRun> styledInline(QStringView text);

// The runs' texts concatenated, as the page shows them.
QString plainText(const std::vector<InlineRun>& runs);

} // namespace quillon::ui
