/*
 * Turns LaTeX math source in UTF-16 into a tree of MathNode values and collects problems along the
 * way instead of stopping at them. The constructor clips the source and tokenizes it by
 * user-perceived characters. parse() then descends through the tokens: parseRows splits rows and
 * cells at & and \\, parseList gathers items and folds \over-style fractions, parseScripted and
 * attachScripts hang scripts on each atom, and parseCommand looks names up in the symbol tables
 * and the structural table. All readers share the token cursor m_index, the current font m_font,
 * the nesting counter m_depth, the environment stack and the rule-marking state, and they advance
 * the cursor themselves. Errors, unknown commands and unknown environments go into capped,
 * de-duplicated lists, so any input still yields a tree.
 */
#include "math/MathParser.h"

#include "math/MathSymbols.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

namespace quillon::math {

namespace {

// The glyph that each ' after a base adds to that base's superscript group in attachScripts.
constexpr char16_t kPrime[] = u"\u2032";

// Gives the code point a cluster starts with, joining a surrogate pair; a lone surrogate comes
// back as is, and an empty view gives 0, which is neither letter, number nor white space, so each
// predicate below answers false for it.
char32_t firstCodePoint(std::u16string_view ch)
{
    if (ch.empty())
        return 0;
    char32_t c = ch[0];
    if (U16_IS_LEAD(ch[0]) && ch.size() > 1 && U16_IS_TRAIL(ch[1]))
        c = U16_GET_SUPPLEMENTARY(ch[0], ch[1]);
    return c;
}

// Only the first code point is classified, so a letter followed by combining marks in one cluster
// still counts as a letter.
bool isLetter(std::u16string_view ch) { return (U_GET_GC_MASK(firstCodePoint(ch)) & U_GC_L_MASK) != 0; }
bool isNumber(std::u16string_view ch) { return (U_GET_GC_MASK(firstCodePoint(ch)) & U_GC_N_MASK) != 0; }
bool isWhitespace(std::u16string_view ch) { return u_isUWhiteSpace(firstCodePoint(ch)); }

// Splits text into user-perceived characters; plain ASCII takes a fast path.
class ClusterScanner {
public:
    // Only a view is kept, so the text must outlive the scanner; the ICU breaker is opened on
    // first need, and never for text the ASCII fast path fully covers.
    explicit ClusterScanner(std::u16string_view text) : m_text(text) {}
    // Closes the breaker only if ensureBreaker managed to open one.
    ~ClusterScanner()
    {
        if (m_breaker)
            ubrk_close(m_breaker);
    }
    // Copying is deleted because two copies would both close the same breaker in their
    // destructors.
    ClusterScanner(const ClusterScanner&) = delete;
    ClusterScanner& operator=(const ClusterScanner&) = delete;

    // End of the character that starts at pos.
    std::size_t next(std::size_t pos)
    {
        const std::size_t n = m_text.size();
        // A position on the last code unit, or past the end, ends at the text's end: for "ab",
        // next(1) is 2 and next(5) is 2.
        if (pos + 1 >= n)
            return n;
        // Below U+0300 nothing joins a following ASCII character except CR LF.
        if (m_text[pos] < 0x80 && m_text[pos] != u'\r' && m_text[pos + 1] < 0x300)
            return pos + 1;
        // When ICU cannot open a breaker, stepping falls back to code points, so a surrogate pair
        // stays whole but a combining mark becomes its own character.
        if (!ensureBreaker())
            return U16_IS_LEAD(m_text[pos]) && U16_IS_TRAIL(m_text[pos + 1]) ? pos + 2 : pos + 1;
        // The breaker reports the next boundary after pos; if it reports none, or does not move
        // forward, one unit is taken so the caller's loop always advances.
        const int32_t end = ubrk_following(m_breaker, int32_t(pos));
        return end == UBRK_DONE || std::size_t(end) <= pos ? pos + 1 : std::size_t(end);
    }

private:
    // Opens the breaker once and remembers a failure in m_failed, so a text ICU refused is not
    // retried on each call to next.
    bool ensureBreaker()
    {
        if (m_breaker)
            return true;
        if (m_failed)
            return false;
        UErrorCode status = U_ZERO_ERROR;
        // The breaker reads m_text's storage directly, hence the cast to UChar; the parser clips
        // its source so the int32_t length does not overflow.
        m_breaker = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(m_text.data()),
                              int32_t(m_text.size()), &status);
        // On failure any half-opened breaker is closed and dropped, leaving the fallback in next
        // in use from then on.
        if (U_FAILURE(status)) {
            if (m_breaker)
                ubrk_close(m_breaker);
            m_breaker = nullptr;
            m_failed = true;
        }
        return m_breaker != nullptr;
    }

    // The text scanned; next measures every position against it.
    std::u16string_view m_text;
    // Null until ensureBreaker succeeds; owned and closed by the destructor.
    UBreakIterator* m_breaker = nullptr;
    // Set once opening has failed, so later calls return false at once.
    bool m_failed = false;
};

// Builds a leaf atom that owns a copy of the glyph.
MathNode atomNode(std::u16string_view glyph, AtomKind kind, GlyphStyle style)
{
    return MathNode{node::Atom{std::u16string(glyph), kind, style}};
}

// Builds a text leaf set in the given style.
MathNode textNode(std::u16string text, GlyphStyle style)
{
    return MathNode{node::Text{std::move(text), style}};
}

// Wraps a node in the Boxed holder that scripts, fractions and other nodes use for their children.
Boxed<MathNode> boxed(MathNode n) { return Boxed<MathNode>(std::move(n)); }

} // namespace

// Counts how deep the readers are nested; past the bound, readers fall back to flat reading.
class MathParser::NestingGuard {
public:
    // Counts one level on entry and uncounts it on every way out of the scope, so an early return
    // cannot leave m_depth raised.
    explicit NestingGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    // Checked after the increment, so the first level past kMaxNesting is the first one read flat.
    bool tooDeep() const { return m_depth > kMaxNesting; }

private:
    int& m_depth;
};

// UINT32_MAX / 2 is 2147483647, the largest int32_t, so every offset fits the 32-bit fields of
// Token and the length handed to ICU.
MathParser::MathParser(std::u16string_view latex)
    : m_source(latex.substr(0, std::min<std::size_t>(latex.size(), UINT32_MAX / 2)))
{
    // All tokens exist before parsing begins, so readers can look ahead freely, as
    // argumentIsPlainText and readDimension do.
    tokenize();
}

// The parser is a temporary here, so its lists of errors and unknown names are dropped with it;
// only the tree is returned.
MathNode parseMath(std::u16string_view latex)
{
    return MathParser(latex).parse();
}

// Messages compare as whole strings, so two mismatched \end reports naming different environments
// count as two of the sixteen.
void MathParser::reportError(std::u16string description)
{
    // One report per kind of fault is enough to judge a formula; hostile input must not grow the list.
    if (m_errors.size() < 16 && std::find(m_errors.begin(), m_errors.end(), description) == m_errors.end())
        m_errors.push_back(std::move(description));
}

namespace {

// The star is ignored, so align* allows & as align does; gathered, gather, multline, equation,
// subarray and drcases are missing from this list, and an & inside them is reported.
bool isAlignmentEnvironment(std::u16string_view name)
{
    if (name.ends_with(u'*'))
        name.remove_suffix(1);
    static constexpr std::u16string_view kNames[] = {
        u"matrix", u"pmatrix", u"bmatrix", u"Bmatrix", u"vmatrix", u"Vmatrix", u"smallmatrix", u"array",
        u"tabular", u"cases", u"dcases", u"rcases", u"aligned", u"align", u"alignat", u"alignedat", u"split",
        u"eqnarray", u"flalign", u"xalignat",
    };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)
           || name.ends_with(u"NiceArray") || name.ends_with(u"NiceMatrix");
}

// Removes one trailing star, so "align*" and "align" compare equal.
std::u16string_view withoutStar(std::u16string_view name)
{
    return name.ends_with(u'*') ? name.substr(0, name.size() - 1) : name;
}

} // namespace

// Gives the role the tokenizer stores on a command: endsList stops parseList, infix splits the
// list, limits is taken by attachScripts.
MathParser::Role MathParser::roleOf(std::u16string_view name)
{
    // Sorted by first letter, so most command names are ruled out by one comparison.
    struct Named {
        std::u16string_view name;
        Role role;
    };
    // Ordered by first code unit; the backslash entry sorts before every lowercase letter and
    // after every uppercase one, so a name such as "Leftarrow" breaks out on the first entry.
    static constexpr Named kRoles[] = {
        {u"\\", Role::endsList}, {u"above", Role::infix}, {u"abovewithdelims", Role::infix},
        {u"atop", Role::infix}, {u"atopwithdelims", Role::infix}, {u"brace", Role::infix},
        {u"brack", Role::infix}, {u"choose", Role::infix}, {u"cr", Role::endsList},
        {u"displaylimits", Role::limits}, {u"end", Role::endsList}, {u"intertext", Role::endsList},
        {u"limits", Role::limits}, {u"nolimits", Role::limits}, {u"over", Role::infix},
        {u"overwithdelims", Role::infix}, {u"right", Role::endsList}, {u"shortintertext", Role::endsList},
    };
    // Guards the name[0] read below.
    if (name.empty())
        return Role::none;
    for (const Named& n : kRoles) {
        // For "frac" the scan passes the entries up to "end", then meets 'i' > 'f' and stops.
        if (n.name[0] > name[0])
            break;
        if (n.name == name)
            return n.role;
    }
    return Role::none;
}

// Only the innermost environment decides; with none open, a top-level & is reported.
bool MathParser::ampersandAllowed() const
{
    return !m_environments.empty() && isAlignmentEnvironment(m_environments.back());
}

// ---- Tokenizing

