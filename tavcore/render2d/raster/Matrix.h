#pragma once
// A 2D affine transform with the operations the renderers compose placements from. Pre-concat
// applies the other matrix first; post-concat applies it after this one.
#include "tavcore/render2d/raster/Geometry.h"

typedef struct _cairo_matrix cairo_matrix_t;

namespace bh2d::raster {

class Matrix {
 public:
  Matrix() = default;
  Matrix(float scaleX, float skewX, float transX, float skewY, float scaleY, float transY)
      : sx_(scaleX), kx_(skewX), tx_(transX), ky_(skewY), sy_(scaleY), ty_(transY) {}

  static Matrix Translate(float dx, float dy) { return {1, 0, dx, 0, 1, dy}; }
  static Matrix Scale(float sx, float sy) { return {sx, 0, 0, 0, sy, 0}; }
  // Positive degrees turn clockwise on the y-down canvas.
  static Matrix Rotate(float degrees);
  static Matrix RotateAbout(float degrees, float px, float py);
  static Matrix ScaleAbout(float sx, float sy, float px, float py);
  // Maps src onto dst, filling it; an empty src gives the identity and false.
  static bool RectToRect(const Rect& src, const Rect& dst, Matrix* out);

  float scaleX() const { return sx_; }
  float skewX() const { return kx_; }
  float transX() const { return tx_; }
  float skewY() const { return ky_; }
  float scaleY() const { return sy_; }
  float transY() const { return ty_; }
  bool isIdentity() const { return *this == Matrix(); }
  bool isScaleTranslate() const { return kx_ == 0 && ky_ == 0; }

  Matrix& preConcat(const Matrix& other) { return *this = Concat(*this, other); }
  Matrix& postConcat(const Matrix& other) { return *this = Concat(other, *this); }
  Matrix& preTranslate(float dx, float dy) { return preConcat(Translate(dx, dy)); }
  Matrix& postTranslate(float dx, float dy) { return postConcat(Translate(dx, dy)); }
  Matrix& postScale(float sx, float sy, float px, float py) { return postConcat(ScaleAbout(sx, sy, px, py)); }
  Matrix& postRotate(float degrees, float px, float py) { return postConcat(RotateAbout(degrees, px, py)); }

  // a then b is Concat(b, a).
  static Matrix Concat(const Matrix& a, const Matrix& b);
  bool invert(Matrix* out) const;
  Point mapPoint(Point p) const { return {sx_ * p.x + kx_ * p.y + tx_, ky_ * p.x + sy_ * p.y + ty_}; }
  // The bounding box of the mapped corners.
  Rect mapRect(const Rect& r) const;
  void ToCairo(cairo_matrix_t* out) const;
  static Matrix FromCairo(const cairo_matrix_t& m);

  bool operator==(const Matrix&) const = default;

 private:
  float sx_ = 1, kx_ = 0, tx_ = 0, ky_ = 0, sy_ = 1, ty_ = 0;
};

}  // namespace bh2d::raster
