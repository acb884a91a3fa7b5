#include "layout/PageLayout.h"

#include "layout/LayoutMeasures.h"
#include "layout/ReadingOrder.h"
#include "layout/TextStructure.h"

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
// Between the rules that frame a table (above, under the header, below) the columns may stand
// closer: the rules already say it is a table.
constexpr double kFramedCellGap = 0.6;
constexpr double kMaxWordsPerFramedCell = 12.0;
// Columns whose word boxes come closer than this are one column.
constexpr double kMinGutter = 0.5;
// A table's rows follow each other at most this far apart.
constexpr double kMaxRowGap = 2.5;
// A line starting this far right of the table's left edge continues a cell of the row above.
constexpr double kContinuationIndent = 1.5;
// This share of a table's columns holds words in two rows at least.
constexpr double kMinSupportedColumns = 0.6;
// More words per cell than this on average is prose set in columns, not a table.
constexpr double kMaxWordsPerCell = 4.0;
// Ruled grids: horizontal rules of one table lie at most this far apart.
constexpr double kMaxRuledRowHeight = 10.0;
// A band between two rules this many times taller for its lines than the tightest band of its
// group holds no row of the table.
constexpr double kLooseBand = 2.2;
// A framed table's body between the rule under its header and the bottom rule.
constexpr double kMaxFramedBodyHeight = 80.0;
// Guards against pathological pages; far beyond any real page.
constexpr std::size_t kMaxRulings = 4000;
// Runs longer than this that form no table are not searched again line by line.
constexpr std::size_t kMaxRetriedRun = 40;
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
std::vector<Interval> projectedColumns(const std::vector<const Line*>& lines, double h, double cellGap = kCellGap)
{
    std::vector<Interval> spans;
    for (const Line* line : lines)
        for (const Chunk& chunk : chunksOf(*line, cellGap * h)) spans.push_back({chunk.box.left, chunk.box.right});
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

bool isProse(const output::RowList& rows, double maxWordsPerCell = kMaxWordsPerCell)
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
    return filled == 0 || double(words) / double(filled) > maxWordsPerCell;
}

// Columns are aligned when most of them hold words in two rows at least; a line of prose with a
// few wide spaces above another line makes columns that only one row fills.
bool isAligned(const output::RowList& rows)
{
    std::size_t columns = 0, supported = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    for (std::size_t k = 0; k < columns; ++k) {
        const auto filled = std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return k < row.size() && !row[k].empty(); });
        if (filled >= 2) ++supported;
    }
    return supported >= 2 && double(supported) >= kMinSupportedColumns * double(columns);
}

// A first column of bullets or item numbers only is a list set with a hanging indent.
bool isMarkerColumn(const output::RowList& rows)
{
    return std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.empty() || row[0].empty() || isListMarker(row[0]); });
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
    if (isProse(table.rows) || isMarkerColumn(table.rows) || !isAligned(table.rows)) return std::nullopt;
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

// A group of stacked rules split where the band between two of them is far taller for its
// lines than the group's tightest band: text standing clear of the rules there (a heading between
// two tables) is no row of a table. Rows keep close to their rules, whatever the table.
std::vector<std::vector<Rect>> splitAtLooseBands(std::vector<Rect> group, const std::vector<Line>& lines)
{
    struct Band {
        double height = 0;
        std::size_t lines = 0;
    };
    std::vector<Band> bands;
    for (std::size_t k = 0; k + 1 < group.size(); ++k) {
        Band band{group[k + 1].top - group[k].bottom, 0};
        for (const Line& line : lines) {
            const double y = line.box.centerY();
            if (y > group[k].bottom && y < group[k + 1].top && overlap(line.box.left, line.box.right, group[k].left, group[k].right) > 0)
                ++band.lines;
        }
        bands.push_back(band);
    }
    double tightest = INFINITY;
    std::size_t withText = 0;
    for (const Band& band : bands)
        if (band.lines > 0) {
            tightest = std::min(tightest, band.height / double(band.lines));
            ++withText;
        }
    std::vector<std::vector<Rect>> parts(1);
    for (std::size_t k = 0; k < group.size(); ++k) {
        parts.back().push_back(group[k]);
        const bool loose = k < bands.size() && withText >= 2 && bands[k].lines > 0
            && bands[k].height / double(bands[k].lines) > kLooseBand * tightest;
        if (loose) parts.emplace_back();
    }
    return parts;
}

