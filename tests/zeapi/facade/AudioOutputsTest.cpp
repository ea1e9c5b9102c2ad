// The facade's two audio outputs: what each operation changes on which output and device.
#include <cmath>
#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "platform/audio/AudioEndpoints.h"
#include "zeapi/afx/zeAudioOut.h"

namespace {

namespace eps = tavplatform::audio;

class FacadeAudioTest : public FacadeTest {
 protected:
  void SetUp() override {
    eps::AudioEndpoints::Instance().Reset();
    Make();
    facade->CreateAudio("default", "default", 2, 0.0);
    main = facade->MainAudioOut();
    inspector = facade->InspectorAudioOut();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(inspector, nullptr);
  }
  void TearDown() override {
    FacadeTest::TearDown();
    eps::AudioEndpoints::Instance().Reset();
  }
  zeAudioOut* main = nullptr;
  zeAudioOut* inspector = nullptr;
};

TEST_F(FacadeAudioTest, OutputsMixSixteenChannelsAndTheMainOneFeedsTheCompositor) {
  EXPECT_EQ(main->GetChannelCount(), 16) << "the channel argument is not used";
  EXPECT_EQ(inspector->GetChannelCount(), 16);
  EXPECT_EQ(main->GetSampleRate(), 48000);
  EXPECT_EQ(facade->Renderer()->GetAudioOut(), main);
}

TEST_F(FacadeAudioTest, DelaysAreClampedToZeroAndOneAndAHalfSecondsWithAMessage) {
  struct Row {
    double asked, applied;
    const char* message;
  };
  const Row rows[] = {
      {-0.2, 0.0, "SetAudioDelay - invalid param -0.200000"}, {0.0, 0.0, nullptr},
      {1.4, 1.4, nullptr}, {1.5, 1.5, nullptr}, {1.6, 1.5, "SetAudioDelay - invalid param 1.600000"},
      {2.0, 1.5, "SetAudioDelay - invalid param 2.000000"},
  };
  for (const auto& row : rows) {
    const int before = log.Count("SetAudioDelay - invalid param");
    facade->SetAudioDelay(0, 0.7);  // a change, so every row's value is applied afresh
    facade->SetAudioDelay(0, row.asked);
    EXPECT_DOUBLE_EQ(main->GetDelay(0), row.applied) << row.asked;
    EXPECT_EQ(log.Count("SetAudioDelay - invalid param"), before + (row.message ? 1 : 0)) << row.asked;
    if (row.message) {
      EXPECT_EQ(log.Count(row.message), 1);
    }
  }
  EXPECT_DOUBLE_EQ(inspector->GetDelay(0), 0.0);
}

TEST_F(FacadeAudioTest, DecibelsBecomeGainsOnTheAddressedOutput) {
  struct Row {
    double decibels, gain;
  };
  const Row rows[] = {{0, 1.0}, {-6, 0.501187}, {6, 1.995262}, {-60, 0.001}};
  for (const auto& row : rows) {
    facade->SetAudioScale(0, row.decibels);
    for (int channel : {0, 15}) EXPECT_NEAR(main->GetScale(0, channel), row.gain, 1e-6) << row.decibels;
    EXPECT_DOUBLE_EQ(inspector->GetScale(0, 0), 1.0) << "the inspector keeps its gain";
  }
  facade->SetCIAudioScale(-6);
  EXPECT_NEAR(inspector->GetScale(0, 3), 0.501187, 1e-6);
  facade->SetMasterAudioScale(0);
  facade->AdjustMasterAudioScale(6);
  facade->AdjustMasterAudioScale(6);
  EXPECT_NEAR(main->GetScale(0, 7), 3.981072, 1e-6) << "adjusting multiplies";
}

TEST_F(FacadeAudioTest, RefusedOrMisaddressedChangesLeaveTheOutputsAlone) {
  std::vector<_audioChannelRouting> routing(17);
  for (int i = 0; i < 17; ++i) routing[i] = _audioChannelRouting(1, {i % 2});
  const auto before = inspector->GetMap(0, 1);
  facade->UpdateInspectorChannelMap(17, routing.data());
  EXPECT_EQ(inspector->GetMap(0, 1), before);
  EXPECT_EQ(log.Count("SetV2PMapping:Error - channelCount=17"), 1);
  facade->UpdateInspectorChannelMap(16, routing.data());
  EXPECT_NE(inspector->GetMap(0, 1), before) << "16 channels are taken";

  facade->SetOutputDevice(2, "mmdevice:{other}", nullptr);
  EXPECT_EQ(main->GetDeviceName(), "default");
  EXPECT_EQ(inspector->GetDeviceName(), "default");
  facade->SetOutputDevice(1, "mmdevice:{other}", nullptr);
  EXPECT_EQ(inspector->GetDeviceName(), "mmdevice:{other}");
  EXPECT_EQ(main->GetDeviceName(), "default");
}

TEST_F(FacadeAudioTest, TonesAndMutesGoToTheChosenOutputsDeviceZero) {
  // Channel 3 needs a device with more than two channels.
  eps::AudioEndpoints::Instance().Clear(eps::Flow::kRender);
  eps::DeviceSpec eight;
  eight.endpointId = "{Eight}";
  eight.friendlyName = eight.productName = "Eight Out";
  eight.channels = 8;
  eps::AudioEndpoints::Instance().Add(eight);
  facade->CreateAudio("default", "default", 2, 0.0);
  main = facade->MainAudioOut();
  inspector = facade->InspectorAudioOut();
  const int channels[] = {0, 3};
  facade->EnableTones(1, 1, 2, channels, 1);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(inspector->GetOutputTone(0, c), c == 0 || c == 3) << c;
    EXPECT_FALSE(main->GetOutputTone(0, c)) << c;
  }
  const int states[] = {1, 0, 1};
  facade->SetMuteState(0, 0, 3, states);
  EXPECT_TRUE(main->GetChannelMute(0));
  EXPECT_FALSE(main->GetChannelMute(1));
  EXPECT_TRUE(main->GetChannelMute(2));
  EXPECT_FALSE(main->GetChannelMute(3));
  EXPECT_FALSE(inspector->GetChannelMute(0));
  facade->SetCIToneState(0, 1, states);
  EXPECT_TRUE(inspector->GetChannelTone(0));
  EXPECT_FALSE(main->GetChannelTone(0));
}

