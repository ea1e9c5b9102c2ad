// Timecode through the facade: LTC that libltc's encoder writes plays into a virtual capture
// endpoint; the facade's one capture reads its second channel as the clock steps, answers for its
// frame rate, and plays the channel on the inspector output while monitoring.
#include <gtest/gtest.h>
#include <ltc.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "../input/AudioWavFile.h"
#include "../input/LtcSignal.h"
#include "SinkChecks.h"
#include "platform/audio/AudioEndpoints.h"
#include "zeapi/afx/zeAudioOut.h"

namespace {

namespace endpoints = tavplatform::audio;

constexpr const char* kTimecodeEndpoint = "{0.0.1.00000000}.{5a1e0000-0000-4000-8000-00000000a0c7}";

class FacadeTimecode : public sinktest::SinkFacadeTest {
 protected:
  void MakeMedia() override {
    const std::string wav = (media.path() / "ltc.wav").string();
    WriteWav16(wav, 2, LtcStereo(1500, 1000));
    endpoints::AudioEndpoints::Instance().Reset();
    endpoints::DeviceSpec capture;
    capture.flow = endpoints::Flow::kCapture;
    capture.endpointId = kTimecodeEndpoint;
    capture.friendlyName = "Timecode In (Virtual Audio)";
    capture.productName = "Timecode In (Virtual Audio)";
    capture.sourcePath = wav;
    endpoints::AudioEndpoints::Instance().Add(capture);
  }
  void TearDown() override {
    SinkFacadeTest::TearDown();
    endpoints::AudioEndpoints::Instance().Reset();
  }
  static std::string Source() {
    std::string key = std::string("mmdevice:") + kTimecodeEndpoint;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
  }
  // Straight on this thread: a poll waits for nothing, and the clock stays where the test left it.
  int Time(double* time, int* status) { return facade->GetTimecodeTime(time, status); }
  int Call(const std::function<int()>& operation) {
    int result = 0;
    EXPECT_TRUE(OnCaller([&] { result = operation(); }));
    return result;
  }
  int InspectorClients() {
    int count = 0;
    EXPECT_TRUE(OnCaller([&] { count = facade->InspectorAudioOut()->GetClientCount(); }));
    return count;
  }
};

TEST_F(FacadeTimecode, WithoutACaptureEveryQueryFailsAndWritesNothing) {
  double time = 42.0;
  int status = 7;
  EXPECT_EQ(Time(&time, &status), -1);
  EXPECT_EQ(time, 42.0);
  EXPECT_EQ(status, 7);
  double rate = 42.0;
  EXPECT_EQ(Call([&] { return facade->GetTimecodeFPS(&rate); }), -1);
  EXPECT_EQ(rate, 42.0);
  EXPECT_EQ(Call([&] { return facade->EnableTimecodeMonitor(true); }), -1);
  EXPECT_EQ(Call([&] { return facade->SetTimecodeMonitorLevel(0.5f); }), -1);
  EXPECT_EQ(Call([&] { return facade->CreateTimecodeCapture(nullptr, 1, 25.0f, 0.0); }), -1);
  EXPECT_EQ(Call([&] { return facade->CreateTimecodeCapture("no such source", 1, 25.0f, 0.0); }), -1);
  EXPECT_EQ(Time(&time, &status), -1) << "a failed creation makes no capture";
  EXPECT_TRUE(OnCaller([&] { facade->DestroyTimecodeCapture(); }));
}

// The capture decodes the second channel, with the offset, runs forward, and reports 30 frames a
// second whatever it decodes; a failed creation keeps it; destroyed twice, it is gone once.
TEST_F(FacadeTimecode, ACaptureReadsItsChannelAsTheClockSteps) {
  ASSERT_EQ(Call([&] { return facade->CreateTimecodeCapture(Source().c_str(), 1, 25.0f, 0.5); }), 0);
  double time = -1.0;
  int status = 0;
  double rate = 0.0;
  EXPECT_EQ(Call([&] { return facade->GetTimecodeFPS(&rate); }), 0);
  EXPECT_EQ(rate, 30.0);

  // Until the capture runs forward; the file holds a minute.
  for (int step = 0; step < 16 && status != 2; ++step) {
    Play(0.5);
    ASSERT_EQ(Time(&time, &status), 0);
  }
  EXPECT_EQ(status, 2);
  EXPECT_GE(time, 3600.5);
  EXPECT_LT(time, 3600.5 + 60.0);
  double later = 0.0;
  Play(1.0);
  ASSERT_EQ(Time(&later, nullptr), 0) << "the status is optional";
  EXPECT_GT(later, time);

  EXPECT_EQ(Call([&] { return facade->CreateTimecodeCapture(nullptr, 1, 25.0f, 0.0); }), -1);
  EXPECT_EQ(Time(&time, &status), 0) << "kept after a failed creation";
  EXPECT_TRUE(OnCaller([&] { facade->DestroyTimecodeCapture(); }));
  EXPECT_EQ(Time(&time, &status), -1);
  EXPECT_TRUE(OnCaller([&] { facade->DestroyTimecodeCapture(); }));
}

// Switched on twice, one monitor plays on the inspector output; off, it goes; a level applies to
// it. A capture made again replaces the first, and the source it takes again is the same device.
TEST_F(FacadeTimecode, TheMonitorIsOneClientOfTheInspectorOutput) {
  ASSERT_EQ(Call([&] { return facade->CreateTimecodeCapture(Source().c_str(), 1, 25.0f, 0.0); }), 0);
  const int before = InspectorClients();
  EXPECT_EQ(Call([&] { return facade->EnableTimecodeMonitor(true); }), 0);
  EXPECT_EQ(Call([&] { return facade->EnableTimecodeMonitor(true); }), 0);
  EXPECT_EQ(Call([&] { return facade->SetTimecodeMonitorLevel(0.5f); }), 0);
  Play(0.5);
  EXPECT_EQ(InspectorClients(), before + 1);
  EXPECT_EQ(Call([&] { return facade->EnableTimecodeMonitor(false); }), 0);
  EXPECT_EQ(Call([&] { return facade->EnableTimecodeMonitor(false); }), 0);
  EXPECT_EQ(InspectorClients(), before);

  ASSERT_EQ(Call([&] { return facade->CreateTimecodeCapture(Source().c_str(), 1, 25.0f, 0.0); }), 0);
  double time = 0.0;
  int status = 0;
  for (int step = 0; step < 16 && status != 2; ++step) {
    Play(0.5);
    ASSERT_EQ(Time(&time, &status), 0);
  }
  EXPECT_EQ(status, 2) << "the second capture reads the same source";
  EXPECT_TRUE(OnCaller([&] { facade->DestroyTimecodeCapture(); }));
}

}  // namespace
