// LTC that libltc's own encoder writes, played into a virtual capture endpoint as the second channel of
// a 16-bit stereo WAV file, read by a timecode capture attached to the wave input on the manual clock:
// block by block, the time follows the timecode frame for frame.
#include <gtest/gtest.h>
#include <ltc.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "AudioWavFile.h"
#include "LtcSignal.h"
#include "platform/audio/AudioEndpoints.h"
#include "platform/clock/Clock.h"
#include "support/ScratchDir.h"
#include "zeapi/input/zeAudioInDeviceWaveIn.h"
#include "zeapi/input/zeTCCapture.h"

namespace {

namespace ltc_eps = tavplatform::audio;
namespace ltc_clk = tavplatform::clock;

constexpr double kLtcFps = 25.0;
constexpr int kLtcFrames = 50;
constexpr int kSamplesPerLtcFrame = 48000 / 25;

// The capture, noting its time after each block it is given.
class NotingCapture : public zeTCCapture {
 public:
  NotingCapture() : zeTCCapture(1, static_cast<float>(kLtcFps), 0.0) {}
  void ProcessAudioData(zeBaseInput* input, const void* data, int samples, int channels, zeAudioInputFormat format,
                        int stride, int sampleRate) override {
    zeTCCapture::ProcessAudioData(input, data, samples, channels, format, stride, sampleRate);
    int status = 0;
    const double time = GetTime(&status);
    {
      std::lock_guard lock(mutex_);
      readings_.push_back({time, status});
    }
    changed_.notify_all();
  }
  struct Reading {
    double time;
    int status;
  };
  // Waits (real time, bounded) until `count` blocks came; the readings so far.
  std::vector<Reading> Await(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return readings_.size() >= count; });
    return readings_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reading> readings_;
};

}  // namespace

TEST(TimecodeEndpoint, LtcPlayedIntoAnEndpointIsReadFrameForFrame) {
  ltc_clk::ManualClock manual;
  ltc_clk::ScopedClock installed(manual);
  tavtest::ScratchDir folder;
  const std::vector<int16_t> stereo = LtcStereo(kLtcFrames, 500);
  ASSERT_EQ(stereo.size(), static_cast<size_t>(kLtcFrames) * kSamplesPerLtcFrame * 2);
  const std::string wav = (folder / "ltc.wav").string();
  WriteWav16(wav, 2, stereo);
  ltc_eps::AudioEndpoints::Instance().Reset();
  ltc_eps::DeviceSpec line;
  line.flow = ltc_eps::Flow::kCapture;
  line.endpointId = "{0.0.1.00000000}.{test-ltc}";
  line.friendlyName = "Timecode In";
  line.productName = "Timecode In";
  line.sourcePath = wav;
  ltc_eps::AudioEndpoints::Instance().Add(line);

  zeAudioInDeviceWaveIn device;
  ASSERT_EQ(device.Open("Timecode In", 16, AUDIO_IN_FORMAT_FLOAT), 0);
  NotingCapture capture;
  device.AddRenderer(&capture);
  const int64_t origin = manual.NowNs();
  device.StartInput();
  // 800-frame blocks until the file has played.
  const int blocks = kLtcFrames * kSamplesPerLtcFrame / 800;
  for (int b = 1; b <= blocks; ++b) {
    // The device gets its buffers back only after the capture read them: stepping ahead of it would empty
    // the queue, and the wave input restarts from a new origin.
    if (b > 1) {
      ASSERT_GE(capture.Await(static_cast<size_t>(b - 1)).size(), static_cast<size_t>(b - 1));
    }
    const int64_t end = origin + (b * 800 * 1'000'000'000LL + 47999) / 48000;
    ASSERT_TRUE(manual.AwaitWaitersAt(1, end));
    manual.AdvanceTo(end);
  }
  const auto readings = capture.Await(static_cast<size_t>(blocks));
  device.StopInput();
  device.RemoveRenderer(&capture);
  ltc_eps::AudioEndpoints::Instance().Reset();
  ASSERT_GE(readings.size(), static_cast<size_t>(blocks));

  // After block b the last whole LTC frame played is k = 800 (b + 1) / 1920 - 1: the time is a frame's
  // exactly, frame k's or (when k ended at the very end of the block) the one before, and each frame of
  // the file is read in turn.
  std::vector<int> seen;
  for (int b = 0; b < blocks; ++b) {
    const int k = 800 * (b + 1) / kSamplesPerLtcFrame - 1;
    const auto& reading = readings[static_cast<size_t>(b)];
    if (k < 1) continue;
    EXPECT_EQ(reading.status, 2) << "block " << b;
    const double frame = (reading.time - 3600.0) * kLtcFps;
    const int rounded = static_cast<int>(frame + 0.5);
    EXPECT_NEAR(frame, rounded, 1e-6) << "block " << b;
    EXPECT_TRUE(rounded == k || rounded == k - 1) << "block " << b << ": frame " << frame << ", " << k << " played";
    if (seen.empty() || seen.back() != rounded) seen.push_back(rounded);
  }
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1) << testing::PrintToString(seen);
  EXPECT_GE(seen.back(), kLtcFrames - 2);
}
