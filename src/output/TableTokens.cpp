// Table parsers for the two tag-based forms a model writes: cell tokens and HTML.
#include "output/Normalization.h"
#include "output/Pattern.h"
#include "output/Text.h"

namespace quillon::output {

namespace {

// "\n" written by the model as two characters, unless it begins a LaTeX control word.
const Pattern& escapedNewlinePattern()
{
    static const Pattern pattern(
        uR"re(\\n(?!(?:u(?![A-Za-z])|eq(?![A-Za-z])|abla(?![A-Za-z])|ewline(?![A-Za-z])|ot(?![A-Za-z])|eg(?![A-Za-z])|i(?![A-Za-z])|orm(?![A-Za-z])|less|gtr|mid|parallel|subset|supset|oindent|ormalsize|atural|vdash|exists|left|right|leq|geq|cong|sim|approx|succ|prec|throot)))re");
    return pattern;
}

std::u16string cleanCellContent(std::u16string_view content)
{
    std::u16string text(content);
    if (contains(text, u"\\n")) text = escapedNewlinePattern().replaceAll(text, u" ");
    text = replaceLiteral(text, u"\n", u" ");
    return std::u16string(trimWhitespaceAndLineBreaks(text));
}

bool isEmptyCellTag(std::u16string_view tag)
{
    return tag == u"ecel" || tag == u"lcel" || tag == u"ucel" || tag == u"xcel";
}

// Splits at every occurrence of `separator`; the parts between are views into `text`.
std::vector<std::u16string_view> splitAt(std::u16string_view text, std::u16string_view separator)
{
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    for (std::size_t hit = text.find(separator); hit != std::u16string_view::npos; hit = text.find(separator, start)) {
        parts.push_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

std::vector<std::u16string> parseCellTokenRow(std::u16string_view piece)
{
    std::vector<std::u16string> cells;
    std::vector<std::u16string_view> parts = splitAt(piece, u"<");
    for (std::size_t p = 1; p < parts.size(); ++p) {
        std::u16string_view part = parts[p];
        std::size_t close = part.find(u'>');
        if (close == std::u16string_view::npos) continue;
        std::u16string_view tag = part.substr(0, close);
        std::u16string_view content = part.substr(close + 1);
        if (tag == u"fcel") {
            cells.push_back(cleanCellContent(content));
        } else if (isEmptyCellTag(tag)) {
            cells.emplace_back();
        } else if (!cells.empty()) {
            // Inline markup such as <sub>2</sub> stays with the cell it belongs to.
            cells.back() += u'<';
            cells.back() += part;
        }
    }
    return cells;
}

std::optional<RowList> parseCellTokenTable(std::u16string_view text)
{
    if (!contains(text, u"<fcel>") && !contains(text, u"<ecel>")) return std::nullopt;
    RowList rows;
    for (std::u16string_view piece : splitAt(text, u"<nl>")) {
        std::vector<std::u16string> cells = parseCellTokenRow(piece);
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

namespace {

const Pattern& tagPattern()
{
    static const Pattern pattern(u"<[^>]+>");
    return pattern;
}

std::u16string htmlCellText(std::u16string_view content)
{
    // A tag can only end at a '>', so nothing past the last one needs scanning.
    std::size_t lastClose = content.rfind(u'>');
    std::u16string text = lastClose == std::u16string_view::npos
                              ? std::u16string(content)
                              : tagPattern().replaceAll(content, u"", lastClose + 1);
    return std::u16string(trimWhitespaceAndLineBreaks(text));
}

} // namespace

std::optional<RowList> parseHTMLTable(std::u16string_view text)
{
    if (!contains(text, u"<tr")) return std::nullopt;
    std::vector<std::u16string_view> pieces = splitAt(text, u"<tr");
    RowList rows;
    for (std::size_t r = 1; r < pieces.size(); ++r) {
        std::vector<std::u16string> cells;
        std::vector<std::u16string_view> parts = splitAt(pieces[r], u"<t");
        for (std::size_t p = 1; p < parts.size(); ++p) {
            std::u16string_view part = parts[p];
            if (!part.starts_with(u'd') && !part.starts_with(u'h')) continue;
            std::size_t close = part.find(u'>');
            if (close == std::u16string_view::npos) continue;
            cells.push_back(htmlCellText(part.substr(close + 1)));
        }
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

} // namespace quillon::output
