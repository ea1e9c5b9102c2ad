#pragma once
// 32 one-third-octave band levels with peak holds of what a client plays: all channels summed to
// mono, a flat-top window, the magnitude spectrum of each 4096-frame block, folded into bands and
// smoothed. Fed on the mixer thread; readers take the levels and peaks without a lock (each band
// one atomic value: a frame may see bands of two blocks, never a torn one).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"

class zeSpectrumAnalyzer {
 public:
  static constexpr int kBands = 32;
  // Fill counts are kept per first channel of a source; a client's sources may begin at channel 63.
  static constexpr int kFillSlots = 64;

  zeSpectrumAnalyzer() = default;
  ~zeSpectrumAnalyzer();
  zeSpectrumAnalyzer(const zeSpectrumAnalyzer&) = delete;
  zeSpectrumAnalyzer& operator=(const zeSpectrumAnalyzer&) = delete;

  void Init(int sampleRate, int channels, int unused, int blockSize);
  void AddSamples(int firstChannel, int channelCount, const double* samples, int frames);
  void AddSamples(int firstChannel, int channelCount, void* samples, zeAudioOutputFormat format, int frames);
  void Analyze();

  float Level(int band) const { return levels_[band].load(std::memory_order_relaxed); }
  float Peak(int band) const { return peaks_[band].load(std::memory_order_relaxed); }
  const int* Edges() const { return edges_; }
  const double* Magnitudes() const { return magnitudes_.data(); }
  const double* Window() const { return window_.data(); }
  int BlockSize() const { return blockSize_; }

 private:
  template <typename Read>
  void Accumulate(int firstChannel, int channelCount, int frames, Read&& read);

  int sampleRate_ = 0;
  int bandCount_ = kBands;
  int blockSize_ = 0;
  int channelCount_ = 0;
  double binWidth_ = 0.0;
  int edges_[kBands + 1] = {};
  double* cos_ = nullptr;
  double* sin_ = nullptr;
  int* bitReverse_ = nullptr;
  std::vector<double> window_;
  std::vector<double> accumulator_;
  int fill_[kFillSlots] = {};
  std::atomic<float> levels_[kBands] = {};
  std::atomic<float> peaks_[kBands] = {};
  std::vector<double> magnitudes_;
  std::vector<double> work_;
  double gain_ = 0.9;
};
