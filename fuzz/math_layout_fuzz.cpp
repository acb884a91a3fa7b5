// Parses arbitrary text as LaTeX math and lays the tree out with deterministic metrics:
// neither may crash, hang, overflow the stack or produce non-finite geometry.

#include "math/MathLayout.h"
#include "math/MathParser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace quillon::math;

// Widths depend on the text so that every layout branch sees varied sizes.
class FuzzMetrics final : public TextMeasurer {
public:
    MeasuredText measure(std::u16string_view text, GlyphStyle style, double size) override
    {
        MeasuredText m;
        m.line = std::make_shared<ShapedText>(std::u16string(text), style, size);
        double units = 0;
        for (char16_t c : text)
            units += 0.3 + double(c % 7) / 10;
        m.width = units * size;
        const double depth = text.empty() ? 0 : double(text[0] % 5) / 10;
        m.ink = InkBounds{-0.05 * size, m.width * 1.02, -depth * size, (0.5 + depth) * size};
        return m;
    }
};

std::u16string decode(const uint8_t* data, size_t size)
{
    std::u16string out;
    if (size > 0 && data[0] == 0xFF) {
        // Raw UTF-16 code units, so lone surrogates reach the parser too.
        for (size_t i = 1; i + 1 < size; i += 2)
            out += char16_t(data[i] | (data[i + 1] << 8));
        return out;
    }
    for (size_t i = 0; i < size; ++i)
        out += char16_t(data[i] < 0x80 ? data[i] : 0x80 + data[i]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MathNode tree = parseMath(decode(data, size));
    FuzzMetrics metrics;
    MathLayout layout(metrics);
    for (bool display : {true, false}) {
        const MathBox box = layout.layout(tree, display, !display, 15.5);
        if (!std::isfinite(box.width) || !std::isfinite(box.ascent) || !std::isfinite(box.descent))
            std::abort();
    }
    return 0;
}
