#include "zeapi/afx/zeMultiChannelDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"

zeMultiChannelDelay::zeMultiChannelDelay() : window_(kMaxChannels) { ResetMeters(); }

zeMultiChannelDelay::~zeMultiChannelDelay() = default;

void zeMultiChannelDelay::Recompute() {
  enabled_ = false;
  for (int i = 0; i < channelCount_ && i < kMaxChannels; ++i) {
    const size_t c = static_cast<size_t>(i);
    if (delays_[c] != 0.0f) {
      if (ring_.empty()) ring_.assign(kRingSamples, 0.0);
      enabled_ = true;
    }
    const int a = static_cast<int>(static_cast<double>(delays_[c]) * 48000.0 * channelCount_);
    writeOffsets_[c] = a - (a % channelCount_) + i;
  }
  // Channels beyond the count keep their delays: descriptions often come before the first block
  // that has those channels.
  for (int i = channelCount_; i <= 15 && i >= 0; ++i) writeOffsets_[static_cast<size_t>(i)] = 0;
  readPosition_ = 0;
  std::fill(ring_.begin(), ring_.end(), 0.0);
}

void zeMultiChannelDelay::SetDelay(int count, const _audioChannelInfo* records) {
  std::lock_guard lock(lock_);
  enabled_ = false;
  const int n = records ? std::clamp(count, 0, static_cast<int>(kMaxChannels)) : 0;
  for (int i = 0; i < n; ++i) {
    const float d = std::max(records[i].delay, 0.0f);
    float& delay = delays_[static_cast<size_t>(i)];
    if (d > kMaxDelay) {
      char text[200];
      std::snprintf(text, sizeof text, "Channel %d delay of %f sec exceeds maximum of %f sec", i, static_cast<double>(d),
                    static_cast<double>(kMaxDelay));
      zeMessage(kMessageTypeError, std::string("ZE_ASSERT void zeMultiChannelDelay::SetDelay(int, const "
                                               "zeAudioChannelInfo *): ") +
                                       text);
      delay = kMaxDelay;
    } else {
      delay = d;
      if (d == 0.0f) continue;
    }
    if (ring_.empty()) {
      ring_.assign(kRingSamples, 0.0);
      for (int c = 0; c < 16; ++c) writeOffsets_[static_cast<size_t>(c)] = c;
    }
    enabled_ = true;
  }
  if (!enabled_) return;
  for (int i = n; i <= 15; ++i) writeOffsets_[static_cast<size_t>(i)] = 0;
  Recompute();
}

void zeMultiChannelDelay::ResetMeters() {
  peak_.fill(0.0);
  peakAge_.fill(0);
  rmsIndex_.fill(0);
  rmsSum_.fill(0.0);
  clipped_.fill(false);
  clipTime_.fill(0.0);
  for (auto& window : window_) window.fill(0.0);
}

namespace {

// One sample of channel `channel` of frame `frame`, by the block's format.
template <zeAudioInputFormat F>
double DecodeSample(const uint8_t* bytes, size_t index, int frame, int channel, int planeBytes) {
  if constexpr (F == AUDIO_IN_FORMAT_INT16) {
    int16_t v;
    std::memcpy(&v, bytes + index * 2, 2);
    return v / 32767.0;
  } else if constexpr (F == AUDIO_IN_FORMAT_INT24) {
    const uint8_t* p = bytes + index * 3;
    int32_t v = (p[0] << 16) | (p[1] << 8) | p[2];
    if (v & 0x800000) v -= 0x1000000;
    return v / 8388607.0;
  } else if constexpr (F == AUDIO_IN_FORMAT_INT32) {
    int32_t v;
    std::memcpy(&v, bytes + index * 4, 4);
    return static_cast<double>(v) * (1.0 / 2147483648.0);
  } else if constexpr (F == AUDIO_IN_FORMAT_FLOAT) {
    float v;
    std::memcpy(&v, bytes + index * 4, 4);
    return v;
  } else {
    float v;
    std::memcpy(&v, bytes + static_cast<size_t>(frame) * 4 + static_cast<size_t>(channel) * planeBytes, 4);
    return v;
  }
}

}  // namespace

template <zeAudioInputFormat F>
void zeMultiChannelDelay::Process(double* dst, const void* src, int frames, int channels, int planeBytes,
                                  bool delayed) {
  const auto* bytes = static_cast<const uint8_t*>(src);
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  // Decoded first (into dst itself on the direct path), then metered channel by channel so each
  // channel's meter state stays at hand, then written into the ring.
  if (delayed && scratch_.size() < count) scratch_.resize(count);
  double* decoded = delayed ? scratch_.data() : dst;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const size_t index = static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c);
      decoded[index] = DecodeSample<F>(bytes, index, f, c, planeBytes);
    }
  }
  // The clip mark lives for 30 s: one clock reading serves the whole block.
  const double now = ze::GetTimeSeconds();
  for (int c = 0; c < channels; ++c) MeterChannel(c, decoded + c, frames, channels, now);
  if (!delayed) return;
  // Frame by frame: channels with equal delays write side by side.
  double* ring = ring_.data();
  int* offsets = writeOffsets_.data();
  for (size_t index = 0; index < count; index += static_cast<size_t>(channels)) {
    for (int c = 0; c < channels; ++c) {
      int& offset = offsets[c];
      ring[offset] = decoded[index + static_cast<size_t>(c)];
      offset += channels;
      if (offset >= kRingSamples) offset -= kRingSamples;
    }
  }
}