// Horizontal rules that belong to one table: stacked, overlapping in width, close enough, with
// no text standing clear of them in between.
std::vector<std::vector<Rect>> ruledGroups(const std::vector<Rect>& rulings, const std::vector<Line>& lines, double h)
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
    std::vector<std::vector<Rect>> split;
    for (auto& group : groups)
        for (auto& part : splitAtLooseBands(std::move(group), lines)) split.push_back(std::move(part));
    groups = std::move(split);
    // A rule above and one under the header, then the bottom rule far below a long body: one
    // frame when all three span the same width.
    const auto sameExtent = [&](const Rect& a, const Rect& b) {
        return std::abs(a.left - b.left) <= h && std::abs(a.right - b.right) <= h;
    };
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        auto& head = groups[g];
        const auto& next = groups[g + 1];
        if (head.size() == 2 && next.size() == 1 && sameExtent(head[0], head[1]) && sameExtent(head[1], next[0])
            && next[0].top - head[1].bottom <= kMaxFramedBodyHeight * h) {
            head.push_back(next[0]);
            groups.erase(groups.begin() + std::ptrdiff_t(g + 1));
        }
    }
    return groups;
}

// Lines whose middle lies between two heights and whose box reaches into the range's width.
std::vector<const Line*> linesBetween(const std::vector<Line>& lines, double top, double bottom, const Rect& region)
{
    std::vector<const Line*> inside;
    for (const Line& line : lines) {
        const double y = line.box.centerY();
        if (y > top && y < bottom && overlap(line.box.left, line.box.right, region.left, region.right) > 0)
            inside.push_back(&line);
    }
    return inside;
}

