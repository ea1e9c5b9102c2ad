// Driver inputs and outputs end to end: a tone sox makes plays into the virtual ASIO driver's inputs in each of
// the driver's sample types, through an audio input object with a level and a delayed right
// channel, into the main output's wave sink; sox measures what came out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SinkChecks.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/AudioEndpoints.h"
#include "support/Command.h"
#include "zeapi/asio/zeASIOBackEnd.h"

namespace {

namespace vasio = tavplatform::audio::asio;

constexpr const char* kDriverId = "asio:{A51D0000-0000-4000-8000-000000000001}";

// A running facade with the virtual driver installed and a tone sox made: 1 kHz at -6 dBFS on both
// channels after a quarter second of silence.
class ASIOSinkTest : public sinktest::SinkFacadeTest {
 protected:
  void InstallDriver(int32_t type, const std::string& source) {
    tone = (media.path() / "tone.wav").string();
    tavtest::RunChecked("sox -n -r 48000 -c 2 -b 16 '" + tone + "' synth 6 sine 1000 gain -6 pad 0.25 0");
    vasio::DriverSpec driver;
    driver.description = "Virtual ASIO";
    driver.sampleType = type;
    driver.sourcePath = source;
    vasio::Drivers::Install({driver});
    zePhysicalASIODevice::RescanForTests();
    zeRegisterASIOBackEnd();
  }
  void TearDown() override {
    SinkFacadeTest::TearDown();
    vasio::Drivers::Reset();
    zePhysicalASIODevice::RescanForTests();
    tavplatform::audio::AudioEndpoints::Instance().Reset();
  }
  static void Route(_audioChannelInfo (&channels)[2]) {
    for (int c = 0; c < 2; ++c) {
      channels[c].level = 1.0f;
      channels[c].outputCount = 1;
      channels[c].outputs[0] = c;
    }
  }
  std::string tone;
};

class FacadeASIOInputs : public ASIOSinkTest, public testing::WithParamInterface<int32_t> {
 protected:
  void MakeMedia() override { InstallDriver(GetParam(), (media.path() / "tone.wav").string()); }
};

TEST_P(FacadeASIOInputs, ATonePlaysAtItsLevelWithTheRightChannelDelayed) {
  void* object = nullptr;
  ASSERT_TRUE(OnCaller([&] {
    facade->RefreshAudioInputs();
    object = facade->AllocAudioObj(kDriverId, false);
  }));
  ASSERT_NE(object, nullptr);
  _audioChannelInfo channels[2];
  Route(channels);
  channels[1].delay = 0.25f;
  ASSERT_TRUE(OnCaller([&] {
    facade->AddAudioObj(object);
    facade->UpdateAudioObj(object, channels, 2, std::pow(10.0, -6.0 / 20.0), static_cast<zeAudioInBehaviorMode>(1));
  }));
  Play(3.0);
  const auto wav = sinktest::LoudestWav(sink.path());
  ASSERT_FALSE(wav.empty());
  const long left = sinktest::SoxOnset(wav.string(), 0, media.path().string());
  const long right = sinktest::SoxOnset(wav.string(), 1, media.path().string());
  EXPECT_NEAR(right - left, 12000, 1) << left << " " << right;
  const double start = left / 48000.0 + 0.5;
  const double expected = sinktest::SoxRmsDb(tone, 0, 1.0, 1.0) - 6.0206;
  EXPECT_NEAR(sinktest::SoxRmsDb(wav.string(), 0, start, 1.0), expected, 0.1);
  EXPECT_NEAR(sinktest::SoxRmsDb(wav.string(), 1, start, 1.0), expected, 0.1);
  ASSERT_TRUE(OnCaller([&] { facade->RemoveAudioObject(object); }));
}

INSTANTIATE_TEST_SUITE_P(EverySampleType, FacadeASIOInputs,
                         testing::Values(0, 1, 2, 3, 4, 8, 9, 10, 11, 16, 17, 18, 19, 20, 24, 25, 26, 27));

}  // namespace

