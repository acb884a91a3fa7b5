#include "layout/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>

namespace quillon::layout {

namespace {

// Distances are measured in the page's typical word height, so the same rules hold at any
// resolution and font size.

// A gap this wide inside a line separates two table cells; a space between words is far narrower.
constexpr double kCellGap = 1.1;
// Columns whose word boxes come closer than this are one column.
constexpr double kMinGutter = 0.5;
// A table's rows follow each other at most this far apart.
constexpr double kMaxRowGap = 2.5;
// A line starting this far right of the table's left edge continues a cell of the row above.
constexpr double kContinuationIndent = 1.5;
// More words per cell than this on average is prose set in columns, not a table.
constexpr double kMaxWordsPerCell = 4.0;
// Ruled grids: horizontal rules of one table lie at most this far apart.
constexpr double kMaxRuledRowHeight = 10.0;
// Paragraphs: a gap between lines above this share of the line height starts a new paragraph.
constexpr double kParagraphGap = 0.6;
// Line heights differing by this factor belong to different paragraphs.
constexpr double kSizeChange = 1.25;
// Headings: text at least this much taller than the page's typical line; a title even more.
// Short headings often lack descenders, so their boxes understate their size.
constexpr double kHeadingRatio = 1.2;
constexpr double kTitleRatio = 1.6;
constexpr std::size_t kMaxHeadingWords = 20;
// Guards against pathological pages; far beyond any real page.
constexpr std::size_t kMaxWords = 100000;
constexpr std::size_t kMaxRulings = 4000;
// Runs longer than this that form no table are not searched again line by line.
constexpr std::size_t kMaxRetriedRun = 40;
// Lines looked back at when placing a word, enough for interleaved columns.
constexpr std::size_t kLineLookBack = 8;

Rect unite(const Rect& a, const Rect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000);
}

bool isLower(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7);
}

bool isAlphanumeric(char16_t c)
{
    return isLetter(c) || (c >= u'0' && c <= u'9');
}

// What a recognizer reads into ruling lines and box edges: bars and underscores alone, or a
// doubtful reading without a letter or digit.
bool isRulingDebris(const Word& word)
{
    if (word.text.empty()) return true;
    const bool onlyRules = std::all_of(word.text.begin(), word.text.end(),
                                       [](char16_t c) { return c == u'|' || c == u'_' || c == u'\u00A6'; });
    if (onlyRules) return true;
    const bool hasAlphanumeric = std::any_of(word.text.begin(), word.text.end(), isAlphanumeric);
    return !hasAlphanumeric && word.confidence < 20;
}

bool isValidBox(const Rect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom)
        && r.right > r.left && r.bottom > r.top;
}

std::vector<Word> usableWords(const std::vector<Word>& words)
{
    std::vector<Word> kept;
    kept.reserve(std::min(words.size(), kMaxWords));
    for (const Word& word : words) {
        if (kept.size() == kMaxWords) break;
        if (isValidBox(word.box) && !isRulingDebris(word)) kept.push_back(word);
    }
    return kept;
}

double typicalWordHeight(const std::vector<Word>& words)
{
    std::vector<double> heights;
    heights.reserve(words.size());
    for (const Word& word : words) heights.push_back(word.box.height());
    const double h = median(std::move(heights));
    return h > 0 ? h : 1;
}

std::u16string lineText(const Line& line)
{
    std::u16string text;
    for (const Word& word : line.words) {
        if (!text.empty()) text += u' ';
        text += word.text;
    }
    return text;
}

// Joins the lines of one paragraph or cell: a line break becomes a space, and a word hyphenated
// at the line's end is joined when the next line goes on with its lower-case rest.
void appendFlowing(std::u16string& text, std::u16string_view next)
{
    if (next.empty()) return;
    if (text.empty()) {
        text = next;
        return;
    }
    const char16_t last = text.back();
    const bool hyphenated = (last == u'-' || last == u'\u00AD') && text.size() >= 2 && isLetter(text[text.size() - 2]);
    if (hyphenated && isLower(next.front())) {
        text.pop_back();
        text += next;
        return;
    }
    text += u' ';
    text += next;
}

// A run of words on one line with no cell-wide gap inside.
struct Chunk {
    Rect box;
    std::size_t first = 0;
    std::size_t last = 0; // exclusive
};

