#include "zeapi/asio/zeASIOFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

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


#if defined(__SSE2__)
// Saturated, four samples at a time, as masks (the cut gives 0x80000000 out of range and for NaN,
// and the masks put the limits or 0 there).
struct SaturatedFours {
  SaturatedFours(float scale, const Range& range)
      : factor(_mm_set1_ps(scale)),
        high(_mm_set1_ps(range.limit)),
        low(_mm_set1_ps(-range.limit)),
        highs(_mm_set1_epi32(range.high)),
        lows(_mm_set1_epi32(range.low)) {}
  __m128i operator()(__m128 x) const {
    const __m128 scaled = _mm_mul_ps(x, factor);
    const __m128i above = _mm_castps_si128(_mm_cmpge_ps(scaled, high));
    const __m128i below = _mm_castps_si128(_mm_cmplt_ps(scaled, low));
    const __m128i other = _mm_castps_si128(_mm_cmpunord_ps(scaled, scaled));
    const __m128i cut = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(above, below), other), _mm_cvttps_epi32(scaled));
    return _mm_or_si128(cut, _mm_or_si128(_mm_and_si128(above, highs), _mm_and_si128(below, lows)));
  }
  __m128 factor, high, low;
  __m128i highs, lows;
};
#endif

// Returns how many samples it wrote.
int ToInt32Fours(const float* samples, int count, uint8_t* out, float scale, const Range& range) {
  int i = 0;
#if defined(__SSE2__)
  const SaturatedFours saturated(scale, range);
  for (; i + 4 <= count; i += 4) {
    const __m128i value = saturated(_mm_loadu_ps(samples + i));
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

namespace {

#if defined(__SSE2__)
// Four frames of four channels become four channels of four frames (and back: it is its own inverse).
inline void Transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}
#endif

// 32-bit little-endian samples (integers of any shift, or floats as they stand) go four frames by
// four channels at a time, so each sample is read and written once; the samples outside the tiles
// go one at a time. The arithmetic is the block conversions' own.
template <bool kFloat>
void ToHalves32(const float* samples, int channels, int frames, uint8_t* const* halves,
                const zeASIOFormat& format) {
  const Range range(32 - static_cast<int>(format.shift));
  const auto one = [&](float x, uint8_t* at) {
    if constexpr (kFloat) {
      std::memcpy(at, &x, 4);
    } else {
      const int32_t value = Saturated(x, format.scale, range);
      std::memcpy(at, &value, 4);
    }
  };
  const auto row = static_cast<size_t>(channels);
  int f = 0;
#if defined(__SSE2__)
  const SaturatedFours saturated(format.scale, range);
  const auto convert = [&](const float* at) {
    if constexpr (kFloat) {
      return _mm_castps_si128(_mm_loadu_ps(at));
    } else {
      return saturated(_mm_loadu_ps(at));
    }
  };
  const int tiled = channels & ~3;
  for (; f + 4 <= frames; f += 4) {
    const float* frame = samples + static_cast<size_t>(f) * row;
    const size_t at = static_cast<size_t>(f) * 4;
    int c = 0;
    for (; c < tiled; c += 4) {
      __m128i a = convert(frame + c), b = convert(frame + row + c), x = convert(frame + 2 * row + c),
              d = convert(frame + 3 * row + c);
      Transpose(a, b, x, d);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves[c] + at), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves[c + 1] + at), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves[c + 2] + at), x);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves[c + 3] + at), d);
    }
    for (; c < channels; ++c) {
      for (size_t k = 0; k < 4; ++k) one(frame[k * row + static_cast<size_t>(c)], halves[c] + at + k * 4);
    }
  }
#endif
  for (; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      one(samples[static_cast<size_t>(f) * row + static_cast<size_t>(c)],
          halves[c] + static_cast<size_t>(f) * 4);
    }
  }
}

template <bool kFloat>
void FromHalves32(const uint8_t* const* halves, int channels, int frames, float* samples,
                  const zeASIOFormat& format) {
  const uint32_t shift = format.shift;
  const auto one = [&](const uint8_t* at) {
    uint32_t raw;
    std::memcpy(&raw, at, 4);
    float x;
    if constexpr (kFloat) {
      std::memcpy(&x, &raw, 4);
    } else {
      x = static_cast<float>(static_cast<int32_t>(raw << shift) >> shift) / format.scale;
    }
    return x;
  };
  const auto row = static_cast<size_t>(channels);
  int f = 0;
#if defined(__SSE2__)
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m128 divisor = _mm_set1_ps(format.scale);
  const auto store = [&](float* at, __m128i raw) {
    if constexpr (kFloat) {
      _mm_storeu_ps(at, _mm_castsi128_ps(raw));
    } else {
      _mm_storeu_ps(at,
                    _mm_div_ps(_mm_cvtepi32_ps(_mm_sra_epi32(_mm_sll_epi32(raw, count), count)), divisor));
    }
  };
  const int tiled = channels & ~3;
  for (; f + 4 <= frames; f += 4) {
    float* frame = samples + static_cast<size_t>(f) * row;
    const size_t at = static_cast<size_t>(f) * 4;
    int c = 0;
    for (; c < tiled; c += 4) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves[c] + at));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves[c + 1] + at));
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves[c + 2] + at));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves[c + 3] + at));
      Transpose(a, b, x, d);
      store(frame + c, a);
      store(frame + row + c, b);
      store(frame + 2 * row + c, x);
      store(frame + 3 * row + c, d);
    }
    for (; c < channels; ++c) {
      for (size_t k = 0; k < 4; ++k) frame[k * row + static_cast<size_t>(c)] = one(halves[c] + at + k * 4);
    }
  }
