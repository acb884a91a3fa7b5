#include "math/MathSymbols.h"

#include <array>

namespace quillon::math::MathSymbols {

namespace {

using K = AtomKind;
using S = GlyphStyle;

constexpr SymbolRow ord(std::u16string_view name, std::u16string_view glyph, S style)
{
    return {name, {glyph, K::ord, style}};
}
constexpr SymbolRow bin(std::u16string_view name, std::u16string_view glyph)
{
    return {name, {glyph, K::bin, S::math}};
}
constexpr SymbolRow rel(std::u16string_view name, std::u16string_view glyph)
{
    return {name, {glyph, K::rel, S::math}};
}

// Inserted in this order; a later row with an existing name would replace the earlier one.
constexpr SymbolRow kSymbols[] = {
    // Lower-case Greek: ordinary, italic
    ord(u"alpha", u"\u03B1", S::italic), ord(u"beta", u"\u03B2", S::italic),
    ord(u"gamma", u"\u03B3", S::italic), ord(u"delta", u"\u03B4", S::italic),
    ord(u"epsilon", u"\u03F5", S::italic), ord(u"varepsilon", u"\u03B5", S::italic),
    ord(u"zeta", u"\u03B6", S::italic), ord(u"eta", u"\u03B7", S::italic),
    ord(u"theta", u"\u03B8", S::italic), ord(u"vartheta", u"\u03D1", S::italic),
    ord(u"iota", u"\u03B9", S::italic), ord(u"kappa", u"\u03BA", S::italic),
    ord(u"lambda", u"\u03BB", S::italic), ord(u"mu", u"\u03BC", S::italic),
    ord(u"nu", u"\u03BD", S::italic), ord(u"xi", u"\u03BE", S::italic),
    ord(u"pi", u"\u03C0", S::italic), ord(u"varpi", u"\u03D6", S::italic),
    ord(u"rho", u"\u03C1", S::italic), ord(u"varrho", u"\u03F1", S::italic),
    ord(u"sigma", u"\u03C3", S::italic), ord(u"varsigma", u"\u03C2", S::italic),
    ord(u"tau", u"\u03C4", S::italic), ord(u"upsilon", u"\u03C5", S::italic),
    ord(u"phi", u"\u03D5", S::italic), ord(u"varphi", u"\u03C6", S::italic),
    ord(u"chi", u"\u03C7", S::italic), ord(u"psi", u"\u03C8", S::italic),
    ord(u"omega", u"\u03C9", S::italic),

    // Upper-case Greek and other ordinary symbols: math face
    ord(u"Gamma", u"\u0393", S::math), ord(u"Delta", u"\u0394", S::math),
    ord(u"Theta", u"\u0398", S::math), ord(u"Lambda", u"\u039B", S::math),
    ord(u"Xi", u"\u039E", S::math), ord(u"Pi", u"\u03A0", S::math),
    ord(u"Sigma", u"\u03A3", S::math), ord(u"Upsilon", u"\u03A5", S::math),
    ord(u"Phi", u"\u03A6", S::math), ord(u"Psi", u"\u03A8", S::math),
    ord(u"Omega", u"\u03A9", S::math), ord(u"infty", u"\u221E", S::math),
    ord(u"partial", u"\u2202", S::math), ord(u"nabla", u"\u2207", S::math),
    ord(u"hbar", u"\u210F", S::math), ord(u"ell", u"\u2113", S::math),
    ord(u"forall", u"\u2200", S::math), ord(u"exists", u"\u2203", S::math),
    ord(u"emptyset", u"\u2205", S::math), ord(u"varnothing", u"\u2205", S::math),
    ord(u"prime", u"\u2032", S::math), ord(u"ldots", u"\u2026", S::math),
    ord(u"cdots", u"\u22EF", S::math), ord(u"dots", u"\u2026", S::math),
    ord(u"vdots", u"\u22EE", S::math), ord(u"ddots", u"\u22F1", S::math),
    ord(u"angle", u"\u2220", S::math), ord(u"circ", u"\u2218", S::math),
    ord(u"degree", u"\u00B0", S::math), ord(u"neg", u"\u00AC", S::math),
    ord(u"lnot", u"\u00AC", S::math), ord(u"Re", u"\u211C", S::math),
    ord(u"Im", u"\u2111", S::math), ord(u"aleph", u"\u2135", S::math),
    ord(u"top", u"\u22A4", S::math), ord(u"bot", u"\u22A5", S::math),
    ord(u"triangle", u"\u25B3", S::math), ord(u"%", u"%", S::math),
    ord(u"#", u"#", S::math), ord(u"$", u"$", S::math),
    ord(u"_", u"_", S::math), ord(u"vert", u"|", S::math),
    ord(u"|", u"\u2016", S::math), ord(u"Vert", u"\u2016", S::math),
    ord(u"backslash", u"\u2216", S::math),

    // Binary operators
    bin(u"pm", u"\u00B1"), bin(u"mp", u"\u2213"), bin(u"times", u"\u00D7"),
    bin(u"div", u"\u00F7"), bin(u"cdot", u"\u22C5"), bin(u"ast", u"\u2217"),
    bin(u"star", u"\u22C6"), bin(u"bullet", u"\u2219"), bin(u"oplus", u"\u2295"),
    bin(u"ominus", u"\u2296"), bin(u"otimes", u"\u2297"), bin(u"odot", u"\u2299"),
    bin(u"cup", u"\u222A"), bin(u"cap", u"\u2229"), bin(u"wedge", u"\u2227"),
    bin(u"land", u"\u2227"), bin(u"vee", u"\u2228"), bin(u"lor", u"\u2228"),
    bin(u"setminus", u"\u2216"),

    // Relations
    rel(u"leq", u"\u2264"), rel(u"le", u"\u2264"), rel(u"geq", u"\u2265"),
    rel(u"ge", u"\u2265"), rel(u"neq", u"\u2260"), rel(u"ne", u"\u2260"),
    rel(u"approx", u"\u2248"), rel(u"equiv", u"\u2261"), rel(u"sim", u"\u223C"),
    rel(u"simeq", u"\u2243"), rel(u"cong", u"\u2245"), rel(u"propto", u"\u221D"),
    rel(u"ll", u"\u226A"), rel(u"gg", u"\u226B"), rel(u"in", u"\u2208"),
    rel(u"notin", u"\u2209"), rel(u"ni", u"\u220B"), rel(u"subset", u"\u2282"),
    rel(u"subseteq", u"\u2286"), rel(u"supset", u"\u2283"), rel(u"supseteq", u"\u2287"),
    rel(u"to", u"\u2192"), rel(u"rightarrow", u"\u2192"), rel(u"leftarrow", u"\u2190"),
    rel(u"gets", u"\u2190"), rel(u"Rightarrow", u"\u21D2"), rel(u"Leftarrow", u"\u21D0"),
    rel(u"leftrightarrow", u"\u2194"), rel(u"Leftrightarrow", u"\u21D4"), rel(u"mapsto", u"\u21A6"),
    rel(u"iff", u"\u27FA"), rel(u"implies", u"\u27F9"), rel(u"longrightarrow", u"\u27F6"),
    rel(u"Longrightarrow", u"\u27F9"), rel(u"mid", u"\u2223"), rel(u"parallel", u"\u2225"),
    rel(u"perp", u"\u22A5"), rel(u"coloneqq", u"\u2254"), rel(u"doteq", u"\u2250"),
    rel(u"prec", u"\u227A"), rel(u"succ", u"\u227B"), rel(u"leqslant", u"\u2A7D"),
    rel(u"geqslant", u"\u2A7E"), rel(u"lesssim", u"\u2272"), rel(u"gtrsim", u"\u2273"),

    // Single entries: brackets and bars with their own class
    {u"langle", {u"\u27E8", K::open, S::math}},
    {u"rangle", {u"\u27E9", K::close, S::math}},
    {u"lfloor", {u"\u230A", K::open, S::math}},
    {u"rfloor", {u"\u230B", K::close, S::math}},
    {u"lceil", {u"\u2308", K::open, S::math}},
    {u"rceil", {u"\u2309", K::close, S::math}},
    {u"{", {u"{", K::open, S::upright}},
    {u"}", {u"}", K::close, S::upright}},
    {u"lvert", {u"|", K::open, S::math}},
    {u"rvert", {u"|", K::close, S::math}},
};

// The limits flag puts the scripts above and below in display style; integrals never do.
constexpr LargeOperatorRow kLargeOperators[] = {
    {u"sum", {u"\u2211", true}},      {u"prod", {u"\u220F", true}},
    {u"coprod", {u"\u2210", true}},   {u"bigcup", {u"\u22C3", true}},
    {u"bigcap", {u"\u22C2", true}},   {u"bigoplus", {u"\u2A01", true}},
    {u"bigotimes", {u"\u2A02", true}}, {u"int", {u"\u222B", false}},
    {u"iint", {u"\u222C", false}},    {u"iiint", {u"\u222D", false}},
    {u"oint", {u"\u222E", false}},
};

constexpr std::u16string_view kOperatorNames[] = {
    u"sin", u"cos", u"tan", u"cot", u"sec", u"csc", u"arcsin", u"arccos", u"arctan",
    u"sinh", u"cosh", u"tanh", u"coth", u"log", u"ln", u"lg", u"exp", u"lim",
    u"liminf", u"limsup", u"max", u"min", u"sup", u"inf", u"det", u"dim", u"ker",
    u"deg", u"arg", u"gcd", u"Pr", u"hom", u"argmax", u"argmin",
};

constexpr std::u16string_view kLimitsNames[] = {
    u"lim", u"liminf", u"limsup", u"max", u"min", u"sup",
    u"inf", u"det", u"gcd", u"Pr", u"argmax", u"argmin",
};

// Widths in em.
constexpr SpaceRow kSpaces[] = {
    {u",", 1.0 / 6}, {u"thinspace", 1.0 / 6},
    {u":", 2.0 / 9}, {u">", 2.0 / 9}, {u"medspace", 2.0 / 9},
    {u";", 5.0 / 18}, {u"thickspace", 5.0 / 18},
    {u"!", -1.0 / 6}, {u"negthinspace", -1.0 / 6},
    {u" ", 0.25}, {u"~", 0.25},
    {u"quad", 1.0}, {u"qquad", 2.0},
};

constexpr DelimiterRow kDelimiters[] = {
    {u"{", u"{"}, {u"}", u"}"}, {u"lbrace", u"{"}, {u"rbrace", u"}"},
    {u"langle", u"\u27E8"}, {u"rangle", u"\u27E9"},
    {u"lfloor", u"\u230A"}, {u"rfloor", u"\u230B"},
    {u"lceil", u"\u2308"}, {u"rceil", u"\u2309"},
    {u"|", u"\u2016"}, {u"Vert", u"\u2016"},
    {u"vert", u"|"}, {u"lvert", u"|"}, {u"rvert", u"|"},
    {u"lbrack", u"["}, {u"rbrack", u"]"},
};

// Style switches, manual sizes and class overrides: the input after them is parsed as usual.
constexpr std::u16string_view kIgnored[] = {
    u"displaystyle", u"textstyle", u"scriptstyle", u"limits", u"nolimits",
    u"big", u"Big", u"bigg", u"Bigg", u"bigl", u"bigr", u"Bigl", u"Bigr",
    u"biggl", u"biggr", u"Biggl", u"Biggr", u"middle",
    u"mathop", u"mathbin", u"mathrel", u"mathord",
    u"notag", u"nonumber", u"hline", u"centering",
};

// The capitals that have letter-like forms outside the mathematical alphanumeric block.
constexpr DoubleStruckRow kDoubleStruck[] = {
    {u'C', u"\u2102"}, {u'H', u"\u210D"}, {u'N', u"\u2115"}, {u'P', u"\u2119"},
    {u'Q', u"\u211A"}, {u'R', u"\u211D"}, {u'Z', u"\u2124"},
};

template<class Map, class Rows, class Project>
Map buildMap(const Rows& rows, Project project)
{
    Map map;
    for (const auto& row : rows)
        map.insert_or_assign(row.name, project(row));
    return map;
}

template<class Rows>
std::unordered_set<std::u16string_view> buildSet(const Rows& rows)
{
    return {std::begin(rows), std::end(rows)};
}

} // namespace

std::span<const SymbolRow> symbolRows() { return kSymbols; }
std::span<const LargeOperatorRow> largeOperatorRows() { return kLargeOperators; }
std::span<const std::u16string_view> operatorNameRows() { return kOperatorNames; }
std::span<const std::u16string_view> limitsRows() { return kLimitsNames; }
std::span<const SpaceRow> spaceRows() { return kSpaces; }
std::span<const DelimiterRow> delimiterRows() { return kDelimiters; }
std::span<const std::u16string_view> ignoredRows() { return kIgnored; }
std::span<const DoubleStruckRow> doubleStruckRows() { return kDoubleStruck; }

const std::unordered_map<std::u16string_view, Symbol>& symbolTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, Symbol>>(
        kSymbols, [](const SymbolRow& r) { return r.symbol; });
    return table;
}

