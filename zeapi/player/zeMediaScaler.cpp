// Buffers FFmpeg's scaler writes packed pixels into, with the stride and room its converters need.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zeapi/player/zeMediaFFmpeg.h"

namespace ze::media {

namespace {
constexpr size_t kScalerRowAlignment = 64;
}  // namespace

ScalerRows ScalerRowsFor(int width, int height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return {};
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
  const size_t stride = (row + kScalerRowAlignment - 1) / kScalerRowAlignment * kScalerRowAlignment;
  if (stride > static_cast<size_t>(INT32_MAX)) return {};
  // A row beyond the picture: the scaler's last group of a row never reaches another block.
  return {static_cast<int>(stride), stride * (static_cast<size_t>(height) + 1)};
}

uint8_t* AllocateScalerRows(const ScalerRows& rows) {
  if (rows.bytes == 0) return nullptr;
  // aligned_alloc wants a multiple of the alignment, which every stride is.
  return static_cast<uint8_t*>(std::aligned_alloc(kScalerRowAlignment, rows.bytes));
}

void CloseUpRows(uint8_t* pixels, int stride, int rowBytes, int height) {
  if (!pixels || stride == rowBytes) return;
  for (int y = 1; y < height; ++y)
    std::memmove(pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                 pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                 static_cast<size_t>(rowBytes));
}

}  // namespace ze::media