// A table framed by a rule above, one under the header and one below (or by two rules alone),
// its columns read from the words' alignment: the header is everything above the middle rule,
// and a body row starts at each line with a word in the first column.
std::optional<Table> framedTable(const std::vector<Rect>& group, const std::vector<Line>& lines, double h)
{
    if (group.size() < 2) return std::nullopt;
    Rect region = group.front();
    for (const Rect& r : group) region = unite(region, r);
    std::vector<double> edges;
    for (const Rect& r : group) edges.push_back(r.centerY());
    edges = distinctPositions(std::move(edges), 0.5 * h);
    if (edges.size() < 2) return std::nullopt;
    const std::vector<const Line*> inside = linesBetween(lines, edges.front(), edges.back(), region);
    if (inside.empty()) return std::nullopt;
    const std::vector<Interval> columns = projectedColumns(inside, h, kFramedCellGap);
    if (columns.size() < 2) return std::nullopt;
    const double headerEnd = edges.size() >= 3 ? edges[1] : edges.front();
    std::vector<std::vector<const Line*>> rows;
    bool inHeader = false;
    for (const Line* line : inside) {
        const bool header = line->box.centerY() < headerEnd;
        const bool startsRow = rows.empty() || (header != inHeader)
            || (!header && columnAt(columns, line->words.front().box.centerX()) == 0);
        if (startsRow) rows.push_back({line});
        else rows.back().push_back(line);
        inHeader = header;
    }
    Table table;
    for (const auto& row : rows) table.rows.push_back(rowCells(row, columns));
    // A header framed alone is a table; otherwise a header and a row at least.
    if (table.rows.size() < 2 && edges.size() < 3) return std::nullopt;
    if (isProse(table.rows, kMaxWordsPerFramedCell)) return std::nullopt;
    table.box = region;
    for (const Line* line : inside) table.box = unite(table.box, line->box);
    return table;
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
    // Top, header and bottom rules alone do not separate the body's rows.
    if (!drawnColumns && group.size() < 4) return framedTable(group, lines, h);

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

// Code set in a monospaced face lines up in columns too, but is code.
bool isMonospaced(const Line& line)
{
    return std::all_of(line.words.begin(), line.words.end(), [](const Word& w) { return w.monospace.value_or(false); });
}

// Runs of lines whose words form cells, each run at least two lines with two or more cells.
std::vector<Table> alignedTables(const std::vector<Line>& lines, double h)
{
    std::vector<Table> tables;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (chunksOf(lines[i], kCellGap * h).size() < 2 || isMonospaced(lines[i])) {
            ++i;
            continue;
        }
        std::vector<const Line*> run = {&lines[i]};
        const double runLeft = lines[i].box.left;
        std::size_t tabular = 1;
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            if (lines[j].box.top - lines[j - 1].box.bottom > kMaxRowGap * h || isMonospaced(lines[j])) break;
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
    for (const auto& group : ruledGroups(rulings, lines, h))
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

bool overlapsHorizontally(const Rect& a, const Rect& b)
{
    return overlap(a.left, a.right, b.left, b.right) > 0;
}

// Tables go in before the first block below their top in their own column; the blocks keep
// their reading order.
std::u16string joinBlocks(std::vector<PlacedBlock> blocks, const std::vector<const Table*>& tables)
{
    for (const Table* table : tables) {
        PlacedBlock placed{table->box, output::renderPipeTable(table->rows), std::nullopt};
        auto at = std::find_if(blocks.begin(), blocks.end(), [&](const PlacedBlock& b) {
            return b.box.top > table->box.top && overlapsHorizontally(b.box, table->box);
        });
        if (at == blocks.end())
            at = std::find_if(blocks.begin(), blocks.end(), [&](const PlacedBlock& b) { return b.box.top > table->box.top; });
        blocks.insert(at, std::move(placed));
    }
    std::u16string text;
    for (const PlacedBlock& block : blocks) {
        if (!text.empty()) text += u"\n\n";
        text += block.markdown;
    }
    return text;
}

// Running heads, running feet and page numbers: lines at the page's edges that repeat over the
// document, or a page number standing alone there.
std::vector<Word> withoutPageFurniture(std::vector<Word> words, double pageHeight, double h, const DocumentStyle& style)
{
    std::vector<Line> lines = groupLines(std::move(words));
    std::vector<bool> furniture(lines.size(), false);
    for (std::size_t index : edgeLines(lines, pageHeight, h)) {
        const std::u16string text = lineText(lines[index]);
        const std::u16string key = runningLineKey(text);
        const bool repeats = std::find(style.runningLines.begin(), style.runningLines.end(), key) != style.runningLines.end();
        furniture[index] = repeats || isPageNumber(text);
    }
    std::vector<Word> kept;
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (!furniture[k]) kept.insert(kept.end(), std::make_move_iterator(lines[k].words.begin()), std::make_move_iterator(lines[k].words.end()));
    return kept;
}

// The text outside the shown tables as structured blocks, in reading order.
std::vector<PlacedBlock> textBlocks(const std::vector<Word>& words, double h, const DocumentStyle& style)
{
    PageMeasures page = measureWords(words, style.bodySize);
    page.wordHeight = h;
    if (style.strokeRatio > 0) page.strokeRatio = style.strokeRatio;
    return structureBlocks(textLines(readingOrderLines(words, h), page), page, style);
}

} // namespace

std::size_t Table::cellCount() const
{
    std::size_t count = 0;
    for (const auto& row : rows) count += row.size();
    return count;
}

std::vector<Table> findTables(const PageWords& page)
{
    const std::vector<Word> words = usableWords(page.words);
    return findTablesIn(words, page.rulings, typicalWordHeight(words)).tables;
}

std::u16string layoutMarkdown(const PageWords& page, OCRTask task, const DocumentStyle* style)
{
    std::vector<Word> words = usableWords(page.words);
    if (words.empty()) return {};
    if (task == OCRTask::formula || task == OCRTask::spotting) return plainLines(words);

    const DocumentStyle ownStyle = style ? DocumentStyle{} : documentStyle({page});
    const DocumentStyle& documentWide = style ? *style : ownStyle;
    const double h = typicalWordHeight(words);
    if (task == OCRTask::document) words = withoutPageFurniture(std::move(words), page.height, h, documentWide);
    Found found = findTablesIn(words, page.rulings, h);
    switch (task) {
    case OCRTask::chart: {
        const Table* best = largest(found.tables);
        return best ? output::renderPipeTable(best->rows) : plainLines(words);
    }
    case OCRTask::table: {
        // The tables alone, every one, top to bottom: the text around them is the document
        // task's. A page without a table gives nothing, and the reader is told so.
        std::u16string text;
        for (const Table& table : found.tables) {
            if (!text.empty()) text += u"\n\n";
            text += output::renderPipeTable(table.rows);
        }
        return text;
    }
    default: {
        std::vector<const Table*> shown;
        for (const Table& table : found.tables) shown.push_back(&table);
        return joinBlocks(textBlocks(found.rest, h, documentWide), shown);
    }
    }
}

std::vector<HeadingStyle> headingsLaidOut(const PageWords& page, const DocumentStyle& style)
{
    std::vector<Word> words = usableWords(page.words);
    if (words.empty()) return {};
    const double h = typicalWordHeight(words);
    words = withoutPageFurniture(std::move(words), page.height, h, style);
    std::vector<HeadingStyle> headings;
    for (const PlacedBlock& block : textBlocks(findTablesIn(words, page.rulings, h).rest, h, style))
        if (block.heading) headings.push_back(*block.heading);
    return headings;
}

std::vector<std::u16string> documentMarkdown(const std::vector<PageWords>& pages, OCRTask task)
{
    const DocumentStyle style = documentStyle(pages);
    std::vector<std::u16string> out;
    out.reserve(pages.size());
    for (const PageWords& page : pages) out.push_back(layoutMarkdown(page, task, &style));
    return out;
}

} // namespace quillon::layout
