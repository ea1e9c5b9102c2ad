#include "zeapi/compositor/mixer/zeCornerPin.h"

#include <cmath>

namespace zeCornerPin {

bool DiagonalCrossing(const float c[8], float* x, float* y) {
  *x = *y = 0.0f;
  // Segment 0 - 3 against segment 1 - 2.
  const double px = c[0], py = c[1], rx = c[6] - c[0], ry = c[7] - c[1];
  const double qx = c[2], qy = c[3], sx = c[4] - c[2], sy = c[5] - c[3];
  const double denominator = rx * sy - ry * sx;
  if (denominator == 0.0) return false;
  const double t = ((qx - px) * sy - (qy - py) * sx) / denominator;
  const double u = ((qx - px) * ry - (qy - py) * rx) / denominator;
  if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0) return false;
  *x = static_cast<float>(px + t * rx);
  *y = static_cast<float>(py + t * ry);
  return true;
}

void StripVertices(const _screenProps& screen, float out[20]) {
  const zeRect<float>& r = screen.rect;  // x, y, width, height
  float corners[8] = {0, 0, r.right, 0, 0, r.bottom, r.right, r.bottom};
  if (screen.isCornerPin) {
    for (int k = 0; k < 8; ++k) corners[k] = screen.cornerPoints[k];
  }
  const float texels[8] = {r.left, r.top, r.left + r.right, r.top, r.left, r.top + r.bottom, r.left + r.right,
                           r.top + r.bottom};
  float ix = 0, iy = 0;
  DiagonalCrossing(corners, &ix, &iy);
  const float halfW = r.right * 0.5f, halfH = r.bottom * 0.5f;
  for (int k = 0; k < 4; ++k) {
    const int opposite = 3 - k;
    const double a = std::hypot(corners[2 * k] - ix, corners[2 * k + 1] - iy);
    const double b = std::hypot(corners[2 * opposite] - ix, corners[2 * opposite + 1] - iy);
    const float q = b == 0.0 ? 1.0f : static_cast<float>((a + b) / b);
    float* v = out + 5 * k;
    v[0] = halfW != 0.0f ? corners[2 * k] / halfW - 1.0f : 0.0f;
    v[1] = halfH != 0.0f ? corners[2 * k + 1] / halfH - 1.0f : 0.0f;
    v[2] = texels[2 * k] * q;
    v[3] = texels[2 * k + 1] * q;
    v[4] = q;
  }
}

}  // namespace zeCornerPin
