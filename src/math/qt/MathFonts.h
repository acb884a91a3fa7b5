#pragma once
// Which installed face draws each glyph style.

#include "math/MathNode.h"

#include <QFont>

namespace quillon::math {

// The face for a style at 1 point: STIX Two when installed, else the closest installed faces
// (STIXGeneral for text, TeX Gyre Termes Math for math), then Times New Roman, then the
// system font. Resolved once per style and process.
QFont mathFont(GlyphStyle style);

} // namespace quillon::math
