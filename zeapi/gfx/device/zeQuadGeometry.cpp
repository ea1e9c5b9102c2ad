#include "zeapi/gfx/device/zeQuadGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ze {

void FullQuadVertices(float out[20], int width, int height, bool normalized, bool flipped) {
  const float U = normalized ? 1.0f : static_cast<float>(width);
  const float V = normalized ? 1.0f : static_cast<float>(height);
  const float yA = flipped ? 1.0f : -1.0f, yB = -yA;
  const float vertices[] = {1, yA, 0, U, 0, -1, yA, 0, 0, 0, 1, yB, 0, U, V, -1, yB, 0, 0, V};
  std::copy_n(vertices, 20, out);
}

void DualQuadVertices(float out[28], int width0, int height0, int width1, int height1, bool flipSecond,
                      bool normalized, bool flipped) {
  const float Uw = normalized ? 1.0f : static_cast<float>(width0);
  const float Vh = normalized ? 1.0f : static_cast<float>(height0);
  const float Sw = normalized ? 1.0f : static_cast<float>(width1);
  const float Th = normalized ? 1.0f : static_cast<float>(height1);
  const float a = flipSecond ? Th : 0.0f, b = flipSecond ? 0.0f : Th;
  const float yA = flipped ? 1.0f : -1.0f, yB = -yA;
  const float vertices[] = {1, yA, 0, Uw, 0,  Sw, a, -1, yA, 0, 0, 0,  0, a,
                            1, yB, 0, Uw, Vh, Sw, b, -1, yB, 0, 0, Vh, 0, b};
  std::copy_n(vertices, 28, out);
}

bool MapsWindowOntoViewport(const float* vertices, int stride, int count, const float* matrix) {
  if (!vertices || count < 3 || stride < 5) return false;
  constexpr float kTolerance = 1e-5f;
  auto near = [](float a, float b) { return std::fabs(a - b) <= kTolerance; };
  // +1: u runs with x (v with y), -1: against it, 0: not yet known.
  int uSense = 0, vSense = 0;
  auto follows = [&](float position, float coordinate, int& sense) {
    if (!near(std::fabs(position), 1.0f) && !near(position, 0.0f)) return false;
    const float along = 0.5f * (position + 1.0f);
    const int here = near(coordinate, along) ? 1 : (near(coordinate, 1.0f - along) ? -1 : 0);
    if (here == 0) return false;
    // At the centre line both senses agree: it decides nothing.
    if (near(position, 0.0f)) return true;
    if (sense == 0) sense = here;
    return sense == here;
  };
  bool corners[4] = {};
  for (int i = 0; i < count; ++i) {
    const float* v = vertices + static_cast<std::ptrdiff_t>(i) * stride;
    float p[4] = {v[0], v[1], v[2], 1.0f};
    if (matrix) {
      float out[4];
      for (int c = 0; c < 4; ++c)
        out[c] = p[0] * matrix[c] + p[1] * matrix[4 + c] + p[2] * matrix[8 + c] + matrix[12 + c];
      if (!near(out[3], 1.0f)) return false;
      std::copy_n(out, 4, p);
    }
    if (!follows(p[0], v[3], uSense) || !follows(p[1], v[4], vSense)) return false;
    if (near(std::fabs(p[0]), 1.0f) && near(std::fabs(p[1]), 1.0f))
      corners[(p[0] > 0 ? 1 : 0) + (p[1] > 0 ? 2 : 0)] = true;
  }
  return corners[0] && corners[1] && corners[2] && corners[3];
}

bool TexelsOnPixels(const float* vertices, int stride, int count, int offset, int textureWidth, int textureHeight,
                    int viewportWidth, int viewportHeight) {
  if (!vertices || count < 1 || stride < offset + 2 || offset < 2 || textureWidth <= 0 || textureHeight <= 0 ||
      viewportWidth <= 0 || viewportHeight <= 0)
    return false;
  constexpr double kTolerance = 1.0 / 512.0;
  auto axis = [&](int a, int texels, int pixels) {
    for (const double sign : {1.0, -1.0}) {
      double whole = 0.0;
      bool same = true;
      for (int k = 0; k < count && same; ++k) {
        const float* v = vertices + static_cast<std::ptrdiff_t>(k) * stride;
        const double pixel = (static_cast<double>(v[a]) + 1.0) * 0.5 * pixels;
        const double d = static_cast<double>(v[offset + a]) * texels - sign * pixel;
        if (k == 0) whole = std::round(d);
        same = std::fabs(d - whole) <= kTolerance;
      }
      if (same) return true;
    }
    return false;
  };
  return axis(0, textureWidth, viewportWidth) && axis(1, textureHeight, viewportHeight);
}

bool StripCoversViewport(const float* vertices, int stride, int count) {
  if (!vertices || count != 4 || stride < 2) return false;
  // Each corner's quadrant: bit 0 right, bit 1 top; 0 for a vertex inside the edges.
  int quadrants[4];
  bool seen[4] = {};
  for (int k = 0; k < 4; ++k) {
    const float x = vertices[k * stride], y = vertices[k * stride + 1];
    if (!(std::fabs(x) >= 1.0f && std::fabs(y) >= 1.0f)) return false;
    quadrants[k] = (x > 0 ? 1 : 0) + (y > 0 ? 2 : 0);
    seen[quadrants[k]] = true;
  }
  // The two triangles share the diagonal between the middle vertices only when the outer ones are
  // opposite corners; any other order leaves half the rectangle uncovered.
  return seen[0] && seen[1] && seen[2] && seen[3] && (quadrants[0] ^ quadrants[3]) == 3;
}

}  // namespace ze
