#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "../base/LogCapture.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeMultiChannelDelay.h"

namespace {

std::vector<_audioChannelInfo> Delays(std::initializer_list<float> seconds) {
  std::vector<_audioChannelInfo> records(seconds.size());
  size_t i = 0;
  for (float s : seconds) records[i++].delay = s;
  return records;
}

// Frame f of channel c is a ramp distinct per channel, so late or misplaced samples show.
std::vector<float> Ramp(int frames, int channels, int start) {
  std::vector<float> samples(static_cast<size_t>(frames) * channels);
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(f) * channels + c] = ((start + f) % 1000 + 1) / (c ? 2000.0f : 1000.0f);
  }
  return samples;
}

}  // namespace

TEST(MultiChannelDelay, TheSecondChannelLagsHalfASecondWhileTheFirstPasses) {
  zeMultiChannelDelay delay;
  auto records = Delays({0.0f, 0.5f});
  delay.SetDelay(2, records.data());
  ASSERT_TRUE(delay.IsEnabled());
  std::vector<double> out;
  std::vector<float> in;
  for (int block = 0; block < 40; ++block) {  // 40 blocks of 800 frames: 32000 frames
    auto samples = Ramp(800, 2, block * 800);
    std::vector<double> dst(1600);
    delay.DelaySamples(dst.data(), samples.data(), 800, 2, AUDIO_IN_FORMAT_FLOAT, 0);
    in.insert(in.end(), samples.begin(), samples.end());
    out.insert(out.end(), dst.begin(), dst.end());
  }
  for (int f : {0, 1, 23999, 24000, 31999}) {
    EXPECT_EQ(out[f * 2], static_cast<double>(in[f * 2])) << f;
    const double late = f < 24000 ? 0.0 : static_cast<double>(in[(f - 24000) * 2 + 1]);
    EXPECT_EQ(out[f * 2 + 1], late) << f;
  }
}

TEST(MultiChannelDelay, ADelayBeyondTheLimitIsClampedWithTheAssertionText) {
  LogCapture log;
  zeMultiChannelDelay delay;
  auto records = Delays({0.0f, 0.0f, 0.0f, 2.0f});
  delay.SetDelay(4, records.data());  // before any four-channel block
  EXPECT_EQ(log.Count(3, "Channel 3 delay of 2.000000 sec exceeds maximum of 1.500000 sec"), 1u);
  EXPECT_EQ(delay.GetChannelDelay(3), 1.5f);
  // 1.5 s is 72000 frames: the first sample of channel 3 appears at frame 72000.
  std::vector<int16_t> block(800 * 4, 1000);
  std::vector<double> dst(800 * 4);
  int firstSound = -1;
  for (int b = 0; b < 100 && firstSound < 0; ++b) {
    delay.DelaySamples(dst.data(), block.data(), 800, 4, AUDIO_IN_FORMAT_INT16, 0);
    for (int f = 0; f < 800 && firstSound < 0; ++f) {
      if (dst[f * 4 + 3] != 0.0) firstSound = b * 800 + f;
    }
  }
  EXPECT_EQ(firstSound, 72000);
}

TEST(MultiChannelDelay, OnlyZeroDelaysLeaveTheDirectPath) {
  zeMultiChannelDelay delay;
  auto zeros = Delays({0.0f, 0.0f});
  delay.SetDelay(2, zeros.data());
  EXPECT_FALSE(delay.IsEnabled());
  auto some = Delays({0.0f, 0.1f});
  delay.SetDelay(2, some.data());
  EXPECT_TRUE(delay.IsEnabled());
  delay.SetDelay(2, zeros.data());
  EXPECT_FALSE(delay.IsEnabled());
}

struct ConversionCase {
  const char* name;
  zeAudioInputFormat format;
  std::vector<uint8_t> bytes;  // one sample
  double expected;
  bool clipped;
};

class MultiChannelDelayConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(MultiChannelDelayConversion, OneSampleConvertsAndMeters) {
  const ConversionCase& c = GetParam();
  zeMultiChannelDelay delay;
  double out = 77.0;
  delay.DelaySamples(&out, c.bytes.data(), 1, 1, c.format, 4);
  EXPECT_DOUBLE_EQ(out, c.expected);
  EXPECT_EQ(delay.GetChannelLevels()[0].clipped, c.clipped);
}

std::vector<uint8_t> Bytes(const void* value, size_t size) {
  const auto* p = static_cast<const uint8_t*>(value);
  return {p, p + size};
}
const int16_t kMin16 = -32768, kMax16 = 32767, kHalf16 = 16384;
const int32_t kMin32 = INT32_MIN, kHalf32 = 1 << 30;
const float kQuarter = 0.25f, kOne = 1.0f;

