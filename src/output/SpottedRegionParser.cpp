/*
 * Reads regions from a spotting answer line by line. Each line's "<|LOC_n|>" tokens alternate x
 * and y values in thousandths of the image, and the text between and around them becomes the
 * region's text. parseRegionLine turns one line into a box and text or rejects it, using one
 * shared compiled Pattern, and parseSpottedRegions numbers the regions it keeps. hashValue mixes
 * every field, matching the defaulted equality.
 */
#include "output/SpottedRegion.h"

#include "output/Normalization.h"
#include "output/Pattern.h"
#include "output/Text.h"

#include <algorithm>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

namespace quillon::output {

namespace {

// The digits of a location token as a number; only ASCII digits can be read.
std::optional<double> readTokenValue(std::u16string_view digits)
{
    // A "C" locale created once keeps strtod_l from reading the digits by the process locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (digits.empty() || !cLocale) return std::nullopt;
    std::string ascii;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        ascii += static_cast<char>(c);
    }
    return strtod_l(ascii.c_str(), nullptr, cLocale);
}

struct Extent {
    std::vector<double> xs;
    std::vector<double> ys;
};

std::optional<SpottedRegion> parseRegionLine(std::u16string_view line, const Pattern& token)
{
    Extent extent;
    std::u16string text;
    std::size_t copied = 0;
    std::size_t matches = 0;
    Pattern::Matcher matcher(token, line);
    // matches counts every token, unreadable ones included, so x and y keep alternating by
    // position.
    for (; matcher.find(); ++matches) {
        text += line.substr(copied, matcher.start() - copied);
        copied = matcher.end();
        std::optional<double> value = readTokenValue(matcher.group(1));
        if (!value) continue;
        // Tokens come in x, y pairs; more pairs widen the box.
        (matches % 2 == 0 ? extent.xs : extent.ys).push_back(*value / 1000.0);
    }
    text += line.substr(copied);
    // Example: LOC_100, LOC_200, LOC_400, LOC_300 give xs {0.1, 0.4} and ys {0.2, 0.3}, so x is
    // 0.1, y is 0.2, width is 0.3 and height is 0.1.
    if (matches < 4 || extent.xs.empty() || extent.ys.empty()) return std::nullopt;
    auto [minX, maxX] = std::minmax_element(extent.xs.begin(), extent.xs.end());
    auto [minY, maxY] = std::minmax_element(extent.ys.begin(), extent.ys.end());
    // A box with no extent along either axis is dropped.
    if (!(*minX < *maxX) || !(*minY < *maxY)) return std::nullopt;

    std::u16string_view trimmed = trimWhitespaceAndLineBreaks(text);
    if (trimmed.empty()) return std::nullopt;
    std::u16string regionText = stripMathDelimiters(trimmed);
    if (regionText.empty()) regionText = trimmed;

    SpottedRegion region;
    region.text = std::move(regionText);
    region.x = std::clamp(*minX, 0.0, 1.0);
    region.y = std::clamp(*minY, 0.0, 1.0);
    // A box reaching past the edge is cut at 1.0. One lying wholly past it, such as xs {1.2, 1.5},
    // gets x 1.0 and the minimum width 0.005.
    region.width = std::max(std::min(*maxX, 1.0) - region.x, 0.005);
    region.height = std::max(std::min(*maxY, 1.0) - region.y, 0.005);
    return region;
}

} // namespace

std::vector<SpottedRegion> parseSpottedRegions(std::u16string_view raw)
{
    std::vector<SpottedRegion> regions;
    // This substring test skips building the regex for answers that contain no tokens.
    if (!contains(raw, u"<|LOC_")) return regions;
    static const Pattern token(uR"re(<\|LOC_(\d+)\|>)re");
    if (!token.isValid()) return regions;
    for (std::u16string_view line : splitLines(raw)) {
        if (!contains(line, u"<|LOC_")) continue;
        if (auto region = parseRegionLine(line, token)) {
            // ids come from the number of regions kept so far, so they stay gapless when lines are
            // skipped.
            region->id = static_cast<std::int64_t>(regions.size());
            regions.push_back(std::move(*region));
        }
    }
    return regions;
}

std::size_t hashValue(const SpottedRegion& region)
{
    std::size_t seed = std::hash<std::int64_t>{}(region.id);
    auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::u16string>{}(region.text));
    for (double d : {region.x, region.y, region.width, region.height}) combine(std::hash<double>{}(d));
    return seed;
}

} // namespace quillon::output
