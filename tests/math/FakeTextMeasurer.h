#pragma once
// Deterministic text metrics for layout tests: every character is half an em wide and inks
// 0.7 em above the baseline; descender letters reach 0.2 em below; accent marks float.

#include "math/TextMeasurer.h"

#include <algorithm>
#include <string_view>

namespace quillon::math::test {

class FakeTextMeasurer final : public TextMeasurer {
public:
    static constexpr double kAdvance = 0.5;
    static constexpr double kTop = 0.7;
    static constexpr double kDescender = 0.2;

    int calls = 0;

    MeasuredText measure(std::u16string_view text, GlyphStyle style, double size) override
    {
        ++calls;
        MeasuredText m;
        m.line = std::make_shared<ShapedText>(std::u16string(text), style, size);
        m.width = kAdvance * size * double(text.size());
        if (isAccentMark(text)) {
            // Ink from 0.1 to 0.4 em across, 0.5 to 0.7 em high.
            m.ink = InkBounds{0.1 * size, 0.4 * size, 0.5 * size, 0.7 * size};
            return m;
        }
        const bool descends = text.find_first_of(u"gjpqy") != std::u16string_view::npos;
        m.ink = InkBounds{0, m.width, descends ? -kDescender * size : 0, kTop * size};
        return m;
    }

    static bool isAccentMark(std::u16string_view text)
    {
        return text == u"\u02C6" || text == u"\u02DC" || text == u"\u02D9" || text == u"\u00A8"
               || text == u"\u2192";
    }
};

} // namespace quillon::math::test