std::vector<Chunk> chunksOf(const Line& line, double gap)
{
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < line.words.size(); ++i) {
        const Rect& box = line.words[i].box;
        if (!chunks.empty() && box.left - chunks.back().box.right < gap) {
            chunks.back().box = unite(chunks.back().box, box);
            chunks.back().last = i + 1;
        } else {
            chunks.push_back({box, i, i + 1});
        }
    }
    return chunks;
}

struct Interval {
    double left = 0;
    double right = 0;
};

// Columns as the x ranges that the cells of the given lines cover, gutters being what no cell
// of any line touches.
std::vector<Interval> projectedColumns(const std::vector<const Line*>& lines, double h)
{
    std::vector<Interval> spans;
    for (const Line* line : lines)
        for (const Chunk& chunk : chunksOf(*line, kCellGap * h)) spans.push_back({chunk.box.left, chunk.box.right});
    std::sort(spans.begin(), spans.end(), [](const Interval& a, const Interval& b) { return a.left < b.left; });
    std::vector<Interval> columns;
    for (const Interval& span : spans) {
        if (!columns.empty() && span.left - columns.back().right < kMinGutter * h)
            columns.back().right = std::max(columns.back().right, span.right);
        else
            columns.push_back(span);
    }
    return columns;
}

// The column whose range holds x, or the nearest one.
std::size_t columnAt(const std::vector<Interval>& columns, double x)
{
    std::size_t best = 0;
    double bestDistance = INFINITY;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const double distance = x < columns[k].left ? columns[k].left - x : x > columns[k].right ? x - columns[k].right : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return best;
}

// Cells of one row from its lines, each line's words placed in the column under their centre.
std::vector<std::u16string> rowCells(const std::vector<const Line*>& lines, const std::vector<Interval>& columns)
{
    std::vector<std::u16string> cells(columns.size());
    for (const Line* line : lines) {
        std::vector<std::u16string> parts(columns.size());
        for (const Word& word : line->words) {
            std::u16string& part = parts[columnAt(columns, word.box.centerX())];
            if (!part.empty()) part += u' ';
            part += word.text;
        }
        for (std::size_t k = 0; k < columns.size(); ++k) appendFlowing(cells[k], parts[k]);
    }
    return cells;
}

bool isProse(const output::RowList& rows)
{
    std::size_t words = 0;
    std::size_t filled = 0;
    for (const auto& row : rows) {
        for (const auto& cell : row) {
            if (cell.empty()) continue;
            ++filled;
            words += 1 + static_cast<std::size_t>(std::count(cell.begin(), cell.end(), u' '));
        }
    }
    return filled == 0 || double(words) / double(filled) > kMaxWordsPerCell;
}

Rect boxOfLines(const std::vector<const Line*>& lines)
{
    Rect box = lines.front()->box;
    for (const Line* line : lines) box = unite(box, line->box);
    return box;
}

// A table from a run of lines with aligned cells, or none when they do not form columns.
std::optional<Table> alignedTable(const std::vector<const Line*>& run, double h)
{
    const std::vector<Interval> columns = projectedColumns(run, h);
    if (columns.size() < 2) return std::nullopt;
    std::vector<std::vector<const Line*>> rows;
    for (const Line* line : run) {
        // A line with nothing under the first column carries on the cells of the row above.
        const bool continues = !rows.empty() && columnAt(columns, line->words.front().box.centerX()) > 0;
        if (continues)
            rows.back().push_back(line);
        else
            rows.push_back({line});
    }
    if (rows.size() < 2) return std::nullopt;
    Table table;
    for (const auto& row : rows) table.rows.push_back(rowCells(row, columns));
    if (isProse(table.rows)) return std::nullopt;
    table.box = boxOfLines(run);
    return table;
}

bool isHorizontal(const Rect& r, double h)
{
    return r.width() >= 3 * h && r.height() * 4 <= r.width();
}

bool isVertical(const Rect& r, double h)
{
    return r.height() >= 0.8 * h && r.width() * 4 <= r.height();
}

