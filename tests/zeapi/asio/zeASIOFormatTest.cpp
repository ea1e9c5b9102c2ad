// The driver's sample types: every type in both directions, both byte orders, against the bytes
// Python's struct packs for the same values; the values where a type's width, padding or byte order
// decides the result; saturation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../base/LogCapture.h"
#include "support/Command.h"
#include "zeapi/asio/zeASIOFormat.h"

namespace {

zeASIOFormat Parse(ASIOSampleType type) {
  zeASIOFormat format;
  EXPECT_TRUE(TryParseFormat(type, &format.format, &format.scale, &format.littleEndian, &format.shift)) << type;
  return format;
}

std::string Hex(const void* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<const uint8_t*>(data)[i];
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Python(const std::string& direction, int type, const std::vector<std::string>& values) {
  std::string command = std::string("/usr/bin/python3 '") + ASIO_PACK_SCRIPT + "' " + direction + " " +
                        std::to_string(type);
  for (const auto& value : values) command += " " + value;
  std::string text = tavtest::RunChecked(command);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

const std::vector<float> kSamples = {0.0f, 0.5f, -0.5f, 0.25f, -1.0f, 1.0f, 1.5f, -1.5f, 0.123456f, -0.000031f};

class ASIOSampleTypes : public testing::TestWithParam<int> {};

TEST_P(ASIOSampleTypes, OutputBlocksEqualPythonsPackingOfTheSameValues) {
  const zeASIOFormat format = Parse(GetParam());
  std::vector<uint8_t> driver(kSamples.size() * static_cast<size_t>(zeASIOSampleBytes(format)));
  ConvertToDriverFormat(kSamples.data(), static_cast<int>(kSamples.size()), driver.data(), format);
  // Written with all the float's digits so Python packs the very same single-precision values.
  std::vector<std::string> values;
  for (float x : kSamples) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(x));
    values.push_back(text);
  }
  EXPECT_EQ(Hex(driver.data(), driver.size()), Python("out", GetParam(), values));
}

TEST_P(ASIOSampleTypes, InputBlocksReadPythonsPackingBack) {
  const zeASIOFormat format = Parse(GetParam());
  std::vector<std::string> raws;
  std::vector<float> expected;
  if (format.format.isFloat) {
    for (float x : kSamples) {
      char text[64];
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(x));
      raws.push_back(text);
      expected.push_back(x);
    }
  } else {
    const int bits = format.format.bitsPerSample == 32 ? 32 - static_cast<int>(format.shift) : format.format.bitsPerSample;
    const int64_t high = (int64_t{1} << (bits - 1)) - 1, low = -(int64_t{1} << (bits - 1));
    for (int64_t raw : {int64_t{0}, int64_t{1}, int64_t{-1}, high, low, high / 3, low / 7}) {
      raws.push_back(std::to_string(raw));
      expected.push_back(static_cast<float>(raw) / format.scale);
    }
  }
  const std::vector<uint8_t> driver = Bytes(Python("in", GetParam(), raws));
  ASSERT_EQ(driver.size(), expected.size() * static_cast<size_t>(zeASIOSampleBytes(format)));
  std::vector<float> samples(expected.size());
  ConvertFromDriverFormat(driver.data(), static_cast<int>(samples.size()), samples.data(), format);
  EXPECT_EQ(samples, expected);
}

// Long blocks go eight samples at a time: a block of 19 (two eights and three left over) with full
// scale, the limits' neighbours, infinities and NaN converts, both ways, as its samples one at a time.
TEST_P(ASIOSampleTypes, ABlockConvertsAsItsSamplesOneAtATime) {
  const zeASIOFormat format = Parse(GetParam());
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> block = {0.0f,   1.0f,        -1.0f,       std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f),
                                    nan,    inf,         -inf,        0.5f,        -0.25f,       1e-9f,
                                    -2.0f,  0.999999f,   -0.999999f,  0.333333f,   3.0f,         -0.5f,
                                    0.75f,  -1e-9f};
  const size_t size = static_cast<size_t>(zeASIOSampleBytes(format));
  std::vector<uint8_t> whole(block.size() * size), single(block.size() * size);
  ConvertToDriverFormat(block.data(), static_cast<int>(block.size()), whole.data(), format);
  for (size_t i = 0; i < block.size(); ++i) ConvertToDriverFormat(&block[i], 1, single.data() + i * size, format);
  EXPECT_EQ(Hex(whole.data(), whole.size()), Hex(single.data(), single.size()));
  std::vector<float> back(block.size()), backSingly(block.size());
  ConvertFromDriverFormat(whole.data(), static_cast<int>(block.size()), back.data(), format);
  for (size_t i = 0; i < block.size(); ++i) ConvertFromDriverFormat(whole.data() + i * size, 1, &backSingly[i], format);
  EXPECT_EQ(Hex(back.data(), back.size() * 4), Hex(backSingly.data(), backSingly.size() * 4));
}

