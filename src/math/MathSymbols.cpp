/*
 * Holds the tables a LaTeX math reader needs as constexpr arrays of string_view rows: symbols with
 * their glyph, atom class and style, large operators, operator names, spacing widths, delimiters,
 * ignored switches, negations and alphabet data. It also turns plain letters into Unicode math
 * alphabets. The raw arrays are handed out as spans. Lookups go through hash maps and sets that
 * each accessor builds once, on its first call, from the same arrays, so a row added to an array
 * is picked up by its lookup with no other change. Keys and values view string literals with
 * static storage, so returned views and pointers stay valid for the whole run.
 */
#include "math/MathSymbols.h"

#include <array>

namespace quillon::math::MathSymbols {

namespace {

using K = AtomKind;
using S = GlyphStyle;

// Ordinary rows carry their own style because ordinary symbols differ: lower-case Greek and the
// var capitals are italic, while upper-case Greek and the other symbols use the math face.
constexpr SymbolRow ord(std::u16string_view name, std::u16string_view glyph, S style)
{
    return {name, {glyph, K::ord, style}};
}
// Binary operators, relations and punctuation built through these helpers always get the math
// face, and the helpers differ only in the atom class they set. A row needing another style, such
// as colon with its upright face, is written out in full instead.
constexpr SymbolRow bin(std::u16string_view name, std::u16string_view glyph)
{
    return {name, {glyph, K::bin, S::math}};
}
constexpr SymbolRow rel(std::u16string_view name, std::u16string_view glyph)
{
    return {name, {glyph, K::rel, S::math}};
}
constexpr SymbolRow punct(std::u16string_view name, std::u16string_view glyph)
{
    return {name, {glyph, K::punct, S::math}};
}

// Inserted in this order; a later row with an existing name would replace the earlier one.
// The classes follow LaTeX's and the AMS fonts' own declarations.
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
    // The rows below extend the classic set; they follow the same pattern.

    // More Greek: italic lower case, italic capitals (\varGamma), upright capitals that look Latin
    ord(u"varkappa", u"\u03F0", S::italic), ord(u"omicron", u"\u03BF", S::italic),
    ord(u"varGamma", u"\u0393", S::italic), ord(u"varDelta", u"\u0394", S::italic),
    ord(u"varTheta", u"\u0398", S::italic), ord(u"varLambda", u"\u039B", S::italic),
    ord(u"varXi", u"\u039E", S::italic), ord(u"varPi", u"\u03A0", S::italic),
    ord(u"varSigma", u"\u03A3", S::italic), ord(u"varUpsilon", u"\u03A5", S::italic),
    ord(u"varPhi", u"\u03A6", S::italic), ord(u"varPsi", u"\u03A8", S::italic),
    ord(u"varOmega", u"\u03A9", S::italic),
    ord(u"Alpha", u"\u0391", S::math), ord(u"Beta", u"\u0392", S::math), ord(u"Epsilon", u"\u0395", S::math),
    ord(u"Zeta", u"\u0396", S::math), ord(u"Eta", u"\u0397", S::math), ord(u"Iota", u"\u0399", S::math),
    ord(u"Kappa", u"\u039A", S::math), ord(u"Mu", u"\u039C", S::math), ord(u"Nu", u"\u039D", S::math),
    ord(u"Omicron", u"\u039F", S::math), ord(u"Rho", u"\u03A1", S::math), ord(u"Tau", u"\u03A4", S::math),
    ord(u"Chi", u"\u03A7", S::math), ord(u"digamma", u"\u03DD", S::math),

