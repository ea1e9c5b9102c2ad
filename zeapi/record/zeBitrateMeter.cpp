#include "zeapi/record/zeBitrateMeter.h"

double zeBitrateMeter::Sample(int32_t n, double now) {
  if (n <= 0) return 0.0;
  const double elapsed = now - lastTime_;
  lastTime_ = now;
  const int32_t bytes = bytes_.exchange(0);
  if (static_cast<int32_t>(window_.size()) != n) {
    window_.assign(static_cast<size_t>(n), 0.0);
    position_ = 0;
  }
  window_[static_cast<size_t>(position_)] = elapsed > 0.0 ? bytes * 8.0 / elapsed : 0.0;
  position_ = (position_ + 1) % n;
  double sum = 0.0;
  for (double value : window_) sum += value;
  return sum / n;
}
