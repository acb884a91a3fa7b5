#pragma once
// One text region found by spotting, in fractions of the image with the origin at the top left.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::output {

struct SpottedRegion {
    std::int64_t id = 0; // counts from 0 without gaps
    std::u16string text;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const SpottedRegion&, const SpottedRegion&) = default;
};

std::size_t hashValue(const SpottedRegion& region);

// The regions of a spotting answer whose lines begin with "<|LOC_n|>" corner tokens.
// Lines without a usable box or text are skipped; ids count the regions kept.
std::vector<SpottedRegion> parseSpottedRegions(std::u16string_view raw);

} // namespace quillon::output

template <>
struct std::hash<quillon::output::SpottedRegion> {
    std::size_t operator()(const quillon::output::SpottedRegion& region) const { return quillon::output::hashValue(region); }
};
