#include "zeapi/afx/zeMultiChannelDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeSampleCopy.h"
#include "zeapi/base/zeThread.h"

zeMultiChannelDelay::zeMultiChannelDelay() { ResetMeters(); }

zeMultiChannelDelay::~zeMultiChannelDelay() = default;

void zeMultiChannelDelay::Recompute() {
  enabled_ = false;
  int longest = 0;
  for (int i = 0; i < channelCount_ && i < kMaxChannels; ++i) {
    const size_t c = static_cast<size_t>(i);
    if (delays_[c] != 0.0f) enabled_ = true;
    // Whole frames, rounded down over the interleaved sample count as the delay has always been.
    const int a = static_cast<int>(static_cast<double>(delays_[c]) * 48000.0 * channelCount_);
    delayFrames_[c] = a / channelCount_;
    longest = std::max(longest, delayFrames_[c]);
  }
  sameDelays_ = std::all_of(delayFrames_.begin(), delayFrames_.begin() + channelCount_,
                            [&](int frames) { return frames == delayFrames_[0]; });
  // A new delay or channel count starts from silence. One delay for all keeps only that many frames.
  ringFrames_ = !enabled_ ? 0 : sameDelays_ ? longest : longest + kChunkFrames;
  readFrame_ = 0;
  ring_.assign(static_cast<size_t>(ringFrames_) * static_cast<size_t>(channelCount_), 0.0);
}

void zeMultiChannelDelay::SetDelay(int count, const _audioChannelInfo* records) {
  std::lock_guard lock(lock_);
  enabled_ = false;
  bool delayed = false;
  const int n = records ? std::clamp(count, 0, static_cast<int>(kMaxChannels)) : 0;
  for (int i = 0; i < n; ++i) {
    const float d = std::max(records[i].delay, 0.0f);
    float& delay = delays_[static_cast<size_t>(i)];
    if (d > kMaxDelay) {
      char text[200];
      std::snprintf(text, sizeof text, "Channel %d delay of %f sec exceeds maximum of %f sec", i,
                    static_cast<double>(d), static_cast<double>(kMaxDelay));
      zeMessage(kMessageTypeError, std::string("ZE_ASSERT void zeMultiChannelDelay::SetDelay(int, const "
                                               "zeAudioChannelInfo *): ") +
                                       text);
      delay = kMaxDelay;
    } else {
      delay = d;
    }
    if (delay != 0.0f) delayed = true;
  }
  if (delayed) Recompute();
}

void zeMultiChannelDelay::ResetMeters() {
  peak_.fill(0.0);
  rmsIndex_ = 0;
  rmsSum_.fill(0.0);
  clipped_.fill(false);
  clipTime_.fill(0.0);
  window_.assign(static_cast<size_t>(kRmsWindow) * static_cast<size_t>(channelCount_), 0.0);
}

namespace {

// One sample of an interleaved block, by the block's format.
template <zeAudioInputFormat F>
double DecodeSample(const uint8_t* bytes, size_t index) {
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
  } else {
    float v;
    std::memcpy(&v, bytes + index * 4, 4);
    return v;
  }
}

}  // namespace

void zeMultiChannelDelay::DecodeBlock(double* dst, const void* src, int from, int frames, int channels,
                                      zeAudioInputFormat format, int planeBytes) {
  switch (format) {
    case AUDIO_IN_FORMAT_INT16:
      Decode<AUDIO_IN_FORMAT_INT16>(dst, src, from, frames, channels, planeBytes);
      break;
    case AUDIO_IN_FORMAT_INT24:
      Decode<AUDIO_IN_FORMAT_INT24>(dst, src, from, frames, channels, planeBytes);
      break;
    case AUDIO_IN_FORMAT_INT32:
      Decode<AUDIO_IN_FORMAT_INT32>(dst, src, from, frames, channels, planeBytes);
      break;
    case AUDIO_IN_FORMAT_FLOAT:
      Decode<AUDIO_IN_FORMAT_FLOAT>(dst, src, from, frames, channels, planeBytes);
      break;
    default:
      Decode<AUDIO_IN_FORMAT_FLOAT_P>(dst, src, from, frames, channels, planeBytes);
      break;
  }
}

