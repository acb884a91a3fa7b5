#include "output/PipeTable.h"

#include "output/Text.h"

#include <algorithm>
#include <optional>

namespace quillon::output {

bool isPipeSeparatorRow(std::u16string_view line)
{
    std::u16string_view t = trimWhitespace(line);
    if (t.empty() || !contains(t, u'-')) return false;
    return std::all_of(t.begin(), t.end(), [](char16_t c) { return c == u'|' || c == u'-' || c == u':' || c == u' '; });
}

bool isPipeTableStart(std::span<const std::u16string_view> lines, std::size_t index)
{
    if (index >= lines.size()) return false;
    std::u16string_view t = trimWhitespace(lines[index]);
    if (t.starts_with(u'|')) return true;
    return contains(t, u'|') && index + 1 < lines.size() && isPipeSeparatorRow(lines[index + 1]);
}

std::vector<std::u16string> splitPipeRow(std::u16string_view line)
{
    std::u16string_view t = trimWhitespace(line);
    if (t.starts_with(u'|')) t.remove_prefix(1);
    if (t.ends_with(u'|') && !t.ends_with(u"\\|")) t.remove_suffix(1);

    std::vector<std::u16string> cells;
    std::u16string cell;
    auto closeCell = [&] {
        cells.emplace_back(trimWhitespace(cell));
        cell.clear();
    };
    bool escaped = false;
    for (char16_t c : t) {
        if (escaped) {
            // Only a bar loses its backslash; every other escape is kept as written.
            if (c != u'|') cell += u'\\';
            cell += c;
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'|') {
            closeCell();
        } else {
            cell += c;
        }
    }
    if (escaped) cell += u'\\';
    closeCell();
    return cells;
}

namespace {

// How one table writes its rows: whether it leaves out the outer bars, and how many columns its
// header (or the separator under it) has.
struct TableStyle {
    bool borderless = false;
    std::size_t columns = 0;
};

TableStyle tableStyle(std::u16string_view header, std::optional<std::u16string_view> separator)
{
    std::u16string_view h = trimWhitespace(header);
    TableStyle style;
    style.borderless = !h.starts_with(u'|') || (separator && !trimWhitespace(*separator).starts_with(u'|'));
    style.columns = splitPipeRow(separator ? *separator : h).size();
    return style;
}

// In a table written without outer bars, a row that begins with a bar begins with an empty
// cell, unless only the bordered reading gives the table's number of columns.
std::vector<std::u16string> splitTableRow(std::u16string_view t, const TableStyle& style)
{
    std::vector<std::u16string> cells = splitPipeRow(t);
    if (!style.borderless || !t.starts_with(u'|') || cells.size() == style.columns) return cells;
    cells.insert(cells.begin(), std::u16string());
    return cells;
}

// A separator-shaped row as wide as the table, whose cells are each a dash or two and no
// alignment colon: what a table writes for values that are missing. Separators are written with
// three dashes or more, and a new table's separator fits its own header.
bool isDashValueRow(std::u16string_view line, std::size_t columns)
{
    const std::vector<std::u16string> cells = splitPipeRow(line);
    if (cells.size() != columns) return false;
    return std::all_of(cells.begin(), cells.end(), [](const std::u16string& cell) {
        return !contains(cell, u':') && std::count(cell.begin(), cell.end(), u'-') < 3;
    });
}

TableStyle styleAt(std::span<const std::u16string_view> lines, std::size_t header)
{
    std::optional<std::u16string_view> separator;
    if (header + 1 < lines.size() && isPipeSeparatorRow(lines[header + 1])) separator = lines[header + 1];
    return tableStyle(lines[header], separator);
}

} // namespace

std::optional<RowList> parsePipeTableText(std::u16string_view text)
{
    std::vector<std::u16string_view> taken;
    for (std::u16string_view line : splitLines(text))
        if (!trimWhitespace(line).empty()) taken.push_back(line);
    if (taken.size() < 2) return std::nullopt;
    if (!std::all_of(taken.begin(), taken.end(), [](std::u16string_view line) { return contains(line, u'|'); }))
        return std::nullopt;
    RowList rows;
    bool sawSeparator = false;
    TableStyle style = styleAt(taken, isPipeSeparatorRow(taken[0]) && taken.size() > 1 ? 1 : 0);
    for (std::u16string_view line : taken) {
        // Once a separator has followed a header, a later row of dashes is a row of values.
        if (!sawSeparator && isPipeSeparatorRow(line)) {
            sawSeparator = !rows.empty();
            continue;
        }
        rows.push_back(splitTableRow(trimWhitespace(line), style));
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

namespace {

void appendPipeRow(std::u16string& out, const std::vector<std::u16string>& row, std::size_t columns)
{
    out += u"| ";
    for (std::size_t k = 0; k < columns; ++k) {
        if (k > 0) out += u" | ";
        if (k < row.size()) out += replaceLiteral(row[k], u"|", u"\\|");
    }
    out += u" |";
}

} // namespace

std::u16string renderPipeTable(const RowList& rows)
{
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::u16string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += u'\n';
        appendPipeRow(out, rows[r], columns);
        if (r == 0) {
            out += u"\n|";
            for (std::size_t k = 0; k < columns; ++k) out += u" --- |";
        }
    }
    return out;
}

PipeTableRun readPipeTableRun(std::span<const std::u16string_view> lines, std::size_t start)
{
    PipeTableRun run;
    RowList rows;
    bool sawSeparator = false;
    TableStyle style = styleAt(lines, start);
    std::size_t i = start;
    while (i < lines.size()) {
        std::u16string_view t = trimWhitespace(lines[i]);
        if (t.empty() || !contains(t, u'|')) break;
        ++i;
        bool separatorShape = isPipeSeparatorRow(t);
        // A header row directly above its own separator starts the next table; a row of lone
        // dashes below a table's separator is a row of values ("-" for none), not a separator.
        if (rows.size() >= 2 && !separatorShape && i < lines.size() && isPipeSeparatorRow(lines[i])
            && !(sawSeparator && isDashValueRow(lines[i], style.columns))) {
            run.tables.push_back(std::move(rows));
            rows.clear();
            sawSeparator = false;
            style = styleAt(lines, i - 1);
        }
        // Once a separator has followed a header, a later row of dashes is a row of values.
        if (separatorShape && !sawSeparator) {
            sawSeparator = !rows.empty();
            continue;
        }
        rows.push_back(splitTableRow(t, style));
    }
    if (!rows.empty()) run.tables.push_back(std::move(rows));
    run.next = i;
    return run;
}

std::size_t unledTableRowsBefore(std::span<const std::u16string_view> lines, std::size_t start)
{
    std::size_t j = start;
    std::size_t columns = 0;
    for (; j < lines.size(); ++j) {
        std::u16string_view t = trimWhitespace(lines[j]);
        if (t.empty() || !contains(t, u'|') || t.starts_with(u'|') || isPipeSeparatorRow(t)) break;
        std::size_t count = splitPipeRow(t).size();
        if (j > start && count != columns) break;
        columns = count;
    }
    if (j == start) return start + 1;
    if (j >= lines.size()) return j;
    std::u16string_view led = trimWhitespace(lines[j]);
    if (!led.starts_with(u'|')) return j;
    std::size_t bordered = splitPipeRow(led).size();
    if (bordered == columns || bordered + 1 == columns) return start;
    return j;
}

} // namespace quillon::output
