#pragma once
// Blocks of rows for FFmpeg's scaler (`ze::media::ScalerRowsFor`) and a store that keeps one block
// from picture to picture. A block touched once stays mapped: a fresh one for each 1080p thumbnail
// (8.3 MB) costs some two thousand page faults, more than the scaler's own work on it.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "zeapi/player/zeMediaFFmpeg.h"

namespace ze::media {

// One block kept for the next picture, up to `limit` bytes: the rows of a larger picture are its
// own and let go after it, so a huge picture never stays pinned. Any thread may lease from it;
// while one lease holds the kept block, another gets a block of its own.
class ScalerRowsStore {
 public:
  // A 3840 x 2160 picture's RGBA rows with the row to spare.
  static constexpr size_t kDefaultLimit = size_t{3840} * 4 * (2160 + 1);

  explicit ScalerRowsStore(size_t limit = kDefaultLimit) : limitBytes(limit) {}
  ~ScalerRowsStore();
  ScalerRowsStore(const ScalerRowsStore&) = delete;
  ScalerRowsStore& operator=(const ScalerRowsStore&) = delete;

  // The size of the block kept now (0 for none).
  size_t KeptBytes() const;
  size_t Limit() const { return limitBytes; }

 private:
  friend class ScalerRowsLease;
  // The kept block when it holds `bytes` (its size into `capacity`), else a new one of `bytes`; a
  // kept block too small for a picture within the limit is let go, one kept beside a larger picture stays.
  uint8_t* Take(size_t bytes, size_t* capacity);
  // A block back after its picture: kept when it is within the limit and none is kept, else let go.
  void Give(uint8_t* block, size_t capacity);

  const size_t limitBytes;
  mutable std::mutex keptLock;
  uint8_t* kept = nullptr;
  size_t keptBytes = 0;
};

// The rows of one picture for as long as the lease lives: from `store`, or (no store) a block of its
// own. Null when `rows` is empty or no memory was had.
class ScalerRowsLease {
 public:
  ScalerRowsLease(ScalerRowsStore* store, const ScalerRows& rows);
  ~ScalerRowsLease();
  ScalerRowsLease(const ScalerRowsLease&) = delete;
  ScalerRowsLease& operator=(const ScalerRowsLease&) = delete;

  uint8_t* get() const { return pixels; }

 private:
  ScalerRowsStore* const lender;
  uint8_t* pixels = nullptr;
  size_t capacity = 0;
};

}  // namespace ze::media