void MathParser::tokenize()
{
    // Whitespace never becomes a token; spaceBefore later finds gaps from the offsets of
    // neighbouring tokens in the source.
    const std::u16string_view src = m_source;
    ClusterScanner scanner(src);
    // Each token takes at least one code unit, so the source length bounds the token count and the
    // vector never grows.
    m_tokens.reserve(src.size());
    std::size_t pos = 0;
    // The role is looked up once here, so later peeks compare an enum instead of a name.
    auto add = [this](TokenType type, std::size_t begin, std::size_t length) {
        m_tokens.push_back(Token{type, false, Role::none, std::uint32_t(begin), std::uint32_t(length)});
        if (type == TokenType::command)
            m_tokens.back().role = roleOf(text(m_tokens.back()));
    };
    while (pos < src.size()) {
        const std::size_t end = scanner.next(pos);
        const std::u16string_view ch = src.substr(pos, end - pos);
        if (ch == u"\\") {
            if (end >= src.size()) // a trailing backslash is dropped
                break;
            // A backslash followed by one non-letter character is a control symbol: "\{" gives a
            // command named "{", and "\\" a command named "\" that roleOf marks as ending a list.
            std::size_t nameEnd = scanner.next(end);
            if (!isLetter(src.substr(end, nameEnd - end))) {
                const std::u16string_view name = src.substr(end, nameEnd - end);
                // These switch math mode on or off in LaTeX, so they are reported but still kept
                // as commands.
                if (name == u"(" || name == u")" || name == u"[" || name == u"]")
                    reportError(u"math delimiter \\" + std::u16string(name) + u" inside the formula");
                add(TokenType::command, end, nameEnd - end);
                pos = nameEnd;
                continue;
            }
            // A control word takes every following letter cluster; any Unicode letter continues
            // the name.
            while (nameEnd < src.size()) {
                const std::size_t after = scanner.next(nameEnd);
                if (!isLetter(src.substr(nameEnd, after - nameEnd)))
                    break;
                nameEnd = after;
            }
            add(TokenType::command, end, nameEnd - end);
            pos = nameEnd;
            if (pos < src.size() && src[pos] == u'*') { // align* is align
                m_tokens.back().starred = true;
                ++pos;
            }
            continue;
        }
        // An escaped \% never reaches here, because the backslash branch took it; the skip also
        // takes the newline, and clamps at the end of the source.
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
            // A $ is stray only where it is read as math (inside \text it switches to math).
            if (ch == u"#")
                reportError(u"stray #");
            // A character token covers a whole cluster, so a letter with a combining accent is one
            // token of two code units.
            add(TokenType::character, pos, end - pos);
        }
        pos = end;
    }
}

// A token is only offsets; its text is a view into the parser's source.
std::u16string_view MathParser::text(const Token& token) const
{
    return std::u16string_view(m_source).substr(token.begin, token.length);
}

// Null at the end of the tokens; every reader checks for it before dereferencing.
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
    // A formula that is one cell of one row comes back bare, without an array around it.
    std::vector<Row> rows = parseRows();
    if (rows.size() == 1 && rows[0].size() == 1)
        return std::move(rows[0][0]);
    bool anyWide = false;
    for (const Row& row : rows)
        anyWide = anyWide || row.size() > 1;
    return MathNode{node::Array{std::move(rows), anyWide ? ArrayKind::aligned : ArrayKind::gathered, false, std::nullopt}};
}

// Old-style font switches last to the end of the group they stand in.
class MathParser::FontScope {
public:
    // Saves the font on entry and restores it when the scope ends, so a \bf switch inside braces
    // stops at the brace however the reader leaves.
    explicit FontScope(Font& font) : m_font(font), m_saved(font) {}
    ~FontScope() { m_font = m_saved; }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    Font& m_font;
    Font m_saved;
};

// Reads rows of cells until the input ends, an \end, or (with stopAtClose) the closing brace;
// hlines, when given, receives one flag per gap between kept rows where a rule such as \hline
// stands.
std::vector<MathParser::Row> MathParser::parseRows(bool stopAtClose, std::vector<bool>* hlines)
{
    std::vector<Row> rows;
    Row row;
    NodeList cell;
    // The font at entry; each cell boundary restores it, since every cell is a group of its own.
    const Font rowFont = m_font;
    // The caller's rule target and row index are saved and restored at the end, so a nested
    // environment never marks the rules of the one around it.
    std::vector<bool>* const outerHlines = std::exchange(m_hlines, hlines);
    const std::size_t outerRow = std::exchange(m_rowIndex, 0);
    std::vector<bool> ruleMarks;
    // Rules are first recorded against raw row numbers in ruleMarks and remapped once empty rows
    // are dropped; with no hlines, m_hlines stays null and rule commands are discarded.
    if (hlines)
        m_hlines = &ruleMarks;
    // Even an empty cell becomes a group, so every row holds at least one cell.
    auto closeCell = [&] {
        row.push_back(MathNode::group(std::exchange(cell, {})));
        m_font = rowFont; // a cell is a group
    };
    // m_rowIndex becomes the index of the row about to start, where a following \hline marks the
    // rule above it.
    auto closeRow = [&] {
        closeCell();
        rows.push_back(std::exchange(row, {}));
        m_rowIndex = rows.size();
    };
    for (;;) {
        for (MathNode& n : parseList())
            cell.push_back(std::move(n));
        // parseList stopped at one of the tokens atListEnd accepts, or at the end; the branches
        // below decide what that token means here.
        const Token* t = peek();
        if (!t) {
            if (stopAtClose)
                reportError(u"unbalanced braces");
            closeRow();
            break;
        }
        // The stopping token is consumed before the dispatch, so each branch sees only what
        // follows it.
        ++m_index;
        const std::u16string_view name = t->type == TokenType::command ? text(*t) : std::u16string_view();
        if (t->type == TokenType::amp) {
            if (!ampersandAllowed())
                reportError(u"& outside an alignment");
            closeCell();
        } else if (name == u"\\" || name == u"cr") {
            if (peekCharacter(u"[")) { // a spacing argument such as \\[2pt]
                // Everything up to the closing bracket is skipped; without one, the rest of the
                // input is eaten.
                while (const Token* s = peek()) {
                    ++m_index;
                    if (s->type == TokenType::character && text(*s) == u"]")
                        break;
                }
            }
            closeRow();
        } else if (name == u"intertext" || name == u"shortintertext") {
            // Text between the rows of an alignment: a row of its own.
            MathNode words = textNode(readRawGroup(true), GlyphStyle::upright);
            // Pending cell content is closed first, so the interjected text always stands alone in
            // its row.
            if (!cell.empty() || !row.empty())
                closeRow();
            cell.push_back(std::move(words));
            closeRow();
        } else if (name == u"end") {
            // The name is read raw; a mismatch is reported but still ends the rows, as a matching
            // \end would.
            const std::u16string envName = readRawGroup();
            if (m_environments.empty())
                reportError(u"\\end{" + envName + u"} without \\begin");
            else {
                if (withoutStar(envName) != withoutStar(m_environments.back()))
                    reportError(u"\\begin{" + m_environments.back() + u"} ended by \\end{" + envName + u"}");
                m_environments.back().clear(); // ended, rightly or not
            }
            if (stopAtClose)
                reportError(u"unbalanced braces");
            closeRow();
            break;
        } else if (t->type == TokenType::close) {
            if (stopAtClose) {
                closeRow();
                break;
            }
            reportError(u"unbalanced braces");
        } else if (name == u"right") {
            reportError(u"\\right without \\left");
        }
        // Anything else that stopped the list (a stray } or \right) is skipped.
    }
    m_hlines = outerHlines;
    m_rowIndex = outerRow;
    auto isEmptyRow = [](const Row& r) { return r.size() == 1 && r[0].isEmptyGroup(); };
    if (!hlines) {
        // With no rules tracked, the empty rows are simply removed.
        std::erase_if(rows, isEmptyRow);
        return rows;
    }

    // Drop the empty rows (a trailing \\, a blank line between two), moving the rules with the
    // rows they stand above.
    std::vector<Row> kept;
    std::vector<std::size_t> keptBefore(rows.size() + 1, 0); // kept rows before each original row
    for (std::size_t i = 0; i < rows.size(); ++i) {
        keptBefore[i] = kept.size();
        if (!isEmptyRow(rows[i]))
            kept.push_back(std::move(rows[i]));
    }
    keptBefore[rows.size()] = kept.size();
    hlines->clear();
    // Each set mark moves to the kept-row index of the row it stood above; the clamp keeps the
    // index within keptBefore.
    for (std::size_t i = 0; i < ruleMarks.size(); ++i) {
        if (!ruleMarks[i])
            continue;
        // hlines grows to one more than the kept rows only when a rule exists, so the slot under
        // the last row fits and a table without rules leaves it empty.
        if (hlines->size() <= kept.size())
            hlines->resize(kept.size() + 1, false);
        (*hlines)[keptBefore[std::min(i, rows.size())]] = true;
    }
    return kept;
}

// A list ends at the end of input, a }, an &, a command whose role is endsList (\\, \end, \right
// and kin), or a $ while text math is open.
bool MathParser::atListEnd() const
{
    const Token* t = peek();
    if (!t)
        return true;
    switch (t->type) {
    case TokenType::close:
    case TokenType::amp:
        return true;
    case TokenType::command:
        return t->role == Role::endsList;
    // m_textMath counts open $...$ inside text arguments, so a $ is an ordinary character in plain
    // math.
    case TokenType::character:
        // Inside a text argument, $ ends the math it opened.
        return m_textMath > 0 && text(*t) == u"$";
    default:
        return false;
    }
}

// Collects items until atListEnd; "a \over b c" yields one fraction whose numerator groups a and
// whose denominator groups b c.
MathParser::NodeList MathParser::parseList()
{
    NodeList list;
    NodeList numerator;
    std::optional<InfixFraction> infix;
    while (!atListEnd()) {
        // \over and its kin split the list they stand in: what came before is the numerator.
        if (const StructuralRow* row = peekInfix()) {
            ++m_index;
            InfixFraction form = readInfix(*row);
            // A second infix in the same list is reported and dropped; readInfix has already
            // consumed its own arguments, and the items after it join the denominator.
            if (infix) {
                reportError(u"ambiguous fraction");
                continue;
            }
            infix = form;
            numerator = std::exchange(list, {});
            continue;
        }
        // Items such as font switches, labels and rule commands produce nothing and add nothing.
        if (auto item = parseScripted())
            list.push_back(std::move(*item));
    }
    // With no infix, the items come back as read.
    if (!infix)
        return list;
    NodeList one;
    one.push_back(makeFraction(*infix, MathNode::group(std::move(numerator)), MathNode::group(std::move(list))));
    return one;
}

// ---- Items, scripts, atoms

std::optional<MathNode> MathParser::parseScripted()
{
    // attachScripts is called only when the next token can start a script, so a plain item skips
    // its loops.
    std::optional<MathNode> base = parseAtom();
    if (!base)
        return std::nullopt;
    const Token* t = peek();
    if (!t || !(t->type == TokenType::sup || t->type == TokenType::sub || t->role == Role::limits
                || (t->type == TokenType::character && text(*t) == u"'")))
        return base;
    return attachScripts(std::move(*base));
}

