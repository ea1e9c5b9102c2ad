#include "zeapi/afx/zeAudioClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "zeapi/afx/zeAudioClientFeed.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeSpectrumAnalyzer.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeMessage.h"

namespace {

constexpr size_t kMaxNameLength = 1027;

template <typename Function>
decltype(auto) Locked(zeCriticalSection& lock, Function&& function) {
  return lock.Lock(std::forward<Function>(function));
}

}  // namespace

zeAudioClient::zeAudioClient(zeAudioOut* out) : out_(out) {
  if (out && out->GetChannelCount() > 0) stride_ = out->GetChannelCount();
}

zeAudioClient::~zeAudioClient() {
  RequestStop();
  WaitForStop();
  if (zeAudioOut* out = out_.load()) out->RemoveClient(this);
}

void zeAudioClient::Init(double loopEnd, double outTime, const char* name) {
  Locked(stateLock_, [&] {
    name_ = name ? std::string(name).substr(0, kMaxNameLength) : std::string();
    timeSource_ = 0;
    sourceCount_ = 0;
    position_ = 0.0;
    currentState_.store(kClientStopped);
    requestedState_.store(kClientStopped);
    loopEnd_ = loopEnd;
    loopStart_ = 0.0;
    secondsPerSample_ = 1.0 / 48000.0;
    rate_ = 1.0;
    outTimeSnapshot_ = outTime;
    positionSnapshot_ = 0.0;
    heldValid_ = false;
    totalChannels_ = 0;
    loopEnabled_ = 0;
    Locked(bufferLock_, [&] {
      for (int s = 0; s < kMaxSources; ++s) {
        readPos_[s] = 0;
        leftoverFrames_[s] = 0;
        sources_[s] = nullptr;
        sourceChannels_[s] = 0;
      }
    });
  });
  underrunCount_.store(0);
  meter_.Reset();
  std::fill(std::begin(gain_), std::end(gain_), 0.0);
  std::fill(std::begin(mapCount_), std::end(mapCount_), 0);
  std::memset(map_, 0, sizeof(map_));
}

bool zeAudioClient::AddSource(int index, zeBufferQueue* queue, int channels) {
  return Locked(stateLock_, [&] {
    if (index < 0 || index >= kMaxSources || channels < 1 || totalChannels_ + channels > kMaxChannels) {
      zeMessage(kMessageTypeError, "zeAudioClient::AddSource refused source %d with %d channels (%d in use)",
                index, channels, totalChannels_);
      return false;
    }
    Locked(bufferLock_, [&] {
      leftover_[index].assign(static_cast<size_t>(channels) * kLeftoverFrames, 0.0);
      readPos_[index] = 0;
      leftoverFrames_[index] = 0;
    });
    sources_[index] = queue;
    sourceChannels_[index] = channels;
    totalChannels_ += channels;
    sourceCount_ += 1;
    return true;
  });
}

void zeAudioClient::Start() {
  Locked(stateLock_, [&] {
    const int requested = requestedState_.load();
    if (requested == kClientStopping) requestedState_.store(kClientRestarting);
    if (requested == kClientStopped) requestedState_.store(kClientStarting);
  });
}

void zeAudioClient::RequestStop() {
  Locked(stateLock_, [&] {
    if (requestedState_.load() != kClientStopped) requestedState_.store(kClientStopping);
  });
}

void zeAudioClient::Stop() {
  RequestStop();
  WaitForStop();
}

