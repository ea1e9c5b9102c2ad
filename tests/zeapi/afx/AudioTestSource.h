#pragma once
// A producer's sample queue: packets of frame-interleaved doubles, as players and inputs fill them.
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeBufferQueue.h"

class AudioTestSource {
 public:
  AudioTestSource(int slots, int channels) : channels(channels), packets_(slots), data_(slots) {
    queue.Init(slots);
    queue.SetReserve(0);
    for (int i = 0; i < slots; ++i) queue.SetBuffer(&packets_[i], i);
  }

  // False when every slot is filled.
  bool Push(const std::vector<double>& samples, double time = 0.0) {
    void* buffer = nullptr;
    if (queue.AcquireWrite(&buffer, 0, 1) != 0 || !buffer) return false;
    auto* packet = static_cast<SAMPLE_HEADER*>(buffer);
    auto& data = data_[packet - packets_.data()];
    data = samples;
    packet->lpData = data.data();
    packet->dwBytes = static_cast<int32_t>(samples.size() * sizeof(double));
    packet->dwCapacity = packet->dwBytes;
    packet->time = time;
    queue.ReleaseWrite(false);
    return true;
  }

  // A packet of frames whose every sample is value(frame, channel).
  template <typename Value>
  bool PushFrames(int first, int frames, Value value, double time = 0.0) {
    std::vector<double> samples(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(f) * channels + c] = value(first + f, c);
    }
    return Push(samples, time);
  }

  zeBufferQueue queue;
  const int channels;

 private:
  std::vector<SAMPLE_HEADER> packets_;
  std::vector<std::vector<double>> data_;
};