MathNode MathParser::attachScripts(MathNode base)
{
    // \limits and \nolimits right after an operator choose where its scripts go.
    while (peek() && peek()->type == TokenType::command && peek()->role == Role::limits) {
        // \limits sets limits and \nolimits clears them, while \displaylimits is consumed and
        // leaves the operator's own setting; bases other than large operators and functions ignore
        // all three.
        const bool limits = text(*peek()) == u"limits";
        const bool keep = text(*peek()) == u"displaylimits";
        ++m_index;
        if (keep)
            continue;
        if (auto* op = std::get_if<node::LargeOp>(&base.value))
            op->limits = limits;
        else if (auto* fn = std::get_if<node::Function>(&base.value))
            fn->limits = limits;
    }
    std::optional<MathNode> sup;
    std::optional<MathNode> sub;
    bool supIsPrimes = false;
    // Primes, ^ and _ may come in any order; each ^ or _ reads one argument through
    // parseScriptArgument.
    while (const Token* t = peek()) {
        if (t->type == TokenType::character && text(*t) == u"'") {
            ++m_index;
            MathNode prime = atomNode(kPrime, AtomKind::ord, GlyphStyle::upright);
            // Consecutive primes share one group, keeping f'''... flat however long it is.
            if (sup && supIsPrimes) {
                std::get<node::Group>(sup->value).children.push_back(std::move(prime));
            } else {
                // A prime after a real superscript joins it: "f^2'" gives a superscript group
                // holding 2 and the prime.
                NodeList children;
                if (sup)
                    children.push_back(std::move(*sup));
                children.push_back(std::move(prime));
                sup = MathNode::group(std::move(children));
                supIsPrimes = true;
            }
        } else if (t->type == TokenType::sup) {
            // A ^ after primes ends the scripts without a report; a ^ after another ^ is reported;
            // either way the ^ is left for the caller.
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
    // When no script followed (only \limits, say), the base comes back unwrapped.
    if (!sup && !sub)
        return base;
    node::Scripts scripts{boxed(std::move(base)), std::nullopt, std::nullopt};
    if (sup)
        scripts.sup = boxed(std::move(*sup));
    if (sub)
        scripts.sub = boxed(std::move(*sub));
    return MathNode{std::move(scripts)};
}

// Reads one token's worth, as TeX reads a script: "x^12" puts 1 in the superscript and leaves 2 as
// the next item.
MathNode MathParser::parseScriptArgument()
{
    // The guard counts this level even on the early returns, so a chain of scripts still meets the
    // nesting bound.
    NestingGuard guard(m_depth);
    const Token* t = peek();
    if (!t)
        return MathNode::group();
    // Past the bound, the argument is read flat, without recursion.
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
        auto n = parseCommand(text(*t), t->starred);
        return n ? std::move(*n) : MathNode::group();
    }
    // Any other token (^, _, &, }) has been consumed already and becomes an empty group.
    default:
        return MathNode::group();
    }
}

// After an opening brace: the list up to the matching closing brace, if there is one.
MathNode MathParser::bracedList()
{
    // The braces end any font switch made inside them.
    FontScope scope(m_font);
    NodeList list = parseList();
    if (const Token* t = peek(); t && t->type == TokenType::close)
        ++m_index;
    else
        reportError(u"unbalanced braces");
    return MathNode::group(std::move(list));
}

// Reads one item without scripts; nullopt for the end of input and for a token that makes nothing.
std::optional<MathNode> MathParser::parseAtom()
{
    NestingGuard guard(m_depth);
    const Token* t = peek();
    if (!t)
        return std::nullopt;
    // Past the bound, the token is read flat.
    if (guard.tooDeep())
        return parseFlat();
    ++m_index;
    switch (t->type) {
    case TokenType::command:
        return parseCommand(text(*t), t->starred);
    case TokenType::character:
        return atomForCharacter(text(*t));
    case TokenType::open:
        return bracedList();
    // A ^, _, & or } here is consumed and yields nothing.
    default:
        return std::nullopt;
    }
}

// A command argument: a brace group if one comes next, else one atom, and an empty group when
// nothing can be read.
MathNode MathParser::parseArgument()
{
    NestingGuard guard(m_depth);
    const Token* t = peek();
    // Past the bound the open brace is left for parseAtom, which reads it flat.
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
    // Callers have checked peek(), so m_index is in range here.
    const Token& t = m_tokens[m_index];
    // readRawGroup runs to the matching brace with a counter instead of recursion, turning the
    // whole group into literal text.
    if (t.type == TokenType::open)
        return textNode(u"{" + readRawGroup() + u"}", GlyphStyle::upright);
    ++m_index;
    if (t.type == TokenType::character)
        return atomForCharacter(text(t));
    // A token of another kind is consumed and yields nothing.
    if (t.type != TokenType::command)
        return std::nullopt;
    // Only argument-free symbols are set as glyphs; any other command shows as "\name", and its
    // arguments follow as flat tokens.
    if (auto n = parseSymbolCommand(text(t)))
        return n;
    return textNode(u"\\" + std::u16string(text(t)), GlyphStyle::upright);
}

// Letters become italic ordinary atoms, digits and "." upright ones, and both pass through
// withFont; punctuation gets a class by its single code unit.
MathNode MathParser::atomForCharacter(std::u16string_view ch)
{
    using K = AtomKind;
    using S = GlyphStyle;
    if (isLetter(ch))
        return withFont(atomNode(ch, K::ord, S::italic));
    if (isNumber(ch) || ch == u".")
        return withFont(atomNode(ch, K::ord, S::upright));
    // Multi-unit clusters that are neither letters nor numbers fall to the ordinary atom at the
    // end.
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
        // A $ is reported and then still set as an ordinary atom.
        case u'$': reportError(u"stray $"); break;
        default: break;
        }
    }
    return atomNode(ch, K::ord, S::upright);
}

// A letter or digit in the alphabet of the font switch in force.
MathNode MathParser::withFont(MathNode n) const
{
    // With no font in force the atom is returned unchanged.
    if (m_font == Font::none)
        return n;
    // Callers pass only atoms built by atomNode, so the get finds an Atom.
    auto& atom = std::get<node::Atom>(n.value);
    // An italic style here means atomForCharacter saw a letter, not a digit.
    const bool letter = atom.style == GlyphStyle::italic;
    auto alphabet = [&atom](MathSymbols::Alphabet a) {
        atom.glyph = MathSymbols::inAlphabet(a, atom.glyph);
        atom.style = GlyphStyle::upright;
    };
    switch (m_font) {
    case Font::none: break;
    case Font::roman: case Font::sansSerif: case Font::typewriter: atom.style = GlyphStyle::upright; break;
    case Font::bold: atom.style = GlyphStyle::bold; break;
    case Font::italic: atom.style = GlyphStyle::italic; break;
    case Font::script: if (letter) alphabet(MathSymbols::Alphabet::script); break;
    case Font::fraktur: if (letter) alphabet(MathSymbols::Alphabet::fraktur); break;
    // Blackboard maps digits as well as letters, while script and fraktur map letters only.
    case Font::blackboard: alphabet(MathSymbols::Alphabet::doubleStruck); break;
    // Bold symbol moves letters into the bold italic alphabet and sets digits bold.
    case Font::boldSymbol:
        if (letter)
            alphabet(MathSymbols::Alphabet::boldItalic);
        else
            atom.style = GlyphStyle::bold;
        break;
    }
    return n;
}

// ---- Raw text

// Whether the source between this token and the one before holds a space that TeX keeps in
// text: none after a control word (TeX skips those spaces) and none past a comment's start
// (the comment takes its line break, the next line's leading spaces are skipped).
bool MathParser::spaceBefore(std::size_t tokenIndex) const
{
    // Index 0 has no preceding token; an index one past the last token scans the gap to the end of
    // the source.
    if (tokenIndex == 0 || tokenIndex > m_tokens.size())
        return false;
    const Token& previous = m_tokens[tokenIndex - 1];
    // A control word swallows the spaces after it; a control symbol such as "\," does not, so its
    // gap is still scanned.
    if (previous.type == TokenType::command && isLetter(text(previous)))
        return false;
    const std::size_t from = previous.begin + previous.length;
    const std::size_t to = tokenIndex < m_tokens.size() ? m_tokens[tokenIndex].begin : m_source.size();
    ClusterScanner scanner(m_source);
    for (std::size_t pos = from; pos < to;) {
        const std::size_t end = scanner.next(pos);
        const std::u16string_view ch = std::u16string_view(m_source).substr(pos, end - pos);
        // Only what comes before a % counts: in "a %..." the space is seen first and gives true,
        // while in "a%" followed by a line break and spaces the gap gives false.
        if (ch == u"%")
            return false;
        if (isWhitespace(ch))
            return true;
        pos = end;
    }
    return false;
}

// Text-mode commands set their argument as TeX sets a paragraph's words, spaces kept (one for
// each run); the math alphabets and operator names set it in math mode, where spaces vanish.
bool MathParser::keepsSpaces(std::u16string_view command)
{
    // Every name starting with "text" counts, including \textbf, which parseStructural already
    // routes with spaces kept.
    return command.starts_with(u"text") || command == u"mbox" || command == u"hbox" || command == u"emph"
        || command == u"intertext" || command == u"shortintertext";
}