double overlap(double a0, double a1, double b0, double b1)
{
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Positions closer than `tolerance` counted once, sorted.
std::vector<double> distinctPositions(std::vector<double> positions, double tolerance)
{
    std::sort(positions.begin(), positions.end());
    std::vector<double> distinct;
    for (double p : positions)
        if (distinct.empty() || p - distinct.back() > tolerance) distinct.push_back(p);
    return distinct;
}

// Horizontal rules that belong to one table: stacked, overlapping in width, close enough.
std::vector<std::vector<Rect>> ruledGroups(const std::vector<Rect>& rulings, double h)
{
    std::vector<Rect> horizontal;
    for (const Rect& r : rulings)
        if (isHorizontal(r, h)) horizontal.push_back(r);
    std::sort(horizontal.begin(), horizontal.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });
    std::vector<std::vector<Rect>> groups;
    for (const Rect& r : horizontal) {
        if (!groups.empty()) {
            const Rect& previous = groups.back().back();
            const bool stacked = r.top - previous.bottom <= kMaxRuledRowHeight * h;
            const bool aligned = overlap(r.left, r.right, previous.left, previous.right)
                >= 0.5 * std::min(r.width(), previous.width());
            if (stacked && aligned) {
                groups.back().push_back(r);
                continue;
            }
        }
        groups.push_back({r});
    }
    return groups;
}

// A grid drawn with rules: rows between the horizontal rules, columns between the vertical ones
// (or, without them, from the alignment of the words). Multi-line cells stay one cell.
std::optional<Table> ruledTable(const std::vector<Rect>& group, const std::vector<Rect>& rulings,
                                const std::vector<Line>& lines, double h)
{
    if (group.size() < 2) return std::nullopt;
    Rect region = group.front();
    for (const Rect& r : group) region = unite(region, r);

    std::vector<double> boundaries = {region.left, region.right};
    for (const Rect& r : rulings) {
        if (!isVertical(r, h)) continue;
        const bool inside = r.centerX() >= region.left - h && r.centerX() <= region.right + h;
        if (inside && overlap(r.top, r.bottom, region.top, region.bottom) >= 0.5 * r.height())
            boundaries.push_back(r.centerX());
    }
    boundaries = distinctPositions(std::move(boundaries), h);
    const bool drawnColumns = boundaries.size() >= 3;
    // Top, header and bottom rules alone do not separate the body's rows: those tables are
    // read by their alignment.
    if (!drawnColumns && group.size() < 4) return std::nullopt;

    std::vector<double> rowEdges;
    for (const Rect& r : group) rowEdges.push_back(r.centerY());
    rowEdges = distinctPositions(std::move(rowEdges), 0.5 * h);

    std::vector<const Line*> inside;
    for (const Line& line : lines) {
        const double y = line.box.centerY();
        if (y > rowEdges.front() && y < rowEdges.back() && line.box.centerX() > region.left && line.box.centerX() < region.right)
            inside.push_back(&line);
    }
    if (inside.empty()) return std::nullopt;

    std::vector<Interval> columns;
    if (drawnColumns) {
        for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) columns.push_back({boundaries[k], boundaries[k + 1]});
    } else {
        columns = projectedColumns(inside, h);
    }
    if (columns.size() < 2) return std::nullopt;

    Table table;
    std::size_t next = 0;
    for (std::size_t k = 0; k + 1 < rowEdges.size(); ++k) {
        std::vector<const Line*> band;
        while (next < inside.size() && inside[next]->box.centerY() < rowEdges[k + 1]) band.push_back(inside[next++]);
        if (!band.empty()) table.rows.push_back(rowCells(band, columns));
    }
    // Columns drawn but never written in (a frame's margin) are no columns of the table.
    if (drawnColumns) {
        for (std::size_t k = columns.size(); k-- > 0;) {
            const bool empty = std::all_of(table.rows.begin(), table.rows.end(), [&](const auto& row) { return row[k].empty(); });
            if (empty)
                for (auto& row : table.rows) row.erase(row.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    if (table.rows.size() < 2 || table.rows.front().size() < 2) return std::nullopt;
    table.box = region;
    return table;
}

bool contains(const Rect& outer, const Rect& inner)
{
    return inner.centerX() >= outer.left && inner.centerX() <= outer.right && inner.centerY() >= outer.top
        && inner.centerY() <= outer.bottom;
}

// Runs of lines whose words form cells, each run at least two lines with two or more cells.
std::vector<Table> alignedTables(const std::vector<Line>& lines, double h)
{
    std::vector<Table> tables;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (chunksOf(lines[i], kCellGap * h).size() < 2) {
            ++i;
            continue;
        }
        std::vector<const Line*> run = {&lines[i]};
        const double runLeft = lines[i].box.left;
        std::size_t tabular = 1;
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            if (lines[j].box.top - lines[j - 1].box.bottom > kMaxRowGap * h) break;
            const bool cells = chunksOf(lines[j], kCellGap * h).size() >= 2;
            const bool continuation = lines[j].box.left > runLeft + kContinuationIndent * h;
            if (!cells && !continuation) break;
            run.push_back(&lines[j]);
            if (cells) ++tabular;
        }
        std::optional<Table> table = tabular >= 2 ? alignedTable(run, h) : std::nullopt;
        if (table) {
            tables.push_back(std::move(*table));
            i = j;
        } else {
            // A long run that is no table is noise; trying each of its lines again would cost
            // time growing with the square of the page's lines.
            i = run.size() > kMaxRetriedRun ? j : i + 1;
        }
    }
    return tables;
}

