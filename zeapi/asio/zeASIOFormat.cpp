#include "zeapi/asio/zeASIOFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zeapi/base/zeMessage.h"

namespace {

struct TypeRow {
  int bits;
  bool isFloat;
  float scale;
  uint32_t shift;
};

// By type number modulo 16 (the little-endian types are the same plus 16).
bool RowOf(ASIOSampleType type, TypeRow* row) {
  switch (type & 15) {
    case 0: *row = {16, false, 32767.0f, 0}; return true;
    case 1: *row = {24, false, 8388607.0f, 0}; return true;
    case 2: *row = {32, false, 2147483648.0f, 0}; return true;
    case 3: *row = {32, true, 1.0f, 0}; return true;
    case 4: *row = {64, true, 1.0f, 0}; return true;
    case 8: *row = {32, false, 32767.0f, 16}; return true;
    case 9: *row = {32, false, 131071.0f, 14}; return true;
    case 10: *row = {32, false, 524287.0f, 12}; return true;
    case 11: *row = {32, false, 8388607.0f, 8}; return true;
    default: return false;
  }
}

void Swap(uint8_t* bytes, int size) { std::reverse(bytes, bytes + size); }

// x times the scale in single precision, cut toward zero, held to the range of `bits` significant
// bits. Written without a call per sample: this runs for every sample of every buffer switch.
struct Range {
  explicit Range(int bits)
      : limit(std::ldexp(1.0f, bits - 1)),
        high(static_cast<int32_t>((int64_t{1} << (bits - 1)) - 1)),
        low(static_cast<int32_t>(-(int64_t{1} << (bits - 1)))) {}
  float limit;
  int32_t high, low;
};

inline int32_t Saturated(float x, float scale, const Range& range) {
  const float scaled = x * scale;
  if (scaled >= range.limit) return range.high;
  if (scaled < -range.limit) return range.low;
  return scaled == scaled ? static_cast<int32_t>(scaled) : 0;
}

using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = int32_t __attribute__((vector_size(32)));
using Words8 = uint32_t __attribute__((vector_size(32)));


// Saturated, four samples at a time, as masks (the cut gives 0x80000000 out of range and for NaN,
// and the masks put the limits or 0 there); returns how many samples it wrote.
int ToInt32Fours(const float* samples, int count, uint8_t* out, float scale, const Range& range) {
  int i = 0;
#if defined(__SSE2__)
  const __m128 factor = _mm_set1_ps(scale), high = _mm_set1_ps(range.limit), low = _mm_set1_ps(-range.limit);
  const __m128i highs = _mm_set1_epi32(range.high), lows = _mm_set1_epi32(range.low);
  for (; i + 4 <= count; i += 4) {
    const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(samples + i), factor);
    const __m128i above = _mm_castps_si128(_mm_cmpge_ps(scaled, high));
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(scaled, low));
    const __m128i other = _mm_castps_si128(_mm_cmpunord_ps(scaled, scaled));
    const __m128i cut = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(above, below), other), _mm_cvttps_epi32(scaled));
    const __m128i value =
        _mm_or_si128(cut, _mm_or_si128(_mm_and_si128(above, highs), _mm_and_si128(below, lows)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(i) * 4), value);
  }
#else
  (void)samples, (void)count, (void)out, (void)scale, (void)range;
#endif
  return i;
}

template <typename T>
void ToIntegers(const float* samples, int count, uint8_t* out, float scale, int bits, int size) {
  const Range range(bits);
  int i = 0;
  if constexpr (sizeof(T) == 4) {
    if (size == 4) i = ToInt32Fours(samples, count, out, scale, range);
  }
  for (; i < count; ++i) {
    const T value = static_cast<T>(Saturated(samples[i], scale, range));
    std::memcpy(out + static_cast<size_t>(i) * size, &value, sizeof(T) < static_cast<size_t>(size) ? sizeof(T) : size);
  }
}

}  // namespace

bool TryParseFormat(ASIOSampleType type, zeAudioFormat* format, float* scale, bool* littleEndian, uint32_t* shift) {
  if (format) format->sampleRate = 48000;
  TypeRow row;
  if (type < 0 || type > 27 || !RowOf(type, &row)) {
    if (type != 32 && type != 33 && type != 40) {
      zeMessage(kMessageTypeError, "ZE_ASSERT bool TryParseFormat(ASIOSampleType, zeAudioFormat *, float *, bool *, "
                                   "u32 *): Invalid ASIOSampleType: " + std::to_string(type));
    }
    return false;
  }
  if (format) {
    format->bitsPerSample = row.bits;
    format->isFloat = row.isFloat ? 1 : 0;
  }
  if (scale) *scale = row.scale;
  if (littleEndian) *littleEndian = type >= 16;
  if (shift) *shift = row.shift;
  return true;
}

