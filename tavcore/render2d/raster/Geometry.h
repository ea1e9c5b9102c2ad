#pragma once
// Points and rectangles of the drawing layer, in the conventions of the renderers that use it:
// float edges, right and bottom exclusive, y downward.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace bh2d::raster {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;

  static Rect MakeXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
  static Rect MakeWH(float w, float h) { return {0, 0, w, h}; }
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  float centerX() const { return (left + right) * 0.5f; }
  float centerY() const { return (top + bottom) * 0.5f; }
  bool isEmpty() const { return !(left < right && top < bottom); }
  Rect makeOutset(float dx, float dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
  Rect makeOffset(float dx, float dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool intersect(const Rect& other) {
    const Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                 std::min(bottom, other.bottom)};
    if (r.isEmpty()) return false;
    *this = r;
    return true;
  }
  void join(const Rect& other) {
    if (other.isEmpty()) return;
    if (isEmpty()) {
      *this = other;
      return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
  }
  bool operator==(const Rect&) const = default;
};

// The smallest rectangle holding the points; empty for none.
inline Rect BoundsOf(const Point* points, size_t count) {
  if (count == 0) return {};
  Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (size_t i = 1; i < count; ++i) {
    r.left = std::min(r.left, points[i].x);
    r.top = std::min(r.top, points[i].y);
    r.right = std::max(r.right, points[i].x);
    r.bottom = std::max(r.bottom, points[i].y);
  }
  return r;
}

struct IRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool isEmpty() const { return !(left < right && top < bottom); }
  bool operator==(const IRect&) const = default;
};

// The smallest whole-pixel rectangle holding r, each edge held to the int32 range first.
inline IRect RoundOut(const Rect& r) {
  auto clampFloor = [](float v) {
    return static_cast<int32_t>(std::clamp(std::floor(v), -2147483520.0f, 2147483520.0f));
  };
  auto clampCeil = [](float v) {
    return static_cast<int32_t>(std::clamp(std::ceil(v), -2147483520.0f, 2147483520.0f));
  };
  return {clampFloor(r.left), clampFloor(r.top), clampCeil(r.right), clampCeil(r.bottom)};
}

}  // namespace bh2d::raster
