#pragma once
// A finished frame of TavCore's 2D renderer as the OpenGL engine receives it from an external
// renderer: premultiplied BGRA rows, top row first. The renderer owns the pixels; they stay
// untouched until that layer's next render call, so the engine uploads them inside the call that
// handed the record over.
#include <cstdint>

struct zeExternalFrame {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;        // bytes from one row to the next
  int32_t premultiplied = 1;  // colour already multiplied by alpha
  // Grows with every finished frame of the process; a frame carrying the serial of the frame the engine
  // took last holds the same pixels, and the engine keeps its copy. 0: always taken.
  uint64_t serial = 0;
};