const std::unordered_map<std::u16string_view, LargeOperator>& largeOperatorTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, LargeOperator>>(
        kLargeOperators, [](const LargeOperatorRow& r) { return r.op; });
    return table;
}

const std::unordered_set<std::u16string_view>& operatorNames()
{
    static const auto set = buildSet(kOperatorNames);
    return set;
}

const std::unordered_set<std::u16string_view>& limitsNames()
{
    static const auto set = buildSet(kLimitsNames);
    return set;
}

const std::unordered_map<std::u16string_view, double>& spaceTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, double>>(
        kSpaces, [](const SpaceRow& r) { return r.em; });
    return table;
}

const std::unordered_map<std::u16string_view, std::u16string_view>& delimiterTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, std::u16string_view>>(
        kDelimiters, [](const DelimiterRow& r) { return r.glyph; });
    return table;
}

const std::unordered_set<std::u16string_view>& ignoredCommands()
{
    static const auto set = buildSet(kIgnored);
    return set;
}

const Symbol* findSymbol(std::u16string_view name)
{
    const auto& table = symbolTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

const LargeOperator* findLargeOperator(std::u16string_view name)
{
    const auto& table = largeOperatorTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

bool isOperatorName(std::u16string_view name) { return operatorNames().contains(name); }
bool hasLimits(std::u16string_view name) { return limitsNames().contains(name); }
bool isIgnored(std::u16string_view name) { return ignoredCommands().contains(name); }

std::optional<double> findSpace(std::u16string_view name)
{
    const auto& table = spaceTable();
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::u16string_view> findDelimiter(std::u16string_view name)
{
    const auto& table = delimiterTable();
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::u16string doubleStruck(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        if (c < u'A' || c > u'Z') {
            out += c;
            continue;
        }
        std::u16string_view special;
        for (const DoubleStruckRow& row : kDoubleStruck) {
            if (row.letter == c)
                special = row.glyph;
        }
        if (!special.empty()) {
            out += special;
            continue;
        }
        // U+1D538 + offset, written as a surrogate pair.
        const char32_t cp = 0x1D538 + (c - u'A');
        out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return out;
}

} // namespace quillon::math::MathSymbols