    // More ordinary symbols: letter-like, musical, suits, shapes, dots
    ord(u"imath", u"\U0001D6A4", S::math), ord(u"jmath", u"\U0001D6A5", S::math),
    ord(u"wp", u"\u2118", S::math), ord(u"flat", u"\u266D", S::math), ord(u"natural", u"\u266E", S::math),
    ord(u"sharp", u"\u266F", S::math), ord(u"clubsuit", u"\u2663", S::math),
    ord(u"diamondsuit", u"\u2662", S::math), ord(u"heartsuit", u"\u2661", S::math),
    ord(u"spadesuit", u"\u2660", S::math), ord(u"mathparagraph", u"\u00B6", S::math),
    ord(u"mathsection", u"\u00A7", S::math), ord(u"mathdollar", u"\u0024", S::math),
    ord(u"backprime", u"\u2035", S::math), ord(u"bigstar", u"\u2605", S::math),
    ord(u"blacktriangledown", u"\u25BE", S::math), ord(u"blacktriangle", u"\u25B4", S::math),
    ord(u"triangledown", u"\u25BF", S::math), ord(u"measuredangle", u"\u2221", S::math),
    ord(u"sphericalangle", u"\u2222", S::math), ord(u"complement", u"\u2201", S::math),
    ord(u"nexists", u"\u2204", S::math), ord(u"Finv", u"\u2132", S::math), ord(u"Game", u"\u2141", S::math),
    ord(u"mho", u"\u2127", S::math), ord(u"beth", u"\u2136", S::math), ord(u"gimel", u"\u2137", S::math),
    ord(u"daleth", u"\u2138", S::math), ord(u"Bbbk", u"\U0001D55C", S::math),
    ord(u"hslash", u"\u210F", S::math),
    ord(u"eth", u"\u00F0", S::math),
    ord(u"square", u"\u25A1", S::math), ord(u"Box", u"\u25A1", S::math),
    ord(u"blacksquare", u"\u25A0", S::math), ord(u"lozenge", u"\u25CA", S::math),
    ord(u"Diamond", u"\u25C7", S::math), ord(u"blacklozenge", u"\u29EB", S::math),
    ord(u"circledS", u"\u24C8", S::math), ord(u"circledR", u"\u00AE", S::math),
    ord(u"diagup", u"\u2571", S::math), ord(u"diagdown", u"\u2572", S::math),
    ord(u"checkmark", u"\u2713", S::math), ord(u"maltese", u"\u2720", S::math),
    ord(u"surd", u"\u221A", S::math), ord(u"infin", u"\u221E", S::math),
    ord(u"S", u"\u00A7", S::math), ord(u"P", u"\u00B6", S::math),
    ord(u"dag", u"\u2020", S::math), ord(u"ddag", u"\u2021", S::math),
    ord(u"copyright", u"\u00A9", S::math), ord(u"pounds", u"\u00A3", S::math),
    ord(u"yen", u"\u00A5", S::math), ord(u"euro", u"\u20AC", S::math),
    ord(u"And", u"&", S::math),
    ord(u"iddots", u"\u22F0", S::math), ord(u"adots", u"\u22F0", S::math),
    ord(u"dotsc", u"\u2026", S::math), ord(u"dotso", u"\u2026", S::math),
    ord(u"dotsb", u"\u22EF", S::math), ord(u"dotsm", u"\u22EF", S::math),
    ord(u"dotsi", u"\u22EF", S::math), ord(u"mathellipsis", u"\u2026", S::math),

    // More binary operators
    bin(u"triangleleft", u"\u25C1"), bin(u"triangleright", u"\u25B7"), bin(u"bigtriangleup", u"\u25B3"),
    bin(u"bigtriangledown", u"\u25BD"), bin(u"ddagger", u"\u2021"), bin(u"dagger", u"\u2020"),
    bin(u"sqcap", u"\u2293"), bin(u"sqcup", u"\u2294"), bin(u"uplus", u"\u228E"), bin(u"amalg", u"\u2A3F"),
    bin(u"wr", u"\u2240"), bin(u"oslash", u"\u2298"),
    bin(u"boxdot", u"\u22A1"), bin(u"boxplus", u"\u229E"), bin(u"boxtimes", u"\u22A0"),
    bin(u"boxminus", u"\u229F"), bin(u"veebar", u"\u22BB"), bin(u"barwedge", u"\u22BC"),
    bin(u"doublebarwedge", u"\u2A5E"), bin(u"Cup", u"\u22D3"), bin(u"Cap", u"\u22D2"),
    bin(u"curlywedge", u"\u22CF"), bin(u"curlyvee", u"\u22CE"), bin(u"leftthreetimes", u"\u22CB"),
    bin(u"rightthreetimes", u"\u22CC"), bin(u"dotplus", u"\u2214"), bin(u"intercal", u"\u22BA"),
    bin(u"circledcirc", u"\u229A"), bin(u"circledast", u"\u229B"), bin(u"circleddash", u"\u229D"),
    bin(u"divideontimes", u"\u22C7"), bin(u"lessdot", u"\u22D6"), bin(u"gtrdot", u"\u22D7"),
    bin(u"ltimes", u"\u22C9"), bin(u"rtimes", u"\u22CA"), bin(u"smallsetminus", u"\u2216"),
    bin(u"diamond", u"\u22C4"), bin(u"bigcirc", u"\u25EF"), bin(u"centerdot", u"\u22C5"),
    bin(u"lhd", u"\u22B2"), bin(u"rhd", u"\u22B3"), bin(u"unlhd", u"\u22B4"), bin(u"unrhd", u"\u22B5"),
    bin(u"circledplus", u"\u2295"), bin(u"doublecap", u"\u22D2"), bin(u"doublecup", u"\u22D3"),

