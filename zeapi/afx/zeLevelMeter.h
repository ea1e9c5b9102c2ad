#pragma once
// Peak and running RMS of a fixed number of channels, the meter of both the mix and the clients.
// The RMS keeps a 512-sample window and a running sum of squares so a sample costs constant work
// (the root is taken when someone reads it, not per sample); the peak follows rising signed
// samples quickly and decays slowly.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

template <int Channels>
class zeLevelMeter {
 public:
  static constexpr int kWindow = 512;

  void Reset() {
    for (int c = 0; c < Channels; ++c) {
      peak_[c].store(0.0, std::memory_order_relaxed);
      rmsSum_[c].store(0.0, std::memory_order_relaxed);
      clip_[c].store(0, std::memory_order_relaxed);
      peakAge_[c] = 0;
      rmsIndex_[c] = 0;
      window_[c].fill(0.0);
    }
  }

  // Feeds count samples of one channel, stride apart, holding the channel's state in registers for
  // the run. Clip flags are the clients' alone: the mix meter passes false.
  template <bool FlagClips>
  void FeedRun(int c, const double* x, int count, int stride = 1) {
    double sum = rmsSum_[c].load(std::memory_order_relaxed);
    double peak = peak_[c].load(std::memory_order_relaxed);
    int i = rmsIndex_[c];
    int age = peakAge_[c];
    bool clipped = false;
    double* window = window_[c].data();
    for (int k = 0; k < count; ++k, x += stride) {
      const double value = *x;
      if (FlagClips && std::fabs(value) > 1.0) clipped = true;
      const double square = value * value;
      sum = sum - window[i] + square;
      window[i] = square;
      i = i == kWindow - 1 ? 0 : i + 1;
      if (value > peak) {
        age = 0;
        peak = peak * 0.2479609375 + value * 0.7520390625;
      } else {
        age += 1;
        peak *= 0.99994;
      }
    }
    if (clipped) clip_[c].store(1, std::memory_order_relaxed);
    rmsSum_[c].store(sum, std::memory_order_relaxed);
    peak_[c].store(peak, std::memory_order_relaxed);
    rmsIndex_[c] = i;
    peakAge_[c] = age;
  }

  static double ToDecibels(double linear) { return 20.0 * std::log10(linear + 0.00001); }

  void GetPeakLevels(double* out, int count = Channels) const {
    for (int c = 0; c < count; ++c) out[c] = ToDecibels(peak_[c].load(std::memory_order_relaxed));
  }
  void GetRMSLevels(double* out, int count = Channels) const {
    for (int c = 0; c < count; ++c) out[c] = ToDecibels(Rms(c));
  }
  void TakeClipFlags(char* out) {
    for (int c = 0; c < Channels; ++c) out[c] = static_cast<char>(clip_[c].exchange(0, std::memory_order_relaxed));
  }
  double Peak(int c) const { return peak_[c].load(std::memory_order_relaxed); }
  double Rms(int c) const {
    const double mean = rmsSum_[c].load(std::memory_order_relaxed) * 0.001953125;
    return mean > 0.0 ? std::sqrt(mean) : 0.0;
  }

 private:
  // Read by meters on other threads while the mixer writes them.
  std::array<std::atomic<double>, Channels> peak_{};
  std::array<std::atomic<double>, Channels> rmsSum_{};
  std::array<std::atomic<uint8_t>, Channels> clip_{};
  std::array<int32_t, Channels> peakAge_{};
  std::array<int32_t, Channels> rmsIndex_{};
  std::array<std::array<double, kWindow>, Channels> window_{};
};
