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

// The rows as written, in insertion order (for checks of the tables themselves).
std::span<const SymbolRow> symbolRows();
std::span<const LargeOperatorRow> largeOperatorRows();
std::span<const std::u16string_view> operatorNameRows();
std::span<const std::u16string_view> limitsRows();
std::span<const SpaceRow> spaceRows();
std::span<const DelimiterRow> delimiterRows();
std::span<const std::u16string_view> ignoredRows();
std::span<const DoubleStruckRow> doubleStruckRows();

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

// The argument of \mathbb with each capital letter replaced by its double-struck form.
std::u16string doubleStruck(std::u16string_view text);

} // namespace quillon::math::MathSymbols
