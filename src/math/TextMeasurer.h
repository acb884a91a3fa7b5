#pragma once
// The one thing layout needs from a text engine: shape a string in a face and size and measure it.

#include "math/MathNode.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillon::math {

// A shaped line, fixed at creation; a text engine subclasses it with whatever it draws from.
class ShapedText {
public:
    ShapedText(std::u16string text, GlyphStyle style, double size)
        : m_text(std::move(text)), m_style(style), m_size(size) {}
    virtual ~ShapedText() = default;
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;

    const std::u16string& text() const { return m_text; }
    GlyphStyle style() const { return m_style; }
    double size() const { return m_size; }

private:
    std::u16string m_text;
    GlyphStyle m_style;
    double m_size;
};

// Heights are measured upwards from the baseline (negative below it).
struct InkBounds {
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;
    double width() const { return right - left; }
};

struct MeasuredText {
    std::shared_ptr<const ShapedText> line;
    double width = 0;  // typographic advance
    InkBounds ink;     // bounds of the glyph outlines; all zero when nothing is inked
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Never fails; unknown glyphs are the engine's to substitute.
    virtual MeasuredText measure(std::u16string_view text, GlyphStyle style, double size) = 0;
};

} // namespace quillon::math