template <zeAudioInputFormat F>
void zeMultiChannelDelay::Decode(double* dst, const void* src, int from, int frames, int channels,
                                 int planeBytes) {
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  const size_t skipped =
      static_cast<size_t>(from) * (F == AUDIO_IN_FORMAT_FLOAT_P ? 1 : static_cast<size_t>(channels));
  const size_t width = F == AUDIO_IN_FORMAT_INT16 ? 2 : F == AUDIO_IN_FORMAT_INT24 ? 3 : 4;
  const auto* bytes = static_cast<const uint8_t*>(src) + skipped * width;
  if constexpr (F == AUDIO_IN_FORMAT_FLOAT_P) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t* plane = bytes + static_cast<size_t>(c) * static_cast<size_t>(planeBytes);
      for (int f = 0; f < frames; ++f) {
        float v;
        std::memcpy(&v, plane + static_cast<size_t>(f) * 4, 4);
        dst[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
      }
    }
  } else if constexpr (F == AUDIO_IN_FORMAT_FLOAT) {
    size_t i = 0;
#if defined(__SSE2__)
    // Two at a time, widened in one instruction: the common block, straight from the resampler.
    for (; i + 2 <= count; i += 2) {
      _mm_storeu_pd(dst + i,
                    _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(bytes + i * 4)))));
    }
#endif
    for (; i < count; ++i) dst[i] = DecodeSample<F>(bytes, i);
  } else {
    for (size_t i = 0; i < count; ++i) dst[i] = DecodeSample<F>(bytes, i);
  }
}

namespace {

// Two and four channels side by side; GCC's and Clang's vector extension keeps the selects
// branch-free.
using DelayPair = double __attribute__((vector_size(16)));
using DelayQuad = double __attribute__((vector_size(32)));
using DelayPairBits = uint64_t __attribute__((vector_size(16)));
using DelayQuadBits = uint64_t __attribute__((vector_size(32)));
using FloatPair = float __attribute__((vector_size(8)));
using FloatQuad = float __attribute__((vector_size(16)));

// Vectors x lanes channels, frame by frame: the running sums and peaks of the channels are
// independent chains the processor overlaps, and the peak's choice is a select, not a branch. Each
// channel sees the operations of one sample at a time in the same order. sum, peak and loudest hold
// one value a channel, in and out. With float input each sample is widened and stored to `out` on
// the way (the decode rides in the slack of the peak chain's latency); with double input `out` is
// not touched.
template <typename V, typename Bits, int Vectors, typename In>
__attribute__((always_inline)) inline void MeterRun(const In* x, double* out, size_t stride, double* window,
                                                    int k, int frames, int windowLength, double* sum,
                                                    double* peak, double* loudest) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));
  using Narrow = std::conditional_t<sizeof(V) == sizeof(DelayQuad), FloatQuad, FloatPair>;
  V s[Vectors], p[Vectors], l[Vectors];
  for (int j = 0; j < Vectors; ++j) {
    std::memcpy(&s[j], sum + kLanes * j, sizeof(V));
    std::memcpy(&p[j], peak + kLanes * j, sizeof(V));
    l[j] = V{} * 0.0;
  }
  const V rise = V{} + 0.2479609375, weight = V{} + 0.7520390625, fall = V{} + 0.99994;
  const Bits noSign = Bits{} + ~(uint64_t{1} << 63);
  for (int f = 0; f < frames; ++f, x += stride) {
    double* row = window + static_cast<size_t>(k) * stride;
#pragma GCC unroll 4
    for (int j = 0; j < Vectors; ++j) {
      V value, old;
      if constexpr (std::is_same_v<In, float>) {
        Narrow narrow;
        std::memcpy(&narrow, x + kLanes * j, sizeof narrow);
        value = __builtin_convertvector(narrow, V);
        std::memcpy(out + static_cast<size_t>(f) * stride + kLanes * j, &value, sizeof(V));
      } else {
        std::memcpy(&value, x + kLanes * j, sizeof(V));
      }
      std::memcpy(&old, row + kLanes * j, sizeof(V));
      Bits bits;
      std::memcpy(&bits, &value, sizeof bits);
      bits &= noSign;
      V magnitude;
      std::memcpy(&magnitude, &bits, sizeof bits);
      l[j] = l[j] < magnitude ? magnitude : l[j];
      const V square = value * value;
      s[j] += square - old;
      std::memcpy(row + kLanes * j, &square, sizeof(V));
      p[j] = magnitude > p[j] ? p[j] * rise + magnitude * weight : p[j] * fall;
    }
    k = k == windowLength - 1 ? 0 : k + 1;
  }
  for (int j = 0; j < Vectors; ++j) {
    std::memcpy(sum + kLanes * j, &s[j], sizeof(V));
    std::memcpy(peak + kLanes * j, &p[j], sizeof(V));
    std::memcpy(loudest + kLanes * j, &l[j], sizeof(V));
  }
}

// Channels in vectors of four: one instruction each where the processor has AVX2, two halves
// otherwise; the same operations either way. Chosen once at run time (not by an ifunc, whose resolver
// runs before a thread sanitizer is ready). Sixteen channels in one pass keep four peak chains in
// flight, where two passes of eight waited on two at a time.
template <typename In>
using MeterFunction = void (*)(const In*, double*, size_t, double*, int, int, int, double*, double*, double*);

