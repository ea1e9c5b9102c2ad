// A capture device's sound through the facade, on lavfi test devices: a sound-only device looked up
// as an audio source plays through an audio object into the main output's wave sink at the level and
// frequency sox measures in ffmpeg's rendering of the same graph; a video device looked up again with
// such a device as its audio source takes that sound, other audio IDs leave it as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "SinkChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeDShowInput.h"
#include "zeapi/input/zeInputRendererGL.h"

namespace {

constexpr const char* kSoundGraph = "sine=frequency=1000:sample_rate=48000";

// sox's rough frequency of one channel of a file from `start` seconds for `length` seconds.
double SoxFrequency(const std::string& file, int channel, double start, double length) {
  const std::string text =
      tavtest::RunChecked("sox '" + file + "' -n remix " + std::to_string(channel + 1) + " trim " +
                          std::to_string(start) + " " + std::to_string(length) + " stat");
  const size_t at = text.find("Rough   frequency:");
  return at == std::string::npos ? 0.0 : std::atof(text.c_str() + at + 18);
}

class FacadeCaptureSound : public sinktest::SinkFacadeTest {
 protected:
  void MakeMedia() override {
    setenv("TAV_VIDEO_DEVICE_DIR", devices_.path().c_str(), 1);
    const std::string setting = std::string("video90:testsrc2=size=160x120:rate=30\n") +
                                "video91:testsrc=size=160x120:rate=30\nvideo93:" + kSoundGraph;
    setenv(DirectShow::kTestDevicesVariable, setting.c_str(), 1);
    for (const char* node : {"video90", "video91", "video93"}) devices_.Write(node, "");
    reference_ = (media.path() / "sine.wav").string();
    tavtest::RunChecked(std::string("ffmpeg -v error -nostdin -y -f lavfi -i '") + kSoundGraph +
                        "' -t 3 -ac 2 -c:a pcm_s16le '" + reference_ + "'");
  }
  void TearDown() override {
    SinkFacadeTest::TearDown();
    unsetenv(DirectShow::kTestDevicesVariable);
    unsetenv("TAV_VIDEO_DEVICE_DIR");
  }
  std::string Node(const char* name) { return (devices_ / name).string(); }
  // The ID of the sound source the video device's look-up leaves it with.
  std::string SourceAfterLookUp(const char* node, const std::string& audioId) {
    std::string source = "(no device)";
    EXPECT_TRUE(OnCaller([&] {
      auto* capture = dynamic_cast<zeDShowInput*>(facade->GetAVInputDevice(Node(node), audioId, 0));
      if (capture != nullptr) source = capture->AudioSourceId();
    }));
    return source;
  }

  tavtest::ScratchDir devices_;
  std::string reference_;
};

TEST_F(FacadeCaptureSound, ASoundDevicePlaysIntoTheMixAtItsLevelAndFrequency) {
  zeBaseInput* device = nullptr;
  ASSERT_TRUE(OnCaller([&] { device = facade->GetAudioInputDevice(Node("video93")); }));
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetType(), kInputDirectShowVideo) << "made from kind 11, it reports kind 1";
  ASSERT_NE(dynamic_cast<zeDShowInput*>(device), nullptr);
  EXPECT_EQ(device->GetAudioChannelCount(), 2);
  void* object = nullptr;
  ASSERT_TRUE(OnCaller([&] { object = facade->AllocAudioObj(Node("video93").c_str(), false); }));
  ASSERT_NE(object, nullptr);
  std::array<_audioChannelInfo, 2> channels = sinktest::StraightChannels();
  ASSERT_TRUE(OnCaller([&] {
    facade->AddAudioObj(object);
    facade->UpdateAudioObj(object, channels.data(), 2, 1.0, static_cast<zeAudioInBehaviorMode>(1));
  }));
  Play(3.0);
  const auto wav = sinktest::LoudestWav(sink.path());
  ASSERT_FALSE(wav.empty());
  const double start = sinktest::FirstSound(sinktest::WavChannel(wav, 0)) / 48000.0 + 0.25;
  const double level = sinktest::SoxRmsDb(reference_, 0, 1.0, 1.0);
  // lavfi's sine is at an eighth of full scale; ffmpeg spreads mono onto two channels 3 dB down.
  EXPECT_NEAR(level, 20.0 * std::log10(0.125 / std::sqrt(2.0) / std::sqrt(2.0)), 0.05);
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_NEAR(sinktest::SoxRmsDb(wav.string(), channel, start, 1.0), level, 0.2) << channel;
    EXPECT_NEAR(SoxFrequency(wav.string(), channel, start, 1.0), 1000.0, 10.0) << channel;
  }
  ASSERT_TRUE(OnCaller([&] { facade->RemoveAudioObject(object); }));
}