INSTANTIATE_TEST_SUITE_P(
    Formats, MultiChannelDelayConversion,
    testing::Values(ConversionCase{"Int16Min", AUDIO_IN_FORMAT_INT16, Bytes(&kMin16, 2), -32768 / 32767.0, true},
                    ConversionCase{"Int16Max", AUDIO_IN_FORMAT_INT16, Bytes(&kMax16, 2), 1.0, true},
                    ConversionCase{"Int16Half", AUDIO_IN_FORMAT_INT16, Bytes(&kHalf16, 2), 16384 / 32767.0, false},
                    ConversionCase{"Int24MostSignificantFirst", AUDIO_IN_FORMAT_INT24, {0x40, 0x00, 0x00},
                                   4194304 / 8388607.0, false},
                    ConversionCase{"Int24Negative", AUDIO_IN_FORMAT_INT24, {0xFF, 0xFF, 0xFF}, -1 / 8388607.0, false},
                    ConversionCase{"Int32Half", AUDIO_IN_FORMAT_INT32, Bytes(&kHalf32, 4), 0.5, false},
                    ConversionCase{"Int32Min", AUDIO_IN_FORMAT_INT32, Bytes(&kMin32, 4), -1.0, true},
                    ConversionCase{"Float", AUDIO_IN_FORMAT_FLOAT, Bytes(&kQuarter, 4), 0.25, false},
                    ConversionCase{"FloatOne", AUDIO_IN_FORMAT_FLOAT, Bytes(&kOne, 4), 1.0, true},
                    ConversionCase{"FloatPlanar", AUDIO_IN_FORMAT_FLOAT_P, Bytes(&kQuarter, 4), 0.25, false}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST(MultiChannelDelay, PlanarBlocksReadEachChannelFromItsPlane) {
  zeMultiChannelDelay delay;
  const float planes[2][3] = {{0.1f, 0.2f, 0.3f}, {-0.1f, -0.2f, -0.3f}};
  std::vector<double> out(6);
  delay.DelaySamples(out.data(), planes, 3, 2, AUDIO_IN_FORMAT_FLOAT_P, sizeof planes[0]);
  EXPECT_EQ(out, (std::vector<double>{0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f}));
}

TEST(MultiChannelDelay, PlanarInt16IsRefusedAndUnknownFormatsIgnored) {
  LogCapture log;
  zeMultiChannelDelay delay;
  int16_t sample = 1000;
  double out = 77.0;
  delay.DelaySamples(&out, &sample, 1, 1, AUDIO_IN_FORMAT_INT16_P, 2);
  EXPECT_EQ(out, 77.0);
  EXPECT_EQ(log.Count(3, "AUDIO_IN_FORMAT_INT16_P not implemented"), 1u);
  delay.DelaySamples(&out, &sample, 1, 1, static_cast<zeAudioInputFormat>(6), 2);
  EXPECT_EQ(out, 77.0);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(MultiChannelDelay, TheClipMarkClearsOnlyAfterThirtyQuietSeconds) {
  tavplatform::clock::ManualClock clock;
  tavplatform::clock::ScopedClock installed(clock);
  zeMultiChannelDelay delay;
  const float loud = 1.0f, quiet = 0.1f;
  double out;
  delay.DelaySamples(&out, &loud, 1, 1, AUDIO_IN_FORMAT_FLOAT, 0);
  clock.Advance(30'000'000'000);
  delay.DelaySamples(&out, &quiet, 1, 1, AUDIO_IN_FORMAT_FLOAT, 0);
  EXPECT_TRUE(delay.GetChannelLevels()[0].clipped) << "30 s exactly is not past";
  clock.Advance(1'000'000);
  delay.DelaySamples(&out, &quiet, 1, 1, AUDIO_IN_FORMAT_FLOAT, 0);
  EXPECT_FALSE(delay.GetChannelLevels()[0].clipped);
}

TEST(MultiChannelDelay, AConstantHalfGivesRmsHalfAndAPeakRisingFromBelow) {
  zeMultiChannelDelay delay;
  const float half = 0.5f;
  double out;
  delay.DelaySamples(&out, &half, 1, 1, AUDIO_IN_FORMAT_FLOAT, 0);
  EXPECT_NEAR(std::pow(10.0, delay.GetChannelLevels()[0].peakDb / 20.0) - 0.00001, 0.376, 0.001);
  delay.DelaySamples(&out, &half, 1, 1, AUDIO_IN_FORMAT_FLOAT, 0);
  EXPECT_LT(delay.GetChannelLevels()[0].peakDb, 20.0 * std::log10(0.5 + 0.00001));
  std::vector<float> block(510, 0.5f);
  std::vector<double> dst(510);
  delay.DelaySamples(dst.data(), block.data(), 510, 1, AUDIO_IN_FORMAT_FLOAT, 0);
  const auto level = delay.GetChannelLevels()[0];
  EXPECT_NEAR(level.rmsDb, 20.0 * std::log10(0.5 + 0.00001), 1e-9);
  EXPECT_LE(level.peakDb, 20.0 * std::log10(0.5 + 0.00001));
}

TEST(MultiChannelDelay, ANewChannelCountClearsTheMetersAndTheRing) {
  zeMultiChannelDelay delay;
  auto records = Delays({0.01f, 0.01f});
  delay.SetDelay(2, records.data());
  std::vector<float> block(800 * 2, 0.5f);
  std::vector<double> dst(800 * 3);
  delay.DelaySamples(dst.data(), block.data(), 800, 2, AUDIO_IN_FORMAT_FLOAT, 0);
  ASSERT_GT(delay.GetChannelLevels()[0].rmsDb, -10.0);
  std::vector<float> silent(800 * 3, 0.0f);
  delay.DelaySamples(dst.data(), silent.data(), 800, 3, AUDIO_IN_FORMAT_FLOAT, 0);
  EXPECT_EQ(delay.GetChannelLevels().size(), 3u);
  EXPECT_LT(delay.GetChannelLevels()[0].rmsDb, -99.0);
  for (double v : dst) ASSERT_EQ(v, 0.0) << "the ring was cleared";
}

namespace {

// One sample at a time, as a plain delay line and meter would do it: the reference the block
// path must match exactly.
struct DelayModel {
  int channels;
  std::vector<int> delays;
  std::vector<std::vector<double>> history;
  std::vector<double> sum, peak, window;
  std::vector<bool> loud;
  int k = 0;

  DelayModel(int count, const std::vector<float>& seconds) : channels(count), history(static_cast<size_t>(count)) {
    for (float s : seconds) delays.push_back(static_cast<int>(static_cast<double>(s) * 48000.0 * count) / count);
    sum.assign(static_cast<size_t>(count), 0.0);
    peak.assign(static_cast<size_t>(count), 0.0);
    loud.assign(static_cast<size_t>(count), false);
    window.assign(static_cast<size_t>(count) * zeMultiChannelDelay::kRmsWindow, 0.0);
  }

  double Step(int c, double x) {
    auto& h = history[static_cast<size_t>(c)];
    h.push_back(x);
    const double square = x * x;
    double& slot = window[static_cast<size_t>(k) * channels + c];
    sum[static_cast<size_t>(c)] += square - slot;
    slot = square;
    double& p = peak[static_cast<size_t>(c)];
    p = std::fabs(x) > p ? p * 0.2479609375 + std::fabs(x) * 0.7520390625 : p * 0.99994;
    if (std::fabs(x) >= 1.0) loud[static_cast<size_t>(c)] = true;
    const int late = static_cast<int>(h.size()) - 1 - delays[static_cast<size_t>(c)];
    return late >= 0 ? h[static_cast<size_t>(late)] : 0.0;
  }
};

struct DelayPathCase {
  const char* name;
  int channels;
  std::vector<float> delays;
  zeAudioInputFormat format = AUDIO_IN_FORMAT_FLOAT;
};

// A block in the case's format from random values, and the values the delay must decode it to.
struct EncodedBlock {
  std::vector<uint8_t> bytes;
  std::vector<double> values;  // frames x channels
};

EncodedBlock Encode(zeAudioInputFormat format, int frames, int channels, const std::function<uint32_t()>& next) {
  EncodedBlock block;
  const size_t count = static_cast<size_t>(frames) * channels;
  block.values.resize(count);
  block.bytes.resize(count * (format == AUDIO_IN_FORMAT_INT16 ? 2 : 4));
  for (size_t i = 0; i < count; ++i) {
    const auto random = static_cast<int32_t>(next());
    if (format == AUDIO_IN_FORMAT_INT16) {
      const auto v = static_cast<int16_t>(random >> 16);
      std::memcpy(block.bytes.data() + i * 2, &v, 2);
      block.values[i] = v / 32767.0;
      continue;
    }
    const auto v = static_cast<float>(random / 2147483648.0 * 1.2);
    block.values[i] = v;
    // Planar: channel c's plane holds its frames one after another.
    const size_t at = format == AUDIO_IN_FORMAT_FLOAT_P ? (i % channels) * frames + i / channels : i;
    std::memcpy(block.bytes.data() + at * 4, &v, 4);
  }
  return block;
}

class MultiChannelDelayPath : public testing::TestWithParam<DelayPathCase> {};

// Delays of 0 to 12 ms in turn, one a channel.
std::vector<float> Staggered(int channels) {
  std::vector<float> delays;
  for (int c = 0; c < channels; ++c) delays.push_back(0.003f * static_cast<float>(c % 5));
  return delays;
}

}  // namespace

// Blocks of every length from one frame to beyond a ring chunk, past several turns of the ring:
// each channel comes out its own delay late and the meters hold what one sample at a time gives.
TEST_P(MultiChannelDelayPath, BlocksOfAnyLengthMatchASampleAtATime) {
  const DelayPathCase& c = GetParam();
  zeMultiChannelDelay delay;
  auto records = Delays({});
  records.resize(c.delays.size());
  for (size_t i = 0; i < c.delays.size(); ++i) records[i].delay = c.delays[i];
  delay.SetDelay(c.channels, records.data());
  DelayModel model(c.channels, c.delays);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const int lengths[] = {1, 7, 800, 2047, 2048, 2049, 5000, 333, 960, 3};
  int frame = 0;
  for (int round = 0; round < 4; ++round) {
    for (int frames : lengths) {
      const EncodedBlock block = Encode(c.format, frames, c.channels, next);
      const auto& in = block.values;
      std::vector<double> out(in.size());
      delay.DelaySamples(out.data(), block.bytes.data(), frames, c.channels, c.format, frames * 4);
      for (int f = 0; f < frames; ++f) {
        for (int ch = 0; ch < c.channels; ++ch) {
          const size_t i = static_cast<size_t>(f) * c.channels + ch;
          ASSERT_EQ(out[i], model.Step(ch, in[i])) << "frame " << frame + f << " channel " << ch;
        }
        model.k = (model.k + 1) % zeMultiChannelDelay::kRmsWindow;
      }
      frame += frames;
    }
  }
  const auto levels = delay.GetChannelLevels();
  ASSERT_EQ(levels.size(), static_cast<size_t>(c.channels));
  for (int ch = 0; ch < c.channels; ++ch) {
    const double mean = model.sum[static_cast<size_t>(ch)] / zeMultiChannelDelay::kRmsWindow;
    EXPECT_EQ(levels[static_cast<size_t>(ch)].rmsDb, 20.0 * std::log10((mean > 0.0 ? std::sqrt(mean) : 0.0) + 0.00001));
    EXPECT_EQ(levels[static_cast<size_t>(ch)].peakDb, 20.0 * std::log10(model.peak[static_cast<size_t>(ch)] + 0.00001));
    EXPECT_EQ(levels[static_cast<size_t>(ch)].clipped, model.loud[static_cast<size_t>(ch)]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Delays, MultiChannelDelayPath,
    testing::Values(DelayPathCase{"OneChannel", 1, {0.02f}},
                    DelayPathCase{"SixteenEqual", 16, std::vector<float>(16, 0.01f)},
                    DelayPathCase{"ElevenMixed", 11, {0.0f, 0.001f, 0.02f, 0.0f, 0.5f, 0.02f, 0.003f, 0.0f, 0.01f, 0.0f, 0.04f}},
                    DelayPathCase{"ThreeWithAnUnderFrameDelay", 3, {0.00001f, 0.0f, 0.1f}},
                    DelayPathCase{"SixteenEqualInt16", 16, std::vector<float>(16, 0.01f), AUDIO_IN_FORMAT_INT16},
                    DelayPathCase{"ThreeEqualPlanar", 3, {0.02f, 0.02f, 0.02f}, AUDIO_IN_FORMAT_FLOAT_P},
                    DelayPathCase{"ElevenMixedPlanar", 11, {0.0f, 0.001f, 0.02f, 0.0f, 0.5f, 0.02f, 0.003f, 0.0f, 0.01f, 0.0f, 0.04f},
                                  AUDIO_IN_FORMAT_FLOAT_P},
                    DelayPathCase{"NineUndelayedInt16", 9, std::vector<float>(9, 0.0f), AUDIO_IN_FORMAT_INT16},
                    // Sixteen, eight, two and one channel metered side by side.
                    DelayPathCase{"TwentySevenStaggered", 27, Staggered(27)},
                    DelayPathCase{"TwentySevenStaggeredInt16", 27, Staggered(27), AUDIO_IN_FORMAT_INT16},
                    // One delay longer than most blocks, and one under a frame (nothing kept).
                    DelayPathCase{"ThirtyTwoEqualLong", 32, std::vector<float>(32, 0.1f)},
                    DelayPathCase{"SixteenEqualUnderAFrame", 16, std::vector<float>(16, 0.00001f)}),
    [](const testing::TestParamInfo<DelayPathCase>& info) { return info.param.name; });