    // More relations, arrows among them
    rel(u"sqsubseteq", u"\u2291"), rel(u"sqsupseteq", u"\u2292"), rel(u"dashv", u"\u22A3"),
    rel(u"vdash", u"\u22A2"), rel(u"nearrow", u"\u2197"), rel(u"searrow", u"\u2198"),
    rel(u"nwarrow", u"\u2196"), rel(u"swarrow", u"\u2199"), rel(u"succeq", u"\u2AB0"),
    rel(u"preceq", u"\u2AAF"), rel(u"asymp", u"\u224D"), rel(u"smile", u"\u2323"), rel(u"frown", u"\u2322"),
    rel(u"leftharpoonup", u"\u21BC"), rel(u"leftharpoondown", u"\u21BD"), rel(u"rightharpoonup", u"\u21C0"),
    rel(u"rightharpoondown", u"\u21C1"), rel(u"uparrow", u"\u2191"), rel(u"downarrow", u"\u2193"),
    rel(u"updownarrow", u"\u2195"), rel(u"Uparrow", u"\u21D1"), rel(u"Downarrow", u"\u21D3"),
    rel(u"Updownarrow", u"\u21D5"),
    rel(u"rightleftharpoons", u"\u21CC"), rel(u"leftrightharpoons", u"\u21CB"), rel(u"Vdash", u"\u22A9"),
    rel(u"Vvdash", u"\u22AA"), rel(u"vDash", u"\u22A8"), rel(u"twoheadrightarrow", u"\u21A0"),
    rel(u"twoheadleftarrow", u"\u219E"), rel(u"leftleftarrows", u"\u21C7"),
    rel(u"rightrightarrows", u"\u21C9"), rel(u"upuparrows", u"\u21C8"), rel(u"downdownarrows", u"\u21CA"),
    rel(u"upharpoonright", u"\u21BE"), rel(u"downharpoonright", u"\u21C2"), rel(u"upharpoonleft", u"\u21BF"),
    rel(u"downharpoonleft", u"\u21C3"), rel(u"rightarrowtail", u"\u21A3"), rel(u"leftarrowtail", u"\u21A2"),
    rel(u"leftrightarrows", u"\u21C6"), rel(u"rightleftarrows", u"\u21C4"), rel(u"Lsh", u"\u21B0"),
    rel(u"Rsh", u"\u21B1"), rel(u"rightsquigarrow", u"\u21DD"), rel(u"leftrightsquigarrow", u"\u21AD"),
    rel(u"looparrowleft", u"\u21AB"), rel(u"looparrowright", u"\u21AC"), rel(u"circeq", u"\u2257"),
    rel(u"succsim", u"\u227F"), rel(u"gtrapprox", u"\u2A86"), rel(u"multimap", u"\u22B8"),
    rel(u"therefore", u"\u2234"), rel(u"because", u"\u2235"), rel(u"triangleq", u"\u225C"),
    rel(u"precsim", u"\u227E"), rel(u"lessapprox", u"\u2A85"), rel(u"eqslantless", u"\u2A95"),
    rel(u"eqslantgtr", u"\u2A96"), rel(u"curlyeqprec", u"\u22DE"), rel(u"curlyeqsucc", u"\u22DF"),
    rel(u"preccurlyeq", u"\u227C"), rel(u"leqq", u"\u2266"), rel(u"lessgtr", u"\u2276"),
    rel(u"risingdotseq", u"\u2253"), rel(u"fallingdotseq", u"\u2252"), rel(u"succcurlyeq", u"\u227D"),
    rel(u"geqq", u"\u2267"), rel(u"gtrless", u"\u2277"), rel(u"sqsubset", u"\u228F"),
    rel(u"sqsupset", u"\u2290"), rel(u"vartriangleright", u"\u22B3"), rel(u"vartriangleleft", u"\u22B2"),
    rel(u"trianglerighteq", u"\u22B5"), rel(u"trianglelefteq", u"\u22B4"), rel(u"between", u"\u226C"),
    rel(u"blacktriangleright", u"\u25B6"), rel(u"blacktriangleleft", u"\u25C0"),
    rel(u"vartriangle", u"\u25B5"), rel(u"eqcirc", u"\u2256"), rel(u"lesseqgtr", u"\u22DA"),
    rel(u"gtreqless", u"\u22DB"), rel(u"lesseqqgtr", u"\u2A8B"), rel(u"gtreqqless", u"\u2A8C"),
    rel(u"Rrightarrow", u"\u21DB"), rel(u"Lleftarrow", u"\u21DA"), rel(u"Subset", u"\u22D0"),
    rel(u"Supset", u"\u22D1"), rel(u"subseteqq", u"\u2AC5"), rel(u"supseteqq", u"\u2AC6"),
    rel(u"bumpeq", u"\u224F"), rel(u"Bumpeq", u"\u224E"), rel(u"lll", u"\u22D8"), rel(u"ggg", u"\u22D9"),
    rel(u"pitchfork", u"\u22D4"), rel(u"backsim", u"\u223D"), rel(u"backsimeq", u"\u22CD"),
    rel(u"nleq", u"\u2270"), rel(u"ngeq", u"\u2271"), rel(u"nless", u"\u226E"), rel(u"ngtr", u"\u226F"),
    rel(u"nprec", u"\u2280"), rel(u"nsucc", u"\u2281"), rel(u"lneqq", u"\u2268"), rel(u"gneqq", u"\u2269"),
    rel(u"lneq", u"\u2A87"), rel(u"gneq", u"\u2A88"), rel(u"precnsim", u"\u22E8"),
    rel(u"succnsim", u"\u22E9"), rel(u"lnsim", u"\u22E6"), rel(u"gnsim", u"\u22E7"),
    rel(u"precneqq", u"\u2AB5"), rel(u"succneqq", u"\u2AB6"), rel(u"precnapprox", u"\u2AB9"),
    rel(u"succnapprox", u"\u2ABA"), rel(u"lnapprox", u"\u2A89"), rel(u"gnapprox", u"\u2A8A"),
    rel(u"nsim", u"\u2241"), rel(u"ncong", u"\u2247"), rel(u"subsetneqq", u"\u2ACB"),
    rel(u"supsetneqq", u"\u2ACC"), rel(u"subsetneq", u"\u228A"), rel(u"supsetneq", u"\u228B"),
    rel(u"nsubseteq", u"\u2288"), rel(u"nsupseteq", u"\u2289"), rel(u"nparallel", u"\u2226"),
    rel(u"nmid", u"\u2224"), rel(u"nvdash", u"\u22AC"), rel(u"nVdash", u"\u22AE"), rel(u"nvDash", u"\u22AD"),
    rel(u"nVDash", u"\u22AF"), rel(u"ntrianglerighteq", u"\u22ED"), rel(u"ntrianglelefteq", u"\u22EC"),
    rel(u"nleftarrow", u"\u219A"), rel(u"nrightarrow", u"\u219B"), rel(u"nLeftarrow", u"\u21CD"),
    rel(u"nRightarrow", u"\u21CF"), rel(u"nLeftrightarrow", u"\u21CE"), rel(u"nleftrightarrow", u"\u21AE"),
    rel(u"eqsim", u"\u2242"), rel(u"approxeq", u"\u224A"), rel(u"succapprox", u"\u2AB8"),
    rel(u"precapprox", u"\u2AB7"), rel(u"curvearrowleft", u"\u21B6"), rel(u"curvearrowright", u"\u21B7"),
    rel(u"owns", u"\u220B"), rel(u"notni", u"\u220C"), rel(u"models", u"\u22A8"),
    rel(u"Join", u"\u2A1D"), rel(u"bowtie", u"\u22C8"), rel(u"leadsto", u"\u21DD"),
    rel(u"longleftarrow", u"\u27F5"), rel(u"Longleftarrow", u"\u27F8"),
    rel(u"longleftrightarrow", u"\u27F7"), rel(u"Longleftrightarrow", u"\u27FA"),
    rel(u"longmapsto", u"\u27FC"), rel(u"hookleftarrow", u"\u21A9"), rel(u"hookrightarrow", u"\u21AA"),
    rel(u"impliedby", u"\u27F8"), rel(u"varpropto", u"\u221D"), rel(u"smallsmile", u"\u2323"),
    rel(u"smallfrown", u"\u2322"), rel(u"doteqdot", u"\u2251"), rel(u"Doteq", u"\u2251"),
    rel(u"circlearrowright", u"\u21BB"), rel(u"circlearrowleft", u"\u21BA"),
    rel(u"thicksim", u"\u223C"), rel(u"thickapprox", u"\u2248"), rel(u"shortmid", u"\u2223"),
    rel(u"shortparallel", u"\u2225"), rel(u"nshortmid", u"\u2224"), rel(u"nshortparallel", u"\u2226"),
    rel(u"backepsilon", u"\u03F6"), rel(u"ntriangleleft", u"\u22EA"), rel(u"ntriangleright", u"\u22EB"),
    rel(u"nleqslant", u"\u2270"), rel(u"ngeqslant", u"\u2271"), rel(u"nleqq", u"\u2270"),
    rel(u"ngeqq", u"\u2271"), rel(u"npreceq", u"\u22E0"), rel(u"nsucceq", u"\u22E1"),
    rel(u"lvertneqq", u"\u2268"), rel(u"gvertneqq", u"\u2269"), rel(u"varsubsetneq", u"\u228A"),
    rel(u"varsupsetneq", u"\u228B"), rel(u"varsubsetneqq", u"\u2ACB"), rel(u"varsupsetneqq", u"\u2ACC"),
    rel(u"nsubseteqq", u"\u2288"), rel(u"nsupseteqq", u"\u2289"), rel(u"nsubset", u"\u2284"),
    rel(u"nsupset", u"\u2285"), rel(u"restriction", u"\u21BE"), rel(u"dashrightarrow", u"\u21E2"),
    rel(u"dashleftarrow", u"\u21E0"), rel(u"lt", u"<"), rel(u"gt", u">"), rel(u"eqqcolon", u"\u2255"),
    rel(u"dblcolon", u"\u2237"), rel(u"vcentcolon", u"\u2236"), rel(u"ratio", u"\u2236"),
    rel(u"lessless", u"\u226A"), rel(u"gtrgtr", u"\u226B"), rel(u"Rightleftharpoons", u"\u21CC"),

