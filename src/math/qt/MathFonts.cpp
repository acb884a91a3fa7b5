/*
 * Picks, once per glyph style, the installed font family used to draw math. It tries an ordered
 * list of candidate families and keeps the first one the font system actually resolves to an
 * accepted name. If none matches, it falls back to the system's general font. The math style and
 * all other styles have separate lists, and both end in the same serif family plus its look-alike
 * substitutes. Results are stored in a never-freed array indexed by style, so later calls skip the
 * font database.
 */
#include "math/qt/MathFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <array>

namespace quillon::math {

namespace {

struct Candidate {
    QString family;
    // Families the request may legitimately come back as (fontconfig substitutes metric clones).
    QStringList acceptedAs;
};

QList<Candidate> candidates(GlyphStyle style)
{
    const Candidate times{QStringLiteral("Times New Roman"),
                          {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                           QStringLiteral("Tinos"), QStringLiteral("Nimbus Roman"),
                           QStringLiteral("Nimbus Roman No9 L")}};
    // The math style tries math families first; every other style goes to text families, then the
    // shared serif entry.
    if (style == GlyphStyle::math) {
        return {{QStringLiteral("STIX Two Math"), {QStringLiteral("STIX Two Math")}},
                {QStringLiteral("TeX Gyre Termes Math"), {QStringLiteral("TeX Gyre Termes Math")}},
                times};
    }
    return {{QStringLiteral("STIX Two Text"), {QStringLiteral("STIX Two Text")}},
            {QStringLiteral("STIXGeneral"), {QStringLiteral("STIXGeneral")}},
            times};
}

void applyStyle(QFont& font, GlyphStyle style)
{
    font.setItalic(style == GlyphStyle::italic);
    font.setWeight(style == GlyphStyle::bold ? QFont::Bold : QFont::Normal);
}

QFont resolve(GlyphStyle style)
{
    for (const Candidate& c : candidates(style)) {
        QFont font(c.family);
        applyStyle(font, style);
        // This size only makes the request concrete for QFontInfo; callers such as the measurer
        // set their own size afterwards.
        font.setPointSizeF(12);
        const QString got = QFontInfo(font).family();
        for (const QString& accepted : c.acceptedAs) {
            // Compares what the system resolved rather than what was asked for. A missing family
            // comes back under another name and is skipped.
            if (got.compare(accepted, Qt::CaseInsensitive) == 0)
                return font;
        }
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    applyStyle(font, style);
    return font;
}

} // namespace

QFont mathFont(GlyphStyle style)
{
    // Never destroyed, like the shared text engine: fonts must not outlive the application.
    static auto* resolved = new std::array<std::optional<QFont>, 4>;
    auto& slot = (*resolved)[static_cast<std::size_t>(style)];
    if (!slot)
        slot = resolve(style);
    return *slot;
}

} // namespace quillon::math
