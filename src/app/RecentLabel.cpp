/*
 * Builds a menu label from copied text: the first line holding more than blanks and tabs, with its
 * ends trimmed, then cut by grapheme count so a character the reader sees as one is never split.
 */
#include "app/RecentLabel.h"

#include <QTextBoundaryFinder>

namespace quillon::app {

namespace {

constexpr int kMaxCharacters = 42;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // LF through CR, NEL and the Unicode line and paragraph separators all end a line; a CR LF
    // pair leaves an empty line between them, which the blank check skips.
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Blanks and tabs only: other whitespace is part of what the user copied.
QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.sliced(begin, end - begin);
}

QStringView firstNonBlankLine(QStringView text)
{
    qsizetype start = 0;
    // Runs one past the end so the last line, which has no break after it, is checked too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        const QStringView line = text.sliced(start, i - start);
        if (!trimBlanks(line).isEmpty()) return line;
        start = i + 1;
    }
    // With no non-blank line the whole text comes back unchanged.
    return text;
}

// Where the first `count` user-perceived characters end, or -1 when the text is not longer.
qsizetype endOfCharacters(const QString& text, int count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++seen == count) {
            const qsizetype end = graphemes.position();
            // A line of exactly 42 graphemes reaches its size here, giving -1 and no ellipsis;
            // with 43 the 42nd boundary falls inside and becomes the cut.
            return end < text.size() ? end : -1;
        }
    }
    return -1;
}

} // namespace

QString recentLabel(const QString& text)
{
    const QString line = trimBlanks(firstNonBlankLine(text)).toString();
    const qsizetype cut = endOfCharacters(line, kMaxCharacters);
    if (cut < 0) return line;
    return line.left(cut) + QChar(0x2026);
}

} // namespace quillon::app
