#include "tavcore/render2d/GlyphOutline.h"

#include "tavcore/text/fonts/Glyph.h"

namespace bh2d::renderer {

void AppendGlyphOutline(raster::Path& path, const bhtext::Glyph& glyph, double x, double y, double sx, double sy) {
  auto px = [&](double gx) { return static_cast<float>(x + gx * sx); };
  auto py = [&](double gy) { return static_cast<float>(y + gy * sy); };
  for (const bhtext::GlyphContour& contour : glyph.GetContours()) {
    path.moveTo(px(contour.start.x), py(contour.start.y));
    for (const bhtext::GlyphSegment& s : contour.segments) {
      // Straight segments come as cubics whose controls sit on their end.
      if (s.control1 == s.end && s.control2 == s.end) {
        path.lineTo(px(s.end.x), py(s.end.y));
      } else {
        path.cubicTo(px(s.control1.x), py(s.control1.y), px(s.control2.x), py(s.control2.y), px(s.end.x),
                     py(s.end.y));
      }
    }
    path.close();
  }
}

}  // namespace bh2d::renderer