struct Found {
    std::vector<Table> tables;
    std::vector<Word> rest; // the words outside every table
};

Found findTablesIn(const std::vector<Word>& words, std::vector<Rect> rulings, double h)
{
    if (rulings.size() > kMaxRulings) rulings.resize(kMaxRulings);
    Found found;
    const std::vector<Line> lines = groupLines(words);
    for (const auto& group : ruledGroups(rulings, h))
        if (auto table = ruledTable(group, rulings, lines, h)) found.tables.push_back(std::move(*table));

    std::vector<Word> outsideGrids;
    for (const Word& word : words) {
        const bool inGrid = std::any_of(found.tables.begin(), found.tables.end(),
                                        [&](const Table& t) { return contains(t.box, word.box); });
        if (!inGrid) outsideGrids.push_back(word);
    }
    for (Table& table : alignedTables(groupLines(outsideGrids), h)) found.tables.push_back(std::move(table));
    std::sort(found.tables.begin(), found.tables.end(), [](const Table& a, const Table& b) { return a.box.top < b.box.top; });

    for (const Word& word : outsideGrids) {
        const bool inTable = std::any_of(found.tables.begin(), found.tables.end(),
                                         [&](const Table& t) { return contains(t.box, word.box); });
        if (!inTable) found.rest.push_back(word);
    }
    return found;
}

// One piece of the output page, placed by where it stands.
struct Element {
    Rect box;
    std::u16string markdown;
};

// The recognizer's text blocks, in its reading order; words without a block form one block.
std::vector<std::vector<Word>> blocksOf(const std::vector<Word>& words)
{
    std::vector<std::vector<Word>> blocks;
    std::map<int, std::size_t> index;
    for (const Word& word : words) {
        auto [it, added] = index.try_emplace(word.block, blocks.size());
        if (added) blocks.emplace_back();
        blocks[it->second].push_back(word);
    }
    return blocks;
}

// The size of a line's type: what the source knows of it, else the height of its boxes.
double typeSize(const Line& line)
{
    std::vector<double> sizes;
    for (const Word& word : line.words) sizes.push_back(word.size > 0 ? word.size : line.box.height());
    return median(std::move(sizes));
}

bool startsParagraph(const Line& previous, const Line& line, double paragraphLeft, double h)
{
    const double lineHeight = std::max(previous.box.height(), line.box.height());
    if (line.box.top - previous.box.bottom > kParagraphGap * lineHeight) return true;
    const double ratio = typeSize(line) / std::max(typeSize(previous), 1e-9);
    if (ratio > kSizeChange || ratio < 1 / kSizeChange) return true;
    // A first-line indent, under a line that began at the paragraph's edge.
    return line.box.left > paragraphLeft + kContinuationIndent * h && previous.box.left <= paragraphLeft + 0.5 * h;
}

std::u16string paragraphMarkdown(const std::vector<const Line*>& lines, double bodyLineHeight)
{
    std::u16string text;
    std::size_t words = 0;
    std::vector<double> heights;
    for (const Line* line : lines) {
        appendFlowing(text, lineText(*line));
        words += line->words.size();
        heights.push_back(typeSize(*line));
    }
    const double ratio = median(heights) / std::max(bodyLineHeight, 1e-9);
    if (words <= kMaxHeadingWords && ratio >= kHeadingRatio) return (ratio >= kTitleRatio ? u"# " : u"## ") + text;
    return text;
}

std::vector<Element> paragraphs(const std::vector<Word>& words, double h)
{
    std::vector<std::vector<Line>> blockLines;
    // Each word votes with its line's height, so the body text, not the count of short lines,
    // sets what a normal line is.
    std::vector<double> lineHeights;
    for (auto& block : blocksOf(words)) {
        blockLines.push_back(groupLines(std::move(block)));
        for (const Line& line : blockLines.back()) lineHeights.insert(lineHeights.end(), line.words.size(), typeSize(line));
    }
    const double bodyLineHeight = median(lineHeights);
    std::vector<Element> elements;
    for (const auto& lines : blockLines) {
        std::vector<const Line*> current;
        double left = 0;
        auto flush = [&] {
            if (current.empty()) return;
            elements.push_back({boxOfLines(current), paragraphMarkdown(current, bodyLineHeight)});
            current.clear();
        };
        for (const Line& line : lines) {
            if (!current.empty() && startsParagraph(*current.back(), line, left, h)) flush();
            if (current.empty()) left = line.box.left;
            current.push_back(&line);
        }
        flush();
    }
    return elements;
}

