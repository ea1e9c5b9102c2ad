#pragma once
// Glyph outlines as raster paths: the one place text of every kind (slide text, pattern labels,
// identification overlays) turns the text engine's contours into something the canvas fills.
#include "tavcore/render2d/raster/Canvas.h"

namespace bhtext {
class Glyph;
}  // namespace bhtext

namespace bh2d::renderer {

// Appends a glyph's contours (font units, y down from `top`) placed with its top-left origin at
// (x, y) and scaled by (sx, sy).
void AppendGlyphOutline(raster::Path& path, const bhtext::Glyph& glyph, double x, double y, double sx, double sy);

}  // namespace bh2d::renderer
