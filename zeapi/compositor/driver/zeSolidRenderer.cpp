#include "zeapi/compositor/driver/zeSolidRenderer.h"

zeSolidRenderer::zeSolidRenderer(int width, int height, uint32_t bgra)
    : pixels_(static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0), bgra) {
  frame_.pixels = reinterpret_cast<const uint8_t*>(pixels_.data());
  frame_.width = width;
  frame_.height = height;
  frame_.stride = width * 4;
  frame_.serial = 1;
}

void* zeSolidRenderer::Render(double, long) { return delivered_.exchange(true) ? nullptr : &frame_; }