    // Punctuation
    punct(u"cdotp", u"\u00B7"),
    {u"ldotp", {u".", K::punct, S::math}}, {u"colon", {u":", K::punct, S::upright}},

    // Brackets with their own class
    {u"lbrace", {u"{", K::open, S::upright}}, {u"rbrace", {u"}", K::close, S::upright}},
    {u"lbrack", {u"[", K::open, S::upright}}, {u"rbrack", {u"]", K::close, S::upright}},
    {u"lparen", {u"(", K::open, S::upright}}, {u"rparen", {u")", K::close, S::upright}},
    {u"lVert", {u"\u2016", K::open, S::math}}, {u"rVert", {u"\u2016", K::close, S::math}},
    {u"lang", {u"\u27E8", K::open, S::math}}, {u"rang", {u"\u27E9", K::close, S::math}},
    {u"lgroup", {u"\u27EE", K::open, S::math}}, {u"rgroup", {u"\u27EF", K::close, S::math}},
    {u"llbracket", {u"\u27E6", K::open, S::math}}, {u"rrbracket", {u"\u27E7", K::close, S::math}},
    {u"lmoustache", {u"\u23B0", K::open, S::math}}, {u"rmoustache", {u"\u23B1", K::close, S::math}},
    {u"ulcorner", {u"\u231C", K::open, S::math}}, {u"urcorner", {u"\u231D", K::close, S::math}},
    {u"llcorner", {u"\u231E", K::open, S::math}}, {u"lrcorner", {u"\u231F", K::close, S::math}},

