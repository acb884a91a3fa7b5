#pragma once
// The typesetter's vocabulary: which control words it knows and what each becomes.

#include "math/MathNode.h"

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillon::math::MathSymbols {

// An ordinary symbol: the text drawn, its atom class and its face.
struct Symbol {
    std::u16string_view glyph;
    AtomKind kind;
    GlyphStyle style;
};

struct SymbolRow {
    std::u16string_view name;
    Symbol symbol;
};

struct LargeOperator {
    std::u16string_view glyph;
    bool limits;
};

struct LargeOperatorRow {
    std::u16string_view name;
    LargeOperator op;
};

struct SpaceRow {
    std::u16string_view name;
    double em;
};

struct DelimiterRow {
    std::u16string_view name;
    std::u16string_view glyph;
};

struct DoubleStruckRow {
    char16_t letter;
    std::u16string_view glyph;
};

// An operator name drawn as words other than its command name (\injlim: "inj lim").
struct OperatorWordsRow {
    std::u16string_view name;
    std::u16string_view words;
};

// A relation glyph and its negated form (\not\in: ∉).
struct NegationRow {
    std::u16string_view glyph;
    std::u16string_view negated;
};

// The letter alphabets of Unicode's mathematical alphanumeric symbols the typesetter uses.
enum class Alphabet { script, fraktur, doubleStruck, sansSerif, monospace, boldItalic };

struct AlphabetHoleRow {
    Alphabet alphabet;
    char16_t letter;
    std::u16string_view glyph;
};

// The rows as written, in insertion order (for checks of the tables themselves).
std::span<const SymbolRow> symbolRows();
std::span<const LargeOperatorRow> largeOperatorRows();
std::span<const std::u16string_view> operatorNameRows();
std::span<const std::u16string_view> limitsRows();
std::span<const SpaceRow> spaceRows();
std::span<const DelimiterRow> delimiterRows();
std::span<const std::u16string_view> ignoredRows();
std::span<const DoubleStruckRow> doubleStruckRows();
std::span<const OperatorWordsRow> operatorWordsRows();
std::span<const NegationRow> negationRows();

// The lookup tables, built once on first use and read-only afterwards.
const std::unordered_map<std::u16string_view, Symbol>& symbolTable();
const std::unordered_map<std::u16string_view, LargeOperator>& largeOperatorTable();
const std::unordered_set<std::u16string_view>& operatorNames();
const std::unordered_set<std::u16string_view>& limitsNames();
const std::unordered_map<std::u16string_view, double>& spaceTable();
const std::unordered_map<std::u16string_view, std::u16string_view>& delimiterTable();
const std::unordered_set<std::u16string_view>& ignoredCommands();

const Symbol* findSymbol(std::u16string_view name);
const LargeOperator* findLargeOperator(std::u16string_view name);
bool isOperatorName(std::u16string_view name);
bool hasLimits(std::u16string_view name);
std::optional<double> findSpace(std::u16string_view name);
// The glyph of a delimiter name, or nothing when the name is not a delimiter.
std::optional<std::u16string_view> findDelimiter(std::u16string_view name);
bool isIgnored(std::u16string_view name);
// The words an operator name is drawn as, when they are not the name itself.
std::optional<std::u16string_view> findOperatorWords(std::u16string_view name);
// The negated form of a relation glyph, when Unicode has one.
std::optional<std::u16string_view> findNegation(std::u16string_view glyph);

// The argument of \mathbb with each capital letter replaced by its double-struck form.
std::u16string doubleStruck(std::u16string_view text);
// The text with each ASCII letter (and digit, where the alphabet has digits) in the alphabet.
std::u16string inAlphabet(Alphabet alphabet, std::u16string_view text);

} // namespace quillon::math::MathSymbols
