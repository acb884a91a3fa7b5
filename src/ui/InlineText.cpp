#include "ui/InlineText.h"

#include "output/Text.h"
#include "ui/UnicodeMath.h"

#include <md4c.h>

#include <array>

namespace quillon::ui {
namespace {

// Each prose line is wrapped in a marker character so the Markdown parser sees no line start
// (no headings, lists, quotes or rules) and no line end (trailing spaces survive). The marker is
// punctuation, so emphasis next to it opens and closes as it would at a line's edges.
constexpr std::array<char16_t, 3> kMarkerCandidates{u'\u2E2E', u'\u2E3B', u'\u2E4E'};

struct RunBuilder {
    std::vector<InlineRun> runs;
    int strong = 0;
    int emphasis = 0;
    int code = 0;
    QChar marker;

    void append(const QString& text)
    {
        QString kept = text;
        kept.remove(marker);
        if (kept.isEmpty()) return;
        const bool s = strong > 0, e = emphasis > 0, c = code > 0;
        if (!runs.empty() && runs.back().strong == s && runs.back().emphasis == e && runs.back().code == c &&
            !runs.back().math) {
            runs.back().text += kept;
            return;
        }
        runs.push_back(InlineRun{kept, s, e, c, false});
    }
};

QString decodeEntity(const QString& entity)
{
    static const std::array<std::pair<const char*, char16_t>, 6> kNamed{{
        {"&amp;", u'&'}, {"&lt;", u'<'}, {"&gt;", u'>'}, {"&quot;", u'"'}, {"&apos;", u'\''}, {"&nbsp;", u'\u00A0'}}};
    for (const auto& [name, character] : kNamed) {
        if (entity == QLatin1String(name)) return QString(QChar(character));
    }
    if (entity.startsWith(QLatin1String("&#")) && entity.endsWith(QLatin1Char(';'))) {
        const bool hex = entity.size() > 3 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        bool ok = false;
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
    }
    return entity;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    auto& builder = *static_cast<RunBuilder*>(userdata);
    const QString piece = QString::fromUtf8(text, qsizetype(size));
    switch (type) {
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR: builder.append(QString(QChar::LineSeparator)); break;
    case MD_TEXT_NULLCHAR: builder.append(QString(QChar::ReplacementCharacter)); break;
    case MD_TEXT_ENTITY: builder.append(decodeEntity(piece)); break;
    default: builder.append(piece); break;
    }
    return 0;
}

int onEnterSpan(MD_SPANTYPE type, void*, void* userdata)
{
    auto& builder = *static_cast<RunBuilder*>(userdata);
    if (type == MD_SPAN_STRONG) ++builder.strong;
    else if (type == MD_SPAN_EM) ++builder.emphasis;
    else if (type == MD_SPAN_CODE) ++builder.code;
    return 0;
}

int onLeaveSpan(MD_SPANTYPE type, void*, void* userdata)
{
    auto& builder = *static_cast<RunBuilder*>(userdata);
    if (type == MD_SPAN_STRONG) --builder.strong;
    else if (type == MD_SPAN_EM) --builder.emphasis;
    else if (type == MD_SPAN_CODE) --builder.code;
    return 0;
}

int onBlock(MD_BLOCKTYPE, void*, void*)
{
    return 0;
}

} // namespace

std::vector<InlineRun> inlineMarkdown(QStringView prose)
{
    if (prose.isEmpty()) return {};
    QChar marker;
    for (char16_t candidate : kMarkerCandidates) {
        if (!prose.contains(QChar(candidate))) {
            marker = QChar(candidate);
            break;
        }
    }
    if (marker.isNull()) return {InlineRun{prose.toString()}};

    // Lines break at the same characters as everywhere else in the output; each becomes one
    // wrapped line of the parser's input.
    QString wrapped;
    wrapped.reserve(prose.size() + 16);
    wrapped += marker;
    for (QChar c : prose) {
        if (output::isLineBreak(c.unicode())) {
            wrapped += marker;
            wrapped += QLatin1Char('\n');
            wrapped += marker;
        } else {
            wrapped += c;
        }
    }
    wrapped += marker;
    const QByteArray utf8 = wrapped.toUtf8();

    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = onBlock;
    parser.leave_block = onBlock;
    parser.enter_span = onEnterSpan;
    parser.leave_span = onLeaveSpan;
    parser.text = onText;

    RunBuilder builder;
    builder.marker = marker;
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder) != 0)
        return {InlineRun{prose.toString()}};
    return builder.runs;
}

std::vector<InlineRun> styledInline(QStringView text)
{
    std::vector<InlineRun> runs;
    qsizetype index = 0;
    bool math = false;
    for (;;) {
        const qsizetype dollar = text.indexOf(QLatin1Char('$'), index);
        const QStringView part = text.mid(index, dollar < 0 ? text.size() - index : dollar - index);
        if (math) {
            const std::u16string converted =
                unicodeMath(std::u16string_view(reinterpret_cast<const char16_t*>(part.utf16()), std::size_t(part.size())));
            if (!converted.empty()) runs.push_back(InlineRun{QString::fromStdU16String(converted), false, false, false, true});
        } else {
            for (InlineRun& run : inlineMarkdown(part)) runs.push_back(std::move(run));
        }
        if (dollar < 0) break;
        index = dollar + 1;
        math = !math;
    }
    return runs;
}

QString plainText(const std::vector<InlineRun>& runs)
{
    QString text;
    for (const InlineRun& run : runs) text += run.text;
    return text;
}

} // namespace quillon::ui