    // An operator symbol that stays small and takes side scripts
    {u"smallint", {u"\u222B", K::op, S::math}},
};

// The limits flag puts the scripts above and below in display style; integrals never do,
// except \intop and \ointop, TeX's integrals without their \nolimits.
constexpr LargeOperatorRow kLargeOperators[] = {
    {u"sum", {u"\u2211", true}},      {u"prod", {u"\u220F", true}},
    {u"coprod", {u"\u2210", true}},   {u"bigcup", {u"\u22C3", true}},
    {u"bigcap", {u"\u22C2", true}},   {u"bigoplus", {u"\u2A01", true}},
    {u"bigotimes", {u"\u2A02", true}}, {u"int", {u"\u222B", false}},
    {u"iint", {u"\u222C", false}},    {u"iiint", {u"\u222D", false}},
    {u"oint", {u"\u222E", false}},

    {u"bigwedge", {u"\u22C0", true}}, {u"bigvee", {u"\u22C1", true}},
    {u"bigodot", {u"\u2A00", true}},  {u"biguplus", {u"\u2A04", true}},
    {u"bigsqcup", {u"\u2A06", true}}, {u"bigsqcap", {u"\u2A05", true}},
    {u"intop", {u"\u222B", true}},    {u"ointop", {u"\u222E", true}},
    {u"iiiint", {u"\u2A0C", false}},  {u"oiint", {u"\u222F", false}},
    {u"oiiint", {u"\u2230", false}},  {u"idotsint", {u"\u222B\u22EF\u222B", false}},
    {u"varointclockwise", {u"\u2232", false}}, {u"ointctrclockwise", {u"\u2233", false}},
};

// Plain operator names, answered by isOperatorName. Being listed here says nothing about limits,
// because hasLimits consults kLimitsNames. So sin is an operator name without limits, while lim
// appears in both arrays.
constexpr std::u16string_view kOperatorNames[] = {
    u"sin", u"cos", u"tan", u"cot", u"sec", u"csc", u"arcsin", u"arccos", u"arctan",
    u"sinh", u"cosh", u"tanh", u"coth", u"log", u"ln", u"lg", u"exp", u"lim",
    u"liminf", u"limsup", u"max", u"min", u"sup", u"inf", u"det", u"dim", u"ker",
    u"deg", u"arg", u"gcd", u"Pr", u"hom", u"argmax", u"argmin",
    // Names some traditions use
    u"arcctg", u"arctg", u"ch", u"cosec", u"cotg", u"ctg", u"cth", u"sh", u"tg", u"th",
};

// Operator names drawn as more than their command name; all take limits.
constexpr OperatorWordsRow kOperatorWords[] = {
    {u"injlim", u"inj lim"}, {u"projlim", u"proj lim"}, {u"varinjlim", u"inj lim"},
    {u"varprojlim", u"proj lim"}, {u"varliminf", u"lim inf"}, {u"varlimsup", u"lim sup"},
};

// Every name here also appears in kOperatorNames. A name added only here would answer true from
// hasLimits but false from isOperatorName.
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
    {u"enspace", 0.5}, {u"enskip", 0.5}, {u"negmedspace", -2.0 / 9}, {u"negthickspace", -5.0 / 18},
    {u"hfill", 1.0}, {u"hfil", 1.0}, {u"space", 0.25}, {u"nobreakspace", 0.25},
};

