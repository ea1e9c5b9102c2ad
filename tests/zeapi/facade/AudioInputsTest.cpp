// Audio inputs end to end: a tone sox makes plays into a virtual capture endpoint, through an audio
// object with a level, per-channel delay and map, into the main output's wave sink (TAV_AUDIO_SINK);
// sox measures what came out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SinkChecks.h"
#include "platform/audio/AudioEndpoints.h"
#include "support/Command.h"

namespace {

namespace eps = tavplatform::audio;

constexpr const char* kEndpoint = "{0.0.1.00000000}.{5a1e0000-0000-4000-8000-00000000a0d1}";

using sinktest::SoxOnset;
using sinktest::SoxRmsDb;

class FacadeAudioInputs : public sinktest::SinkFacadeTest {
 protected:
  void MakeMedia() override {
    tone = (media.path() / "tone.wav").string();
    // 1 kHz at -6 dBFS on both channels, after a quarter second of silence.
    tavtest::RunChecked("sox -n -r 48000 -c 2 -b 16 '" + tone + "' synth 6 sine 1000 gain -6 pad 0.25 0");
    eps::AudioEndpoints::Instance().Reset();
    eps::DeviceSpec capture;
    capture.flow = eps::Flow::kCapture;
    capture.endpointId = kEndpoint;
    capture.friendlyName = "Line In (Virtual Audio)";
    capture.productName = "Line In (Virtual Audio)";
    capture.sourcePath = tone;
    eps::AudioEndpoints::Instance().Add(capture);
  }
  void TearDown() override {
    SinkFacadeTest::TearDown();
    eps::AudioEndpoints::Instance().Reset();
  }
  static std::string Key() {
    std::string key = std::string("mmdevice:") + kEndpoint;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
  }
  std::string tone;
};

TEST_F(FacadeAudioInputs, AnInputPlaysAtItsLevelWithTheRightChannelDelayed) {
  void* object = nullptr;
  ASSERT_TRUE(OnCaller([&] { object = facade->AllocAudioObj(Key().c_str(), false); }));
  ASSERT_NE(object, nullptr);
  std::array<_audioChannelInfo, 2> channels = sinktest::StraightChannels();
  channels[1].delay = 0.25f;
  const double level = std::pow(10.0, -6.0 / 20.0);
  ASSERT_TRUE(OnCaller([&] {
    facade->AddAudioObj(object);
    facade->UpdateAudioObj(object, channels.data(), 2, level, static_cast<zeAudioInBehaviorMode>(1));
  }));
  Play(3.0);
  const auto wav = sinktest::LoudestWav(sink.path());
  ASSERT_FALSE(wav.empty());
  const long left = SoxOnset(wav.string(), 0, media.path().string());
  const long right = SoxOnset(wav.string(), 1, media.path().string());
  EXPECT_NEAR(right - left, 12000, 1) << left << " " << right;
  const double start = left / 48000.0 + 0.5;
  const double expected = SoxRmsDb(tone, 0, 1.0, 1.0) - 6.0206;
  EXPECT_NEAR(SoxRmsDb(wav.string(), 0, start, 1.0), expected, 0.1);
  EXPECT_NEAR(SoxRmsDb(wav.string(), 1, start, 1.0), expected, 0.1);
  ASSERT_TRUE(OnCaller([&] { facade->RemoveAudioObject(object); }));
}

TEST_F(FacadeAudioInputs, AMonoSourceMappedToBothOutputsGivesEqualLevels) {
  void* object = nullptr;
  ASSERT_TRUE(OnCaller([&] { object = facade->AllocAudioObj(Key().c_str(), false); }));
  ASSERT_NE(object, nullptr);
  _audioChannelInfo channels[2];
  channels[0].level = 1.0f;
  channels[0].outputCount = 2;
  channels[0].outputs[0] = 0;
  channels[0].outputs[1] = 1;
  channels[1].level = 1.0f;
  channels[1].outputCount = 0;
  ASSERT_TRUE(OnCaller([&] {
    facade->AddAudioObj(object);
    facade->UpdateAudioObj(object, channels, 2, 1.0, static_cast<zeAudioInBehaviorMode>(1));
  }));
  Play(2.0);
  const auto wav = sinktest::LoudestWav(sink.path());
  ASSERT_FALSE(wav.empty());
  const auto first = sinktest::WavChannel(wav, 0);
  const double start = sinktest::FirstSound(first) / 48000.0 + 0.25;
  const double l = SoxRmsDb(wav.string(), 0, start, 1.0), r = SoxRmsDb(wav.string(), 1, start, 1.0);
  EXPECT_NEAR(l, SoxRmsDb(tone, 0, 1.0, 1.0), 0.1);
  EXPECT_NEAR(l, r, 0.01);
  ASSERT_TRUE(OnCaller([&] { facade->RemoveAudioObject(object); }));
}

TEST_F(FacadeAudioInputs, AnUnknownSourceIsRememberedAndNothingElseChanges) {
  void* object = reinterpret_cast<void*>(1);
  ASSERT_TRUE(OnCaller([&] { object = facade->AllocAudioObj("mmdevice:{no such device}", false); }));
  EXPECT_EQ(object, nullptr);
  ASSERT_TRUE(OnCaller([&] {
    EXPECT_EQ(facade->AllocAudioObj(nullptr, false), nullptr);
    facade->AddAudioObj(nullptr);
    facade->UpdateAudioObj(nullptr, nullptr, 0, 1.0, static_cast<zeAudioInBehaviorMode>(1));
    facade->RemoveAudioObject(nullptr);
  }));
}

}  // namespace
