#include "math/MathParser.h"

#include "math/MathSymbols.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

namespace quillon::math {

namespace {

constexpr char16_t kPrime[] = u"\u2032";

char32_t firstCodePoint(std::u16string_view ch)
{
    if (ch.empty())
        return 0;
    char32_t c = ch[0];
    if (U16_IS_LEAD(ch[0]) && ch.size() > 1 && U16_IS_TRAIL(ch[1]))
        c = U16_GET_SUPPLEMENTARY(ch[0], ch[1]);
    return c;
}

bool isLetter(std::u16string_view ch) { return (U_GET_GC_MASK(firstCodePoint(ch)) & U_GC_L_MASK) != 0; }
bool isNumber(std::u16string_view ch) { return (U_GET_GC_MASK(firstCodePoint(ch)) & U_GC_N_MASK) != 0; }
bool isWhitespace(std::u16string_view ch) { return u_isUWhiteSpace(firstCodePoint(ch)); }

// Splits text into user-perceived characters; plain ASCII takes a fast path.
class ClusterScanner {
public:
    explicit ClusterScanner(std::u16string_view text) : m_text(text) {}
    ~ClusterScanner()
    {
        if (m_breaker)
            ubrk_close(m_breaker);
    }
    ClusterScanner(const ClusterScanner&) = delete;
    ClusterScanner& operator=(const ClusterScanner&) = delete;

    // End of the character that starts at pos.
    std::size_t next(std::size_t pos)
    {
        const std::size_t n = m_text.size();
        if (pos + 1 >= n)
            return n;
        // Below U+0300 nothing joins a following ASCII character except CR LF.
        if (m_text[pos] < 0x80 && m_text[pos] != u'\r' && m_text[pos + 1] < 0x300)
            return pos + 1;
        if (!ensureBreaker())
            return U16_IS_LEAD(m_text[pos]) && U16_IS_TRAIL(m_text[pos + 1]) ? pos + 2 : pos + 1;
        const int32_t end = ubrk_following(m_breaker, int32_t(pos));
        return end == UBRK_DONE || std::size_t(end) <= pos ? pos + 1 : std::size_t(end);
    }

private:
    bool ensureBreaker()
    {
        if (m_breaker)
            return true;
        if (m_failed)
            return false;
        UErrorCode status = U_ZERO_ERROR;
        m_breaker = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(m_text.data()),
                              int32_t(m_text.size()), &status);
        if (U_FAILURE(status)) {
            if (m_breaker)
                ubrk_close(m_breaker);
            m_breaker = nullptr;
            m_failed = true;
        }
        return m_breaker != nullptr;
    }

    std::u16string_view m_text;
    UBreakIterator* m_breaker = nullptr;
    bool m_failed = false;
};

MathNode atomNode(std::u16string_view glyph, AtomKind kind, GlyphStyle style)
{
    return MathNode{node::Atom{std::u16string(glyph), kind, style}};
}

MathNode textNode(std::u16string text, GlyphStyle style)
{
    return MathNode{node::Text{std::move(text), style}};
}

Boxed<MathNode> boxed(MathNode n) { return Boxed<MathNode>(std::move(n)); }

} // namespace

// Counts how deep the readers are nested; past the bound, readers fall back to flat reading.
class MathParser::NestingGuard {
public:
    explicit NestingGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const { return m_depth > kMaxNesting; }

private:
    int& m_depth;
};

MathParser::MathParser(std::u16string_view latex)
    : m_source(latex.substr(0, std::min<std::size_t>(latex.size(), UINT32_MAX / 2)))
{
    tokenize();
}

MathNode parseMath(std::u16string_view latex)
{
    return MathParser(latex).parse();
}

void MathParser::reportError(std::u16string description)
{
    // One report per kind of fault is enough to judge a formula; hostile input must not grow the list.
    if (m_errors.size() < 16 && std::find(m_errors.begin(), m_errors.end(), description) == m_errors.end())
        m_errors.push_back(std::move(description));
}