// Maps a delimiter command to the one glyph drawn for it. It is kept apart from kSymbols so that
// names such as uparrow, a relation there, can also be looked up as fences through findDelimiter.
// The entries | and Vert share one glyph, different from the one vert and lvert give.
constexpr DelimiterRow kDelimiters[] = {
    {u"{", u"{"}, {u"}", u"}"}, {u"lbrace", u"{"}, {u"rbrace", u"}"},
    {u"langle", u"\u27E8"}, {u"rangle", u"\u27E9"},
    {u"lfloor", u"\u230A"}, {u"rfloor", u"\u230B"},
    {u"lceil", u"\u2308"}, {u"rceil", u"\u2309"},
    {u"|", u"\u2016"}, {u"Vert", u"\u2016"},
    {u"vert", u"|"}, {u"lvert", u"|"}, {u"rvert", u"|"},
    {u"lbrack", u"["}, {u"rbrack", u"]"},
    {u"lparen", u"("}, {u"rparen", u")"}, {u"lang", u"\u27E8"}, {u"rang", u"\u27E9"},
    {u"lVert", u"\u2016"}, {u"rVert", u"\u2016"}, {u"lgroup", u"\u27EE"}, {u"rgroup", u"\u27EF"},
    {u"llbracket", u"\u27E6"}, {u"rrbracket", u"\u27E7"},
    {u"lmoustache", u"\u23B0"}, {u"rmoustache", u"\u23B1"},
    {u"ulcorner", u"\u231C"}, {u"urcorner", u"\u231D"}, {u"llcorner", u"\u231E"}, {u"lrcorner", u"\u231F"},
    {u"uparrow", u"\u2191"}, {u"downarrow", u"\u2193"}, {u"updownarrow", u"\u2195"},
    {u"Uparrow", u"\u21D1"}, {u"Downarrow", u"\u21D3"}, {u"Updownarrow", u"\u21D5"},
    {u"backslash", u"\u2216"}, {u"lt", u"<"}, {u"gt", u">"},
};

// Style switches, manual sizes and class overrides: the input after them is parsed as usual.
constexpr std::u16string_view kIgnored[] = {
    u"displaystyle", u"textstyle", u"scriptstyle", u"limits", u"nolimits",
    u"big", u"Big", u"bigg", u"Bigg", u"bigl", u"bigr", u"Bigl", u"Bigr",
    u"biggl", u"biggr", u"Biggl", u"Biggr", u"middle",
    u"mathop", u"mathbin", u"mathrel", u"mathord",
    u"notag", u"nonumber", u"hline", u"centering",
    // Line breaking, struts, more styles and sizes, class overrides
    u"allowbreak", u"nobreak", u"strut", u"mathstrut", u"scriptscriptstyle",
    u"mathpunct", u"mathinner", u"mathopen", u"mathclose",
    u"bigm", u"Bigm", u"biggm", u"Biggm", u"relax", u"nonscript", u"protect", u"displaylimits",
};

// A relation with \not in front of it: the negated glyph where Unicode has one.
constexpr NegationRow kNegations[] = {
    {u"=", u"\u2260"}, {u"<", u"\u226E"}, {u">", u"\u226F"}, {u"\u2208", u"\u2209"},
    {u"\u220B", u"\u220C"}, {u"\u2261", u"\u2262"}, {u"\u2282", u"\u2284"}, {u"\u2283", u"\u2285"},
    {u"\u2286", u"\u2288"}, {u"\u2287", u"\u2289"}, {u"\u223C", u"\u2241"}, {u"\u2243", u"\u2244"},
    {u"\u2248", u"\u2249"}, {u"\u2245", u"\u2247"}, {u"\u2264", u"\u2270"}, {u"\u2265", u"\u2271"},
    {u"\u2223", u"\u2224"}, {u"\u2225", u"\u2226"}, {u"\u227A", u"\u2280"}, {u"\u227B", u"\u2281"},
    {u"\u2203", u"\u2204"}, {u"\u22A2", u"\u22AC"}, {u"\u22A8", u"\u22AD"}, {u"\u224D", u"\u226D"},
    {u"\u2291", u"\u22E2"}, {u"\u2292", u"\u22E3"}, {u"\u22B2", u"\u22EA"}, {u"\u22B3", u"\u22EB"},
    {u"\u22B4", u"\u22EC"}, {u"\u22B5", u"\u22ED"}, {u"\u2272", u"\u2274"}, {u"\u2273", u"\u2275"},
    {u"\u2276", u"\u2278"}, {u"\u2277", u"\u2279"}, {u"\u2192", u"\u219B"}, {u"\u2190", u"\u219A"},
    {u"\u2194", u"\u21AE"}, {u"\u21D2", u"\u21CF"}, {u"\u21D0", u"\u21CD"}, {u"\u21D4", u"\u21CE"},
    {u"\u2A7D", u"\u2270"}, {u"\u2A7E", u"\u2271"}, {u"\u2AAF", u"\u22E0"}, {u"\u2AB0", u"\u22E1"},
};

// The capitals that have letter-like forms outside the mathematical alphanumeric block.
constexpr DoubleStruckRow kDoubleStruck[] = {
    {u'C', u"\u2102"}, {u'H', u"\u210D"}, {u'N', u"\u2115"}, {u'P', u"\u2119"},
    {u'Q', u"\u211A"}, {u'R', u"\u211D"}, {u'Z', u"\u2124"},
};

// Where the mathematical alphanumeric block leaves a hole, the letter lives in the
// letter-like symbols block.
constexpr AlphabetHoleRow kAlphabetHoles[] = {
    {Alphabet::script, u'B', u"\u212C"}, {Alphabet::script, u'E', u"\u2130"},
    {Alphabet::script, u'F', u"\u2131"}, {Alphabet::script, u'H', u"\u210B"},
    {Alphabet::script, u'I', u"\u2110"}, {Alphabet::script, u'L', u"\u2112"},
    {Alphabet::script, u'M', u"\u2133"}, {Alphabet::script, u'R', u"\u211B"},
    {Alphabet::script, u'e', u"\u212F"}, {Alphabet::script, u'g', u"\u210A"},
    {Alphabet::script, u'o', u"\u2134"},
    {Alphabet::fraktur, u'C', u"\u212D"}, {Alphabet::fraktur, u'H', u"\u210C"},
    {Alphabet::fraktur, u'I', u"\u2111"}, {Alphabet::fraktur, u'R', u"\u211C"},
    {Alphabet::fraktur, u'Z', u"\u2128"},
};

