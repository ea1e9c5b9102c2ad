#pragma once
// Bytes sent, turned into bits per second averaged over a window of samples. Senders add from
// their threads; the render thread samples.
#include <atomic>
#include <cstdint>
#include <vector>

class zeBitrateMeter {
 public:
  void Add(int32_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
  // Mean of the window after adding the bytes since the last sample, at `now` seconds.
  double Sample(int32_t windowLength, double now);

 private:
  std::atomic<int32_t> bytes_{0};
  std::vector<double> window_;
  int32_t position_ = 0;
  double lastTime_ = 0.0;
};