std::u16string plainLines(const std::vector<Word>& words)
{
    std::u16string text;
    for (auto& block : blocksOf(words)) {
        for (const Line& line : groupLines(std::move(block))) {
            if (!text.empty()) text += u'\n';
            text += lineText(line);
        }
    }
    return text;
}

const Table* largest(const std::vector<Table>& tables)
{
    const Table* best = nullptr;
    for (const Table& table : tables)
        if (!best || table.cellCount() > best->cellCount()) best = &table;
    return best;
}

// Tables go in before the first paragraph below their top; paragraphs keep the reading order.
std::u16string joinElements(std::vector<Element> elements, const std::vector<const Table*>& tables)
{
    for (const Table* table : tables) {
        auto at = std::find_if(elements.begin(), elements.end(), [&](const Element& e) { return e.box.top > table->box.top; });
        elements.insert(at, Element{table->box, output::renderPipeTable(table->rows)});
    }
    std::u16string text;
    for (const Element& element : elements) {
        if (!text.empty()) text += u"\n\n";
        text += element.markdown;
    }
    return text;
}

// Words a table left over, joined to the paragraphs: the lines of tables that are not shown.
std::vector<Word> wordsOutside(const std::vector<Word>& words, const std::vector<const Table*>& shown)
{
    std::vector<Word> rest;
    for (const Word& word : words) {
        const bool inShown = std::any_of(shown.begin(), shown.end(), [&](const Table* t) { return contains(t->box, word.box); });
        if (!inShown) rest.push_back(word);
    }
    return rest;
}

} // namespace

std::size_t Table::cellCount() const
{
    std::size_t count = 0;
    for (const auto& row : rows) count += row.size();
    return count;
}

std::vector<Line> groupLines(std::vector<Word> words)
{
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.box.centerY() < b.box.centerY(); });
    std::vector<Line> lines;
    for (Word& word : words) {
        Line* home = nullptr;
        const std::size_t stop = lines.size() > kLineLookBack ? lines.size() - kLineLookBack : 0;
        for (std::size_t k = lines.size(); k-- > stop;) {
            const Rect& band = lines[k].box;
            const bool sameLine = word.box.centerY() >= band.top && word.box.centerY() <= band.bottom
                && band.centerY() >= word.box.top && band.centerY() <= word.box.bottom;
            if (sameLine) {
                home = &lines[k];
                break;
            }
        }
        if (home) {
            home->box = unite(home->box, word.box);
            home->words.push_back(std::move(word));
        } else {
            lines.push_back({{}, word.box});
            lines.back().words.push_back(std::move(word));
        }
    }
    for (Line& line : lines)
        std::sort(line.words.begin(), line.words.end(), [](const Word& a, const Word& b) { return a.box.left < b.box.left; });
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.box.top < b.box.top; });
    return lines;
}

std::vector<Table> findTables(const PageWords& page)
{
    const std::vector<Word> words = usableWords(page.words);
    return findTablesIn(words, page.rulings, typicalWordHeight(words)).tables;
}

std::u16string layoutMarkdown(const PageWords& page, OCRTask task)
{
    const std::vector<Word> words = usableWords(page.words);
    if (words.empty()) return {};
    if (task == OCRTask::formula || task == OCRTask::spotting) return plainLines(words);

    const double h = typicalWordHeight(words);
    Found found = findTablesIn(words, page.rulings, h);
    switch (task) {
    case OCRTask::chart: {
        const Table* best = largest(found.tables);
        return best ? output::renderPipeTable(best->rows) : plainLines(words);
    }
    case OCRTask::table: {
        const Table* best = largest(found.tables);
        if (!best) return joinElements(paragraphs(words, h), {});
        const std::vector<const Table*> shown = {best};
        return joinElements(paragraphs(wordsOutside(words, shown), h), shown);
    }
    default: {
        std::vector<const Table*> shown;
        for (const Table& table : found.tables) shown.push_back(&table);
        return joinElements(paragraphs(found.rest, h), shown);
    }
    }
}

} // namespace quillon::layout
