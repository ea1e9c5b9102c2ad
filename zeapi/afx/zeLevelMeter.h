#pragma once
// Peak and running RMS of a fixed number of channels, the meter of both the mix and the clients.
// The RMS keeps a 512-sample window and a running sum of squares so a sample costs constant work;
// the peak follows rising signed samples quickly and decays slowly.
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
      rms_[c].store(0.0, std::memory_order_relaxed);
      clip_[c].store(0, std::memory_order_relaxed);
      peakAge_[c] = 0;
      rmsIndex_[c] = 0;
      rmsSum_[c] = 0.0;
      window_[c].fill(0.0);
    }
  }

  // Clip flags are the clients' alone: the mix meter passes false.
  template <bool FlagClips>
  void Feed(int c, double x) {
    if (FlagClips && std::fabs(x) > 1.0) clip_[c].store(1, std::memory_order_relaxed);
    const double square = x * x;
    int i = rmsIndex_[c];
    double sum = rmsSum_[c] - window_[c][i] + square;
    rmsSum_[c] = sum;
    window_[c][i] = square;
    const double mean = sum * 0.001953125;
    rms_[c].store(mean > 0.0 ? std::sqrt(mean) : 0.0, std::memory_order_relaxed);
    rmsIndex_[c] = i == kWindow - 1 ? 0 : i + 1;
    double peak = peak_[c].load(std::memory_order_relaxed);
    if (x > peak) {
      peakAge_[c] = 0;
      peak = peak * 0.2479609375 + x * 0.7520390625;
    } else {
      peakAge_[c] += 1;
      peak *= 0.99994;
    }
    peak_[c].store(peak, std::memory_order_relaxed);
  }

  static double ToDecibels(double linear) { return 20.0 * std::log10(linear + 0.00001); }

  void GetPeakLevels(double* out, int count = Channels) const {
    for (int c = 0; c < count; ++c) out[c] = ToDecibels(peak_[c].load(std::memory_order_relaxed));
  }
  void GetRMSLevels(double* out, int count = Channels) const {
    for (int c = 0; c < count; ++c) out[c] = ToDecibels(rms_[c].load(std::memory_order_relaxed));
  }
  void TakeClipFlags(char* out) {
    for (int c = 0; c < Channels; ++c) out[c] = static_cast<char>(clip_[c].exchange(0, std::memory_order_relaxed));
  }
  double Peak(int c) const { return peak_[c].load(std::memory_order_relaxed); }
  double Rms(int c) const { return rms_[c].load(std::memory_order_relaxed); }

 private:
  // Read by meters on other threads while the mixer writes them.
  std::array<std::atomic<double>, Channels> peak_{};
  std::array<std::atomic<double>, Channels> rms_{};
  std::array<std::atomic<uint8_t>, Channels> clip_{};
  std::array<int32_t, Channels> peakAge_{};
  std::array<int32_t, Channels> rmsIndex_{};
  std::array<double, Channels> rmsSum_{};
  std::array<std::array<double, kWindow>, Channels> window_{};
};
