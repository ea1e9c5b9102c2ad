#pragma once
// The driver's sample types: a description of each (bits, float, full scale, shift, byte order) and
// the conversions the driver's buffer switch applies, float to the driver and back.
#include <cstdint>

#include "zeapi/afx/zeAudioTypes.h"

using ASIOSampleType = int32_t;

struct zeASIOFormat {
  zeAudioFormat format;
  float scale = 1.0f;
  bool littleEndian = true;
  uint32_t shift = 0;
};

// Writes 48000 as the rate in every case and the rest for a known type; false for the DSD types
// (silently) and for unknown ones (with the assertion text).
bool TryParseFormat(ASIOSampleType type, zeAudioFormat* format, float* scale, bool* littleEndian, uint32_t* shift);
// Values beyond the driver's integer range saturate (a sum beyond full scale, or exactly +1.0 in
// 32-bit integers, would otherwise wrap).
void ConvertToDriverFormat(const float* samples, int count, void* driver, const zeASIOFormat& format);
void ConvertFromDriverFormat(const void* driver, int count, float* samples, const zeASIOFormat& format);
// The buffer switch's conversions with its (de)interleaving in one pass: frames of `channels`
// interleaved floats straight to each channel's run of `frames` driver samples, and back. Each
// sample becomes what the block conversions above make of it.
void ConvertToDriverHalves(const float* samples, int channels, int frames, uint8_t* const* halves,
                           const zeASIOFormat& format);
void ConvertFromDriverHalves(const uint8_t* const* halves, int channels, int frames, float* samples,
                             const zeASIOFormat& format);
// Bytes a sample takes in the driver's buffer.
int zeASIOSampleBytes(const zeASIOFormat& format);