template <int Vectors, typename In>
__attribute__((target("avx2"))) void MeterQuadsWide(const In* x, double* out, size_t stride, double* window,
                                                    int k, int frames, int windowLength, double* sum,
                                                    double* peak, double* loudest) {
  MeterRun<DelayQuad, DelayQuadBits, Vectors>(x, out, stride, window, k, frames, windowLength, sum, peak,
                                              loudest);
}

template <int Vectors, typename In>
void MeterQuadsNarrow(const In* x, double* out, size_t stride, double* window, int k, int frames,
                      int windowLength, double* sum, double* peak, double* loudest) {
  MeterRun<DelayQuad, DelayQuadBits, Vectors>(x, out, stride, window, k, frames, windowLength, sum, peak,
                                              loudest);
}

template <int Vectors, typename In>
MeterFunction<In> MeterQuads() {
  static const MeterFunction<In> chosen =
      __builtin_cpu_supports("avx2") ? MeterQuadsWide<Vectors, In> : MeterQuadsNarrow<Vectors, In>;
  return chosen;
}

template <typename In>
void MeterTwo(const In* x, double* out, size_t stride, double* window, int k, int frames, int windowLength,
              double* sum, double* peak, double* loudest) {
  MeterRun<DelayPair, DelayPairBits, 1>(x, out, stride, window, k, frames, windowLength, sum, peak, loudest);
}

}  // namespace

// Lanes channels from `first`: sixteen, eight or two.
template <int Lanes, typename In>
void zeMultiChannelDelay::MeterLanes(int first, const In* samples, double* out, int frames, int channels,
                                     double now) {
  double loudest[Lanes];
  const MeterFunction<In> run = Lanes == 16  ? MeterQuads<4, In>()
                                : Lanes == 8 ? MeterQuads<2, In>()
                                             : MeterTwo<In>;
  run(samples + first, out ? out + first : nullptr, static_cast<size_t>(channels), window_.data() + first,
      rmsIndex_, frames, kRmsWindow, rmsSum_.data() + first, peak_.data() + first, loudest);
  for (int lane = 0; lane < Lanes; ++lane) MarkClip(first + lane, loudest[lane], now);
}

// The odd channel left over from the pairs.
template <typename In>
void zeMultiChannelDelay::MeterOne(int channel, const In* samples, double* out, int frames, int channels,
                                   double now) {
  const size_t c = static_cast<size_t>(channel), stride = static_cast<size_t>(channels);
  double sum = rmsSum_[c], peak = peak_[c], loudest = 0.0;
  double* window = window_.data() + c;
  int k = rmsIndex_;
  const In* x = samples + c;
  for (int f = 0; f < frames; ++f, x += stride) {
    double* slot = window + static_cast<size_t>(k) * stride;
    const double value = *x;
    if constexpr (std::is_same_v<In, float>) out[static_cast<size_t>(f) * stride + c] = value;
    const double magnitude = std::fabs(value);
    loudest = std::max(loudest, magnitude);
    const double square = value * value;
    sum += square - *slot;
    *slot = square;
    peak = magnitude > peak ? peak * 0.2479609375 + magnitude * 0.7520390625 : peak * 0.99994;
    k = k == kRmsWindow - 1 ? 0 : k + 1;
  }
  rmsSum_[c] = sum;
  peak_[c] = peak;
  MarkClip(channel, loudest, now);
}

// The clip mark lives for 30 s from the last loud sample, which is now for a loud block.
void zeMultiChannelDelay::MarkClip(int channel, double loudest, double now) {
  const size_t c = static_cast<size_t>(channel);
  if (loudest >= 1.0) {
    clipped_[c] = true;
    clipTime_[c] = now;
  } else if (clipped_[c] && now - clipTime_[c] > 30.0) {
    clipped_[c] = false;
  }
}

// With float samples, `out` receives them widened; doubles are metered where they are (out null).
template <typename In>
void zeMultiChannelDelay::Meter(const In* samples, double* out, int frames, int channels, double now) {
  int c = 0;
  for (; c + 16 <= channels; c += 16) MeterLanes<16>(c, samples, out, frames, channels, now);
  for (; c + 8 <= channels; c += 8) MeterLanes<8>(c, samples, out, frames, channels, now);
  for (; c + 2 <= channels; c += 2) MeterLanes<2>(c, samples, out, frames, channels, now);
  if (c < channels) MeterOne(c, samples, out, frames, channels, now);
  rmsIndex_ = static_cast<int>((rmsIndex_ + static_cast<long long>(frames)) % kRmsWindow);
}