// The buffer switch converts as it (de)interleaves: every channel's half holds, sample for sample,
// what the block conversion writes for that channel, and the halves come back as the block
// conversion reads them. Shapes around the four-by-four tiles (channels and frames 3, 4, 5; one;
// sixteen by 256 as the bench runs; frames wider than the 4 KB pieces other types convert in) with
// the samples of the row above (saturation, NaN) cycled.
TEST_P(ASIOSampleTypes, HalvesHoldWhatTheBlockConversionWritesChannelByChannel) {
  const zeASIOFormat format = Parse(GetParam());
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f), nan,
                                     inf,  -inf, 0.5f,  -0.25f, 1e-9f, -2.0f, 0.999999f, -0.999999f, 0.333333f, 3.0f,
                                     -0.5f, 0.75f, -1e-9f};
  const size_t size = static_cast<size_t>(zeASIOSampleBytes(format));
  struct Shape {
    int channels, frames;
  };
  for (const Shape shape : {Shape{1, 1}, Shape{1, 7}, Shape{3, 4}, Shape{4, 3}, Shape{4, 4}, Shape{4, 5}, Shape{5, 4},
                            Shape{5, 9}, Shape{7, 13}, Shape{8, 8}, Shape{16, 256}, Shape{64, 33}, Shape{2100, 2}}) {
    const auto channels = static_cast<size_t>(shape.channels), frames = static_cast<size_t>(shape.frames);
    std::vector<float> block(channels * frames);
    for (size_t i = 0; i < block.size(); ++i) block[i] = values[i % values.size()] * (i % 3 == 2 ? 0.7f : 1.0f);
    std::vector<uint8_t> halves(block.size() * size, 0xEE);
    std::vector<uint8_t*> starts(channels);
    for (size_t c = 0; c < channels; ++c) starts[c] = halves.data() + c * frames * size;
    ConvertToDriverHalves(block.data(), shape.channels, shape.frames, starts.data(), format);
    std::vector<uint8_t> expected(halves.size());
    for (size_t f = 0; f < frames; ++f) {
      for (size_t c = 0; c < channels; ++c) {
        ConvertToDriverFormat(&block[f * channels + c], 1, expected.data() + (c * frames + f) * size, format);
      }
    }
    const std::string where = std::to_string(shape.channels) + "x" + std::to_string(shape.frames);
    EXPECT_EQ(Hex(halves.data(), halves.size()), Hex(expected.data(), expected.size())) << where;
    // Back from halves holding every bit pattern the writes above made, plus junk above a shifted
    // type's significant bits.
    for (size_t i = 0; i < halves.size(); i += 7) halves[i] ^= 0xA5;
    std::vector<float> back(block.size()), backSingly(block.size());
    ConvertFromDriverHalves(starts.data(), shape.channels, shape.frames, back.data(), format);
    for (size_t f = 0; f < frames; ++f) {
      for (size_t c = 0; c < channels; ++c) {
        ConvertFromDriverFormat(starts[c] + f * size, 1, &backSingly[f * channels + c], format);
      }
    }
    EXPECT_EQ(Hex(back.data(), back.size() * 4), Hex(backSingly.data(), backSingly.size() * 4)) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, ASIOSampleTypes,
                         testing::Values(0, 1, 2, 3, 4, 8, 9, 10, 11, 16, 17, 18, 19, 20, 24, 25, 26, 27));

