#pragma once
// A mixer client fed generated samples on the caller's thread: it keeps two passes and a packet of
// frames queued, so a pass run without the mixer's thread never finds it short.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeBufferQueue.h"

class CliAudioFeed {
 public:
  // The sample of `channel` at `frame` (48 kHz frames from the first), -1 to 1.
  using Sample = std::function<double(long frame, int channel)>;

  CliAudioFeed(zeAudioOut& out, int channels, int packetFrames, const std::string& name, Sample sample)
      : channels_(channels), packetFrames_(packetFrames), sample_(std::move(sample)) {
    queue_.Init(kQueueSlots);
    queue_.SetReserve(0);
    packets_.resize(kQueueSlots);
    data_.resize(kQueueSlots);
    for (int i = 0; i < kQueueSlots; ++i) queue_.SetBuffer(&packets_[i], i);
    client_.reset(out.CreateClient(0.0, name.c_str()));
    client_->AddSource(0, &queue_, channels_);
  }

  zeAudioClient& Client() { return *client_; }

  void Feed() {
    while (queuedFrames_ < 2 * zeAudioOut::kPassFrames + packetFrames_) {
      void* buffer = nullptr;
      if (queue_.AcquireWrite(&buffer, 0, 1) != 0 || !buffer) break;
      auto* packet = static_cast<SAMPLE_HEADER*>(buffer);
      auto& data = data_[packet - packets_.data()];
      data.resize(static_cast<size_t>(packetFrames_) * channels_);
      for (int f = 0; f < packetFrames_; ++f) {
        for (int c = 0; c < channels_; ++c) data[static_cast<size_t>(f) * channels_ + c] = sample_(produced_ + f, c);
      }
      packet->lpData = data.data();
      packet->dwBytes = static_cast<int32_t>(data.size() * sizeof(double));
      packet->dwCapacity = packet->dwBytes;
      packet->time = produced_ / 48000.0;
      queue_.ReleaseWrite(false);
      produced_ += packetFrames_;
      queuedFrames_ += packetFrames_;
    }
  }
  // After each pass: a running client took one pass of frames.
  void Consumed() {
    if (client_->GetCurrentState() != kClientStopped) queuedFrames_ -= zeAudioOut::kPassFrames;
  }
  void Release() {
    if (!client_) return;
    client_->Stop();
    client_.reset();
  }

 private:
  static constexpr int kQueueSlots = 8;
  const int channels_;
  const int packetFrames_;
  Sample sample_;
  zeBufferQueue queue_;
  std::vector<SAMPLE_HEADER> packets_;
  std::vector<std::vector<double>> data_;
  std::unique_ptr<zeAudioClient> client_;
  long produced_ = 0;
  long queuedFrames_ = 0;
};