// First code point of the capitals, the small letters and the digits of each alphabet
// (0: the alphabet has none, the character stays as it is).
struct AlphabetStart {
    // First code point of the capital A in this alphabet; Z lies 25 past it.
    char32_t capital;
    // First code point of the small a; the small letters follow in order up to z, 25 past it.
    char32_t small;
    // First code point of the digit 0, or 0 when the alphabet has no digits. In that case
    // inAlphabet copies digits unchanged.
    char32_t digit;
};
// Indexed by the numeric value of Alphabet, so the row order must match that enum's order. The
// double-struck row still takes its place in the index even though inAlphabet passes that alphabet
// to doubleStruck before reading this table.
constexpr AlphabetStart kAlphabetStarts[] = {
    {0x1D49C, 0x1D4B6, 0},       // script
    {0x1D504, 0x1D51E, 0},       // fraktur
    {0x1D538, 0x1D552, 0x1D7D8}, // double-struck
    {0x1D5A0, 0x1D5BA, 0x1D7E2}, // sans-serif
    {0x1D670, 0x1D68A, 0x1D7F6}, // monospace
    {0x1D468, 0x1D482, 0x1D7CE}, // bold italic (bold digits)
};

// Builds a lookup map keyed by row.name, with whatever project extracts from the row as the value.
// insert_or_assign lets the last row with a given name win, so a duplicate later in an array
// replaces the earlier entry instead of being dropped.
template<class Map, class Rows, class Project>
Map buildMap(const Rows& rows, Project project)
{
    Map map;
    for (const auto& row : rows)
        map.insert_or_assign(row.name, project(row));
    return map;
}

// Builds a hash set straight from an array of names; a repeated name collapses into a single
// entry.
template<class Rows>
std::unordered_set<std::u16string_view> buildSet(const Rows& rows)
{
    return {std::begin(rows), std::end(rows)};
}

} // namespace

// Spans over the constexpr arrays themselves, valid for the program's lifetime, for callers that
// walk every row in array order. Single lookups go through the find functions and the built tables
// below.
std::span<const SymbolRow> symbolRows() { return kSymbols; }
std::span<const LargeOperatorRow> largeOperatorRows() { return kLargeOperators; }
std::span<const std::u16string_view> operatorNameRows() { return kOperatorNames; }
std::span<const std::u16string_view> limitsRows() { return kLimitsNames; }
std::span<const SpaceRow> spaceRows() { return kSpaces; }
std::span<const DelimiterRow> delimiterRows() { return kDelimiters; }
std::span<const std::u16string_view> ignoredRows() { return kIgnored; }
std::span<const DoubleStruckRow> doubleStruckRows() { return kDoubleStruck; }
std::span<const OperatorWordsRow> operatorWordsRows() { return kOperatorWords; }
std::span<const NegationRow> negationRows() { return kNegations; }

// The map lives in a function-local static, built on the first call. C++ guarantees that this
// initialization runs once, even with concurrent first callers, so every later call returns the
// same map.
const std::unordered_map<std::u16string_view, Symbol>& symbolTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, Symbol>>(
        kSymbols, [](const SymbolRow& r) { return r.symbol; });
    return table;
}

// Same one-time build for large operators. The stored value is the row's op member, holding the
// glyph and the limits flag together.
const std::unordered_map<std::u16string_view, LargeOperator>& largeOperatorTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, LargeOperator>>(
        kLargeOperators, [](const LargeOperatorRow& r) { return r.op; });
    return table;
}

// Set form of kOperatorNames, built once on first use and read by isOperatorName.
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

// Width in em for each spacing command. Negative entries such as ! pull neighbours closer, here by
// 1/6 em.
const std::unordered_map<std::u16string_view, double>& spaceTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, double>>(
        kSpaces, [](const SpaceRow& r) { return r.em; });
    return table;
}

// Delimiter name to glyph, built once. An unknown name is reported by findDelimiter as an empty
// optional.
const std::unordered_map<std::u16string_view, std::u16string_view>& delimiterTable()
{
    static const auto table = buildMap<std::unordered_map<std::u16string_view, std::u16string_view>>(
        kDelimiters, [](const DelimiterRow& r) { return r.glyph; });
    return table;
}

// Names from kIgnored, built once on first use and read by isIgnored.
const std::unordered_set<std::u16string_view>& ignoredCommands()
{
    static const auto set = buildSet(kIgnored);
    return set;
}

