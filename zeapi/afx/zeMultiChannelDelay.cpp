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
  rms_.fill(0.0);
  rmsSum_.fill(0.0);
  clipped_.fill(false);
  clipTime_.fill(0.0);
  for (auto& window : window_) window.fill(0.0);
}

double zeMultiChannelDelay::Convert(const void* src, int frame, int channel, int channels, zeAudioInputFormat format,
                                    int planeBytes) const {
  const auto* bytes = static_cast<const uint8_t*>(src);
  const size_t index = static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channel);
  switch (format) {
    case AUDIO_IN_FORMAT_INT16: {
      int16_t v;
      std::memcpy(&v, bytes + index * 2, 2);
      return v / 32767.0;
    }
    case AUDIO_IN_FORMAT_INT24: {
      const uint8_t* p = bytes + index * 3;
      int32_t v = (p[0] << 16) | (p[1] << 8) | p[2];
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388607.0;
    }
    case AUDIO_IN_FORMAT_INT32: {
      int32_t v;
      std::memcpy(&v, bytes + index * 4, 4);
      return std::ldexp(static_cast<double>(v), -31);
    }
    case AUDIO_IN_FORMAT_FLOAT: {
      float v;
      std::memcpy(&v, bytes + index * 4, 4);
      return v;
    }
    case AUDIO_IN_FORMAT_FLOAT_P: {
      float v;
      std::memcpy(&v, bytes + static_cast<size_t>(frame) * 4 + static_cast<size_t>(channel) * planeBytes, 4);
      return v;
    }
    default:
      return 0.0;
  }
}

void zeMultiChannelDelay::Meter(int channel, double x, double now) {
  const size_t c = static_cast<size_t>(channel);
  const double magnitude = std::fabs(x);
  if (magnitude >= 1.0) {
    clipped_[c] = true;
    clipTime_[c] = now;
  } else if (clipped_[c] && now - clipTime_[c] > 30.0) {
    clipped_[c] = false;
  }
  const int k = rmsIndex_[c];
  const double square = x * x;
  rmsSum_[c] = rmsSum_[c] - window_[c][static_cast<size_t>(k)] + square;
  window_[c][static_cast<size_t>(k)] = square;
  const double mean = rmsSum_[c] / kRmsWindow;
  rms_[c] = mean > 0.0 ? std::sqrt(mean) : 0.0;
  rmsIndex_[c] = k == kRmsWindow - 1 ? 0 : k + 1;
  if (magnitude > peak_[c]) {
    peakAge_[c] = 0;
    peak_[c] = peak_[c] * 0.2479609375 + magnitude * 0.7520390625;
  } else {
    ++peakAge_[c];
    peak_[c] *= 0.99994;
  }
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
  if (!enabled_) {
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) {
        const double x = Convert(src, f, c, channels, format, planeBytes);
        Meter(c, x, ze::GetTimeSeconds());
        dst[static_cast<size_t>(f) * channels + c] = x;
      }
    }
    return;
  }
  std::lock_guard lock(lock_);
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double x = Convert(src, f, c, channels, format, planeBytes);
      Meter(c, x, ze::GetTimeSeconds());
      int& offset = writeOffsets_[static_cast<size_t>(c)];
      ring_[static_cast<size_t>(offset)] = x;
      offset += channels;
      if (offset >= kRingSamples) offset -= kRingSamples;
    }
  }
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
    levels.push_back({20.0 * std::log10(rms_[i] + 0.00001), 20.0 * std::log10(peak_[i] + 0.00001), clipped_[i]});
  }
  return levels;
}
