// parseSpottedRegions over arbitrary text; every region must stay inside the image.
#include "output/SpottedRegion.h"
#include "output/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text = quillon::output::fromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    // Identifiers must run 0, 1, 2, and so on with no gap, in the order the regions come back.
    std::int64_t expectedID = 0;
    for (const auto& region : quillon::output::parseSpottedRegions(text)) {
        // Positions are fractions of the image from 0 to 1, sides at least 0.005, and text never
        // empty.
        bool inside = region.x >= 0 && region.x <= 1 && region.y >= 0 && region.y <= 1 && region.width >= 0.005 &&
                      region.height >= 0.005 && !region.text.empty() && region.id == expectedID++;
        if (!inside) __builtin_trap();
    }
    return 0;
}