namespace {

bool isAlignmentEnvironment(std::u16string_view name)
{
    if (name.ends_with(u'*'))
        name.remove_suffix(1);
    static constexpr std::u16string_view kNames[] = {
        u"matrix", u"pmatrix", u"bmatrix", u"Bmatrix", u"vmatrix", u"Vmatrix", u"smallmatrix", u"array",
        u"tabular", u"cases", u"dcases", u"rcases", u"aligned", u"align", u"alignat", u"alignedat", u"split",
        u"eqnarray", u"flalign", u"xalignat",
    };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::u16string_view withoutStar(std::u16string_view name)
{
    return name.ends_with(u'*') ? name.substr(0, name.size() - 1) : name;
}

} // namespace

bool MathParser::ampersandAllowed() const
{
    return !m_environments.empty() && isAlignmentEnvironment(m_environments.back());
}

// ---- Tokenizing

void MathParser::tokenize()
{
    const std::u16string_view src = m_source;
    ClusterScanner scanner(src);
    m_tokens.reserve(src.size());
    std::size_t pos = 0;
    auto add = [this](TokenType type, std::size_t begin, std::size_t length) {
        m_tokens.push_back(Token{type, std::uint32_t(begin), std::uint32_t(length)});
    };
    while (pos < src.size()) {
        const std::size_t end = scanner.next(pos);
        const std::u16string_view ch = src.substr(pos, end - pos);
        if (ch == u"\\") {
            if (end >= src.size()) // a trailing backslash is dropped
                break;
            std::size_t nameEnd = scanner.next(end);
            if (!isLetter(src.substr(end, nameEnd - end))) {
                const std::u16string_view name = src.substr(end, nameEnd - end);
                if (name == u"(" || name == u")" || name == u"[" || name == u"]")
                    reportError(u"math delimiter \\" + std::u16string(name) + u" inside the formula");
                add(TokenType::command, end, nameEnd - end);
                pos = nameEnd;
                continue;
            }
            while (nameEnd < src.size()) {
                const std::size_t after = scanner.next(nameEnd);
                if (!isLetter(src.substr(nameEnd, after - nameEnd)))
                    break;
                nameEnd = after;
            }
            add(TokenType::command, end, nameEnd - end);
            pos = nameEnd;
            if (pos < src.size() && src[pos] == u'*') // align* is align
                ++pos;
            continue;
        }
        if (ch == u"%") {
            while (pos < src.size() && src[pos] != u'\n')
                ++pos;
            pos = std::min(pos + 1, src.size());
            continue;
        }
        if (ch == u"{")
            add(TokenType::open, pos, 1);
        else if (ch == u"}")
            add(TokenType::close, pos, 1);
        else if (ch == u"^")
            add(TokenType::sup, pos, 1);
        else if (ch == u"_")
            add(TokenType::sub, pos, 1);
        else if (ch == u"&")
            add(TokenType::amp, pos, 1);
        else if (!isWhitespace(ch)) {
            if (ch == u"$" || ch == u"#")
                reportError(u"stray " + std::u16string(ch));
            add(TokenType::character, pos, end - pos);
        }
        pos = end;
    }
}

std::u16string_view MathParser::text(const Token& token) const
{
    return std::u16string_view(m_source).substr(token.begin, token.length);
}

const MathParser::Token* MathParser::peek() const
{
    return m_index < m_tokens.size() ? &m_tokens[m_index] : nullptr;
}

bool MathParser::peekCommand(std::u16string_view name) const
{
    const Token* t = peek();
    return t && t->type == TokenType::command && text(*t) == name;
}

bool MathParser::peekCharacter(std::u16string_view ch) const
{
    const Token* t = peek();
    return t && t->type == TokenType::character && text(*t) == ch;
}

// ---- Top level and rows

MathNode MathParser::parse()
{
    std::vector<Row> rows = parseRows();
    if (rows.size() == 1 && rows[0].size() == 1)
        return std::move(rows[0][0]);
    bool anyWide = false;
    for (const Row& row : rows)
        anyWide = anyWide || row.size() > 1;
    return MathNode{node::Array{std::move(rows), anyWide ? ArrayKind::aligned : ArrayKind::gathered}};
}

std::vector<MathParser::Row> MathParser::parseRows()
{
    std::vector<Row> rows;
    Row row;
    NodeList cell;
    auto closeCell = [&] { row.push_back(MathNode::group(std::exchange(cell, {}))); };
    auto closeRow = [&] {
        closeCell();
        rows.push_back(std::exchange(row, {}));
    };
    for (;;) {
        for (MathNode& n : parseList())
            cell.push_back(std::move(n));
        const Token* t = peek();
        if (!t) {
            closeRow();
            break;
        }
        ++m_index;
        if (t->type == TokenType::amp) {
            if (!ampersandAllowed())
                reportError(u"& outside an alignment");
            closeCell();
        } else if (t->type == TokenType::command && (text(*t) == u"\\" || text(*t) == u"cr")) {
            if (peekCharacter(u"[")) { // a spacing argument such as \\[2pt]
                while (const Token* s = peek()) {
                    ++m_index;
                    if (s->type == TokenType::character && text(*s) == u"]")
                        break;
                }
            }
            closeRow();
        } else if (t->type == TokenType::command && text(*t) == u"end") {
            const std::u16string name = readRawGroup();
            if (m_environments.empty())
                reportError(u"\\end{" + name + u"} without \\begin");
            else {
                if (withoutStar(name) != withoutStar(m_environments.back()))
                    reportError(u"\\begin{" + m_environments.back() + u"} ended by \\end{" + name + u"}");
                m_environments.back().clear(); // ended, rightly or not
            }
            closeRow();
            break;
        } else if (t->type == TokenType::close) {
            reportError(u"unbalanced braces");
        } else if (t->type == TokenType::command && text(*t) == u"right") {
            reportError(u"\\right without \\left");
        }
        // Anything else that stopped the list (a stray } or \right) is skipped.
    }
    std::erase_if(rows, [](const Row& r) { return r.size() == 1 && r[0].isEmptyGroup(); });
    return rows;
}

bool MathParser::atListEnd() const
{
    const Token* t = peek();
    if (!t)
        return true;
    switch (t->type) {
    case TokenType::close:
    case TokenType::amp:
        return true;
    case TokenType::command: {
        const auto name = text(*t);
        return name == u"\\" || name == u"cr" || name == u"end" || name == u"right";
    }
    default:
        return false;
    }
}

MathParser::NodeList MathParser::parseList()
{
    NodeList list;
    while (!atListEnd()) {
        if (auto item = parseScripted())
            list.push_back(std::move(*item));
    }
    return list;
}

// ---- Items, scripts, atoms

std::optional<MathNode> MathParser::parseScripted()
{
    std::optional<MathNode> base = parseAtom();
    if (!base)
        return std::nullopt;
    std::optional<MathNode> sup;
    std::optional<MathNode> sub;
    bool supIsPrimes = false;
    while (const Token* t = peek()) {
        if (t->type == TokenType::character && text(*t) == u"'") {
            ++m_index;
            MathNode prime = atomNode(kPrime, AtomKind::ord, GlyphStyle::upright);
            // Consecutive primes share one group, keeping f'''... flat however long it is.
            if (sup && supIsPrimes) {
                std::get<node::Group>(sup->value).children.push_back(std::move(prime));
            } else {
                NodeList children;
                if (sup)
                    children.push_back(std::move(*sup));
                children.push_back(std::move(prime));
                sup = MathNode::group(std::move(children));
                supIsPrimes = true;
            }
        } else if (t->type == TokenType::sup) {
            if (sup) {
                if (!supIsPrimes)
                    reportError(u"double superscript");
                break;
            }
            ++m_index;
            sup = parseScriptArgument();
        } else if (t->type == TokenType::sub) {
            if (sub) {
                reportError(u"double subscript");
                break;
            }
            ++m_index;
            sub = parseScriptArgument();
        } else {
            break;
        }
    }
    if (!sup && !sub)
        return base;
    node::Scripts scripts{boxed(std::move(*base)), std::nullopt, std::nullopt};
    if (sup)
        scripts.sup = boxed(std::move(*sup));
    if (sub)
        scripts.sub = boxed(std::move(*sub));
    return MathNode{std::move(scripts)};
}

MathNode MathParser::parseScriptArgument()
{
    NestingGuard guard(m_depth);
    const Token* t = peek();
    if (!t)
        return MathNode::group();
    if (guard.tooDeep()) {
        auto flat = parseFlat();
        return flat ? std::move(*flat) : MathNode::group();
    }
    ++m_index;
    switch (t->type) {
    case TokenType::open:
        return bracedList();
    case TokenType::character:
        return atomForCharacter(text(*t));
    case TokenType::command: {
        auto n = parseCommand(text(*t));
        return n ? std::move(*n) : MathNode::group();
    }
    default:
        return MathNode::group();
    }
}

// After an opening brace: the list up to the matching closing brace, if there is one.
MathNode MathParser::bracedList()
{
    NodeList list = parseList();
    if (const Token* t = peek(); t && t->type == TokenType::close)
        ++m_index;
    else
        reportError(u"unbalanced braces");
    return MathNode::group(std::move(list));
}

std::optional<MathNode> MathParser::parseAtom()
{
    NestingGuard guard(m_depth);
    const Token* t = peek();
    if (!t)
        return std::nullopt;
    if (guard.tooDeep())
        return parseFlat();
    ++m_index;
    switch (t->type) {
    case TokenType::command:
        return parseCommand(text(*t));
    case TokenType::character:
        return atomForCharacter(text(*t));
    case TokenType::open:
        return bracedList();
    default:
        return std::nullopt;
    }
}

MathNode MathParser::parseArgument()
{
    NestingGuard guard(m_depth);
    const Token* t = peek();
    if (t && t->type == TokenType::open && !guard.tooDeep()) {
        ++m_index;
        return bracedList();
    }
    auto atom = parseAtom();
    return atom ? std::move(*atom) : MathNode::group();
}

// Too deeply nested: one token read without recursion. A brace group becomes its source text.
std::optional<MathNode> MathParser::parseFlat()
{
    const Token& t = m_tokens[m_index];
    if (t.type == TokenType::open)
        return textNode(u"{" + readRawGroup() + u"}", GlyphStyle::upright);
    ++m_index;
    if (t.type == TokenType::character)
        return atomForCharacter(text(t));
    if (t.type != TokenType::command)
        return std::nullopt;
    if (auto n = parseSymbolCommand(text(t)))
        return n;
    return textNode(u"\\" + std::u16string(text(t)), GlyphStyle::upright);
}

MathNode MathParser::atomForCharacter(std::u16string_view ch) const
{
    using K = AtomKind;
    using S = GlyphStyle;
    if (isLetter(ch))
        return atomNode(ch, K::ord, S::italic);
    if (isNumber(ch) || ch == u".")
        return atomNode(ch, K::ord, S::upright);
    if (ch.size() == 1) {
        switch (ch[0]) {
        case u'+': return atomNode(u"+", K::bin, S::math);
        case u'-': return atomNode(u"\u2212", K::bin, S::math);
        case u'*': return atomNode(u"\u2217", K::bin, S::math);
        case u'=': case u'<': case u'>': return atomNode(ch, K::rel, S::math);
        case u':': return atomNode(ch, K::rel, S::upright);
        case u',': case u';': return atomNode(ch, K::punct, S::upright);
        case u'(': case u'[': return atomNode(ch, K::open, S::upright);
        case u')': case u']': case u'!': case u'?': return atomNode(ch, K::close, S::upright);
        default: break;
        }
    }
    return atomNode(ch, K::ord, S::upright);
}

// ---- Raw text

std::u16string MathParser::readRawGroup()
{
    const Token* first = peek();
    if (!first)
        return {};
    ++m_index;
    if (first->type == TokenType::character)
        return std::u16string(text(*first));
    if (first->type != TokenType::open)
        return {};
    std::u16string out;
    int depth = 1;
    while (const Token* t = peek()) {
        ++m_index;
        switch (t->type) {
        case TokenType::character:
            out += text(*t);
            break;
        case TokenType::command: {
            const auto name = text(*t);
            if (!isLetter(name))
                out += name;
            else
                out.append(u"\\").append(name);
            break;
        }
        case TokenType::open:
            out += u'{';
            ++depth;
            break;
        case TokenType::close:
            if (depth == 1)
                return out;
            out += u'}';
            --depth;
            break;
        case TokenType::sup: out += u'^'; break;
        case TokenType::sub: out += u'_'; break;
        case TokenType::amp: out += u'&'; break;
        }
    }
    reportError(u"unbalanced braces");
    return out;
}

// ---- Commands

// The table lookups that make a leaf node; nothing here reads further tokens.
std::optional<MathNode> MathParser::parseSymbolCommand(std::u16string_view name) const
{
    namespace MS = MathSymbols;
    if (const MS::Symbol* s = MS::findSymbol(name))
        return atomNode(s->glyph, s->kind, s->style);
    if (const MS::LargeOperator* op = MS::findLargeOperator(name))
        return MathNode{node::LargeOp{std::u16string(op->glyph), op->limits}};
    if (MS::isOperatorName(name))
        return MathNode{node::Function{std::u16string(name), MS::hasLimits(name)}};
    if (auto em = MS::findSpace(name))
        return MathNode{node::Space{*em}};
    return std::nullopt;
}

namespace {

enum class Structural { frac, binom, sqrt, text, textItalic, textBold, blackboard, accent, left, begin, label, nothing };

struct StructuralRow {
    std::u16string_view name;
    Structural kind;
    node::AccentKind accent = node::AccentKind::hat;
};

constexpr StructuralRow kStructural[] = {
    {u"frac", Structural::frac}, {u"dfrac", Structural::frac}, {u"tfrac", Structural::frac},
    {u"cfrac", Structural::frac},
    {u"binom", Structural::binom}, {u"dbinom", Structural::binom}, {u"tbinom", Structural::binom},
    {u"sqrt", Structural::sqrt},
    {u"text", Structural::text}, {u"textrm", Structural::text}, {u"mathrm", Structural::text},
    {u"operatorname", Structural::text}, {u"mbox", Structural::text}, {u"textnormal", Structural::text},
    {u"textup", Structural::text}, {u"mathsf", Structural::text}, {u"texttt", Structural::text},
    {u"mathtt", Structural::text}, {u"mathcal", Structural::text}, {u"mathscr", Structural::text},
    {u"textit", Structural::textItalic}, {u"mathit", Structural::textItalic},
    {u"textbf", Structural::textBold}, {u"mathbf", Structural::textBold},
    {u"boldsymbol", Structural::textBold}, {u"bm", Structural::textBold},
    {u"mathbb", Structural::blackboard},
    {u"hat", Structural::accent, node::AccentKind::hat}, {u"widehat", Structural::accent, node::AccentKind::hat},
    {u"bar", Structural::accent, node::AccentKind::bar}, {u"overline", Structural::accent, node::AccentKind::bar},
    {u"vec", Structural::accent, node::AccentKind::vec},
    {u"overrightarrow", Structural::accent, node::AccentKind::vec},
    {u"tilde", Structural::accent, node::AccentKind::tilde},
    {u"widetilde", Structural::accent, node::AccentKind::tilde},
    {u"dot", Structural::accent, node::AccentKind::dot}, {u"ddot", Structural::accent, node::AccentKind::ddot},
    {u"underline", Structural::accent, node::AccentKind::underline},
    {u"left", Structural::left}, {u"begin", Structural::begin},
    {u"label", Structural::label}, {u"tag", Structural::label},
    {u"nonumber", Structural::nothing}, {u"notag", Structural::nothing},
    {u"\\", Structural::nothing}, {u"cr", Structural::nothing},
};

const StructuralRow* findStructural(std::u16string_view name)
{
    static const auto table = [] {
        std::unordered_map<std::u16string_view, const StructuralRow*> map;
        for (const StructuralRow& row : kStructural)
            map.emplace(row.name, &row);
        return map;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

} // namespace

std::optional<MathNode> MathParser::parseCommand(std::u16string_view name)
{
    if (auto leaf = parseSymbolCommand(name))
        return leaf;
    const StructuralRow* row = findStructural(name);
    if (!row) {
        if (MathSymbols::isIgnored(name))
            return std::nullopt;
        // A single non-letter ("\{", "\%") is an escaped character, known to LaTeX.
        if (isLetter(name) && m_unknownCommands.size() < 16 &&
            std::find(m_unknownCommands.begin(), m_unknownCommands.end(), name) == m_unknownCommands.end())
            m_unknownCommands.emplace_back(name);
        return textNode(std::u16string(name), GlyphStyle::upright);
    }
    switch (row->kind) {
    case Structural::frac: {
        MathNode num = parseArgument();
        MathNode den = parseArgument();
        return MathNode{node::Frac{boxed(std::move(num)), boxed(std::move(den)), true}};
    }
    case Structural::binom: {
        MathNode top = parseArgument();
        MathNode bottom = parseArgument();
        MathNode frac{node::Frac{boxed(std::move(top)), boxed(std::move(bottom)), false}};
        return MathNode{node::Fenced{Delimiter::of(u"("), boxed(std::move(frac)), Delimiter::of(u")")}};
    }
    case Structural::sqrt:
        return parseSqrt();
    case Structural::text:
        return textNode(readRawGroup(), GlyphStyle::upright);
    case Structural::textItalic:
        return textNode(readRawGroup(), GlyphStyle::italic);
    case Structural::textBold:
        return textNode(readRawGroup(), GlyphStyle::bold);
    case Structural::blackboard:
        return textNode(MathSymbols::doubleStruck(readRawGroup()), GlyphStyle::upright);
    case Structural::accent:
        return MathNode{node::Accent{boxed(parseArgument()), row->accent}};
    case Structural::left:
        return parseFenced();
    case Structural::begin:
        return parseEnvironment(readRawGroup());
    case Structural::label:
        readRawGroup();
        return std::nullopt;
    case Structural::nothing:
        return std::nullopt;
    }
    return std::nullopt;
}

MathNode MathParser::parseSqrt()
{
    std::optional<MathNode> index;
    if (peekCharacter(u"[")) {
        ++m_index;
        NodeList items;
        while (peek() && !peekCharacter(u"]")) {
            if (auto item = parseScripted())
                items.push_back(std::move(*item));
        }
        if (peek())
            ++m_index;
        index = MathNode::group(std::move(items));
    }
    MathNode radicand = parseArgument();
    node::Sqrt sqrt{boxed(std::move(radicand)), std::nullopt};
    if (index)
        sqrt.index = boxed(std::move(*index));
    return MathNode{std::move(sqrt)};
}

MathNode MathParser::parseFenced()
{
    Delimiter left = parseDelimiter();
    NodeList body = parseList();
    Delimiter right;
    if (peekCommand(u"right")) {
        ++m_index;
        right = parseDelimiter();
    } else {
        reportError(u"\\left without \\right");
    }
    return MathNode{node::Fenced{std::move(left), boxed(MathNode::group(std::move(body))), std::move(right)}};
}

Delimiter MathParser::parseDelimiter()
{
    const Token* t = peek();
    if (!t)
        return Delimiter::none();
    ++m_index;
    if (t->type == TokenType::command) {
        if (auto glyph = MathSymbols::findDelimiter(text(*t)))
            return Delimiter::of(std::u16string(*glyph));
        return Delimiter::none();
    }
    if (t->type == TokenType::character && text(*t) != u".")
        return Delimiter::of(std::u16string(text(*t)));
    return Delimiter::none();
}

// ---- Environments

MathNode MathParser::parseEnvironment(const std::u16string& name)
{
    if (name == u"array" || name == u"tabular" || name == u"alignat" || name == u"alignedat")
        readRawGroup(); // column specification or count
    m_environments.push_back(name.empty() ? u"?" : name);
    std::vector<Row> rows = parseRows();
    // parseRows clears the name when the matching \end closes the environment.
    if (!m_environments.back().empty())
        reportError(u"\\begin{" + name + u"} is not closed");
    m_environments.pop_back();
    auto array = [&rows](ArrayKind kind) { return MathNode{node::Array{std::move(rows), kind}}; };
    auto fenced = [](std::u16string_view l, MathNode body, std::u16string_view r) {
        return MathNode{node::Fenced{l.empty() ? Delimiter::none() : Delimiter::of(std::u16string(l)),
                                     boxed(std::move(body)),
                                     r.empty() ? Delimiter::none() : Delimiter::of(std::u16string(r))}};
    };
    if (name == u"pmatrix")
        return fenced(u"(", array(ArrayKind::matrix), u")");
    if (name == u"bmatrix")
        return fenced(u"[", array(ArrayKind::matrix), u"]");
    if (name == u"Bmatrix")
        return fenced(u"{", array(ArrayKind::matrix), u"}");
    if (name == u"vmatrix")
        return fenced(u"|", array(ArrayKind::matrix), u"|");
    if (name == u"Vmatrix")
        return fenced(u"\u2016", array(ArrayKind::matrix), u"\u2016");
    if (name == u"matrix" || name == u"smallmatrix" || name == u"array")
        return array(ArrayKind::matrix);
    if (name == u"cases")
        return fenced(u"{", array(ArrayKind::cases), u"");
    if (name == u"gathered" || name == u"gather" || name == u"multline" || name == u"equation") {
        if (rows.size() == 1 && rows[0].size() == 1)
            return std::move(rows[0][0]);
        return array(ArrayKind::gathered);
    }
    return array(ArrayKind::aligned);
}

} // namespace quillon::math
