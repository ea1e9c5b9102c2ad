#include "tavcore/render2d/raster/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace bh2d::raster {
namespace {

cairo_operator_t Operator(BlendMode mode) {
  switch (mode) {
    case BlendMode::SrcOver: return CAIRO_OPERATOR_OVER;
    case BlendMode::Src: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SrcIn: return CAIRO_OPERATOR_IN;
    case BlendMode::DstIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DstOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
  }
  return CAIRO_OPERATOR_OVER;
}

// Cairo lets these change pixels outside the shape; the renderers expect a shape to touch only
// what it covers.
bool Unbounded(BlendMode mode) { return mode == BlendMode::SrcIn || mode == BlendMode::DstIn; }

void ApplyPen(cairo_t* cr, const Paint& paint) {
  cairo_set_line_cap(cr, paint.cap == StrokeCap::Round    ? CAIRO_LINE_CAP_ROUND
                         : paint.cap == StrokeCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, paint.join == StrokeJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                          : paint.join == StrokeJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, paint.miterLimit);
  const auto& d = paint.dashIntervals;
  const float sum = std::accumulate(d.begin(), d.end(), 0.0f);
  const bool valid = !d.empty() && d.size() % 2 == 0 && sum > 0 &&
                     std::all_of(d.begin(), d.end(), [](float v) { return v >= 0 && std::isfinite(v); });
  if (valid) {
    std::vector<double> dashes(d.begin(), d.end());
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), paint.dashPhase);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// Fills and/or strokes the current path of cr, which is kept.
void Cover(cairo_t* cr, const Paint& paint) {
  if (paint.style != PaintStyle::Stroke) cairo_fill_preserve(cr);
  if (paint.style == PaintStyle::Fill) return;
  ApplyPen(cr, paint);
  if (paint.strokeWidth <= 0) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, 1);
    cairo_stroke_preserve(cr);
    cairo_restore(cr);
  } else {
    cairo_set_line_width(cr, paint.strokeWidth);
    cairo_stroke_preserve(cr);
  }
}

}  // namespace

Canvas::Canvas(cairo_surface_t* surface) : cr_(cairo_create(surface)) {
  width_ = cairo_image_surface_get_width(surface);
  height_ = cairo_image_surface_get_height(surface);
}

Canvas::~Canvas() { cairo_destroy(cr_); }

int Canvas::save() {
  cairo_save(cr_);
  return saveCount_++;
}

void Canvas::restore() {
  if (saveCount_ <= 1) return;
  cairo_restore(cr_);
  --saveCount_;
}

void Canvas::restoreToCount(int count) {
  while (saveCount_ > std::max(count, 1)) restore();
}

void Canvas::translate(float dx, float dy) { cairo_translate(cr_, dx, dy); }
void Canvas::scale(float sx, float sy) { cairo_scale(cr_, sx, sy); }
void Canvas::rotate(float degrees) { concat(Matrix::Rotate(degrees)); }
void Canvas::rotate(float degrees, float px, float py) { concat(Matrix::RotateAbout(degrees, px, py)); }

void Canvas::concat(const Matrix& m) {
  cairo_matrix_t cm;
  m.ToCairo(&cm);
  cairo_transform(cr_, &cm);
}

void Canvas::setMatrix(const Matrix& m) {
  cairo_matrix_t cm;
  m.ToCairo(&cm);
  cairo_set_matrix(cr_, &cm);
}

Matrix Canvas::getTotalMatrix() const {
  cairo_matrix_t cm;
  cairo_get_matrix(cr_, &cm);
  return Matrix::FromCairo(cm);
}

void Canvas::clipRect(const Rect& r, bool antiAlias) {
  Path path;
  path.addRect(r);
  clipPath(path, antiAlias);
}

void Canvas::clipPath(const Path& path, bool antiAlias) {
  path.AppendTo(cr_);
  cairo_set_antialias(cr_, antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_clip(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

IRect Canvas::getDeviceClipBounds() const {
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  cairo_restore(cr_);
  IRect r = RoundOut({static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)});
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_), std::min(r.bottom, height_)};
}

void Canvas::clear(const Color4f& color) { drawColor(color, BlendMode::Src); }

void Canvas::drawColor(const Color4f& color, BlendMode mode) {
  Paint paint;
  paint.color = color;
  paint.blendMode = mode;
  drawPaint(paint);
}

void Canvas::drawPaint(const Paint& paint) { drawGeometry(nullptr, paint); }

void Canvas::drawRect(const Rect& r, const Paint& paint) {
  Path path;
  path.addRect(r);
  drawGeometry(&path, paint);
}

void Canvas::drawOval(const Rect& r, const Paint& paint) {
  Path path;
  path.addOval(r);
  drawGeometry(&path, paint);
}

void Canvas::drawRoundRect(const Rect& r, float rx, float ry, const Paint& paint) {
  Path path;
  path.addRoundRect(r, rx, ry);
  drawGeometry(&path, paint);
}