// A chunk's frames enter the ring each channel its delay ahead of the read frame, in runs that
// stop where a channel's place wraps: no test per sample.
void zeMultiChannelDelay::WriteRing(const double* src, int frames, int channels) {
  const size_t stride = static_cast<size_t>(channels);
  std::array<int, kMaxChannels> place;
  for (int c = 0; c < channels; ++c) {
    place[static_cast<size_t>(c)] = (readFrame_ + delayFrames_[static_cast<size_t>(c)]) % ringFrames_;
  }
  int done = 0;
  while (done < frames) {
    int run = frames - done;
    for (int c = 0; c < channels; ++c) run = std::min(run, ringFrames_ - place[static_cast<size_t>(c)]);
    const double* in = src + static_cast<size_t>(done) * stride;
    for (int c = 0; c < channels; ++c) {
      double* out =
          ring_.data() + static_cast<size_t>(place[static_cast<size_t>(c)]) * stride + static_cast<size_t>(c);
      const double* column = in + c;
      for (int f = 0; f < run; ++f)
        out[static_cast<size_t>(f) * stride] = column[static_cast<size_t>(f) * stride];
    }
    for (int c = 0; c < channels; ++c) {
      int& p = place[static_cast<size_t>(c)];
      p = p + run == ringFrames_ ? 0 : p + run;
    }
    done += run;
  }
}

void zeMultiChannelDelay::DelaySamples(double* dst, const void* src, int frames, int channels,
                                       zeAudioInputFormat format, int planeBytes) {
  if (format == AUDIO_IN_FORMAT_INT16_P) {
    zeMessage(kMessageTypeError,
              "ZE_ASSERT void zeMultiChannelDelay::DelaySamples(double *, void *, int, int, "
              "zeAudioInputFormat, int): AUDIO_IN_FORMAT_INT16_P not implemented");
    return;
  }
  if (format < AUDIO_IN_FORMAT_INT16 || format > AUDIO_IN_FORMAT_FLOAT_P || !dst || !src || frames <= 0)
    return;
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
  const auto decode = [&](double* out, int from, int count) {
    DecodeBlock(out, src, from, count, channels, format, planeBytes);
  };
  // The clip mark lives for 30 s: one clock reading serves the whole block.
  const double now = ze::GetTimeSeconds();
  const size_t stride = static_cast<size_t>(channels);
  // `count` frames from frame `from` of the block, decoded into out and metered; float blocks (what
  // the renderer's resampler gives) in one pass.
  const auto take = [&](double* out, int from, int count) {
    if (count <= 0) return;
    if (format == AUDIO_IN_FORMAT_FLOAT) {
      Meter(static_cast<const float*>(src) + static_cast<size_t>(from) * stride, out, count, channels, now);
    } else {
      decode(out, from, count);
      Meter<double>(out, nullptr, count, channels, now);
    }
  };
  if (!delayed || (sameDelays_ && ringFrames_ == 0)) {
    take(dst, 0, frames);
    return;
  }
  if (sameDelays_) {
    // The ring holds the last frames in, oldest at the read frame: they leave first, the block's
    // first frames follow them straight through, and its last frames take the places that were left.
    const int leaving = std::min(frames, ringFrames_);
    const int first = std::min(leaving, ringFrames_ - readFrame_);
    ze::CopySamples(dst, ring_.data() + static_cast<size_t>(readFrame_) * stride,
                    static_cast<size_t>(first) * stride);
    ze::CopySamples(dst + static_cast<size_t>(first) * stride, ring_.data(),
                    static_cast<size_t>(leaving - first) * stride);
    take(dst + static_cast<size_t>(leaving) * stride, 0, frames - leaving);
    int place = readFrame_;
    for (int written = 0; written < leaving;) {
      const int run = std::min(leaving - written, ringFrames_ - place);
      take(ring_.data() + static_cast<size_t>(place) * stride, frames - leaving + written, run);
      written += run;
      place = place + run == ringFrames_ ? 0 : place + run;
    }
    readFrame_ = place;
    return;
  }
  // A chunk at a time: its frames are in the ring before the same frames of dst take what leaves it.
  for (int done = 0; done < frames; done += kChunkFrames) {
    const int chunk = std::min(kChunkFrames, frames - done);
    double* block = dst + static_cast<size_t>(done) * stride;
    take(block, done, chunk);
    WriteRing(block, chunk, channels);
    const int first = std::min(chunk, ringFrames_ - readFrame_);
    ze::CopySamples(block, ring_.data() + static_cast<size_t>(readFrame_) * stride,
                    static_cast<size_t>(first) * stride);
    ze::CopySamples(block + static_cast<size_t>(first) * stride, ring_.data(),
                    static_cast<size_t>(chunk - first) * stride);
    readFrame_ = (readFrame_ + chunk) % ringFrames_;
  }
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