void zeAudioClient::WaitForStop() {
  while (currentState_.load() != kClientStopped) {
    zeAudioOut* out = out_.load();
    // Without a running output no pass will carry the stop out.
    if (!out || !out->IsThreadRunning()) {
      Settle();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void zeAudioClient::Settle() {
  Locked(stateLock_, [&] {
    const int requested = requestedState_.load();
    const int current = currentState_.load();
    if (requested == kClientRestarting || (current == kClientStopping && requested == kClientStarting)) {
      currentState_.store(kClientStopped);
      requestedState_.store(kClientStarting);
    } else if (requested == kClientStopping || requested == kClientStopped) {
      currentState_.store(kClientStopped);
      requestedState_.store(kClientStopped);
    }
  });
}

double zeAudioClient::OutTime() {
  zeAudioOut* out = out_.load();
  return out ? out->GetTime() : 0.0;
}

double zeAudioClient::PassTime() {
  zeAudioOut* out = out_.load();
  return out ? out->PassTime() : 0.0;
}

// Only passes update the snapshots: they anchor at when the pass was due, not when it ran.
void zeAudioClient::UpdateSnapshots() {
  const double outTime = PassTime();
  Locked(timeLock_, [&] {
    positionSnapshot_ = position_;
    outTimeSnapshot_ = outTime;
  });
}

void zeAudioClient::Advance(int frames) {
  position_ += frames * secondsPerSample_ * rate_;
  UpdateSnapshots();
}

void zeAudioClient::MixStep(double* mix, const double* input, int frames, int firstChannel, int channels,
                            Fade& fade) {
  if (analyzer_) analyzer_->AddSamples(firstChannel, channels, input, frames);
  const double level = level_.load();
  const double previous = previousLevel_.load();
  stateLock_.Lock();
  if (channels < 1) {
    fade.gain += frames * fade.step;
  } else {
    const double slope = previous >= 0.0 ? (previous - level) / frames : 0.0;
    const int stride = stride_;
    // In runs of frames: the gains first (the fade accumulates frame by frame), then channel by
    // channel, so each channel's meter stays in registers. Every mix sample still receives this
    // client's channels in channel order.
    constexpr int kRun = 256;
    double gains[kRun];
    double values[kRun];
    for (int start = 0; start < frames; start += kRun) {
      const int count = std::min(kRun, frames - start);
      for (int k = 0; k < count; ++k) {
        gains[k] = ((frames - (start + k)) * slope + level) * fade.gain;
        fade.gain += fade.step;
      }
      for (int i = 0; i < channels; ++i) {
        const int e = firstChannel + i;
        const double channelGain = gain_[e];
        const double* in = input + static_cast<size_t>(start) * channels + i;
        for (int k = 0; k < count; ++k)
          values[k] = in[static_cast<size_t>(k) * channels] * gains[k] * channelGain;
        const int* targets = map_[e];
        for (int m = 0, n = mapCount_[e]; m < n; ++m) {
          double* out = mix + static_cast<size_t>(start) * stride + targets[m];
          for (int k = 0; k < count; ++k) out[static_cast<size_t>(k) * stride] += values[k];
        }
        meter_.FeedRun<true>(e, values, count);
      }
    }
  }
  previousLevel_.store(-1.0);
  stateLock_.Unlock();
}

void zeAudioClient::StoreLeftover(int source, const double* samples, int frames, int channels) {
  std::vector<double>& store = leftover_[source];
  const size_t needed = static_cast<size_t>(frames) * channels;
  // A producer's larger packets grow the store once; later passes reuse it.
  if (store.size() < needed) store.resize(needed);
  std::memcpy(store.data(), samples, needed * sizeof(double));
  readPos_[source] = 0;
  leftoverFrames_[source] = frames;
}

void zeAudioClient::Process(double* mix, int frames) {
  // Sources, routes and positions change on other threads under this lock: a pass holds it
  // throughout (it is taken again, recursively, by each step).
  stateLock_.Lock();
  const int state = currentState_.load();
  if (state != kClientStopped) {
    if (sourceCount_ == 0) {
      position_ += frames * secondsPerSample_ * rate_;
      if (loopEnabled_ && position_ >= loopEnd_) position_ = loopStart_;
      UpdateSnapshots();
    } else {
      Fade base{1.0, 0.0};
      Locked(stateLock_, [&] {
        switch (state) {
          case kClientStarting:
            base = {0.0, 1.0 / frames};
            break;
          case kClientRunning:
            base = {1.0, 0.0};
            break;
          case kClientStopping:
          case kClientRestarting:
            base = {1.0, -1.0 / frames};
            break;
          default:
            zeMessage(kMessageTypeError, std::string("ZE_ASSERT void zeAudioClient::Process(double *, int): "
                                                     "zeAudioClient stopped state is invalid"));
            break;
        }
      });
      int firstChannel = 0;
      for (int s = 0; s < sourceCount_; ++s) {
        const int channels = sourceChannels_[s];
        const bool timeSource = s == timeSource_;
        Fade fade = base;
        int remaining = frames;
        double* frame = mix;
        stateLock_.Lock();
        bufferLock_.Lock();
        if (leftoverFrames_[s] > 0) {
          const int take = std::min(remaining, leftoverFrames_[s]);
          MixStep(frame, leftover_[s].data() + static_cast<size_t>(readPos_[s]) * channels, take,
                  firstChannel, channels, fade);
          if (timeSource) Advance(take);
          readPos_[s] += take;
          leftoverFrames_[s] -= take;
          remaining -= take;
          frame += static_cast<size_t>(take) * stride_;
        }
        bufferLock_.Unlock();
        stateLock_.Unlock();
        zeBufferQueue* queue = sources_[s];
        while (remaining > 0) {
          void* buffer = nullptr;
          if (!queue || queue->TryPeek(&buffer) != 0 || !buffer) {
            Locked(stateLock_, [&] {
              static constexpr double kSilence = 0.0;
              for (int i = 0; i < channels; ++i)
                meter_.FeedRun<true>(firstChannel + i, &kSilence, remaining, 0);
            });
            if (timeSource) {
              underrunCount_.fetch_add(1);
              Advance(remaining);
            }
            break;
          }
          // The packet stays ours until it is mixed or kept: only then does its slot go back to the
          // producer, which may refill it at once.
          const auto* packet = static_cast<const SAMPLE_HEADER*>(buffer);
          if (timeSource) {
            position_ = packet->time;
            UpdateSnapshots();
          }
          const int available = channels > 0 && packet->lpData ? (packet->dwBytes / 8) / channels : 0;
          if (available >= remaining) {
            MixStep(frame, packet->lpData, remaining, firstChannel, channels, fade);
            if (timeSource) Advance(remaining);
            Locked(bufferLock_, [&] {
              StoreLeftover(s, packet->lpData + static_cast<size_t>(remaining) * channels,
                            available - remaining, channels);
            });
            queue->ReleaseRead(false);
            break;
          }
          MixStep(frame, packet->lpData, available, firstChannel, channels, fade);
          if (timeSource) Advance(available);
          queue->ReleaseRead(false);
          frame += static_cast<size_t>(available) * stride_;
          remaining -= available;
        }
        firstChannel += channels;
      }
    }
  }

  Locked(stateLock_, [&] {
    if (requestedState_.load() == kClientStarting) {
      const double outTime = PassTime();
      Locked(timeLock_, [&] { outTimeSnapshot_ = outTime; });
    }
    const int next = requestedState_.load();
    currentState_.store(next);
    if (next == kClientStopped || next == kClientStopping) {
      requestedState_.store(kClientStopped);
    } else if (next == kClientRestarting) {
      currentState_.store(kClientStopping);
      requestedState_.store(kClientStarting);
    } else {
      requestedState_.store(kClientRunning);
    }
  });
  stateLock_.Unlock();
}

namespace {

// The record's targets that exist in a mix of the given width, at most 16.
int UsableTargets(const _audioChannelInfo& record, int mixChannels, int32_t* out) {
  const int count = std::clamp(record.outputCount, 0, 64);
  int used = 0;
  for (int t = 0; t < count && used < zeAudioClient::kMixChannels; ++t) {
    const int target = record.outputs[t];
    if (target >= 0 && target < mixChannels) out[used++] = target;
  }
  return used;
}

}  // namespace

void zeAudioClient::ResetChannelMap() {
  Locked(stateLock_, [&] {
    for (int c = 0; c < kMaxChannels; ++c) {
      gain_[c] = 1.0;
      mapCount_[c] = 0;
      const int target = c % kMixChannels;
      if (target < stride_) map_[c][mapCount_[c]++] = target;
    }
  });
}

void zeAudioClient::SetChannelInfo(const _audioChannelInfo* records, int count) {
  Locked(stateLock_, [&] {
    std::fill(std::begin(mapCount_), std::end(mapCount_), 0);
    if (!records || count <= 0) return;
    const int mixChannels = std::min(stride_, static_cast<int32_t>(kMixChannels));
    for (int i = 0; i < std::min(count, kMaxChannels); ++i) {
      gain_[i] = static_cast<double>(records[i].level);
      mapCount_[i] = UsableTargets(records[i], mixChannels, map_[i]);
    }
  });
}

bool zeAudioClient::IsChannelInfoEqualTo(const _audioChannelInfo* records, int count) {
  return Locked(stateLock_, [&] {
    if (!records) return false;
    const int mixChannels = std::min(stride_, static_cast<int32_t>(kMixChannels));
    for (int i = 0; i < std::min(count, kMaxChannels); ++i) {
      int32_t targets[kMixChannels];
      const int used = UsableTargets(records[i], mixChannels, targets);
      if (gain_[i] != static_cast<double>(records[i].level) || mapCount_[i] != used) return false;
      if (!std::equal(targets, targets + used, map_[i])) return false;
    }
    return true;
  });
}

double zeAudioClient::SetLevel(double level) {
  double expected = -1.0;
  previousLevel_.compare_exchange_strong(expected, level_.load());
  return level_.exchange(level);
}

void zeAudioClient::SetRate(double rate) {
  Locked(stateLock_, [&] { rate_ = rate; });
}

void zeAudioClient::SetPosition(double seconds) {
  if (!out_.load()) return;
  const double outTime = OutTime();
  Locked(stateLock_, [&] {
    Locked(timeLock_, [&] {
      position_ = seconds;
      positionSnapshot_ = seconds;
      outTimeSnapshot_ = outTime;
      heldValid_ = false;
    });
  });
}

void zeAudioClient::SyncTimeBase() {
  const double outTime = OutTime();
  Locked(timeLock_, [&] {
    positionSnapshot_ = position_;
    outTimeSnapshot_ = outTime;
  });
}

double zeAudioClient::GetCurrentTime() {
  if (!out_.load()) return 0.0;
  return Locked(stateLock_, [&] {
    return Locked(timeLock_, [&] {
      // Read under the locks: a pass's newer snapshot would otherwise meet an older time.
      const double outTime = OutTime();
      const bool running = currentState_.load() != kClientStopped;
      double t = positionSnapshot_;
      if (running) t += (outTime - outTimeSnapshot_) * rate_;
      bool wrapped = false;
      if (loopEnabled_ && t >= loopEnd_) {
        // The loop goes on from its start by what ran past its end: the overshoot counted from zero
        // would read before an in point, and a snapshot at the start alone would step back by it.
        t = loopStart_ + (t - loopEnd_);
        positionSnapshot_ = t;
        outTimeSnapshot_ = outTime;
        wrapped = true;
      }
      // Playing forward the clock never steps back a little: the pass after an underrun anchors at
      // its packet, behind where the clock ran on through the silence, and the clock holds until it
      // catches up. Larger steps back are loops and jumps, taken as they come.
      if (running && !wrapped && heldValid_ && rate_ > 0.0 && t < held_ && held_ - t <= kLargestHold)
        t = held_;
      held_ = t;
      heldValid_ = running;
      return t;
    });
  });
}

void zeAudioClient::SetLoopEnabled(int enabled) {
  Locked(stateLock_, [&] { loopEnabled_ = enabled; });
}
void zeAudioClient::SetLoopEnd(double seconds) {
  Locked(stateLock_, [&] { loopEnd_ = seconds; });
}
void zeAudioClient::SetLoopStart(double seconds) {
  Locked(stateLock_, [&] { loopStart_ = seconds; });
}
void zeAudioClient::SetTimeSource(int source) {
  Locked(stateLock_, [&] { timeSource_ = source; });
}

void zeAudioClient::GetPeakLevels(double* out) {
  Locked(stateLock_, [&] { meter_.GetPeakLevels(out); });
}
void zeAudioClient::GetRMSLevels(double* out) {
  Locked(stateLock_, [&] { meter_.GetRMSLevels(out); });
}
void zeAudioClient::GetClipFlags(char* out) { meter_.TakeClipFlags(out); }

zeSpectrumAnalyzer* zeAudioClient::EnableSpectrum(bool on) {
  return Locked(stateLock_, [&] {
    if (on && !analyzer_) {
      analyzer_ = std::make_unique<zeSpectrumAnalyzer>();
      analyzer_->Init(48000, totalChannels_, 64, 4096);
    } else if (!on) {
      analyzer_.reset();
    }
    return analyzer_.get();
  });
}

void zeAudioClient::SetChannelCount(int channels) {
  if (channels < 1 || channels > kMaxChannels) {
    zeMessage(kMessageTypeError, "zeAudioClient::SetChannelCount refused %d channels", channels);
    return;
  }
  Locked(stateLock_, [&] {
    Locked(bufferLock_, [&] {
      for (int s = 0; s < kMaxSources; ++s) {
        readPos_[s] = 0;
        leftoverFrames_[s] = 0;
      }
      if (leftover_[0].size() < static_cast<size_t>(channels) * kLeftoverFrames) {
        leftover_[0].resize(static_cast<size_t>(channels) * kLeftoverFrames);
      }
    });
    sourceChannels_[0] = channels;
    totalChannels_ = channels;
  });
}

void zeAudioClient::FlushLeftovers() {
  Locked(bufferLock_, [&] {
    for (int s = 0; s < sourceCount_; ++s) {
      readPos_[s] = 0;
      leftoverFrames_[s] = 0;
    }
  });
}

void zeAudioClient::ResetQueues() {
  for (int s = 0; s < sourceCount_; ++s) {
    if (sources_[s]) sources_[s]->Reset();
  }
  underrunCount_.store(0);
}

void zeAudioClient::Release() {
  if (zeAudioClientFeed* device = m_InputDevice) device->RemoveAudioClient(this);
}

bool zeAudioClient::HasOutputDevices() {
  zeAudioOut* out = out_.load();
  return out && out->GetDeviceCount() != 0;
}
