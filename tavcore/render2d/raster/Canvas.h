#pragma once
// Draws on a surface's pixels through Cairo: a matrix and clip stack with save counts, shapes
// and pictures with a paint.
#include <memory>

#include "tavcore/render2d/raster/Paint.h"
#include "tavcore/render2d/raster/Path.h"

typedef struct _cairo cairo_t;

namespace bh2d::raster {

class Canvas {
 public:
  // Draws on `surface` (an ARGB32 image surface); the canvas takes a reference of its own.
  explicit Canvas(cairo_surface_t* surface);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // save() returns the count before it; the count starts at 1.
  int save();
  void restore();
  int getSaveCount() const { return saveCount_; }
  void restoreToCount(int count);

  void translate(float dx, float dy);
  void scale(float sx, float sy);
  void rotate(float degrees);
  void rotate(float degrees, float px, float py);
  void concat(const Matrix& m);
  void setMatrix(const Matrix& m);
  void resetMatrix() { setMatrix(Matrix()); }
  Matrix getTotalMatrix() const;

  void clipRect(const Rect& r, bool antiAlias = false);
  void clipPath(const Path& path, bool antiAlias = true);
  // The clip's device bounds, whole pixels.
  IRect getDeviceClipBounds() const;

  // Replaces every pixel inside the clip.
  void clear(const Color4f& color);
  void drawColor(const Color4f& color, BlendMode mode = BlendMode::SrcOver);
  void drawPaint(const Paint& paint);
  void drawRect(const Rect& r, const Paint& paint);
  void drawOval(const Rect& r, const Paint& paint);
  void drawRoundRect(const Rect& r, float rx, float ry, const Paint& paint);
  void drawLine(Point a, Point b, const Paint& paint);
  void drawPath(const Path& path, const Paint& paint);
  // The picture's top-left at (x, y), one picture pixel a user unit; the paint's alpha and blend
  // mode apply (style and colour do not).
  void drawImage(const std::shared_ptr<Image>& image, float x, float y, Sampling sampling, const Paint* paint = nullptr);
  void drawImageRect(const std::shared_ptr<Image>& image, const Rect& src, const Rect& dst, Sampling sampling,
                     const Paint* paint = nullptr);

  cairo_t* cairo() const { return cr_; }

 private:
  void drawGeometry(const Path* path, const Paint& paint);
  IRect deviceArea(const Path* path, const Paint& paint) const;

  cairo_t* cr_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int saveCount_ = 1;
};

}  // namespace bh2d::raster
