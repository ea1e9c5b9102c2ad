#include "tavcore/render2d/raster/Matrix.h"

#include <cairo.h>

#include <cmath>

namespace bh2d::raster {
namespace {

// Quarter turns come out exact, as callers compare placed rectangles.
float SnapToZero(double v) { return std::fabs(v) <= 1.0 / (1 << 16) ? 0.0f : static_cast<float>(v); }

}  // namespace

Matrix Matrix::Rotate(float degrees) {
  const double radians = degrees * (3.14159265358979323846 / 180.0);
  const float s = SnapToZero(std::sin(radians));
  const float c = SnapToZero(std::cos(radians));
  return {c, -s, 0, s, c, 0};
}

Matrix Matrix::RotateAbout(float degrees, float px, float py) {
  Matrix m = Rotate(degrees);
  m.tx_ = px - m.sx_ * px - m.kx_ * py;
  m.ty_ = py - m.ky_ * px - m.sy_ * py;
  return m;
}

Matrix Matrix::ScaleAbout(float sx, float sy, float px, float py) { return {sx, 0, px - sx * px, 0, sy, py - sy * py}; }

bool Matrix::RectToRect(const Rect& src, const Rect& dst, Matrix* out) {
  if (src.isEmpty()) {
    *out = Matrix();
    return false;
  }
  const float sx = dst.width() / src.width();
  const float sy = dst.height() / src.height();
  *out = {sx, 0, dst.left - src.left * sx, 0, sy, dst.top - src.top * sy};
  return true;
}

Matrix Matrix::Concat(const Matrix& a, const Matrix& b) {
  return {a.sx_ * b.sx_ + a.kx_ * b.ky_, a.sx_ * b.kx_ + a.kx_ * b.sy_, a.sx_ * b.tx_ + a.kx_ * b.ty_ + a.tx_,
          a.ky_ * b.sx_ + a.sy_ * b.ky_, a.ky_ * b.kx_ + a.sy_ * b.sy_, a.ky_ * b.tx_ + a.sy_ * b.ty_ + a.ty_};
}

bool Matrix::invert(Matrix* out) const {
  const double det = static_cast<double>(sx_) * sy_ - static_cast<double>(kx_) * ky_;
  if (det == 0 || !std::isfinite(det)) return false;
  const double inv = 1.0 / det;
  const double sx = sy_ * inv, kx = -kx_ * inv, ky = -ky_ * inv, sy = sx_ * inv;
  *out = Matrix(static_cast<float>(sx), static_cast<float>(kx), static_cast<float>(-(sx * tx_ + kx * ty_)),
                static_cast<float>(ky), static_cast<float>(sy), static_cast<float>(-(ky * tx_ + sy * ty_)));
  return true;
}

Rect Matrix::mapRect(const Rect& r) const {
  const Point corners[4] = {mapPoint({r.left, r.top}), mapPoint({r.right, r.top}), mapPoint({r.right, r.bottom}),
                            mapPoint({r.left, r.bottom})};
  return BoundsOf(corners, 4);
}

void Matrix::ToCairo(cairo_matrix_t* out) const { cairo_matrix_init(out, sx_, ky_, kx_, sy_, tx_, ty_); }

Matrix Matrix::FromCairo(const cairo_matrix_t& m) {
  return {static_cast<float>(m.xx), static_cast<float>(m.xy), static_cast<float>(m.x0),
          static_cast<float>(m.yx), static_cast<float>(m.yy), static_cast<float>(m.y0)};
}

}  // namespace bh2d::raster
