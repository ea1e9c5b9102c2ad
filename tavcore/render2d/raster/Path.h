#pragma once
// A path of move, line, cubic and close verbs, owned here rather than by Cairo so that the
// renderers can build, transform and measure outlines without a drawing context.
#include <cstdint>
#include <vector>

#include "tavcore/render2d/raster/Matrix.h"

typedef struct _cairo cairo_t;

namespace bh2d::raster {

enum class FillType { Winding, EvenOdd };

class Path {
 public:
  enum class Verb : uint8_t { Move, Line, Cubic, Close };

  Path& moveTo(float x, float y);
  Path& lineTo(float x, float y);
  Path& quadTo(float x1, float y1, float x2, float y2);
  Path& cubicTo(float x1, float y1, float x2, float y2, float x3, float y3);
  Path& close();
  // SVG's endpoint arc from the current point to (x, y).
  Path& arcTo(float rx, float ry, float xAxisRotateDegrees, bool largeArc, bool sweep, float x, float y);
  // Clockwise from the top-left corner (rectangle, rounded rectangle) or the rightmost point (oval).
  Path& addRect(const Rect& r);
  Path& addOval(const Rect& r);
  Path& addRoundRect(const Rect& r, float rx, float ry);
  Path& addPath(const Path& other);

  void transform(const Matrix& m);
  Path transformed(const Matrix& m) const;
  // Bounds of all points, control points included.
  Rect getBounds() const;
  // Bounds of the curve itself (cubic extrema instead of control points).
  Rect computeTightBounds() const;
  // Arc length of all contours, closing segments included.
  double length() const;

  bool isEmpty() const { return verbs_.empty(); }
  FillType fillType() const { return fillType_; }
  void setFillType(FillType type) { fillType_ = type; }
  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<Point>& points() const { return points_; }

  // Replaces the context's current path with this one, in the context's user space.
  void AppendTo(cairo_t* cr) const;

 private:
  Point lastPoint() const { return points_.empty() ? Point{} : points_.back(); }
  void ensureMove();

  std::vector<Verb> verbs_;
  std::vector<Point> points_;
  Point contourStart_{};
  bool needsMove_ = true;
  FillType fillType_ = FillType::Winding;
};

}  // namespace bh2d::raster
