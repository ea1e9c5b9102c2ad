#pragma once
// Where a glyph's outline crosses a horizontal band: the underline's ink check cuts the underline
// around descenders that cross it.
#include <optional>

#include "tavcore/text/fonts/Glyph.h"
#include "tavcore/text/layout/ShapedCharacter.h"

namespace bhtext {

// The tight bounds of the part of the outline (scaled by `scale`, in the glyph's own coordinates,
// y downward) that lies between `top` and `bottom`; nothing when the outline does not enter it.
std::optional<GlyphBounds> IntersectBand(const Glyph& glyph, Vec2 scale, double top, double bottom);

}  // namespace bhtext