TEST_F(FacadeAudioTest, VideoCardAudioIsLeftOutOfTheDeviceList) {
  for (const char* name : {"Speakers", "Blackmagic DeckLink Duo", "Line Out", "Blackmagic UltraStudio 4K",
                           "blackmagic decklink"}) {
    eps::DeviceSpec spec;
    spec.endpointId = std::string("{") + name + "}";
    spec.friendlyName = name;
    spec.productName = name;
    eps::AudioEndpoints::Instance().Add(spec);
  }
  const int all = facade->FindAudioDevices(nullptr, 0);
  std::vector<_audioDeviceInfo> records(static_cast<size_t>(all));
  const int kept = facade->FindAudioDevices(records.data(), all);
  EXPECT_EQ(kept, all - 2);
  std::vector<std::string> names;
  for (int i = 0; i < kept; ++i) names.emplace_back(records[i].name);
  for (const auto& name : names) EXPECT_EQ(name.find("Blackmagic"), std::string::npos) << name;
  EXPECT_NE(std::find(names.begin(), names.end(), "blackmagic decklink"), names.end()) << "case-sensitive";
  EXPECT_EQ(names.back(), "blackmagic decklink") << "order kept";
}

TEST_F(FacadeAudioTest, AfterTerminateTheOperationsDoNothing) {
  facade->Terminate();
  EXPECT_EQ(facade->MainAudioOut(), nullptr);
  const int states[] = {1};
  facade->SetAudioScale(0, -6);
  facade->SetAudioDelay(0, 0.5);
  facade->SetToneState(0, 1, 1, states);
  facade->SetAudioDevice("mmdevice:{x}");
  int index = -7;
  EXPECT_FALSE(facade->HasSDIorNDIOutput(&index));
  EXPECT_EQ(index, -7);
  EXPECT_EQ(log.Count("attempted to set audio delay for a null audio device"), 0);
  EXPECT_GT(facade->FindAudioDevices(nullptr, 0), 0) << "listing needs no output";
  _audioDeviceInfo input;
  EXPECT_EQ(facade->FindAudioInputDevices(nullptr, 0), 1);
  EXPECT_EQ(facade->FindAudioInputDevices(&input, 1), 1);
  EXPECT_EQ(input.channelCount, 2);
  EXPECT_EQ(input.deviceKind, kAudioDeviceWave);
}

}  // namespace
