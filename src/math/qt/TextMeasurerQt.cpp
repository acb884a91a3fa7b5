/*
 * Measures and shapes text with Qt for math layout, through a single process-wide instance.
 * measure looks up a cache keyed by style, size and text, and otherwise calls shape. shape lays
 * the text out once at kReferenceSize, using a per-style reference font bound to a private 1×1
 * image. It then scales advances and positions to the requested size and rebinds each run to a raw
 * font at that size. Scaled raw fonts are cached separately, and each result carries the scaled
 * runs, one combined outline and that outline's ink bounds.
 */
#include "math/qt/TextMeasurerQt.h"

#include "math/qt/MathFonts.h"

#include <QRawFont>
#include <QTextLayout>

#include <functional>

namespace quillon::math {

std::size_t TextMeasurerQt::KeyHash::operator()(const Key& k) const
{
    // Mixes the size hash into the text hash with shifts and an added constant, then folds in the
    // style. Equal keys always hash equally, which is all the map relies on.
    std::size_t h = std::hash<std::u16string>{}(k.text);
    h ^= std::hash<double>{}(k.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ (static_cast<std::size_t>(k.style) << 1);
}

std::size_t TextMeasurerQt::ScaledKeyHash::operator()(const ScaledKey& k) const
{
    // Family and style name are combined with a shift so that swapping the two values changes the
    // hash.
    std::size_t h = qHash(k.family) ^ (qHash(k.styleName) << 1);
    h ^= std::hash<double>{}(k.size) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ std::size_t(k.weight) ^ (std::size_t(k.italic) << 20);
}

TextMeasurerQt::TextMeasurerQt() : m_device(1, 1, QImage::Format_ARGB32_Premultiplied)
{
    // This is the same resolution renderMathImage gives its image at scale 1, so sizes measured
    // here and drawn there agree.
    const int dotsPerMeter = qRound(72 / 0.0254);
    m_device.setDotsPerMeterX(dotsPerMeter);
    m_device.setDotsPerMeterY(dotsPerMeter);
}

TextMeasurerQt& TextMeasurerQt::shared()
{
    // Never destroyed: its fonts must not outlive the application object at process exit.
    static auto* measurer = new TextMeasurerQt;
    return *measurer;
}

const QFont& TextMeasurerQt::referenceFont(GlyphStyle style)
{
    auto& slot = m_referenceFonts[static_cast<std::size_t>(style)];
    if (!slot) {
        QFont font = mathFont(style);
        font.setPointSizeF(kReferenceSize);
        // Glyphs are placed at fractional sizes and positions; hinting would distort both.
        font.setHintingPreference(QFont::PreferNoHinting);
        // Binding the font to the image device makes its metrics independent of whatever screen
        // the application runs on.
        slot = QFont(font, &m_device);
    }
    return *slot;
}

QRawFont TextMeasurerQt::scaledFont(const QRawFont& reference, double size)
{
    const ScaledKey key{reference.familyName(), reference.styleName(), int(reference.weight()),
                        reference.style() != QFont::StyleNormal, size};
    auto it = m_scaledFonts.find(key);
    if (it == m_scaledFonts.end()) {
        QRawFont font = reference;
        font.setPixelSize(size);
        it = m_scaledFonts.emplace(key, font).first;
    }
    return it->second;
}

MeasuredText TextMeasurerQt::measure(std::u16string_view text, GlyphStyle style, double size)
{
    Key key{style, size, std::u16string(text)};
    if (auto it = m_measured.find(key); it != m_measured.end())
        return it->second;
    // When full, the whole cache is dropped rather than single entries; results already returned
    // keep their shaped lines through shared_ptr.
    if (m_measured.size() >= kMaxCachedStrings)
        m_measured.clear();
    MeasuredText measured = shape(text, style, size);
    // The key is moved only after shape has used text, which may view the same characters the
    // caller owns.
    m_measured.emplace(std::move(key), measured);
    return measured;
}

// Shapes at a reference size and scales the result: Qt rounds a font's pixel size to whole
// units, while script and fraction sizes are fractional.
MeasuredText TextMeasurerQt::shape(std::u16string_view text, GlyphStyle style, double size)
{
    const QString qtext = QString::fromUtf16(text.data(), qsizetype(text.size()));
    QTextLayout layout(qtext, referenceFont(style), &m_device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // A text's spaces at either end take their room, as in TeX ("\text{if } x").
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();

    MeasuredText out;
    QList<QGlyphRun> runs;
    QPainterPath outline;
    outline.setFillRule(Qt::WindingFill);
    // Example: with a reference size of 100 and a requested size of 7, the scale is 0.07 and an
    // advance of 250 becomes 17.5.
    const double scale = size / kReferenceSize;
    // With no valid line the result has zero width, no runs and all-zero ink.
    if (line.isValid()) {
        out.width = line.horizontalAdvance() * scale;
        const double baseline = line.ascent();
        runs = layout.glyphRuns();
        for (QGlyphRun& run : runs) {
            const QRawFont font = scaledFont(run.rawFont(), size);
            QList<QPointF> positions = run.positions();
            const QList<quint32> glyphs = run.glyphIndexes();
            for (qsizetype i = 0; i < positions.size(); ++i) {
                // Layout positions are measured from the line's top; subtracting the ascent puts
                // them on the baseline, so y is negative above it.
                positions[i] = QPointF(positions[i].x() * scale, (positions[i].y() - baseline) * scale);
                // Positions beyond the glyph index list are still scaled but add no outline.
                if (i < glyphs.size()) {
                    QPainterPath glyph = font.pathForGlyph(glyphs[i]);
                    glyph.translate(positions[i]);
                    outline.addPath(glyph);
                }
            }
            run.setRawFont(font);
            run.setPositions(positions);
        }
    }
    if (!outline.isEmpty()) {
        const QRectF ink = outline.boundingRect();
        // Qt's y grows downwards while InkBounds measures upwards, so the values are negated and
        // swapped. A rectangle from y = -7 to 2 gives a bottom of -2 and a top of 7.
        out.ink = InkBounds{ink.left(), ink.right(), -ink.bottom(), -ink.top()};
    }
    out.line = std::make_shared<ShapedTextQt>(std::u16string(text), style, size, std::move(runs), std::move(outline));
    return out;
}

} // namespace quillon::math