namespace {

// One channel of a 32-bit float WAV file (the driver's sink).
std::vector<double> FloatWavChannel(const std::filesystem::path& wav, int channel) {
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> samples;
  if (bytes.size() < 44) return samples;
  const int channels = static_cast<unsigned char>(bytes[22]) | (static_cast<unsigned char>(bytes[23]) << 8);
  for (size_t at = 44 + static_cast<size_t>(channel) * 4; at + 4 <= bytes.size(); at += static_cast<size_t>(channels) * 4) {
    float value;
    std::memcpy(&value, &bytes[at], 4);
    samples.push_back(value);
  }
  return samples;
}

constexpr const char* kLineIn = "{0.0.1.00000000}.{5a1e0000-0000-4000-8000-00000000a5c0}";

class FacadeASIOOutput : public ASIOSinkTest {
 protected:
  void MakeMedia() override {
    InstallDriver(18, "");
    tavplatform::audio::AudioEndpoints::Instance().Reset();
    tavplatform::audio::DeviceSpec capture;
    capture.flow = tavplatform::audio::Flow::kCapture;
    capture.endpointId = kLineIn;
    capture.friendlyName = capture.productName = "Line In (Virtual Audio)";
    capture.sourcePath = tone;
    tavplatform::audio::AudioEndpoints::Instance().Add(capture);
  }
};

// The same input plays on the main output (wave sink, 16-bit) and on the inspector output, which is
// the driver's: the driver's float output equals the wave sink's within one 16-bit step.
TEST_F(FacadeASIOOutput, TheMixOnTheDriverEqualsTheWaveSinks) {
  std::string key = std::string("mmdevice:") + kLineIn;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  void* main = nullptr;
  void* inspector = nullptr;
  ASSERT_TRUE(OnCaller([&] {
    facade->SetAudioDeviceCI(kDriverId);
    main = facade->AllocAudioObj(key.c_str(), false);
    inspector = facade->AllocAudioObj(key.c_str(), true);
  }));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(inspector, nullptr);
  _audioChannelInfo channels[2];
  Route(channels);
  ASSERT_TRUE(OnCaller([&] {
    for (void* object : {main, inspector}) {
      facade->AddAudioObj(object);
      facade->UpdateAudioObj(object, channels, 2, 1.0, static_cast<zeAudioInBehaviorMode>(1));
    }
  }));
  Play(3.0);
  std::filesystem::path driverWav;
  std::vector<double> wave;
  for (const auto& entry : std::filesystem::directory_iterator(sink.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("asio-", 0) == 0) driverWav = entry.path();
    if (name.rfind("waveout-", 0) != 0) continue;
    auto samples = sinktest::WavChannel(entry.path(), 0);
    if (sinktest::Rms(samples, 0, samples.size()) > sinktest::Rms(wave, 0, wave.size())) wave = std::move(samples);
  }
  ASSERT_FALSE(driverWav.empty());
  const auto driven = FloatWavChannel(driverWav, 0);
  const size_t waveStart = sinktest::FirstSound(wave);
  const size_t driverStart = sinktest::FirstSound(driven);
  ASSERT_LT(waveStart + 72000, wave.size());
  ASSERT_LT(driverStart + 72000, driven.size());
  // A second into the tone, against the driver's samples found at the best lag.
  const std::vector<double> reference(driven.begin() + static_cast<long>(driverStart) + 24000,
                                      driven.begin() + static_cast<long>(driverStart) + 72000);
  const int lag = sinktest::BestLag(wave, waveStart + 24000, reference);
  // In 16-bit steps: the mixer writes a wave device's samples as x * 32767 cut toward zero.
  double worst = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const double step = wave[waveStart + 24000 + i + static_cast<size_t>(lag)] * 32768.0;
    worst = std::max(worst, std::fabs(step - reference[i] * 32767.0));
  }
  EXPECT_LE(worst, 1.0) << "lag " << lag;
  EXPECT_GT(sinktest::Rms(reference, 0, reference.size()), 0.3);
  ASSERT_TRUE(OnCaller([&] {
    facade->RemoveAudioObject(main);
    facade->RemoveAudioObject(inspector);
  }));
}

}  // namespace
