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

ScalerRowsStore::~ScalerRowsStore() { std::free(kept_); }

size_t ScalerRowsStore::KeptBytes() const {
  std::lock_guard guard(lock_);
  return keptBytes_;
}

uint8_t* ScalerRowsStore::Take(size_t bytes, size_t* capacity) {
  *capacity = 0;
  if (bytes == 0) return nullptr;
  uint8_t* stale = nullptr;
  {
    std::lock_guard guard(lock_);
    if (kept_ && keptBytes_ >= bytes) {
      *capacity = keptBytes_;
      keptBytes_ = 0;
      return std::exchange(kept_, nullptr);
    }
    // A picture beyond the limit leaves the kept block for the pictures after it.
    if (kept_ && bytes <= limit_) {
      stale = std::exchange(kept_, nullptr);
      keptBytes_ = 0;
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
    std::lock_guard guard(lock_);
    if (!kept_ && capacity <= limit_) {
      kept_ = block;
      keptBytes_ = capacity;
      return;
    }
  }
  std::free(block);
}

ScalerRowsLease::ScalerRowsLease(ScalerRowsStore* store, const ScalerRows& rows) : store_(store) {
  if (store_) {
    pixels_ = store_->Take(rows.bytes, &capacity_);
  } else {
    pixels_ = AllocateScalerRows(rows);
  }
}

ScalerRowsLease::~ScalerRowsLease() {
  if (store_) {
    store_->Give(pixels_, capacity_);
  } else {
    std::free(pixels_);
  }
}

}  // namespace ze::media