// Returns an argument as source text: one character token as it stands, or a brace group without
// its outer braces; "{a\alpha\{b}" gives "a\alpha{b".
std::u16string MathParser::readRawGroup(bool keepSpaces)
{
    const Token* first = peek();
    if (!first)
        return {};
    ++m_index;
    // Any other first token (a command, ^, or }) is consumed and gives an empty string.
    if (first->type == TokenType::character)
        return std::u16string(text(*first));
    if (first->type != TokenType::open)
        return {};
    std::u16string out;
    // Inner braces are counted so that only the matching } ends the group.
    int depth = 1;
    while (const Token* t = peek()) {
        // Each gap that holds a kept space gives one space, however long the run was.
        if (keepSpaces && spaceBefore(m_index))
            out += u' ';
        ++m_index;
        switch (t->type) {
        case TokenType::character:
            out += text(*t);
            break;
        case TokenType::command: {
            const auto name = text(*t);
            // A control symbol gives its character alone ("\%" becomes "%"), a control word keeps
            // its backslash.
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

// True when the next token opens a group of plain characters and escapes (or is one character):
// what the text-like commands show as it stands. For text, commands count as plain too (they
// show as written); only a $ switching to math does not.
bool MathParser::argumentIsPlainText(bool commandsArePlain) const
{
    // Anything other than a brace group is one token, which readRawGroup reads as it stands.
    const Token* first = peek();
    if (!first || first->type != TokenType::open)
        return true;
    // The scan starts at the open brace, so depth becomes 1 there and returns to 0 at the matching
    // brace.
    int depth = 0;
    for (std::size_t i = m_index; i < m_tokens.size(); ++i) {
        const Token& t = m_tokens[i];
        switch (t.type) {
        case TokenType::open: ++depth; break;
        case TokenType::close:
            if (--depth == 0)
                return true;
            break;
        // In math arguments, a control word makes the argument math (so \mathbf{\mu} is read as
        // math); control symbols stay plain.
        case TokenType::command:
            if (!commandsArePlain && isLetter(text(t)))
                return false;
            break;
        case TokenType::character:
            if (text(t) == u"$")
                return false;
            break;
        // ^, _ and & make a math argument (\mathcal{L_0}) but stay plain in text.
        default:
            if (!commandsArePlain)
                return false;
            break;
        }
    }
    return true;
}

// A text argument; $...$ inside it is math again.
MathNode MathParser::parseTextArgument(GlyphStyle style, bool keepSpaces)
{
    // A group without $ is set as one raw text node; only a $ forces the token walk below.
    if (argumentIsPlainText(true) || !peek() || peek()->type != TokenType::open)
        return textNode(readRawGroup(keepSpaces), style);
    // The opening brace is consumed here, and depth starts at 1 for it.
    ++m_index;
    NodeList parts;
    std::u16string run;
    auto flush = [&] {
        if (!run.empty())
            parts.push_back(textNode(std::exchange(run, {}), style));
    };
    int depth = 1;
    while (const Token* t = peek()) {
        // "\text{if $x>0$}" gives a text run "if " (the gap before the $ adds its space) and a
        // math group x > 0.
        if (keepSpaces && spaceBefore(m_index))
            run += u' ';
        ++m_index;
        // Braces, including those of nested text commands, only adjust depth; they never reach the
        // switch.
        if (t->type == TokenType::open) {
            ++depth;
            continue;
        }
        if (t->type == TokenType::close) {
            if (--depth == 0)
                break;
            continue;
        }
        switch (t->type) {
        case TokenType::character:
            // Text before the $ becomes its own node, so the parts keep source order.
            if (text(*t) == u"$") {
                flush();
                // While the counter is raised, atListEnd stops parseList at the next $; the font
                // scope sets math inside text in no font and restores the font after.
                ++m_textMath;
                FontScope scope(m_font);
                m_font = Font::none;
                NodeList math = parseList();
                --m_textMath;
                if (peekCharacter(u"$"))
                    ++m_index;
                else
                    reportError(u"stray $");
                parts.push_back(MathNode::group(std::move(math)));
            } else {
                run += text(*t);
            }
            break;
        case TokenType::command:
            // Nested text commands keep their words; other commands show as written.
            if (!isLetter(text(*t)))
                run += text(*t);
            else if (!isTextCommand(text(*t)))
                run.append(u"\\").append(text(*t));
            break;
        case TokenType::open:
        case TokenType::close:
            break;
        case TokenType::sup: run += u'^'; break;
        case TokenType::sub: run += u'_'; break;
        case TokenType::amp: run += u'&'; break;
        }
    }
    if (depth > 0)
        reportError(u"unbalanced braces");
    flush();
    return MathNode::group(std::move(parts));
}

// ---- Commands

// The table lookups that make a leaf node; nothing here reads further tokens.
std::optional<MathNode> MathParser::parseSymbolCommand(std::u16string_view name) const
{
    namespace MS = MathSymbols;
    // Lookups run in this order and none consumes a token, so parseFlat can use this for
    // argument-free commands.
    if (const MS::Symbol* s = MS::findSymbol(name)) {
        MathNode atom = atomNode(s->glyph, s->kind, s->style);
        // \boldsymbol makes every symbol bold; \mathbf and \bf the ordinary ones (Greek capitals).
        if (m_font == Font::boldSymbol || (m_font == Font::bold && s->kind == AtomKind::ord))
            std::get<node::Atom>(atom.value).style = GlyphStyle::bold;
        return atom;
    }
    if (const MS::LargeOperator* op = MS::findLargeOperator(name))
        return MathNode{node::LargeOp{std::u16string(op->glyph), op->limits}};
    if (MS::isOperatorName(name))
        return MathNode{node::Function{std::u16string(name), MS::hasLimits(name)}};
    if (auto words = MS::findOperatorWords(name))
        return MathNode{node::Function{std::u16string(*words), true}};
    if (auto em = MS::findSpace(name))
        return MathNode{node::Space{*em}};
    return std::nullopt;
}

// Which reader parseStructural runs for a command found in the structural table.
enum class Structural : std::uint8_t {
    frac, binom, sqrt, text, textItalic, textBold, blackboard, accent, left, begin, label, nothing,
    infix, fontSwitch, fontArgument, operatorName, bmod, pmod, mod, pod, overset, underset, stackrel,
    xarrow, boxed, fbox, cancel, phantom, smash, lap, hspace, kern, mkern, negation, color, textColor,
    skipArgument, argument, genfrac, substack, sideset, hdotsfor,
};

// Which fraction an infix command makes.
enum class Infix : std::uint8_t { over, atop, above, choose, brace, brack, overWithDelims, atopWithDelims,
                                  aboveWithDelims };

// A structural table entry exposed through findStructural; the strings view static literals.
struct MathParser::StructuralRow {
    std::u16string_view name;
    Structural kind;
    int variant = 0;             // accent, font, infix, cancel, phantom, lap kind, or xarrow glyph index
    std::u16string_view glyph{}; // the arrow of \xrightarrow and kin
};

namespace {

using A = node::AccentKind;
using F = MathParser::Font;
// Stores an enum's value in the variant field of the table below.
constexpr int v(auto e) { return static_cast<int>(e); }

struct StructuralEntry {
    std::u16string_view name;
    Structural kind;
    int variant = 0;
    std::u16string_view glyph{};
};

// The meaning of variant depends on kind: for phantom it is a bit mask (3 sets both flags of the
// phantom node, 1 the first, 2 the second), for operatorName 1 means with limits, for hspace 1
// means mu.
constexpr StructuralEntry kStructural[] = {
    // Fractions and roots
    {u"frac", Structural::frac}, {u"dfrac", Structural::frac}, {u"tfrac", Structural::frac},
    {u"cfrac", Structural::frac},
    {u"binom", Structural::binom}, {u"dbinom", Structural::binom}, {u"tbinom", Structural::binom},
    {u"genfrac", Structural::genfrac},
    {u"sqrt", Structural::sqrt},
    // TeX's generalized fractions split the list they stand in
    {u"over", Structural::infix, v(Infix::over)}, {u"atop", Structural::infix, v(Infix::atop)},
    {u"above", Structural::infix, v(Infix::above)}, {u"choose", Structural::infix, v(Infix::choose)},
    {u"brace", Structural::infix, v(Infix::brace)}, {u"brack", Structural::infix, v(Infix::brack)},
    {u"overwithdelims", Structural::infix, v(Infix::overWithDelims)},
    {u"atopwithdelims", Structural::infix, v(Infix::atopWithDelims)},
    {u"abovewithdelims", Structural::infix, v(Infix::aboveWithDelims)},
    // Text
    {u"text", Structural::text}, {u"textrm", Structural::text}, {u"mathrm", Structural::text},
    {u"operatorname", Structural::operatorName}, {u"operatornamewithlimits", Structural::operatorName, 1},
    {u"mbox", Structural::text}, {u"hbox", Structural::text}, {u"textnormal", Structural::text},
    {u"textup", Structural::text}, {u"textsf", Structural::text}, {u"textmd", Structural::text},
    {u"textsc", Structural::text}, {u"mathsf", Structural::text}, {u"texttt", Structural::text},
    {u"mathtt", Structural::text},
    {u"textit", Structural::textItalic}, {u"mathit", Structural::textItalic},
    {u"textsl", Structural::textItalic}, {u"emph", Structural::textItalic},
    {u"mathnormal", Structural::textItalic},
    {u"textbf", Structural::textBold}, {u"mathbf", Structural::textBold}, {u"bold", Structural::textBold},
    {u"mathbb", Structural::blackboard}, {u"Bbb", Structural::blackboard},
    // Math alphabets whose argument is read as math
    {u"mathcal", Structural::fontArgument, v(F::script)}, {u"mathscr", Structural::fontArgument, v(F::script)},
    {u"mathfrak", Structural::fontArgument, v(F::fraktur)}, {u"frak", Structural::fontArgument, v(F::fraktur)},
    {u"boldsymbol", Structural::fontArgument, v(F::boldSymbol)}, {u"bm", Structural::fontArgument, v(F::boldSymbol)},
    {u"pmb", Structural::fontArgument, v(F::boldSymbol)},
    // Old-style switches, up to the end of the group
    {u"rm", Structural::fontSwitch, v(F::roman)}, {u"bf", Structural::fontSwitch, v(F::bold)},
    {u"it", Structural::fontSwitch, v(F::italic)}, {u"mit", Structural::fontSwitch, v(F::italic)},
    {u"sf", Structural::fontSwitch, v(F::sansSerif)}, {u"tt", Structural::fontSwitch, v(F::typewriter)},
    {u"cal", Structural::fontSwitch, v(F::script)}, {u"sl", Structural::fontSwitch, v(F::italic)},
    {u"em", Structural::fontSwitch, v(F::italic)},
    // Accents and marks over or under a body
    {u"hat", Structural::accent, v(A::hat)}, {u"widehat", Structural::accent, v(A::hat)},
    {u"Hat", Structural::accent, v(A::hat)},
    {u"bar", Structural::accent, v(A::bar)}, {u"overline", Structural::accent, v(A::bar)},
    {u"Bar", Structural::accent, v(A::bar)},
    {u"vec", Structural::accent, v(A::vec)}, {u"Vec", Structural::accent, v(A::vec)},
    {u"tilde", Structural::accent, v(A::tilde)}, {u"widetilde", Structural::accent, v(A::tilde)},
    {u"Tilde", Structural::accent, v(A::tilde)},
    {u"dot", Structural::accent, v(A::dot)}, {u"Dot", Structural::accent, v(A::dot)},
    {u"ddot", Structural::accent, v(A::ddot)}, {u"Ddot", Structural::accent, v(A::ddot)},
    {u"underline", Structural::accent, v(A::underline)}, {u"underbar", Structural::accent, v(A::underline)},
    {u"check", Structural::accent, v(A::check)}, {u"widecheck", Structural::accent, v(A::check)},
    {u"Check", Structural::accent, v(A::check)},
    {u"breve", Structural::accent, v(A::breve)}, {u"Breve", Structural::accent, v(A::breve)},
    {u"acute", Structural::accent, v(A::acute)}, {u"Acute", Structural::accent, v(A::acute)},
    {u"grave", Structural::accent, v(A::grave)}, {u"Grave", Structural::accent, v(A::grave)},
    {u"mathring", Structural::accent, v(A::ring)},
    {u"dddot", Structural::accent, v(A::dddot)}, {u"ddddot", Structural::accent, v(A::ddddot)},
    {u"overleftarrow", Structural::accent, v(A::overleftarrow)},
    {u"overrightarrow", Structural::accent, v(A::overrightarrow)},
    {u"overleftrightarrow", Structural::accent, v(A::overleftrightarrow)},
    {u"underleftarrow", Structural::accent, v(A::underleftarrow)},
    {u"underrightarrow", Structural::accent, v(A::underrightarrow)},
    {u"underleftrightarrow", Structural::accent, v(A::underleftrightarrow)},
    {u"overbrace", Structural::accent, v(A::overbrace)}, {u"underbrace", Structural::accent, v(A::underbrace)},
    // Stacking
    {u"overset", Structural::overset}, {u"underset", Structural::underset}, {u"stackrel", Structural::stackrel},
    {u"xrightarrow", Structural::xarrow, 0, u"\u2192"}, {u"xleftarrow", Structural::xarrow, 0, u"\u2190"},
    {u"xleftrightarrow", Structural::xarrow, 0, u"\u2194"}, {u"xRightarrow", Structural::xarrow, 0, u"\u21D2"},
    {u"xLeftarrow", Structural::xarrow, 0, u"\u21D0"}, {u"xLeftrightarrow", Structural::xarrow, 0, u"\u21D4"},
    {u"xmapsto", Structural::xarrow, 0, u"\u21A6"}, {u"xhookrightarrow", Structural::xarrow, 0, u"\u21AA"},
    {u"xhookleftarrow", Structural::xarrow, 0, u"\u21A9"},
    {u"xrightharpoonup", Structural::xarrow, 0, u"\u21C0"}, {u"xrightharpoondown", Structural::xarrow, 0, u"\u21C1"},
    {u"xleftharpoonup", Structural::xarrow, 0, u"\u21BC"}, {u"xleftharpoondown", Structural::xarrow, 0, u"\u21BD"},
    {u"xrightleftharpoons", Structural::xarrow, 0, u"\u21CC"},
    {u"xleftrightharpoons", Structural::xarrow, 0, u"\u21CB"},
    {u"xtwoheadrightarrow", Structural::xarrow, 0, u"\u21A0"},
    {u"xtwoheadleftarrow", Structural::xarrow, 0, u"\u219E"}, {u"xlongequal", Structural::xarrow, 0, u"="},
    // Modular arithmetic
    {u"bmod", Structural::bmod}, {u"pmod", Structural::pmod}, {u"mod", Structural::mod},
    {u"pod", Structural::pod},
    // Boxes, cancellation, phantoms, laps
    {u"boxed", Structural::boxed}, {u"fbox", Structural::fbox}, {u"framebox", Structural::fbox},
    {u"cancel", Structural::cancel, v(node::CancelKind::up)},
    {u"bcancel", Structural::cancel, v(node::CancelKind::down)},
    {u"xcancel", Structural::cancel, v(node::CancelKind::cross)},
    {u"sout", Structural::cancel, v(node::CancelKind::strike)},
    {u"phantom", Structural::phantom, 3}, {u"hphantom", Structural::phantom, 1},
    {u"vphantom", Structural::phantom, 2}, {u"smash", Structural::smash},
    {u"mathllap", Structural::lap, v(node::LapKind::left)}, {u"llap", Structural::lap, v(node::LapKind::left)},
    {u"mathrlap", Structural::lap, v(node::LapKind::right)}, {u"rlap", Structural::lap, v(node::LapKind::right)},
    {u"mathclap", Structural::lap, v(node::LapKind::center)}, {u"clap", Structural::lap, v(node::LapKind::center)},
    // Explicit space: a dimension in braces (\hspace), after the command (\kern), in mu (\mkern)
    {u"hspace", Structural::hspace}, {u"mspace", Structural::hspace, 1},
    {u"kern", Structural::kern}, {u"hskip", Structural::kern},
    {u"mkern", Structural::mkern}, {u"mskip", Structural::mkern},
    // Negation, colour (not shown), arguments that only tune LaTeX's output
    {u"not", Structural::negation},
    {u"color", Structural::color}, {u"textcolor", Structural::textColor},
    {u"uproot", Structural::skipArgument}, {u"leftroot", Structural::skipArgument},
    {u"cline", Structural::skipArgument},
    {u"shoveleft", Structural::argument}, {u"shoveright", Structural::argument},
    {u"substack", Structural::substack}, {u"sideset", Structural::sideset},
    {u"hdotsfor", Structural::hdotsfor},
    // Fences, environments, labels
    {u"left", Structural::left}, {u"begin", Structural::begin},
    {u"label", Structural::label}, {u"tag", Structural::label},
    {u"nonumber", Structural::nothing}, {u"notag", Structural::nothing},
    {u"\\", Structural::nothing}, {u"cr", Structural::nothing},
    {u"intertext", Structural::nothing}, {u"shortintertext", Structural::nothing},
};


// Em per unit of a dimension, for a 10 point design size.
double emPerUnit(std::u16string_view unit)
{
    // Worked through: "3pt" is 3 × 0.1 = 0.3 em, "18mu" is 18 / 18 = 1 em, and "1in" is 7.227 em.
    static constexpr std::pair<std::u16string_view, double> kUnits[] = {
        {u"em", 1.0}, {u"ex", 0.431}, {u"pt", 0.1}, {u"pc", 1.2}, {u"in", 7.227}, {u"cm", 2.8453},
        {u"mm", 0.28453}, {u"bp", 0.10037}, {u"dd", 0.107}, {u"cc", 1.284}, {u"sp", 0.1 / 65536},
        {u"mu", 1.0 / 18},
    };
    for (const auto& [name, em] : kUnits) {
        if (name == unit)
            return em;
    }
    // -1 marks an unknown unit; readDimension treats any negative factor as a missing unit.
    return -1;
}

} // namespace

// Finds a command in the structural table by exact name, or null.
const MathParser::StructuralRow* MathParser::findStructural(std::u16string_view name)
{
    // The rows are built first and never modified afterwards, so the map below can point into
    // their storage; static initialization runs once.
    static const auto rows = [] {
        std::vector<StructuralRow> out;
        for (const StructuralEntry& r : kStructural)
            out.push_back({r.name, r.kind, r.variant, r.glyph});
        return out;
    }();
    // Keys view static string literals, so they stay valid for the program's whole run.
    static const auto table = [] {
        std::unordered_map<std::u16string_view, const StructuralRow*> map;
        for (const auto& row : rows)
            map.emplace(row.name, &row);
        return map;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

// The text, italic text and bold text commands; parseTextArgument drops their names inside a text
// argument and keeps their words.
bool MathParser::isTextCommand(std::u16string_view name)
{
    const StructuralRow* row = findStructural(name);
    return row && (row->kind == Structural::text || row->kind == Structural::textItalic
                   || row->kind == Structural::textBold);
}

// The role filter comes first, so the hash lookup runs only for the nine infix names.
const MathParser::StructuralRow* MathParser::peekInfix() const
{
    const Token* t = peek();
    if (!t || t->type != TokenType::command || t->role != Role::infix)
        return nullptr;
    return findStructural(text(*t));
}

// The arguments an infix fraction takes right after itself: delimiters, a rule thickness.
MathParser::InfixFraction MathParser::readInfix(const StructuralRow& row)
{
    // \over keeps the default form.
    InfixFraction form;
    switch (static_cast<Infix>(row.variant)) {
    case Infix::over: break;
    case Infix::atop: form.rule = false; break;
    // The rule is drawn only for a positive thickness: "\above 0pt" gives none.
    case Infix::above: form.rule = readDimension(false) > 0; break;
    case Infix::choose: form = {false, Delimiter::of(u"("), Delimiter::of(u")")}; break;
    case Infix::brace: form = {false, Delimiter::of(u"{"), Delimiter::of(u"}")}; break;
    case Infix::brack: form = {false, Delimiter::of(u"["), Delimiter::of(u"]")}; break;
    // Two delimiters follow the command, then for \abovewithdelims a thickness; \overwithdelims
    // always draws the rule and \atopwithdelims never does.
    case Infix::overWithDelims:
    case Infix::atopWithDelims:
    case Infix::aboveWithDelims:
        form.left = parseDelimiter();
        form.right = parseDelimiter();
        form.rule = static_cast<Infix>(row.variant) == Infix::overWithDelims
                    || (static_cast<Infix>(row.variant) == Infix::aboveWithDelims && readDimension(false) > 0);
        break;
    }
    return form;
}

// A fraction is wrapped in fences only when at least one side has a delimiter.
MathNode MathParser::makeFraction(const InfixFraction& form, MathNode numerator, MathNode denominator)
{
    MathNode frac{node::Frac{boxed(std::move(numerator)), boxed(std::move(denominator)), form.rule}};
    if (form.left.isNone() && form.right.isNone())
        return frac;
    return MathNode{node::Fenced{form.left, boxed(std::move(frac)), form.right}};
}

// Keeps at most sixteen distinct unknown names.
void MathParser::noteUnknownCommand(std::u16string_view name)
{
    // A single non-letter ("\{", "\%") is an escaped character, known to LaTeX.
    if (isLetter(name) && m_unknownCommands.size() < 16
        && std::find(m_unknownCommands.begin(), m_unknownCommands.end(), name) == m_unknownCommands.end())
        m_unknownCommands.emplace_back(name);
}

// Tries the leaf tables, then the structural table, then rule commands and ignored names; anything
// else is recorded and shown as its bare name in upright text.
std::optional<MathNode> MathParser::parseCommand(std::u16string_view name, bool starred)
{
    if (auto leaf = parseSymbolCommand(name))
        return leaf;
    if (const StructuralRow* row = findStructural(name))
        return parseStructural(*row, starred);
    if (name == u"hline" || name == u"midrule" || name == u"toprule" || name == u"bottomrule") {
        if (m_hlines) {
            if (m_hlines->size() <= m_rowIndex)
                m_hlines->resize(m_rowIndex + 1, false);
            (*m_hlines)[m_rowIndex] = true;
        }
        return std::nullopt;
    }
    if (MathSymbols::isIgnored(name))
        return std::nullopt;
    noteUnknownCommand(name);
    return textNode(std::u16string(name), GlyphStyle::upright);
}

std::optional<MathNode> MathParser::parseStructural(const StructuralRow& row, bool starred)
{
    // An empty label gives no slot, so \xrightarrow{} has no text above the arrow.
    auto boxedOptional = [](MathNode n) -> std::optional<Boxed<MathNode>> {
        if (n.isEmptyGroup())
            return std::nullopt;
        return boxed(std::move(n));
    };
    switch (row.kind) {
    // \frac, \dfrac, \tfrac and \cfrac all give the same ruled fraction.
    case Structural::frac: {
        MathNode num = parseArgument();
        MathNode den = parseArgument();
        return MathNode{node::Frac{boxed(std::move(num)), boxed(std::move(den)), true}};
    }
    // A binomial is an unruled fraction in parentheses.
    case Structural::binom: {
        MathNode top = parseArgument();
        MathNode bottom = parseArgument();
        return makeFraction({false, Delimiter::of(u"("), Delimiter::of(u")")}, std::move(top), std::move(bottom));
    }
    case Structural::genfrac:
        return parseGenfrac();
    case Structural::sqrt:
        return parseSqrt();
    case Structural::infix: // met where only one item is read (a script): nothing to split
        readInfix(row);
        return std::nullopt;
    // Spaces in the argument are kept only for commands keepsSpaces accepts; \mathrm and \mathsf
    // lose theirs.
    case Structural::text:
        return parseTextArgument(GlyphStyle::upright, keepsSpaces(row.name));
    case Structural::textItalic:
        return parseTextArgument(GlyphStyle::italic, keepsSpaces(row.name));
    // \textbf is text with spaces; \mathbf and \bold give bold text for plain arguments and bold
    // math otherwise.
    case Structural::textBold:
        if (row.name.starts_with(u"text"))
            return parseTextArgument(GlyphStyle::bold, true);
        return argumentIsPlainText() ? textNode(readRawGroup(), GlyphStyle::bold)
                                     : parseFontArgument(Font::bold, GlyphStyle::bold, false);
    // Plain arguments are mapped to the double-struck alphabet as a whole; others are read as math
    // with blackboard in force.
    case Structural::blackboard:
        return argumentIsPlainText() ? textNode(MathSymbols::doubleStruck(readRawGroup()), GlyphStyle::upright)
                                     : parseFontArgument(Font::blackboard, GlyphStyle::upright, false);
    // Bold symbol keeps plain text in bold style without an alphabet; script and fraktur map plain
    // letters.
    case Structural::fontArgument: {
        const auto font = static_cast<Font>(row.variant);
        return parseFontArgument(font, font == Font::boldSymbol ? GlyphStyle::bold : GlyphStyle::upright,
                                 font != Font::boldSymbol);
    }
    // The switch stays in force until the enclosing FontScope ends or the cell closes.
    case Structural::fontSwitch:
        m_font = static_cast<Font>(row.variant);
        return std::nullopt;
    // The starred and withlimits forms give a function that takes limits; plain \operatorname
    // gives upright text.
    case Structural::operatorName: {
        std::u16string name = readRawGroup();
        if (starred || row.variant == 1)
            return MathNode{node::Function{std::move(name), true}};
        return textNode(std::move(name), GlyphStyle::upright);
    }
    case Structural::accent:
        return MathNode{node::Accent{boxed(parseArgument()), static_cast<node::AccentKind>(row.variant)}};
    case Structural::overset:
    case Structural::underset:
    case Structural::stackrel: {
        MathNode mark = parseArgument();
        MathNode base = parseArgument();
        node::UnderOver stack{boxed(std::move(base)), std::nullopt, std::nullopt};
        (row.kind == Structural::underset ? stack.under : stack.over) = boxed(std::move(mark));
        return MathNode{std::move(stack)};
    }
    // An optional [label] below the arrow comes first, then the {label} above it.
    case Structural::xarrow: {
        std::optional<MathNode> under = parseOptionalBracket();
        MathNode over = parseArgument();
        node::XArrow arrow{std::u16string(row.glyph), boxedOptional(std::move(over)), std::nullopt};
        if (under)
            arrow.under = boxedOptional(std::move(*under));
        return MathNode{std::move(arrow)};
    }
    case Structural::bmod:
        return atomNode(u"mod", AtomKind::bin, GlyphStyle::upright);
    case Structural::pmod:
    case Structural::mod:
    // \pmod{n} gives a quad, "(", "mod", a third of a quad, n and ")"; \pod drops "mod" and its
    // space, \mod drops the parentheses.
    case Structural::pod: {
        // As amsmath sets them: a quad before, "mod" in roman, a third of a quad before the argument.
        NodeList parts;
        parts.push_back(MathNode{node::Space{1.0}});
        if (row.kind != Structural::mod)
            parts.push_back(atomNode(u"(", AtomKind::open, GlyphStyle::upright));
        if (row.kind != Structural::pod) {
            parts.push_back(textNode(u"mod", GlyphStyle::upright));
            parts.push_back(MathNode{node::Space{1.0 / 3}});
        }
        parts.push_back(parseArgument());
        if (row.kind != Structural::mod)
            parts.push_back(atomNode(u")", AtomKind::close, GlyphStyle::upright));
        return MathNode::group(std::move(parts));
    }
    case Structural::boxed:
        return MathNode{node::Framed{boxed(parseArgument())}};
    // The [width] and [position] options are read and dropped.
    case Structural::fbox:
        while (peekCharacter(u"[")) // \framebox[width][position]
            readOptionalBracketText();
        return MathNode{node::Framed{boxed(parseTextArgument(GlyphStyle::upright, true))}};
    case Structural::cancel:
        return MathNode{node::Cancel{boxed(parseArgument()), static_cast<node::CancelKind>(row.variant)}};
    case Structural::phantom:
        return MathNode{node::Phantom{boxed(parseArgument()), (row.variant & 1) != 0, (row.variant & 2) != 0}};
    // [b] clears the first flag of the smash node and [t] the second; no option, or any other
    // text, keeps both set.
    case Structural::smash: {
        const std::u16string which = peekCharacter(u"[") ? readOptionalBracketText() : std::u16string();
        return MathNode{node::Smash{boxed(parseArgument()), which != u"b", which != u"t"}};
    }
    case Structural::lap:
        return MathNode{node::Lap{boxed(parseArgument()), static_cast<node::LapKind>(row.variant)}};
    // Needs a brace group; readDimension reads the dimension inside, then everything up to the
    // closing brace is skipped.
    case Structural::hspace: {
        const bool mu = row.variant == 1;
        if (!peek() || peek()->type != TokenType::open) {
            reportError(u"missing argument");
            return std::nullopt;
        }
        ++m_index;
        const double em = readDimension(mu);
        while (const Token* t = peek()) { // anything left in the braces (glue such as "plus 1fil")
            ++m_index;
            if (t->type == TokenType::close)
                break;
        }
        return MathNode{node::Space{em}};
    }
    // The dimension follows the command directly: "\kern 3pt" gives 0.3 em, since spaces are not
    // tokens.
    case Structural::kern:
        return MathNode{node::Space{readDimension(false)}};
    case Structural::mkern:
        return MathNode{node::Space{readDimension(true)}};
    case Structural::negation:
        return parseNegated();
    // The colour name is read and nothing is drawn; \textcolor keeps its argument uncoloured.
    case Structural::color:
        readRawGroup();
        return std::nullopt;
    case Structural::textColor:
        readRawGroup();
        return parseArgument();
    case Structural::skipArgument:
        readRawGroup();
        return std::nullopt;
    case Structural::argument:
        return parseArgument();
    case Structural::substack: {
        if (!peek() || peek()->type != TokenType::open)
            return parseArgument();
        ++m_index;
        FontScope scope(m_font);
        std::vector<Row> rows = parseRows(true);
        return MathNode{node::Array{std::move(rows), ArrayKind::gathered, true, std::nullopt}};
    }
    case Structural::sideset:
        return parseSideset();
    // The optional spacing and the count are read and dropped; one ellipsis glyph stands for the
    // whole run.
    case Structural::hdotsfor:
        readOptionalBracketText();
        readRawGroup();
        return atomNode(u"\u2026", AtomKind::ord, GlyphStyle::math);
    case Structural::left:
        return parseFenced();
    case Structural::begin:
        return parseEnvironment(readRawGroup());
    // \label and \tag consume their argument and produce nothing.
    case Structural::label:
        readRawGroup();
        return std::nullopt;
    case Structural::nothing:
        return std::nullopt;
    }
    return std::nullopt;
}

// The argument of a math alphabet command. Plain letters give the text node the classic
// commands always gave; an argument with commands, scripts or groups (\boldsymbol{\mu},
// \mathcal{L}_0 inside braces) is read as math with the alphabet in force.
MathNode MathParser::parseFontArgument(Font font, GlyphStyle plainStyle, bool alphabetForPlain)
{
    // Script and fraktur map plain text here; a math argument gets its alphabet atom by atom from
    // withFont.
    if (argumentIsPlainText()) {
        std::u16string text = readRawGroup();
        if (alphabetForPlain && font == Font::script)
            text = MathSymbols::inAlphabet(MathSymbols::Alphabet::script, text);
        else if (alphabetForPlain && font == Font::fraktur)
            text = MathSymbols::inAlphabet(MathSymbols::Alphabet::fraktur, text);
        return textNode(std::move(text), plainStyle);
    }
    // The alphabet holds only for this argument.
    FontScope scope(m_font);
    m_font = font;
    return parseArgument();
}

// [ ... ] read as math up to the closing bracket, when the next token opens one.
std::optional<MathNode> MathParser::parseOptionalBracket()
{
    // Items are read one by one through parseScripted, so a ] inside braces stays within
    // bracedList.
    if (!peekCharacter(u"["))
        return std::nullopt;
    ++m_index;
    NodeList items;
    // Each step consumes at least one token; without a ], reading runs to the end of input.
    while (peek() && !peekCharacter(u"]")) {
        if (auto item = parseScripted())
            items.push_back(std::move(*item));
    }
    // Consumes the ] that stopped the loop.
    if (peek())
        ++m_index;
    return MathNode::group(std::move(items));
}

// [ ... ] as raw text, when the next token opens one.
std::u16string MathParser::readOptionalBracketText()
{
    // Tokens are joined as their text, without spaces or backslashes: "[\textwidth]" gives
    // "textwidth".
    std::u16string out;
    if (!peekCharacter(u"["))
        return out;
    ++m_index;
    while (const Token* t = peek()) {
        ++m_index;
        if (t->type == TokenType::character && text(*t) == u"]")
            break;
        out += text(*t);
    }
    return out;
}

// A TeX dimension such as "-0.5em", "3pt" or "18mu", in em. Dimension registers LaTeX keeps
// fixed for formulas (\jot, \arraycolsep) count too. A missing number is TeX's error.
double MathParser::readDimension(bool mathUnits)
{
    (void)mathUnits; // mu is always em/18; other units follow the 10 point design size
    // An optional = as in "\kern=3pt".
    if (peekCharacter(u"="))
        ++m_index;
    double sign = 1;
    // Signs multiply: "--1pt" reads as +1pt.
    while (peekCharacter(u"-") || peekCharacter(u"+")) {
        if (peekCharacter(u"-"))
            sign = -sign;
        ++m_index;
    }
    // Only single-unit ASCII digits, "." and "," are taken, a comma read as a decimal point: "0,5"
    // becomes "0.5".
    std::string digits;
    while (const Token* t = peek()) {
        if (t->type != TokenType::character)
            break;
        const auto c = text(*t);
        if (c.size() != 1 || !((c[0] >= u'0' && c[0] <= u'9') || c[0] == u'.' || c[0] == u','))
            break;
        digits += c[0] == u',' ? '.' : char(c[0]);
        ++m_index;
    }
    // Read in the C locale whatever the process's locale is ("0.5", never "0,5").
    double number = digits.empty() ? 1.0 : 0.0;
    // from_chars leaves number untouched on empty or unreadable input, so no digits with a
    // register gives 1 × the register: "\jot" alone is 0.3 em.
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A command after the number is a register or an unknown command; nothing else is read after
    // it.
    if (const Token* t = peek(); t && t->type == TokenType::command) {
        // A multiple of a register (0.5\jot) stays far below TeX's largest dimension.
        static constexpr std::pair<std::u16string_view, double> kRegisters[] = {
            {u"jot", 0.3}, {u"arraycolsep", 0.5}, {u"fill", 1.0}, {u"hfill", 1.0}, {u"quad", 1.0},
            {u"qquad", 2.0}, {u"thinmuskip", 1.0 / 6}, {u"medmuskip", 2.0 / 9}, {u"thickmuskip", 5.0 / 18},
        };
        for (const auto& [name, em] : kRegisters) {
            if (text(*t) == name) {
                ++m_index;
                // The clamp is the same bound as at the end, 1638.4 em.
                return std::clamp(sign * number * em, -1638.4, 1638.4);
            }
        }
        // An unknown register is consumed, recorded and counts as zero.
        ++m_index;
        noteUnknownCommand(text(*t));
        return 0;
    }
    // The unit: two letters.
    std::u16string unit;
    // The unit is looked up at a lookahead position, so on failure m_index stays just past the
    // digits.
    std::size_t at = m_index;
    while (unit.size() < 2 && at < m_tokens.size() && m_tokens[at].type == TokenType::character
           && text(m_tokens[at]).size() == 1) {
        unit += text(m_tokens[at]);
        ++at;
    }
    // "3pt" reads digits "3" and unit "pt", giving 0.3 em.
    const double perUnit = unit.size() == 2 ? emPerUnit(unit) : -1;
    // Without digits, or with an unknown unit, the value is zero; the sign and digits already read
    // stay consumed.
    if (digits.empty() || perUnit < 0) {
        reportError(u"missing number or unit");
        return 0;
    }
    m_index = at;
    // Stretch and shrink of glue ("plus 1fil minus 2pt") do not change the natural width.
    for (std::u16string_view word : {std::u16string_view(u"plus"), std::u16string_view(u"minus")}) {
        // "plus" and "minus" are spelled by consecutive character tokens, so k walks ahead without
        // moving the cursor until the word matches.
        std::size_t k = m_index;
        std::u16string got;
        while (got.size() < word.size() && k < m_tokens.size() && m_tokens[k].type == TokenType::character)
            got += text(m_tokens[k++]);
        if (got != word)
            continue;
        m_index = k;
        auto skipWhile = [this](auto accept) {
            while (const Token* t = peek()) {
                if (t->type != TokenType::character || !accept(text(*t)))
                    break;
                ++m_index;
            }
        };
        // Skips the factor of the stretch, with any sign and decimal point.
        skipWhile([](std::u16string_view c) { return c == u"-" || c == u"+" || c == u"." || isNumber(c); });
        // The unit: fil, fill or filll, else two letters.
        std::size_t letters = 0;
        // Counts how much of "filll" follows: "fil" gives 3, "fill" 4, "filll" 5.
        while (letters < 5 && m_index + letters < m_tokens.size()
               && m_tokens[m_index + letters].type == TokenType::character
               && text(m_tokens[m_index + letters]) == std::u16string_view(u"filll").substr(letters, 1))
            ++letters;
        // Fewer than three matching letters means an ordinary two-letter unit: "plus 2pt" skips
        // "pt".
        if (letters < 3)
            letters = 2;
        for (std::size_t k = 0; k < letters && peek() && peek()->type == TokenType::character; ++k)
            ++m_index;
    }
    // TeX's largest dimension is 16383.99999pt; beyond it TeX stops with an error.
    constexpr double kLargest = 1638.4;
    // 20000pt is 2000 em and is clamped to 1638.4 em, which is 16384pt at 0.1 em per point.
    const double em = sign * number * perUnit;
    // The negated test sends a NaN to the error branch as well as any value past the bound.
    if (!(std::abs(em) <= kLargest)) {
        reportError(u"dimension too large");
        return em < 0 ? -kLargest : kLargest;
    }
    return em;
}

// \not before a relation: its negated glyph where Unicode has one, else the glyph struck
// through with a combining long solidus.
MathNode MathParser::parseNegated()
{
    // An item that is not a plain atom, such as a fraction, comes back unchanged; nothing at all
    // gives a lone slash relation.
    std::optional<MathNode> next = parseAtom();
    if (!next)
        return atomNode(u"/", AtomKind::rel, GlyphStyle::math);
    auto* atom = std::get_if<node::Atom>(&next->value);
    if (!atom)
        return std::move(*next);
    // A negation from the table replaces the glyph; otherwise the combining mark is appended to
    // it.
    if (auto negated = MathSymbols::findNegation(atom->glyph))
        atom->glyph = std::u16string(*negated);
    else
        atom->glyph += u"\u0338";
    return std::move(*next);
}

// \sideset{_a^b}{_c^d}\sum: scripts on both sides of a large operator that keeps its own limits.
MathNode MathParser::parseSideset()
{
    // Reads _a^b from a brace group onto an empty base, so the result is a Scripts node, or the
    // empty group unchanged if no script was written.
    auto sideScripts = [this]() -> MathNode {
        if (!peek() || peek()->type != TokenType::open)
            return attachScripts(MathNode::group());
        ++m_index;
        MathNode scripts = attachScripts(MathNode::group());
        // Further items in the braces are parsed and thrown away, so the group still closes where
        // it should.
        while (peek() && !atListEnd()) // anything else in the braces is not LaTeX's
            parseScripted();
        if (peek() && peek()->type == TokenType::close)
            ++m_index;
        else
            reportError(u"unbalanced braces");
        return scripts;
    };
    MathNode left = sideScripts();
    MathNode right = sideScripts();
    std::optional<MathNode> op = parseAtom();
    // The operator takes its own scripts first; the right-hand side scripts then wrap it.
    MathNode base = attachScripts(op ? std::move(*op) : MathNode::group());
    NodeList parts;
    parts.push_back(std::move(left));
    // "\sideset{_a}{^b}\sum" gives a group of the left scripts on an empty base, then the sum with
    // b above it and the sum's own scripts nested inside.
    if (auto* rightScripts = std::get_if<node::Scripts>(&right.value)) {
        rightScripts->base = boxed(std::move(base));
        parts.push_back(std::move(right));
    } else {
        parts.push_back(std::move(base));
    }
    return MathNode::group(std::move(parts));
}

// \genfrac{left}{right}{thickness}{style}{numerator}{denominator}
MathNode MathParser::parseGenfrac()
{
    // An empty or "." delimiter is none; "\langle" is looked up without its backslash, and an
    // unknown one becomes none.
    auto delimiter = [](const std::u16string& raw) {
        if (raw.empty() || raw == u".")
            return Delimiter::none();
        if (raw.size() > 1 && raw[0] == u'\\') {
            auto glyph = MathSymbols::findDelimiter(std::u16string_view(raw).substr(1));
            return glyph ? Delimiter::of(std::u16string(*glyph)) : Delimiter::none();
        }
        return Delimiter::of(raw);
    };
    InfixFraction form;
    form.left = delimiter(readRawGroup());
    form.right = delimiter(readRawGroup());
    const std::u16string thickness = readRawGroup();
    // A rule is drawn for an empty thickness or any nonzero digit: "0pt" gives none, "0.4pt" one.
    form.rule = thickness.empty() || thickness.find_first_of(u"123456789") != std::u16string::npos;
    readRawGroup(); // the style: the fraction takes the style it stands in
    MathNode num = parseArgument();
    MathNode den = parseArgument();
    return makeFraction(form, std::move(num), std::move(den));
}

MathNode MathParser::parseSqrt()
{
    // The optional [index] precedes the radicand, as in \sqrt[3]{x}.
    std::optional<MathNode> index = parseOptionalBracket();
    MathNode radicand = parseArgument();
    node::Sqrt sqrt{boxed(std::move(radicand)), std::nullopt};
    if (index)
        sqrt.index = boxed(std::move(*index));
    return MathNode{std::move(sqrt)};
}

MathNode MathParser::parseFenced()
{
    // A font switch inside the fences ends at \right.
    FontScope scope(m_font);
    Delimiter left = parseDelimiter();
    // parseList stops at \right, whose role ends lists; it can also stop at & or }, which are then
    // left to the caller.
    NodeList body = parseList();
    Delimiter right;
    if (peekCommand(u"right")) {
        ++m_index;
        right = parseDelimiter();
    } else {
        // The missing \right is reported and the right side keeps a default Delimiter.
        reportError(u"\\left without \\right");
    }
    return MathNode{node::Fenced{std::move(left), boxed(MathNode::group(std::move(body))), std::move(right)}};
}

Delimiter MathParser::parseDelimiter()
{
    // At the end of input nothing is consumed.
    const Token* t = peek();
    if (!t)
        return Delimiter::none();
    ++m_index;
    // Control symbols come here too: "\{" is looked up by its name "{"; an unknown command is
    // consumed and gives no delimiter.
    if (t->type == TokenType::command) {
        if (auto glyph = MathSymbols::findDelimiter(text(*t)))
            return Delimiter::of(std::u16string(*glyph));
        return Delimiter::none();
    }
    // "." means no delimiter; a brace or other non-character token is consumed and gives none.
    if (t->type == TokenType::character && text(*t) != u".")
        return Delimiter::of(std::u16string(text(*t)));
    return Delimiter::none();
}

// ---- Environments

namespace {

// Reads a column specification such as "l|c|r", "@{}lr@{}", "*{3}{c}" or "p{3cm}l": the
// alignment of each column and the rules between them.
void readColumnSpec(std::u16string_view spec, std::vector<ColumnAlign>& columns, std::vector<bool>& rules,
                    int depth = 0)
{
    // Skips spaces and returns the inside of a balanced {...}, leaving i past its closing brace;
    // with no brace it returns empty and i stays after the spaces.
    auto skipGroup = [&spec](std::size_t& i) -> std::u16string_view { // a {...} group after i
        while (i < spec.size() && spec[i] == u' ')
            ++i;
        if (i >= spec.size() || spec[i] != u'{')
            return {};
        const std::size_t start = ++i;
        int level = 1;
        for (; i < spec.size(); ++i) {
            if (spec[i] == u'{')
                ++level;
            else if (spec[i] == u'}' && --level == 0)
                break;
        }
        const std::u16string_view inside = spec.substr(start, i - start);
        if (i < spec.size())
            ++i;
        return inside;
    };
    // Marks the gap before the next column: "l|c" gives two columns and rules [false, true,
    // false].
    auto ruleBefore = [&]() {
        if (rules.size() <= columns.size())
            rules.resize(columns.size() + 1, false);
        rules[columns.size()] = true;
    };
    // Stops at 256 columns, however the spec repeats.
    for (std::size_t i = 0; i < spec.size() && columns.size() < 256;) {
        const char16_t c = spec[i++];
        switch (c) {
        case u'l': columns.push_back(ColumnAlign::left); break;
        case u'c': columns.push_back(ColumnAlign::center); break;
        case u'r': columns.push_back(ColumnAlign::right); break;
        case u'p': case u'm': case u'b': case u'X':
            if (c != u'X')
                skipGroup(i);
            columns.push_back(ColumnAlign::left);
            break;
        case u'|': case u':': ruleBefore(); break;
        case u'@': case u'!': case u'>': case u'<': skipGroup(i); break;
        // "*{3}{c}" repeats "c" three times; the count is capped at 256 and repeats nest at most
        // four deep.
        case u'*': {
            const std::u16string count(skipGroup(i));
            const std::u16string_view body = skipGroup(i);
            int n = 0;
            for (char16_t d : count)
                n = d >= u'0' && d <= u'9' ? std::min(n * 10 + (d - u'0'), 256) : n;
            for (int k = 0; k < n && depth < 4 && columns.size() < 256; ++k)
                readColumnSpec(body, columns, rules, depth + 1);
            break;
        }
        default: break; // spaces and what only changes LaTeX's spacing
        }
    }
    // Rules are padded to one flag per gap, both outer edges included; they stay empty if the spec
    // had no rule.
    if (!rules.empty())
        rules.resize(columns.size() + 1, false);
}

// Names accepted without being recorded as unknown; the star is removed before the check.
bool isKnownEnvironment(std::u16string_view name)
{
    static constexpr std::u16string_view kNames[] = {
        u"matrix", u"pmatrix", u"bmatrix", u"Bmatrix", u"vmatrix", u"Vmatrix", u"smallmatrix", u"array",
        u"subarray", u"tabular", u"cases", u"dcases", u"rcases", u"drcases", u"aligned", u"align", u"alignat",
        u"alignedat", u"split", u"eqnarray", u"flalign", u"xalignat", u"gathered", u"gather", u"multline",
        u"equation", u"displaymath", u"math",
    };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

} // namespace

// Reads the arguments an environment takes after its name, then its rows up to \end, and wraps
// them in the fences of its kind.
MathNode MathParser::parseEnvironment(const std::u16string& written)
{
    // Starred forms (align*, pmatrix*) are set as the plain ones.
    const std::u16string_view name = withoutStar(written);
    // Column alignments and vertical rules filled from a column spec, when the environment has
    // one.
    std::vector<ColumnAlign> columns;
    std::vector<bool> verticalRules;
    const bool nice = name.ends_with(u"NiceArray") || name.ends_with(u"NiceMatrix");
    // array, subarray and the NiceArray forms take an optional position and a column spec.
    if (name == u"array" || name == u"subarray" || name.ends_with(u"NiceArray")) {
        readOptionalBracketText(); // the vertical position, [t] or [b]
        readColumnSpec(readRawGroup(), columns, verticalRules);
    } else if (name == u"tabular") {
        readRawGroup(); // the column specification; a text table is set as an alignment
    } else if (name == u"alignat" || name == u"alignedat" || name == u"xalignat") {
        readRawGroup(); // the column count
    } else if (written.ends_with(u'*') && name.ends_with(u"matrix")) {
        readColumnSpec(readOptionalBracketText(), columns, verticalRules); // pmatrix*[r]
    }
    // The nicematrix options are read and dropped.
    if (nice)
        readOptionalBracketText(); // the options of the nicematrix forms
    // Unknown names are recorded as written, star included, up to sixteen distinct ones.
    if (!isKnownEnvironment(name) && !nice && m_unknownEnvironments.size() < 16
        && std::find(m_unknownEnvironments.begin(), m_unknownEnvironments.end(), written) == m_unknownEnvironments.end())
        m_unknownEnvironments.push_back(written);
    // An empty name is pushed as "?", keeping the empty string free to mean that \end has closed
    // the environment.
    m_environments.push_back(written.empty() ? u"?" : written);
    std::vector<bool> horizontalRules;
    std::vector<Row> rows;
    {
        FontScope scope(m_font);
        // The scope keeps a font switch from leaking out of the environment.
        rows = parseRows(false, &horizontalRules);
    }
    // parseRows clears the name when the matching \end closes the environment.
    if (!m_environments.back().empty())
        reportError(u"\\begin{" + written + u"} is not closed");
    m_environments.pop_back();
    // A format is attached only when columns, vertical rules or horizontal rules exist.
    auto array = [&](ArrayKind kind, bool small = false) {
        node::Array a{std::move(rows), kind, small, std::nullopt};
        if (!columns.empty() || !verticalRules.empty() || !horizontalRules.empty())
            a.format = Boxed<node::ArrayFormat>(
                node::ArrayFormat{std::move(columns), std::move(verticalRules), std::move(horizontalRules)});
        return MathNode{std::move(a)};
    };
    // An empty string gives no delimiter on that side.
    auto fenced = [](std::u16string_view l, MathNode body, std::u16string_view r) {
        return MathNode{node::Fenced{l.empty() ? Delimiter::none() : Delimiter::of(std::u16string(l)),
                                     boxed(std::move(body)),
                                     r.empty() ? Delimiter::none() : Delimiter::of(std::u16string(r))}};
    };
    // The matrix forms differ by their fences: pmatrix, bNiceArray, ...
    const std::u16string_view core = nice ? name.substr(0, name.size() - (name.ends_with(u"NiceArray") ? 9 : 10))
                                          : name.ends_with(u"matrix") ? name.substr(0, name.size() - 6)
                                                                       : std::u16string_view(u"-");
    // The prefix left after removing "NiceArray" (9 units), "NiceMatrix" (10) or "matrix" (6)
    // picks the fences: "pNiceMatrix" and "pmatrix" both give "p" and parentheses.
    if (nice || name == u"matrix" || name == u"pmatrix" || name == u"bmatrix" || name == u"Bmatrix"
        || name == u"vmatrix" || name == u"Vmatrix") {
        if (core == u"p")
            return fenced(u"(", array(ArrayKind::matrix), u")");
        if (core == u"b")
            return fenced(u"[", array(ArrayKind::matrix), u"]");
        if (core == u"B")
            return fenced(u"{", array(ArrayKind::matrix), u"}");
        if (core == u"v")
            return fenced(u"|", array(ArrayKind::matrix), u"|");
        if (core == u"V")
            return fenced(u"\u2016", array(ArrayKind::matrix), u"\u2016");
        // matrix and NiceMatrix have no prefix and stay unfenced.
        return array(ArrayKind::matrix);
    }
    if (name == u"array")
        return array(ArrayKind::matrix);
    if (name == u"smallmatrix")
        return array(ArrayKind::matrix, true);
    if (name == u"subarray")
        return array(ArrayKind::gathered, true);
    // Cases take a brace on the left only; the rcases forms on the right only.
    if (name == u"cases" || name == u"dcases")
        return fenced(u"{", array(ArrayKind::cases), u"");
    if (name == u"rcases" || name == u"drcases")
        return fenced(u"", array(ArrayKind::cases), u"}");
    // A single cell comes back bare, as in parse().
    if (name == u"gathered" || name == u"gather" || name == u"multline" || name == u"equation") {
        if (rows.size() == 1 && rows[0].size() == 1)
            return std::move(rows[0][0]);
        return array(ArrayKind::gathered);
    }
    // align, split, tabular and any unknown environment are set as an aligned array.
    return array(ArrayKind::aligned);
}

} // namespace quillon::math
