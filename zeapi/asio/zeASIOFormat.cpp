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

// x times the scale, cut toward zero, held to the range of `bits` significant bits.
int64_t Saturated(float x, float scale, int bits) {
  const float scaled = x * scale;
  const double high = std::ldexp(1.0, bits - 1) - 1.0, low = -std::ldexp(1.0, bits - 1);
  if (std::isnan(scaled)) return 0;
  return static_cast<int64_t>(std::clamp(std::trunc(static_cast<double>(scaled)), low, high));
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
  for (int i = 0; i < count; ++i) {
    uint8_t* at = out + static_cast<size_t>(i) * size;
    const float x = samples[i];
    if (format.format.isFloat && size == 4) {
      std::memcpy(at, &x, 4);
    } else if (format.format.isFloat) {
      const double wide = x;
      std::memcpy(at, &wide, 8);
    } else if (size == 2) {
      const auto value = static_cast<int16_t>(Saturated(x, format.scale, 16));
      std::memcpy(at, &value, 2);
    } else if (size == 3) {
      const auto value = static_cast<int32_t>(Saturated(x, format.scale, 24));
      for (int b = 0; b < 3; ++b) at[b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
    } else {
      const auto value = static_cast<int32_t>(Saturated(x, format.scale, 32 - static_cast<int>(format.shift)));
      std::memcpy(at, &value, 4);
    }
    if (!format.littleEndian) Swap(at, size);
  }
}

void ConvertFromDriverFormat(const void* driver, int count, float* samples, const zeASIOFormat& format) {
  const auto* in = static_cast<const uint8_t*>(driver);
  const int size = zeASIOSampleBytes(format);
  for (int i = 0; i < count; ++i) {
    uint8_t bytes[8] = {};
    std::memcpy(bytes, in + static_cast<size_t>(i) * size, static_cast<size_t>(size));
    if (!format.littleEndian) Swap(bytes, size);
    if (format.format.isFloat && size == 4) {
      std::memcpy(&samples[i], bytes, 4);
    } else if (format.format.isFloat) {
      double wide;
      std::memcpy(&wide, bytes, 8);
      samples[i] = static_cast<float>(wide);
    } else if (size == 2) {
      int16_t value;
      std::memcpy(&value, bytes, 2);
      samples[i] = static_cast<float>(value) / format.scale;
    } else if (size == 3) {
      const uint32_t raw = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
      const int32_t value = static_cast<int32_t>(raw << 8) >> 8;
      samples[i] = static_cast<float>(value) / format.scale;
    } else {
      uint32_t raw;
      std::memcpy(&raw, bytes, 4);
      const int32_t value = static_cast<int32_t>(raw << format.shift) >> format.shift;
      samples[i] = static_cast<float>(value) / format.scale;
    }
  }
}
