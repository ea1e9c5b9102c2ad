#include "tavcore/text/layout/GlyphBand.h"

#include <algorithm>

namespace bhtext {
namespace {

// Adds the part of segment a-b inside the band to the bounds.
void ClipSegment(GlyphPoint a, GlyphPoint b, double top, double bottom, std::optional<GlyphBounds>& bounds) {
  if (a.y > b.y) std::swap(a, b);
  if (b.y < top || a.y > bottom) return;
  auto at = [&](double y) {
    if (b.y == a.y) return a;
    double t = (y - a.y) / (b.y - a.y);
    return GlyphPoint{a.x + (b.x - a.x) * t, y};
  };
  GlyphPoint p = a.y < top ? at(top) : a;
  GlyphPoint q = b.y > bottom ? at(bottom) : b;
  for (const GlyphPoint& r : {p, q}) {
    if (!bounds) {
      bounds = GlyphBounds{r.x, r.y, r.x, r.y};
      continue;
    }
    bounds->minX = std::min(bounds->minX, r.x);
    bounds->maxX = std::max(bounds->maxX, r.x);
    bounds->minY = std::min(bounds->minY, r.y);
    bounds->maxY = std::max(bounds->maxY, r.y);
  }
}

GlyphPoint Cubic(const GlyphPoint& p0, const GlyphSegment& s, double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * p0.x + b * s.control1.x + c * s.control2.x + d * s.end.x,
          a * p0.y + b * s.control1.y + c * s.control2.y + d * s.end.y};
}

}  // namespace

std::optional<GlyphBounds> IntersectBand(const Glyph& glyph, Vec2 scale, double top, double bottom) {
  // The boundary of a filled outline inside a horizontal band spans the same x range as the
  // filled part itself, so clipping the flattened contours is enough.
  constexpr int kSteps = 16;
  std::optional<GlyphBounds> bounds;
  auto scaled = [&](GlyphPoint p) { return GlyphPoint{p.x * scale.x, p.y * scale.y}; };
  for (const GlyphContour& contour : glyph.GetContours()) {
    GlyphPoint current = contour.start;
    for (const GlyphSegment& segment : contour.segments) {
      bool straight = segment.control1 == segment.end && segment.control2 == segment.end;
      GlyphPoint previous = current;
      for (int step = 1; step <= (straight ? 1 : kSteps); ++step) {
        GlyphPoint next = straight ? segment.end : Cubic(current, segment, static_cast<double>(step) / kSteps);
        ClipSegment(scaled(previous), scaled(next), top, bottom, bounds);
        previous = next;
      }
      current = segment.end;
    }
  }
  if (bounds && (bounds->minX >= bounds->maxX || bounds->minY >= bounds->maxY)) return std::nullopt;
  return bounds;
}

}  // namespace bhtext
