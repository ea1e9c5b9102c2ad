// Timecode capture against LTC that libltc's own encoder writes: forward, played backwards, a jump,
// silence, and the offset; fed as a 16-bit stereo input whose second channel carries the timecode.
#include <gtest/gtest.h>
#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zeapi/input/zeTCCapture.h"

namespace {

constexpr int kRate = 48000;
constexpr double kFps = 25.0;
constexpr double kFrame = 1.0 / kFps;
constexpr int kCallSamples = 480;  // 10 ms of sound a call

// `frames` LTC frames from h:m:s:f on, as unsigned 8-bit samples centred on 128.
std::vector<uint8_t> Encode(int hours, int minutes, int seconds, int frame, int frames) {
  LTCEncoder* encoder = ltc_encoder_create(kRate, kFps, LTC_TV_625_50, 0);
  SMPTETimecode time{};
  std::strcpy(time.timezone, "+0000");
  time.hours = static_cast<unsigned char>(hours);
  time.mins = static_cast<unsigned char>(minutes);
  time.secs = static_cast<unsigned char>(seconds);
  time.frame = static_cast<unsigned char>(frame);
  ltc_encoder_set_timecode(encoder, &time);
  std::vector<uint8_t> samples;
  for (int n = 0; n < frames; ++n) {
    ltc_encoder_encode_frame(encoder);
    ltcsnd_sample_t* buffer = nullptr;
    const int count = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
    samples.insert(samples.end(), buffer, buffer + count);
    ltc_encoder_inc_timecode(encoder);
  }
  ltc_encoder_free(encoder);
  return samples;
}

// Feeds the samples block by block as channel 1 of interleaved 16-bit stereo; the status after each.
std::vector<int> Feed(zeTCCapture& capture, const std::vector<uint8_t>& ltc, int block = kCallSamples) {
  std::vector<int> statuses;
  std::vector<int16_t> stereo(static_cast<size_t>(block) * 2);
  for (size_t start = 0; start + block <= ltc.size(); start += block) {
    for (int i = 0; i < block; ++i) {
      stereo[i * 2] = 1000;  // another channel's sound
      stereo[i * 2 + 1] = static_cast<int16_t>((ltc[start + i] - 128) * 256);
    }
    capture.ProcessAudioData(nullptr, stereo.data(), block, 2, AUDIO_IN_FORMAT_INT16, 0, kRate);
    int status = 0;
    capture.GetTime(&status);
    statuses.push_back(status);
  }
  return statuses;
}

int Status(zeTCCapture& capture) {
  int status = 0;
  capture.GetTime(&status);
  return status;
}

TEST(zeTCCapture, BeforeAnyTimecodeTheTimeIsZeroWithoutTimecode) {
  zeTCCapture capture(1, 25.0f, 0.0);
  int status = -1;
  EXPECT_EQ(capture.GetTime(&status), 0.0);
  EXPECT_EQ(status, 1);
}

TEST(zeTCCapture, SteadyForwardTimecodeRunsForwardAtRateOne) {
  zeTCCapture capture(1, 25.0f, 0.0);
  const int frames = 50;
  Feed(capture, Encode(1, 0, 0, 0, frames));
  EXPECT_EQ(Status(capture), 2);
  const double last = 3600.0 + (frames - 1) * kFrame;
  EXPECT_NEAR(capture.GetTime(nullptr), last, 1.5 * kFrame);
  EXPECT_NEAR(capture.Rate(), 1.0, 0.05);
}

TEST(zeTCCapture, TimecodePlayedBackwardsRunsBackward) {
  zeTCCapture capture(1, 25.0f, 0.0);
  std::vector<uint8_t> ltc = Encode(1, 0, 10, 0, 75);
  std::reverse(ltc.begin(), ltc.end());
  Feed(capture, ltc);
  EXPECT_EQ(Status(capture), 4);
  EXPECT_LT(capture.Rate(), 0.0);
  EXPECT_NEAR(capture.GetTime(nullptr), 3610.0, 3 * kFrame);
}

TEST(zeTCCapture, AJumpIsAFrameOnThenADiscontinuityUntilTheTimecodeIsSteadyAgain) {
  zeTCCapture capture(1, 25.0f, 0.0);
  Feed(capture, Encode(0, 10, 0, 0, 25));
  const double beforeJump = capture.GetTime(nullptr);
  const std::vector<int> statuses = Feed(capture, Encode(0, 20, 0, 0, 25));
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), 2 + 8), statuses.end()) << "the jump is flagged";
  EXPECT_EQ(statuses.back(), 2) << "and cleared by the steady frames after it";
  EXPECT_GT(capture.GetTime(nullptr), beforeJump + 9.0);
}

TEST(zeTCCapture, TwentyOneBlocksInARowWithoutAFrameMeanNoTimecode) {
  zeTCCapture capture(1, 25.0f, 0.0);
  // A frame a block: every block of timecode decodes one.
  Feed(capture, Encode(0, 0, 5, 0, 25), kRate / 25);
  ASSERT_EQ(Status(capture), 2);
  // Silence, block by block; the first silent block may still end the last frame.
  const std::vector<uint8_t> block(kCallSamples, 128);
  int lastFrame = -1, lost = -1;
  double time = capture.GetTime(nullptr);
  for (int n = 0; n < 30 && lost < 0; ++n) {
    const std::vector<int> status = Feed(capture, block);
    if (capture.GetTime(nullptr) != time) lastFrame = n, time = capture.GetTime(nullptr);
    if (status.back() == 1) lost = n;
  }
  EXPECT_EQ(lost - lastFrame, 21);
  EXPECT_EQ(capture.GetTime(nullptr), time) << "the last time stays";
}

TEST(zeTCCapture, TheOffsetIsAddedToEveryTime) {
  zeTCCapture capture(1, 25.0f, 3600.0);
  Feed(capture, Encode(0, 0, 0, 0, 5));
  // A whole number of frames past the offset (the decoder hands the last frame out with later sound).
  const double frames = (capture.GetTime(nullptr) - 3600.0) / kFrame;
  EXPECT_NEAR(frames, std::round(frames), 1e-6);
  EXPECT_GE(frames, 2.5);
  EXPECT_LE(frames, 4.0);
}

}  // namespace
