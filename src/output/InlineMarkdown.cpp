/*
 * Splits prose into runs that share strong, emphasis and code flags, using the md4c Markdown
 * parser. inlineSpans wraps each line in a marker character and hands the UTF-8 text to md_parse.
 * The span callbacks raise and lower the counters in a SpanBuilder, and the text callback appends
 * to it. The builder removes the markers and merges neighbouring text that has the same flags.
 * Line breaks come out as U+2028. If every marker candidate already occurs in the prose, or
 * parsing fails, the prose is returned as one plain span.
 */
#include "output/InlineMarkdown.h"

#include "output/Text.h"

#include <md4c.h>

#include <array>
#include <cstdint>

namespace quillon::output {

namespace {

// Each prose line is wrapped in a marker character so the Markdown parser sees no line start
// (no headings, lists, quotes or rules) and no line end (trailing spaces survive). The marker is
// punctuation, so emphasis next to it opens and closes as it would at a line's edges.
constexpr std::array<char16_t, 3> kMarkerCandidates{u'\u2E2E', u'\u2E3B', u'\u2E4E'};
// Both hard and soft breaks come out as this character; the HTML writer turns it into <br/>.
constexpr char16_t kLineSeparator = u'\u2028';

// Counters instead of flags: enter callbacks increment and leave callbacks decrement, and a run is
// flagged while its count is above zero.
struct SpanBuilder {
    std::vector<InlineSpan> spans;
    int strong = 0;
    int emphasis = 0;
    int code = 0;
    char16_t marker = 0;

    // Marker characters are removed first. Text that is empty after that adds nothing, and text
    // with the same flags as the last span extends that span instead of starting a new one.
    void append(std::u16string_view text)
    {
        std::u16string kept;
        kept.reserve(text.size());
        for (char16_t c : text)
            if (c != marker) kept += c;
        if (kept.empty()) return;
        const bool s = strong > 0, e = emphasis > 0, c = code > 0;
        if (!spans.empty() && spans.back().strong == s && spans.back().emphasis == e && spans.back().code == c) {
            spans.back().text += kept;
            return;
        }
        spans.push_back(InlineSpan{std::move(kept), s, e, c});
    }
};

// Writes UTF-16, splitting code points above 0xFFFF into a surrogate pair. For example 0x1F600
// becomes 0xF600 after the subtraction, which gives the pair 0xD83D, 0xDE00.
void appendCodePoint(std::u16string& out, std::uint32_t c)
{
    if (c <= 0xFFFF) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

std::u16string decodeEntity(std::u16string_view entity)
{
    static constexpr std::array<std::pair<std::u16string_view, char16_t>, 6> kNamed{{
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&nbsp;", u'\u00A0'}}};
    for (const auto& [name, character] : kNamed)
        if (entity == name) return std::u16string(1, character);
    // Numeric references: "&#65;" yields the digits "65" and "&#x41;" yields "41". Both decode to
    // 'A'.
    if (entity.starts_with(u"&#") && entity.ends_with(u';')) {
        const bool hex = entity.size() > 3 && (entity[2] == u'x' || entity[2] == u'X');
        const std::u16string_view digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
        std::uint32_t code = 0;
        // Allowing at most 8 digits keeps the value inside 32 bits. Zero, values above 0x10FFFF
        // and surrogates are then rejected.
        bool ok = !digits.empty() && digits.size() <= 8;
        for (char16_t c : digits) {
            const int d = c >= u'0' && c <= u'9' ? c - u'0'
                          : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : hex && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                           : -1;
            if (d < 0) ok = false;
            else code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        }
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            std::u16string out;
            appendCodePoint(out, code);
            return out;
        }
    }
    // An unknown or invalid entity is kept as written, for example "&foo;".
    return std::u16string(entity);
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    auto& builder = *static_cast<SpanBuilder*>(userdata);
    // md4c hands over UTF-8 slices, which are converted back to UTF-16 before they are appended.
    const std::u16string piece = fromUtf8(std::string_view(text, size));
    switch (type) {
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR: builder.append(std::u16string_view(&kLineSeparator, 1)); break;
    // A null character in the input becomes the replacement character U+FFFD.
    case MD_TEXT_NULLCHAR: builder.append(u"\uFFFD"); break;
    case MD_TEXT_ENTITY: builder.append(decodeEntity(piece)); break;
    default: builder.append(piece); break;
    }
    // Returning zero lets md4c keep parsing; a non-zero value would abort it.
    return 0;
}

int onEnterSpan(MD_SPANTYPE type, void*, void* userdata)
{
    auto& builder = *static_cast<SpanBuilder*>(userdata);
    if (type == MD_SPAN_STRONG) ++builder.strong;
    else if (type == MD_SPAN_EM) ++builder.emphasis;
    else if (type == MD_SPAN_CODE) ++builder.code;
    return 0;
}

int onLeaveSpan(MD_SPANTYPE type, void*, void* userdata)
{
    auto& builder = *static_cast<SpanBuilder*>(userdata);
    if (type == MD_SPAN_STRONG) --builder.strong;
    else if (type == MD_SPAN_EM) --builder.emphasis;
    else if (type == MD_SPAN_CODE) --builder.code;
    return 0;
}

// Block boundaries carry nothing needed here; only spans and text are collected.
int onBlock(MD_BLOCKTYPE, void*, void*)
{
    return 0;
}

} // namespace

std::vector<InlineSpan> inlineSpans(std::u16string_view prose)
{
    if (prose.empty()) return {};
    char16_t marker = 0;
    // The first candidate that does not occur in the prose becomes the marker, so stripping
    // markers later cannot remove real text.
    for (char16_t candidate : kMarkerCandidates) {
        if (prose.find(candidate) == std::u16string_view::npos) {
            marker = candidate;
            break;
        }
    }
    if (!marker) return {InlineSpan{std::u16string(prose)}};

    // Lines break at the same characters as everywhere else in the output; each becomes one
    // wrapped line of the parser's input.
    std::u16string wrapped;
    wrapped.reserve(prose.size() + 16);
    // For "a\nb" with marker M the parser gets "MaM", a newline, then "MbM".
    wrapped += marker;
    for (char16_t c : prose) {
        if (isLineBreak(c)) {
            wrapped += marker;
            wrapped += u'\n';
            wrapped += marker;
        } else {
            wrapped += c;
        }
    }
    wrapped += marker;
    const std::string utf8 = toUtf8(wrapped);

    MD_PARSER parser{};
    parser.abi_version = 0;
    // Raw HTML is read as text, and leading spaces never make a code block. Strikethrough is
    // parsed but not flagged, so its text is kept without the tildes.
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = onBlock;
    parser.leave_block = onBlock;
    parser.enter_span = onEnterSpan;
    parser.leave_span = onLeaveSpan;
    parser.text = onText;

    SpanBuilder builder;
    builder.marker = marker;
    // If md_parse fails, the prose comes back unchanged as a single plain span.
    if (md_parse(utf8.data(), MD_SIZE(utf8.size()), &parser, &builder) != 0) return {InlineSpan{std::u16string(prose)}};
    return builder.spans;
}

} // namespace quillon::output
