#pragma once
// Shapes and measures text with Qt's text engine and real fonts, caching every result.

#include "math/TextMeasurer.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainterPath>

#include <QRawFont>

#include <array>
#include <optional>
#include <unordered_map>

namespace quillon::math {

// A line shaped by Qt: glyph runs (one per face after per-glyph fallback) with positions
// relative to the baseline origin, and the union of their outlines.
class ShapedTextQt final : public ShapedText {
public:
    ShapedTextQt(std::u16string text, GlyphStyle style, double size, QList<QGlyphRun> runs, QPainterPath outline)
        : ShapedText(std::move(text), style, size), m_runs(std::move(runs)), m_outline(std::move(outline)) {}

    const QList<QGlyphRun>& glyphRuns() const { return m_runs; }
    const QPainterPath& outline() const { return m_outline; }

private:
    QList<QGlyphRun> m_runs;
    QPainterPath m_outline;
};

class TextMeasurerQt final : public TextMeasurer {
public:
    TextMeasurerQt();

    MeasuredText measure(std::u16string_view text, GlyphStyle style, double size) override;

    // The measurer the views share (interface thread only).
    static TextMeasurerQt& shared();

    std::size_t cachedStrings() const { return m_measured.size(); }

private:
    struct Key {
        GlyphStyle style;
        double size;
        std::u16string text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };

    // Past this many distinct strings the cache starts over, bounding memory in long sessions.
    static constexpr std::size_t kMaxCachedStrings = 50000;

    struct ScaledKey {
        QString family;
        QString styleName;
        int weight;
        bool italic;
        double size;
        bool operator==(const ScaledKey&) const = default;
    };
    struct ScaledKeyHash {
        std::size_t operator()(const ScaledKey& k) const;
    };

    static constexpr double kReferenceSize = 100;

    const QFont& referenceFont(GlyphStyle style);
    QRawFont scaledFont(const QRawFont& reference, double size);
    MeasuredText shape(std::u16string_view text, GlyphStyle style, double size);

    QImage m_device; // 72 dpi, so a font's point size is its size in drawing units
    std::unordered_map<Key, MeasuredText, KeyHash> m_measured;
    std::array<std::optional<QFont>, 4> m_referenceFonts;
    std::unordered_map<ScaledKey, QRawFont, ScaledKeyHash> m_scaledFonts;
};

} // namespace quillon::math