void Canvas::drawLine(Point a, Point b, const Paint& paint) {
  Path path;
  path.moveTo(a.x, a.y).lineTo(b.x, b.y);
  Paint stroke = paint;
  stroke.style = PaintStyle::Stroke;
  drawGeometry(&path, stroke);
}

void Canvas::drawPath(const Path& path, const Paint& paint) { drawGeometry(&path, paint); }

void Canvas::drawImage(const std::shared_ptr<Image>& image, float x, float y, Sampling sampling, const Paint* paint) {
  if (!image) return;
  drawImageRect(image, image->bounds(), image->bounds().makeOffset(x, y), sampling, paint);
}

void Canvas::drawImageRect(const std::shared_ptr<Image>& image, const Rect& src, const Rect& dst, Sampling sampling,
                           const Paint* paint) {
  if (!image || src.isEmpty() || dst.isEmpty()) return;
  Paint fill = paint ? *paint : Paint();
  fill.style = PaintStyle::Fill;
  Matrix local;
  Matrix::RectToRect(src, dst, &local);
  // The filter reads the picture's own edge pixels past its edge (nothing else shows there: the path
  // is the picture's rectangle), so that an opaque picture stays opaque to its edges.
  fill.shader = MakeImageShader(image, TileMode::Clamp, TileMode::Clamp, sampling, local);
  // Only the source rectangle shows, also where the kernel reaches past it.
  Rect shown = src;
  shown.intersect(image->bounds());
  Path path;
  path.addRect(local.mapRect(shown));
  drawGeometry(&path, fill);
}

IRect Canvas::deviceArea(const Path* path, const Paint& paint) const {
  IRect area = getDeviceClipBounds();
  if (!path) return area;
  const Matrix ctm = getTotalMatrix();
  const float scale = std::max(std::hypot(ctm.scaleX(), ctm.skewY()), std::hypot(ctm.skewX(), ctm.scaleY()));
  float outset = 2;
  if (paint.style != PaintStyle::Fill)
    outset += std::max(1.0f, paint.strokeWidth * scale) * std::max(1.0f, paint.miterLimit);
  const IRect shape = RoundOut(ctm.mapRect(path->getBounds()).makeOutset(outset, outset));
  return {std::max(area.left, shape.left), std::max(area.top, shape.top), std::min(area.right, shape.right),
          std::min(area.bottom, shape.bottom)};
}

void Canvas::drawGeometry(const Path* path, const Paint& paint) {
  const IRect area = deviceArea(path, paint);
  if (area.isEmpty()) return;
  const Matrix ctm = getTotalMatrix();
  cairo_pattern_t* source = paint.shader ? paint.shader->MakePattern(ctm, area)
                                         : cairo_pattern_create_rgba(paint.color.r, paint.color.g, paint.color.b,
                                                                     paint.color.a);
  const double alpha = paint.shader ? std::clamp(paint.color.a, 0.0f, 1.0f) : 1.0;
  cairo_save(cr_);
  cairo_set_antialias(cr_, paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);

  if (path && (Unbounded(paint.blendMode) || alpha < 1)) {
    // Blend everywhere into a copy, then let the shape's coverage choose between copy and canvas.
    cairo_surface_t* target = cairo_get_target(cr_);
    cairo_surface_t* blended = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width(), area.height());
    cairo_surface_set_device_offset(blended, -area.left, -area.top);
    cairo_t* b = cairo_create(blended);
    cairo_set_source_surface(b, target, 0, 0);
    cairo_set_operator(b, CAIRO_OPERATOR_SOURCE);
    cairo_paint(b);
    cairo_matrix_t cm;
    ctm.ToCairo(&cm);
    cairo_set_matrix(b, &cm);
    cairo_set_source(b, source);
    cairo_set_operator(b, Operator(paint.blendMode));
    cairo_paint_with_alpha(b, alpha);
    cairo_destroy(b);

    cairo_surface_t* coverage = cairo_image_surface_create(CAIRO_FORMAT_A8, area.width(), area.height());
    cairo_surface_set_device_offset(coverage, -area.left, -area.top);
    cairo_t* c = cairo_create(coverage);
    cairo_set_matrix(c, &cm);
    cairo_set_antialias(c, paint.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    path->AppendTo(c);
    Cover(c, paint);
    cairo_destroy(c);

    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, blended, 0, 0);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_mask_surface(cr_, coverage, 0, 0);
    cairo_surface_destroy(coverage);
    cairo_surface_destroy(blended);
  } else {
    cairo_set_source(cr_, source);
    cairo_set_operator(cr_, Operator(paint.blendMode));
    if (!path) {
      cairo_paint_with_alpha(cr_, alpha);
    } else {
      path->AppendTo(cr_);
      Cover(cr_, paint);
    }
  }
  cairo_new_path(cr_);
  cairo_restore(cr_);
  cairo_pattern_destroy(source);
}

}  // namespace bh2d::raster
