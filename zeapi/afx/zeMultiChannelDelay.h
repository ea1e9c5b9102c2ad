#pragma once
// Delays each channel of a live input by its own time (up to 1.5 s) and meters every channel as the
// samples pass. One ring of interleaved samples: every channel writes ahead of a common read
// position by its own delay, so the channels of a block leave the ring together.
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"

class zeMultiChannelDelay {
 public:
  static constexpr int kMaxChannels = 64;
  static constexpr int kRingSamples = 0x4B0000;
  static constexpr float kMaxDelay = 1.5f;
  static constexpr int kRmsWindow = 512;

  struct ChannelLevel {
    double rmsDb;
    double peakDb;
    bool clipped;
  };

  zeMultiChannelDelay();
  virtual ~zeMultiChannelDelay();
  zeMultiChannelDelay(const zeMultiChannelDelay&) = delete;
  zeMultiChannelDelay& operator=(const zeMultiChannelDelay&) = delete;

  void SetDelay(int count, const _audioChannelInfo* records);
  // Converts one block to interleaved doubles in dst (frames x channels), delayed and metered.
  // planeBytes is the distance between the planes of a planar block.
  void DelaySamples(double* dst, const void* src, int frames, int channels, zeAudioInputFormat format,
                    int planeBytes);
  void ResetMeters();
  std::vector<ChannelLevel> GetChannelLevels() const;

  bool IsEnabled() const { return enabled_; }
  float GetChannelDelay(int channel) const { return delays_[static_cast<size_t>(channel)]; }

 private:
  void Recompute();
  template <zeAudioInputFormat F>
  void Process(double* dst, const void* src, int frames, int channels, int planeBytes, bool delayed);
  void MeterChannel(int channel, const double* samples, int frames, int stride, double now);

  std::atomic<bool> enabled_{false};
  std::vector<double> ring_;
  std::vector<double> scratch_;
  std::array<float, kMaxChannels> delays_{};
  int channelCount_ = 2;
  std::array<int, kMaxChannels> writeOffsets_{};
  int readPosition_ = 0;
  std::array<double, kMaxChannels> peak_{};
  std::array<int, kMaxChannels> peakAge_{};
  std::array<int, kMaxChannels> rmsIndex_{};
  std::array<double, kMaxChannels> rmsSum_{};
  std::array<bool, kMaxChannels> clipped_{};
  std::array<double, kMaxChannels> clipTime_{};
  std::vector<std::array<double, kRmsWindow>> window_;
  std::mutex lock_;
};