// Returns a pointer into the static table rather than a copy, or nullptr for an unknown name. The
// pointer stays valid because the table is never modified after it is built.
const Symbol* findSymbol(std::u16string_view name)
{
    const auto& table = symbolTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Same contract as findSymbol: a pointer into the static map, or nullptr when the name is not a
// large operator.
const LargeOperator* findLargeOperator(std::u16string_view name)
{
    const auto& table = largeOperatorTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Checks membership in kOperatorNames only. Names handled by other tables, such as injlim or sum,
// give false here.
bool isOperatorName(std::u16string_view name) { return operatorNames().contains(name); }

// Linear scan of the short kOperatorWords array, with no map behind it; the first row whose name
// matches wins. For example, varinjlim returns the same words as injlim.
std::optional<std::u16string_view> findOperatorWords(std::u16string_view name)
{
    for (const OperatorWordsRow& row : kOperatorWords) {
        if (row.name == name)
            return row.words;
    }
    return std::nullopt;
}

// Keys on a relation's glyph, not its command name, so a command and an alias with the same glyph
// share one entry. A glyph without a row yields nullopt.
std::optional<std::u16string_view> findNegation(std::u16string_view glyph)
{
    static const auto table = [] {
        std::unordered_map<std::u16string_view, std::u16string_view> map;
        // emplace keeps the first row for a repeated glyph, unlike buildMap's insert_or_assign,
        // which keeps the last.
        for (const NegationRow& row : kNegations)
            map.emplace(row.glyph, row.negated);
        return map;
    }();
    auto it = table.find(glyph);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}
// Answers from kLimitsNames alone, so an operator name missing from that array takes side scripts.
bool hasLimits(std::u16string_view name) { return limitsNames().contains(name); }
bool isIgnored(std::u16string_view name) { return ignoredCommands().contains(name); }

// Returns the width in em, or nullopt for a name that is not a spacing command. For example, quad
// gives 1.0 and thickspace gives 5/18, about 0.278.
std::optional<double> findSpace(std::u16string_view name)
{
    const auto& table = spaceTable();
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

// Returns the fence glyph. nullopt means the name has no row in kDelimiters, even when the same
// name is a symbol in kSymbols.
std::optional<std::u16string_view> findDelimiter(std::u16string_view name)
{
    const auto& table = delimiterTable();
    auto it = table.find(name);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

// Maps A–Z to double-struck capitals and copies every other UTF-16 unit unchanged, so lower-case
// letters, digits and non-ASCII text pass through here as written.
std::u16string doubleStruck(std::u16string_view text)
{
    std::u16string out;
    // Each input unit becomes at most two output units, a surrogate pair, so twice the input size
    // always reserves enough.
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        if (c < u'A' || c > u'Z') {
            out += c;
            continue;
        }
        // All seven rows are scanned. A letter found in kDoubleStruck uses that letter-like glyph
        // instead of the computed code point.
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
        // Worked example for A: cp is 0x1D538 and cp - 0x10000 is 0xD538. The high unit is 0xD800
        // + 0x35 = 0xD835, and the low unit is 0xDC00 + 0x138 = 0xDD38.
        out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return out;
}

namespace {

// Appends one code point as UTF-16. Below 0x10000 it is a single unit; otherwise it is a surrogate
// pair built from the 20-bit offset above 0x10000, with the top 10 bits in the high unit and the
// bottom 10 in the low. Every start in kAlphabetStarts plus its largest offset stays well below
// 0x10FFFF.
void appendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += char16_t(cp);
        return;
    }
    out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
}

} // namespace

// Converts ASCII letters and digits into the given math alphabet. Double-struck goes to
// doubleStruck. Otherwise a letter listed in kAlphabetHoles gets its separate glyph, other letters
// and digits are offset from the alphabet's start, and anything else is copied. For fraktur, b
// becomes start.small + 1, while C comes from kAlphabetHoles instead.
std::u16string inAlphabet(Alphabet alphabet, std::u16string_view text)
{
    if (alphabet == Alphabet::doubleStruck)
        return doubleStruck(text);
    // Read by the enum's numeric value; the row order of kAlphabetStarts must match Alphabet for
    // this to pick the right starts.
    const AlphabetStart& start = kAlphabetStarts[static_cast<int>(alphabet)];
    std::u16string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        std::u16string_view hole;
        // Holes are checked before the offset arithmetic, so a listed letter never takes the
        // computed code point. Matching on the alphabet as well keeps the script holes out of
        // fraktur and the reverse.
        for (const AlphabetHoleRow& row : kAlphabetHoles) {
            if (row.alphabet == alphabet && row.letter == c)
                hole = row.glyph;
        }
        // A digit converts only when start.digit is nonzero, so the script and fraktur rows leave
        // digits as written. Characters outside A–Z, a–z and 0–9 are always copied unchanged.
        if (!hole.empty())
            out += hole;
        else if (c >= u'A' && c <= u'Z')
            appendCodePoint(out, start.capital + (c - u'A'));
        else if (c >= u'a' && c <= u'z')
            appendCodePoint(out, start.small + (c - u'a'));
        else if (c >= u'0' && c <= u'9' && start.digit)
            appendCodePoint(out, start.digit + (c - u'0'));
        else
            out += c;
    }
    return out;
}

} // namespace quillon::math::MathSymbols