// The audio source is taken by a device already in use (the look-up that makes a device does not
// give it one); an ID the audio list does not hold (a video device's, "default", an unknown one)
// changes nothing.
TEST_F(FacadeCaptureSound, AVideoDeviceInUseTakesTheSoundItIsLookedUpWith) {
  ASSERT_TRUE(OnCaller([&] { facade->RefreshAudioInputs(); }));
  EXPECT_EQ(SourceAfterLookUp("video90", Node("video93")), "") << "made by this look-up";
  EXPECT_EQ(SourceAfterLookUp("video90", Node("video93")), Node("video93"));
  EXPECT_EQ(SourceAfterLookUp("video90", "nosuch"), Node("video93")) << "kept";
  EXPECT_EQ(SourceAfterLookUp("video91", ""), "");
  for (const std::string& audioId :
       {std::string(), std::string("nosuch"), std::string("default"), Node("video90"), Node("video92")}) {
    EXPECT_EQ(SourceAfterLookUp("video91", audioId), "") << audioId;
  }
  zeBaseInput* video91 = nullptr;
  ASSERT_TRUE(OnCaller([&] { video91 = facade->GetAVInputDevice(Node("video91"), Node("video93"), 0); }));
  ASSERT_NE(video91, nullptr);
  EXPECT_EQ(video91->GetAudioChannelCount(), 2);
}

// A slot's device, running without a sound of its own, looked up again with an audio device: the
// slot's renderer (which takes the video device's sound when the slot names none) hears the sine.
TEST_F(FacadeCaptureSound, ARunningSlotDeviceGivenASourceBringsItsSoundToTheSlot) {
  ASSERT_TRUE(OnCaller([&] { facade->RefreshAudioInputs(); }));
  IBHRender::VideoInput input;
  input.renderIndex = 3;
  input.deviceID = Node("video90");
  input.audioDeviceID = "default";
  ASSERT_TRUE(OnCaller([&] { facade->SetVideoInput(input); }));
  const auto loudestPeak = [&] {
    double peak = -1000.0;
    zeLiveInputs::Slot slot(facade->LiveInputs(), 3);
    if (auto* gl = dynamic_cast<zeInputRendererGL*>(slot.get())) {
      for (const auto& level : gl->GetChannelLevels()) peak = std::max(peak, level.peakDb);
    }
    return peak;
  };
  ASSERT_TRUE(RunFrames(10));
  EXPECT_LT(loudestPeak(), -90.0) << "no sound yet";
  zeBaseInput* device = nullptr;
  ASSERT_TRUE(OnCaller([&] { device = facade->GetAVInputDevice(Node("video90"), Node("video93"), 0); }));
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(dynamic_cast<zeDShowInput*>(device)->IsRunning());
  // Bounded on the real clock only so that missing sound fails instead of hanging.
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && loudestPeak() > -60.0; }, 20000));
  // The sine's peak, an eighth of full scale 3 dB down on each of two channels.
  EXPECT_NEAR(loudestPeak(), 20.0 * std::log10(0.125 / std::sqrt(2.0)), 1.0);
}

}  // namespace