int zeASIOSampleBytes(const zeASIOFormat& format) { return format.format.bitsPerSample / 8; }

void ConvertToDriverFormat(const float* samples, int count, void* driver, const zeASIOFormat& format) {
  auto* out = static_cast<uint8_t*>(driver);
  const int size = zeASIOSampleBytes(format);
  if (format.format.isFloat && size == 4) {
    std::memcpy(out, samples, static_cast<size_t>(count) * 4);
  } else if (format.format.isFloat) {
    for (int i = 0; i < count; ++i) {
      const double wide = samples[i];
      std::memcpy(out + static_cast<size_t>(i) * 8, &wide, 8);
    }
  } else if (size == 2) {
    ToIntegers<int16_t>(samples, count, out, format.scale, 16, 2);
  } else if (size == 3) {
    const Range range(24);
    for (int i = 0; i < count; ++i) {
      const auto value = static_cast<uint32_t>(Saturated(samples[i], format.scale, range));
      uint8_t* at = out + static_cast<size_t>(i) * 3;
      at[0] = static_cast<uint8_t>(value), at[1] = static_cast<uint8_t>(value >> 8),
      at[2] = static_cast<uint8_t>(value >> 16);
    }
  } else {
    ToIntegers<int32_t>(samples, count, out, format.scale, 32 - static_cast<int>(format.shift), 4);
  }
  if (!format.littleEndian) {
    for (int i = 0; i < count; ++i) Swap(out + static_cast<size_t>(i) * size, size);
  }
}

void ConvertFromDriverFormat(const void* driver, int count, float* samples, const zeASIOFormat& format) {
  const auto* in = static_cast<const uint8_t*>(driver);
  const int size = zeASIOSampleBytes(format);
  const bool swap = !format.littleEndian;
  const auto load = [&](int i, uint8_t* bytes) {
    std::memcpy(bytes, in + static_cast<size_t>(i) * size, static_cast<size_t>(size));
    if (swap) Swap(bytes, size);
  };
  uint8_t bytes[8] = {};
  if (format.format.isFloat && size == 4) {
    if (!swap) {
      std::memcpy(samples, in, static_cast<size_t>(count) * 4);
      return;
    }
    for (int i = 0; i < count; ++i) load(i, bytes), std::memcpy(&samples[i], bytes, 4);
  } else if (format.format.isFloat) {
    for (int i = 0; i < count; ++i) {
      double wide;
      load(i, bytes);
      std::memcpy(&wide, bytes, 8);
      samples[i] = static_cast<float>(wide);
    }
  } else if (size == 2) {
    for (int i = 0; i < count; ++i) {
      int16_t value;
      load(i, bytes);
      std::memcpy(&value, bytes, 2);
      samples[i] = static_cast<float>(value) / format.scale;
    }
  } else if (size == 3) {
    for (int i = 0; i < count; ++i) {
      load(i, bytes);
      const uint32_t raw = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
      samples[i] = static_cast<float>(static_cast<int32_t>(raw << 8) >> 8) / format.scale;
    }
  } else {
    const uint32_t shift = format.shift;
    int i = 0;
    if (!swap) {
      // Eight at a time: the same shifts, conversion and division.
      for (; i + 8 <= count; i += 8) {
        Words8 raw;
        std::memcpy(&raw, in + static_cast<size_t>(i) * 4, sizeof raw);
        const Ints8 value = reinterpret_cast<Ints8>(raw << shift) >> static_cast<int32_t>(shift);
        const Floats8 converted = __builtin_convertvector(value, Floats8) / format.scale;
        std::memcpy(&samples[i], &converted, sizeof converted);
      }
    }
    for (; i < count; ++i) {
      uint32_t raw;
      if (swap) {
        load(i, bytes);
        std::memcpy(&raw, bytes, 4);
      } else {
        std::memcpy(&raw, in + static_cast<size_t>(i) * 4, 4);
      }
      samples[i] = static_cast<float>(static_cast<int32_t>(raw << shift) >> shift) / format.scale;
    }
  }
}
