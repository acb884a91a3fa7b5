#pragma once
// One text region found by spotting, in fractions of the image with the origin at the top left.

#include <cstdint>
#include <string>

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

} // namespace quillon::output
