// Buffers FFmpeg's scaler writes packed pixels into, with the stride and room its converters need.
#include "zeapi/player/zeMediaScaler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace ze::media {

namespace {
constexpr size_t kScalerRowAlignment = 64;

// aligned_alloc wants a multiple of the alignment, which every block of rows is.
uint8_t* AllocateRowBytes(size_t bytes) {
  return bytes == 0 ? nullptr : static_cast<uint8_t*>(std::aligned_alloc(kScalerRowAlignment, bytes));
}
}  // namespace

ScalerRows ScalerRowsFor(int width, int height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return {};
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
  const size_t stride = (row + kScalerRowAlignment - 1) / kScalerRowAlignment * kScalerRowAlignment;
  if (stride > static_cast<size_t>(INT32_MAX)) return {};
  // A row beyond the picture: the scaler's last group of a row never reaches another block.
  return {static_cast<int>(stride), stride * (static_cast<size_t>(height) + 1)};
}

uint8_t* AllocateScalerRows(const ScalerRows& rows) { return AllocateRowBytes(rows.bytes); }

void CloseUpRows(uint8_t* pixels, int stride, int rowBytes, int height) {
  if (!pixels || stride == rowBytes) return;
  for (int y = 1; y < height; ++y)
    std::memmove(pixels + static_cast<size_t>(y) * static_cast<size_t>(rowBytes),
                 pixels + static_cast<size_t>(y) * static_cast<size_t>(stride),
                 static_cast<size_t>(rowBytes));
}

ScalerRowsStore::~ScalerRowsStore() { std::free(kept); }

size_t ScalerRowsStore::KeptBytes() const {
  std::lock_guard guard(keptLock);
  return keptBytes;
}

uint8_t* ScalerRowsStore::Take(size_t bytes, size_t* capacity) {
  *capacity = 0;
  if (bytes == 0) return nullptr;
  uint8_t* stale = nullptr;
  {
    std::lock_guard guard(keptLock);
    if (kept && keptBytes >= bytes) {
      *capacity = keptBytes;
      keptBytes = 0;
      return std::exchange(kept, nullptr);
    }
    // A picture beyond the limit leaves the kept block for the pictures after it.
    if (kept && bytes <= limitBytes) {
      stale = std::exchange(kept, nullptr);
      keptBytes = 0;
    }
  }
  std::free(stale);
  uint8_t* block = AllocateRowBytes(bytes);
  if (block) *capacity = bytes;
  return block;
}

void ScalerRowsStore::Give(uint8_t* block, size_t capacity) {
  if (!block) return;
  {
    std::lock_guard guard(keptLock);
    if (!kept && capacity <= limitBytes) {
      kept = block;
      keptBytes = capacity;
      return;
    }
  }
  std::free(block);
}

ScalerRowsLease::ScalerRowsLease(ScalerRowsStore* store, const ScalerRows& rows) : lender(store) {
  if (lender) {
    pixels = lender->Take(rows.bytes, &capacity);
  } else {
    pixels = AllocateScalerRows(rows);
  }
}

ScalerRowsLease::~ScalerRowsLease() {
  if (lender) {
    lender->Give(pixels, capacity);
  } else {
    std::free(pixels);
  }
}

}  // namespace ze::media
