#pragma once
// The blocks of a stored Markdown result, and the line-oriented parser that produces them.

#include "output/PipeTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon::output {

// One block of a result; a value compared and hashed on its case and payload.
struct OutputBlock {
    struct Heading {
        std::int64_t level = 1; // 1 to 6
        std::u16string text;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Paragraph {
        std::u16string text; // source lines joined with single spaces
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct Math {
        std::u16string source; // one display formula or one LaTeX environment
        friend bool operator==(const Math&, const Math&) = default;
    };
    struct Table {
        RowList rows; // first row is the header; rows are not padded
        friend bool operator==(const Table&, const Table&) = default;
    };
    struct List {
        std::vector<std::u16string> items;
        bool ordered = false;
        std::int64_t start = 1; // number of the first item of an ordered list, as written
        friend bool operator==(const List&, const List&) = default;
    };
    struct Code {
        std::u16string text;
        friend bool operator==(const Code&, const Code&) = default;
    };

    enum class Kind { heading, paragraph, math, table, list, code };

    std::variant<Heading, Paragraph, Math, Table, List, Code> value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <typename T> const T* as() const { return std::get_if<T>(&value); }

    friend bool operator==(const OutputBlock&, const OutputBlock&) = default;
};

std::size_t hashValue(const OutputBlock& block);

// Splits Markdown into blocks; never fails; blank input gives no blocks.
std::vector<OutputBlock> parseBlocks(std::u16string_view markdown);

// The tables of Markdown alone, each as a pipe table, in their order and a blank line apart;
// empty when it holds none. What the table task keeps of an answer.
std::u16string tablesAlone(std::u16string_view markdown);

// Whether the blocks hold a table: what the table task found on its page.
bool hasTable(const std::vector<OutputBlock>& blocks);

// A heading line split into its level (the number of "#") and its text.
struct ParsedHeading {
    std::int64_t level = 1;
    std::u16string_view text;
};
// A heading line ("# Title"); t is already trimmed of whitespace.
std::optional<ParsedHeading> parseHeading(std::u16string_view t);
// The text of a bulleted or numbered list item; t is already trimmed of whitespace.
std::optional<std::u16string_view> parseListItem(std::u16string_view t);

} // namespace quillon::output

template <>
struct std::hash<quillon::output::OutputBlock> {
    std::size_t operator()(const quillon::output::OutputBlock& block) const { return quillon::output::hashValue(block); }
};
