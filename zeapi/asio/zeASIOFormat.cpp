#include "zeapi/asio/zeASIOFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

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

template <typename T>
void ToIntegers(const float* samples, int count, uint8_t* out, float scale, int bits, int size) {
  const Range range(bits);
  for (int i = 0; i < count; ++i) {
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
    for (int i = 0; i < count; ++i) {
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
