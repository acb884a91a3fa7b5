// Table parsers for the two tag-based forms a model writes: cell tokens and HTML.
#include "output/Normalization.h"
#include "output/Pattern.h"
#include "output/Text.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>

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

// Filled cells: plain ones, column and row headers, and section rows all carry text.
bool isTextCellTag(std::u16string_view tag)
{
    return tag == u"fcel" || tag == u"ched" || tag == u"rhed" || tag == u"srow";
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
        if (isTextCellTag(tag)) {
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

bool hasCellTokens(std::u16string_view text)
{
    // One pass over the text: the block parser asks this of every paragraph line.
    for (std::size_t lt = text.find(u'<'); lt != std::u16string_view::npos; lt = text.find(u'<', lt + 1)) {
        std::u16string_view tag = text.substr(lt + 1, 5);
        if (tag == u"fcel>" || tag == u"ecel>" || tag == u"ched>" || tag == u"rhed>" || tag == u"srow>") return true;
    }
    return false;
}

std::optional<RowList> parseCellTokenTable(std::u16string_view text)
{
    if (!hasCellTokens(text)) return std::nullopt;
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

// Appends one code point, or U+FFFD for a value that is no character.
void appendCodePoint(std::u16string& out, std::uint32_t c)
{
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c <= 0xFFFF) {
        out += static_cast<char16_t>(c);
    } else {
        out += static_cast<char16_t>(U16_LEAD(c));
        out += static_cast<char16_t>(U16_TRAIL(c));
    }
}

// The code point of a character reference's body ("amp", "#39", "#x27"), or none.
std::optional<std::uint32_t> entityValue(std::u16string_view body)
{
    if (body.starts_with(u'#')) {
        bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        std::u16string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        for (char16_t c : digits) {
            int d = c >= u'0' && c <= u'9' ? c - u'0'
                    : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10
                    : hex && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                     : -1;
            if (d < 0) return std::nullopt;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        }
        return value;
    }
    std::string name;
    for (char16_t c : body) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return std::nullopt;
        name += static_cast<char>(c);
    }
    const auto* xmlName = reinterpret_cast<const xmlChar*>(name.c_str());
    if (const htmlEntityDesc* html = htmlEntityLookup(xmlName)) return html->value;
    // "&apos;" is XML's, not HTML 4's.
    if (xmlEntityPtr xml = xmlGetPredefinedEntity(xmlName); xml && xml->content && xml->content[0] && !xml->content[1])
        return xml->content[0];
    return std::nullopt;
}

// The longest reference body looked at; longer runs before a ";" are plain text.
constexpr std::size_t kMaxEntityBody = 32;

std::u16string decodeEntities(std::u16string_view text)
{
    if (!contains(text, u'&')) return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t amp = text.find(u'&', i);
        if (amp == std::u16string_view::npos) break;
        out.append(text.substr(i, amp - i));
        std::size_t semicolon = text.substr(amp + 1, kMaxEntityBody + 1).find(u';');
        std::optional<std::uint32_t> value;
        if (semicolon != std::u16string_view::npos) value = entityValue(text.substr(amp + 1, semicolon));
        if (value) {
            appendCodePoint(out, *value);
            i = amp + semicolon + 2;
        } else {
            out += u'&';
            i = amp + 1;
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

// Where a cell's own content ends: at its closing tag, or at the end of its row or table,
// so that text after "</table>" never joins the last cell.
std::size_t cellContentEnd(std::u16string_view content)
{
    std::size_t end = content.size();
    for (std::size_t lt = content.find(u"</"); lt != std::u16string_view::npos; lt = content.find(u"</", lt + 2)) {
        std::u16string_view rest = content.substr(lt + 2, 5);
        auto startsWithTag = [&](std::u16string_view tag) {
            if (rest.size() < tag.size()) return false;
            for (std::size_t k = 0; k < tag.size(); ++k)
                if ((rest[k] | 0x20) != tag[k]) return false;
            return true;
        };
        if (startsWithTag(u"td") || startsWithTag(u"th") || startsWithTag(u"tr") || startsWithTag(u"table")) {
            end = lt;
            break;
        }
    }
    return end;
}

std::u16string htmlCellText(std::u16string_view content)
{
    content = content.substr(0, cellContentEnd(content));
    // A tag can only end at a '>', so nothing past the last one needs scanning.
    std::size_t lastClose = content.rfind(u'>');
    std::u16string text = lastClose == std::u16string_view::npos
                              ? std::u16string(content)
                              : tagPattern().replaceAll(content, u"", lastClose + 1);
    return decodeEntities(trimWhitespaceAndLineBreaks(text));
}

// The value of a span attribute ("rowspan", "colspan") in a cell's opening tag, at least 1.
std::size_t spanAttribute(std::u16string_view tag, std::u16string_view name, std::size_t limit)
{
    std::size_t at = tag.find(name);
    if (at == std::u16string_view::npos) return 1;
    std::size_t p = at + name.size();
    while (p < tag.size() && (isWhitespace(tag[p]) || tag[p] == u'=' || tag[p] == u'"' || tag[p] == u'\'')) ++p;
    std::size_t value = 0;
    while (p < tag.size() && tag[p] >= u'0' && tag[p] <= u'9' && value <= limit) value = value * 10 + (tag[p++] - u'0');
    return std::clamp<std::size_t>(value, 1, limit);
}

// A "<t..." part that opens a data or header cell: "td" or "th" followed by the end of the name.
bool opensCell(std::u16string_view part)
{
    if (!part.starts_with(u'd') && !part.starts_with(u'h')) return false;
    return part.size() > 1 && (part[1] == u'>' || part[1] == u'/' || isWhitespaceOrLineBreak(part[1]));
}

constexpr std::size_t kMaxRowSpan = 64;
constexpr std::size_t kMaxColumnSpan = 64;

} // namespace

std::optional<RowList> parseHTMLTable(std::u16string_view text)
{
    if (!contains(text, u"<tr")) return std::nullopt;
    std::vector<std::u16string_view> pieces = splitAt(text, u"<tr");
    RowList rows;
    // Positions still covered by a cell above that spans rows: column -> rows left.
    std::map<std::size_t, std::size_t> covered;
    // Covered positions cost work in every row they reach; past this budget, spans are ignored,
    // so hostile spans cannot make the table grow faster than the text.
    std::size_t spanBudget = 4 * text.size() + 1024;
    for (std::size_t r = 1; r < pieces.size(); ++r) {
        std::vector<std::u16string> cells;
        std::vector<std::pair<std::size_t, std::size_t>> newSpans; // column, rows left after this one
        auto coveredAt = covered.begin();
        // Leaves the positions covered from above empty, so every value stays under its header.
        auto skipCovered = [&](bool toEnd) {
            while (coveredAt != covered.end() && (toEnd || coveredAt->first <= cells.size())) {
                if (spanBudget > 0) --spanBudget;
                if (!toEnd && coveredAt->first == cells.size()) cells.emplace_back();
                if (--coveredAt->second == 0) coveredAt = covered.erase(coveredAt);
                else ++coveredAt;
            }
        };
        std::vector<std::u16string_view> parts = splitAt(pieces[r], u"<t");
        for (std::size_t p = 1; p < parts.size(); ++p) {
            std::u16string_view part = parts[p];
            if (!opensCell(part)) continue;
            std::size_t close = part.find(u'>');
            if (close == std::u16string_view::npos) continue;
            skipCovered(false);
            std::u16string_view tag = part.substr(0, close);
            std::size_t rowSpan = spanAttribute(tag, u"rowspan", kMaxRowSpan);
            std::size_t columnSpan = spanAttribute(tag, u"colspan", kMaxColumnSpan);
            if (spanBudget < rowSpan * columnSpan) rowSpan = columnSpan = 1;
            spanBudget -= rowSpan * columnSpan - 1;
            for (std::size_t k = 0; k < columnSpan; ++k) {
                if (rowSpan > 1) newSpans.emplace_back(cells.size(), rowSpan - 1);
                if (k == 0) cells.push_back(htmlCellText(part.substr(close + 1)));
                else cells.emplace_back();
            }
        }
        skipCovered(true);
        if (spanBudget == 0) covered.clear();
        else for (const auto& [column, left] : newSpans) covered[column] = std::max(covered[column], left);
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

} // namespace quillon::output
