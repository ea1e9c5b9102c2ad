#include "zeapi/gfx/device/zeQuadGeometry.h"

#include <algorithm>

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

}  // namespace ze
