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

}  // namespace ze