#endif
  for (; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<size_t>(f) * row + static_cast<size_t>(c)] =
          one(halves[c] + static_cast<size_t>(f) * 4);
    }
  }
}

// The other types convert a piece of frames into a small block and (de)interleave it from there.
constexpr size_t kPieceBytes = 4096;

template <int kSize>
void Scatter(const uint8_t* block, uint8_t* const* halves, int channels, int first, int frames) {
  for (int f = first; f < first + frames; ++f) {
    const size_t at = static_cast<size_t>(f) * kSize;
    for (int c = 0; c < channels; ++c, block += kSize) std::memcpy(halves[c] + at, block, kSize);
  }
}

template <int kSize>
void Gather(const uint8_t* const* halves, uint8_t* block, int channels, int first, int frames) {
  for (int f = first; f < first + frames; ++f) {
    const size_t at = static_cast<size_t>(f) * kSize;
    for (int c = 0; c < channels; ++c, block += kSize) std::memcpy(block, halves[c] + at, kSize);
  }
}

// Calls piece(first frame, frames) over runs of frames that fit a piece; frames wider than a piece
// (more channels than a driver has) go one sample at a time through one(frame, channel).
template <typename Piece, typename One>
void InPieces(int channels, int frames, size_t size, Piece piece, One one) {
  const size_t frameBytes = static_cast<size_t>(channels) * size;
  if (frameBytes > kPieceBytes) {
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) one(static_cast<size_t>(f), c);
    }
    return;
  }
  const int step = static_cast<int>(kPieceBytes / frameBytes);
  for (int f = 0; f < frames; f += step) piece(f, std::min(step, frames - f));
}

template <int kSize>
void ToHalvesInPieces(const float* samples, int channels, int frames, uint8_t* const* halves,
                      const zeASIOFormat& format) {
  uint8_t block[kPieceBytes];
  const auto row = static_cast<size_t>(channels);
  InPieces(
      channels, frames, kSize,
      [&](int f, int n) {
        ConvertToDriverFormat(samples + static_cast<size_t>(f) * row, n * channels, block, format);
        Scatter<kSize>(block, halves, channels, f, n);
      },
      [&](size_t f, int c) {
        ConvertToDriverFormat(samples + f * row + static_cast<size_t>(c), 1, halves[c] + f * kSize, format);
      });
}

template <int kSize>
void FromHalvesInPieces(const uint8_t* const* halves, int channels, int frames, float* samples,
                        const zeASIOFormat& format) {
  uint8_t block[kPieceBytes];
  const auto row = static_cast<size_t>(channels);
  InPieces(
      channels, frames, kSize,
      [&](int f, int n) {
        Gather<kSize>(halves, block, channels, f, n);
        ConvertFromDriverFormat(block, n * channels, samples + static_cast<size_t>(f) * row, format);
      },
      [&](size_t f, int c) {
        ConvertFromDriverFormat(halves[c] + f * kSize, 1, samples + f * row + static_cast<size_t>(c), format);
      });
}

// 32-bit little-endian samples go by tiles, the other types by pieces.
template <typename Pieces, typename Tiles>
void ByType(const zeASIOFormat& format, Pieces pieces, Tiles tiles) {
  switch (zeASIOSampleBytes(format)) {
    case 2:
      return pieces(std::integral_constant<int, 2>());
    case 3:
      return pieces(std::integral_constant<int, 3>());
    case 8:
      return pieces(std::integral_constant<int, 8>());
    default:
      break;
  }
  if (!format.littleEndian) return pieces(std::integral_constant<int, 4>());
  if (format.format.isFloat) return tiles(std::true_type());
  tiles(std::false_type());
}

}  // namespace

void ConvertToDriverHalves(const float* samples, int channels, int frames, uint8_t* const* halves,
                           const zeASIOFormat& format) {
  ByType(
      format, [&](auto size) { ToHalvesInPieces<size()>(samples, channels, frames, halves, format); },
      [&](auto isFloat) { ToHalves32<isFloat()>(samples, channels, frames, halves, format); });
}

void ConvertFromDriverHalves(const uint8_t* const* halves, int channels, int frames, float* samples,
                             const zeASIOFormat& format) {
  ByType(
      format, [&](auto size) { FromHalvesInPieces<size()>(halves, channels, frames, samples, format); },
      [&](auto isFloat) { FromHalves32<isFloat()>(halves, channels, frames, samples, format); });
}
