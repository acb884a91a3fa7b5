#include "output/PipeTable.h"

#include "output/Text.h"

#include <algorithm>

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

std::optional<RowList> parsePipeTableText(std::u16string_view text)
{
    std::vector<std::u16string_view> taken;
    for (std::u16string_view line : splitLines(text))
        if (!trimWhitespace(line).empty()) taken.push_back(line);
    if (taken.size() < 2) return std::nullopt;
    if (!std::all_of(taken.begin(), taken.end(), [](std::u16string_view line) { return contains(line, u'|'); }))
        return std::nullopt;
    RowList rows;
    for (std::u16string_view line : taken)
        if (!isPipeSeparatorRow(line)) rows.push_back(splitPipeRow(line));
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
    std::size_t i = start;
    while (i < lines.size()) {
        std::u16string_view t = trimWhitespace(lines[i]);
        if (t.empty() || !contains(t, u'|')) break;
        ++i;
        bool separator = isPipeSeparatorRow(t);
        // A header row directly above its own separator starts the next table.
        if (rows.size() >= 2 && !separator && i < lines.size() && isPipeSeparatorRow(lines[i])) {
            run.tables.push_back(std::move(rows));
            rows.clear();
        }
        if (!separator) rows.push_back(splitPipeRow(t));
    }
    if (!rows.empty()) run.tables.push_back(std::move(rows));
    run.next = i;
    return run;
}

} // namespace quillon::output