void zeMultiChannelDelay::MeterChannel(int channel, const double* samples, int frames, int stride, double now) {
  const size_t c = static_cast<size_t>(channel);
  double* window = window_[c].data();
  bool clipped = clipped_[c];
  double clipTime = clipTime_[c], sum = rmsSum_[c], peak = peak_[c];
  int k = rmsIndex_[c], age = peakAge_[c];
  for (int f = 0; f < frames; ++f) {
    const double x = samples[static_cast<size_t>(f) * static_cast<size_t>(stride)];
    const double magnitude = std::fabs(x);
    if (magnitude >= 1.0) {
      clipped = true;
      clipTime = now;
    } else if (clipped && now - clipTime > 30.0) {
      clipped = false;
    }
    const double square = x * x;
    sum += square - window[k];
    window[k] = square;
    k = k == kRmsWindow - 1 ? 0 : k + 1;
    if (magnitude > peak) {
      age = 0;
      peak = peak * 0.2479609375 + magnitude * 0.7520390625;
    } else {
      ++age;
      peak *= 0.99994;
    }
  }
  clipped_[c] = clipped;
  clipTime_[c] = clipTime;
  rmsSum_[c] = sum;
  peak_[c] = peak;
  rmsIndex_[c] = k;
  peakAge_[c] = age;
}

void zeMultiChannelDelay::DelaySamples(double* dst, const void* src, int frames, int channels,
                                       zeAudioInputFormat format, int planeBytes) {
  if (format == AUDIO_IN_FORMAT_INT16_P) {
    zeMessage(kMessageTypeError, "ZE_ASSERT void zeMultiChannelDelay::DelaySamples(double *, void *, int, int, "
                                 "zeAudioInputFormat, int): AUDIO_IN_FORMAT_INT16_P not implemented");
    return;
  }
  if (format < AUDIO_IN_FORMAT_INT16 || format > AUDIO_IN_FORMAT_FLOAT_P || !dst || !src || frames <= 0) return;
  channels = std::clamp(channels, 1, static_cast<int>(kMaxChannels));
  if (channels != channelCount_) {
    std::lock_guard lock(lock_);
    channelCount_ = channels;
    Recompute();
    ResetMeters();
  }
  // The direct path takes no lock; the ring's is held for the whole block.
  std::unique_lock lock(lock_, std::defer_lock);
  if (enabled_) lock.lock();
  const bool delayed = lock.owns_lock() && enabled_;
  switch (format) {
    case AUDIO_IN_FORMAT_INT16: Process<AUDIO_IN_FORMAT_INT16>(dst, src, frames, channels, planeBytes, delayed); break;
    case AUDIO_IN_FORMAT_INT24: Process<AUDIO_IN_FORMAT_INT24>(dst, src, frames, channels, planeBytes, delayed); break;
    case AUDIO_IN_FORMAT_INT32: Process<AUDIO_IN_FORMAT_INT32>(dst, src, frames, channels, planeBytes, delayed); break;
    case AUDIO_IN_FORMAT_FLOAT: Process<AUDIO_IN_FORMAT_FLOAT>(dst, src, frames, channels, planeBytes, delayed); break;
    default: Process<AUDIO_IN_FORMAT_FLOAT_P>(dst, src, frames, channels, planeBytes, delayed); break;
  }
  if (!delayed) return;
  const int count = frames * channels;
  const int first = std::min(count, kRingSamples - readPosition_);
  std::copy_n(ring_.begin() + readPosition_, first, dst);
  std::copy_n(ring_.begin(), count - first, dst + first);
  readPosition_ = (readPosition_ + count) % kRingSamples;
}

std::vector<zeMultiChannelDelay::ChannelLevel> zeMultiChannelDelay::GetChannelLevels() const {
  std::vector<ChannelLevel> levels;
  for (int c = 0; c < channelCount_; ++c) {
    const size_t i = static_cast<size_t>(c);
    // The root is taken when read, not for every sample.
    const double mean = rmsSum_[i] / kRmsWindow;
    const double rms = mean > 0.0 ? std::sqrt(mean) : 0.0;
    levels.push_back({20.0 * std::log10(rms + 0.00001), 20.0 * std::log10(peak_[i] + 0.00001), clipped_[i]});
  }
  return levels;
}
