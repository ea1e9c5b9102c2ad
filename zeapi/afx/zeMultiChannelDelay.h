#pragma once
// Delays each channel of a live input by its own time (up to 1.5 s) and meters every channel as the
// samples pass. One ring of interleaved frames, as long as the longest delay plus a chunk of a
// block: each channel writes its samples its own delay ahead of a common read frame, so the
// channels of a block leave the ring together, and a block touches only the frames it writes and
// reads (a ring sized for 1.5 s of 64 channels put every block into cold memory). With one delay for
// all channels the ring holds just that many frames: the oldest leave first, and the rest of a
// block goes straight through.
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"

class zeMultiChannelDelay {
 public:
  static constexpr int kMaxChannels = 64;
  static constexpr float kMaxDelay = 1.5f;
  static constexpr int kRmsWindow = 512;
  // The ring holds the longest delay and one chunk of a block.
  static constexpr int kChunkFrames = 2048;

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
  // Converts `frames` frames of a block, from frame `from` on, to interleaved doubles in dst, neither
  // delayed nor metered (a format outside the table reads as planar floats).
  static void DecodeBlock(double* dst, const void* src, int from, int frames, int channels,
                          zeAudioInputFormat format, int planeBytes);

  bool IsEnabled() const { return enabled_; }
  float GetChannelDelay(int channel) const { return delays_[static_cast<size_t>(channel)]; }

 private:
  void Recompute();
  template <zeAudioInputFormat F>
  static void Decode(double* dst, const void* src, int from, int frames, int channels, int planeBytes);
  // Float samples are widened into `out` as they are metered; doubles are metered in place (out null).
  template <int Lanes, typename In>
  void MeterLanes(int first, const In* samples, double* out, int frames, int channels, double now);
  template <typename In>
  void MeterOne(int channel, const In* samples, double* out, int frames, int channels, double now);
  void MarkClip(int channel, double loudest, double now);
  template <typename In>
  void Meter(const In* samples, double* out, int frames, int channels, double now);
  void WriteRing(const double* src, int frames, int channels);

  std::atomic<bool> enabled_{false};
  std::array<float, kMaxChannels> delays_{};
  int channelCount_ = 2;
  // The delay of each channel in frames; whether they are all equal (the ring then holds only the
  // last frames of that delay).
  std::array<int, kMaxChannels> delayFrames_{};
  bool sameDelays_ = true;
  std::vector<double> ring_;
  int ringFrames_ = 0;
  int readFrame_ = 0;
  // Every channel moves through the RMS window together: one place, and a window of rows of
  // channelCount_ squares.
  int rmsIndex_ = 0;
  std::array<double, kMaxChannels> peak_{};
  std::array<double, kMaxChannels> rmsSum_{};
  std::array<bool, kMaxChannels> clipped_{};
  std::array<double, kMaxChannels> clipTime_{};
  std::vector<double> window_;
  std::mutex lock_;
};