TEST(ASIOSampleFormat, TheTableOfTypes) {
  struct Row {
    int type, bits;
    bool isFloat, little;
    float scale;
    uint32_t shift;
  };
  for (const Row& row : {Row{0, 16, false, false, 32767.0f, 0}, Row{17, 24, false, true, 8388607.0f, 0},
                         Row{18, 32, false, true, 2147483648.0f, 0}, Row{3, 32, true, false, 1.0f, 0},
                         Row{20, 64, true, true, 1.0f, 0}, Row{24, 32, false, true, 32767.0f, 16},
                         Row{9, 32, false, false, 131071.0f, 14}, Row{26, 32, false, true, 524287.0f, 12},
                         Row{11, 32, false, false, 8388607.0f, 8}}) {
    const zeASIOFormat format = Parse(row.type);
    EXPECT_EQ(format.format.sampleRate, 48000) << row.type;
    EXPECT_EQ(format.format.bitsPerSample, row.bits) << row.type;
    EXPECT_EQ(format.format.isFloat != 0, row.isFloat) << row.type;
    EXPECT_EQ(format.littleEndian, row.little) << row.type;
    EXPECT_EQ(format.scale, row.scale) << row.type;
    EXPECT_EQ(format.shift, row.shift) << row.type;
  }
}

TEST(ASIOSampleFormat, DSDTypesAreRefusedSilentlyAndUnknownOnesWithTheAssertion) {
  LogCapture log;
  zeAudioFormat format;
  format.sampleRate = 0;
  for (int type : {32, 33, 40}) EXPECT_FALSE(TryParseFormat(type, &format, nullptr, nullptr, nullptr)) << type;
  EXPECT_EQ(format.sampleRate, 48000);
  EXPECT_TRUE(log.Lines().empty());
  for (int type : {5, 41, 12, 28, -1}) EXPECT_FALSE(TryParseFormat(type, &format, nullptr, nullptr, nullptr)) << type;
  EXPECT_EQ(log.Count(3, "ZE_ASSERT bool TryParseFormat(ASIOSampleType, zeAudioFormat *, float *, bool *, u32 *): "
                         "Invalid ASIOSampleType: 41"), 1u);
  EXPECT_EQ(log.Lines().size(), 5u);
}

TEST(ASIOSampleFormat, HalfScalePaddingSignBitPackingAndSwappedFloats) {
  int16_t i16[2];
  const float halves[] = {0.5f, -0.5f};
  ConvertToDriverFormat(halves, 2, i16, Parse(16));
  EXPECT_EQ(i16[0], 16383);
  EXPECT_EQ(i16[1], -16383);
  int32_t word;
  ConvertToDriverFormat(halves, 1, &word, Parse(24));
  EXPECT_EQ(word, 16383) << "the data lies in the low 16 bits";
  float x;
  const uint32_t highJunk = 0xABCD8000u;
  ConvertFromDriverFormat(&highJunk, 1, &x, Parse(24));
  EXPECT_EQ(x, -32768.0f / 32767.0f);
  const uint32_t bit23 = 8388608u;
  ConvertFromDriverFormat(&bit23, 1, &x, Parse(27));
  EXPECT_EQ(x, -8388608.0f / 8388607.0f);
  EXPECT_LT(x, -1.0f);
  uint8_t packed[3];
  const float one = 1.0f;
  ConvertToDriverFormat(&one, 1, packed, Parse(1));
  EXPECT_EQ(Hex(packed, 3), "7fffff");
  ConvertToDriverFormat(&one, 1, packed, Parse(17));
  EXPECT_EQ(Hex(packed, 3), "ffff7f");
  const float value = 0.3f;
  uint8_t swapped[4];
  ConvertToDriverFormat(&value, 1, swapped, Parse(3));
  uint8_t plain[4];
  std::memcpy(plain, &value, 4);
  EXPECT_EQ(Hex(swapped, 4), Hex(std::vector<uint8_t>{plain[3], plain[2], plain[1], plain[0]}.data(), 4));
  ConvertFromDriverFormat(swapped, 1, &x, Parse(3));
  EXPECT_EQ(x, value);
}

TEST(ASIOSampleFormat, FullScaleAndBeyondSaturateInEveryIntegerType) {
  const float loud[] = {1.0f, 2.0f, -2.0f};
  int32_t words[3];
  ConvertToDriverFormat(loud, 3, words, Parse(18));
  EXPECT_EQ(words[0], INT32_MAX) << "+1.0 times 2^31 does not wrap";
  EXPECT_EQ(words[1], INT32_MAX);
  EXPECT_EQ(words[2], INT32_MIN);
  int16_t shorts[3];
  ConvertToDriverFormat(loud, 3, shorts, Parse(16));
  EXPECT_EQ(shorts[0], 32767);
  EXPECT_EQ(shorts[1], 32767);
  EXPECT_EQ(shorts[2], -32768);
  ConvertToDriverFormat(loud, 3, words, Parse(27));
  EXPECT_EQ(words[1], 8388607);
  EXPECT_EQ(words[2], -8388608);
}

}  // namespace
