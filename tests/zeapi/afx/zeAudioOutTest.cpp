#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../base/LogCapture.h"
#include "AudioTestDevice.h"
#include "platform/audio/AudioEndpoints.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDeviceWaveOut.h"

namespace {

// An output whose slot 0 stays empty (no ASIO driver here), so tests attach only their own devices.
std::unique_ptr<zeAudioOut> MakeOutput(int channels = 16) {
  auto out = std::make_unique<zeAudioOut>();
  out->Init("asio:{none}", 48000, channels);
  return out;
}

// Sets frame f of mix channel c to value(f, c) for the first pass.
template <typename Value>
void FillMix(zeAudioOut& out, Value value) {
  double* mix = const_cast<double*>(out.GetMixBuffer());
  for (int f = 0; f < 800; ++f) {
    for (int c = 0; c < out.GetChannelCount(); ++c) mix[f * out.GetChannelCount() + c] = value(f, c);
  }
}

template <typename T>
std::vector<T> Mix(zeAudioOut& out, int slot, int channels, zeAudioOutputFormat format, int frames = 800) {
  std::vector<T> buffer(static_cast<size_t>(channels) * frames, T(77));
  out.MixToDevice(slot, buffer.data(), channels, format, frames);
  return buffer;
}

double Tone(int k) { return 0.6 * std::sin(k * zeAudioOut::kToneIncrement); }

}  // namespace

TEST(AudioOutMix, ValuesOutsideTheRangeClampAsymmetricallyInEachFormat) {
  auto out = MakeOutput(2);
  out->StartWithoutThread();
  FillMix(*out, [](int, int c) { return c == 0 ? 1.5 : -1.5; });
  const auto i16 = Mix<int16_t>(*out, 1, 2, kAudioOutputInt16);
  EXPECT_EQ(i16[0], 32439);
  EXPECT_EQ(i16[1], -32767);
  const auto i32 = Mix<int32_t>(*out, 1, 2, kAudioOutputInt32);
  EXPECT_EQ(i32[0], 2126008811);
  EXPECT_EQ(i32[1], INT32_MIN);
  const auto f32 = Mix<float>(*out, 1, 2, kAudioOutputFloat32);
  EXPECT_EQ(f32[0], 0.99f);
  EXPECT_EQ(f32[1], -1.0f);
  const auto planar = Mix<float>(*out, 1, 2, kAudioOutputFloat32Planar);
  EXPECT_EQ(planar[0], 0.99f);
  EXPECT_EQ(planar[799], 0.99f);
  EXPECT_EQ(planar[800], -1.0f);
}

TEST(AudioOutMix, SixtyFourOutputsRepeatTheSixteenMixChannelsAndLaterOnesAreSilent) {
  auto out = MakeOutput(16);
  out->StartWithoutThread();
  FillMix(*out, [](int f, int c) { return (c + 1) / 32.0 + f / 100000.0; });
  const auto buffer = Mix<float>(*out, 3, 66, kAudioOutputFloat32);
  for (int f : {0, 799}) {
    for (int o = 0; o < 66; ++o) {
      const float expected = o < 64 ? static_cast<float>((o % 16 + 1) / 32.0 + f / 100000.0) : 0.0f;
      EXPECT_EQ(buffer[f * 66 + o], expected) << f << " " << o;
    }
  }
}

TEST(AudioOutMix, TonesMutesAndScalesPerOutputChannel) {
  auto out = MakeOutput(4);
  auto device = std::make_unique<AudioTestDevice>(4, kAudioOutputInt32);
  ASSERT_EQ(out->AddDevice(device.get()), 1);
  out->StartWithoutThread();
  FillMix(*out, [](int, int c) { return 0.1 * (c + 1); });
  const int toneOutput[] = {1};
  out->EnableTones(1, 1, 1, toneOutput, 1);
  const int muteMix[] = {3};
  out->EnableMute(1, 0, 1, muteMix, 1);
  out->SetScale(1, 0.5);
  // Output 2 sums mix 0 and 2 (2 named twice), output 3 takes mix 3 (muted) and then the toned mix 1.
  _audioChannelRouting routing[4];
  routing[0] = {1, {2}};
  routing[1] = {1, {3}};
  routing[2] = {2, {2, 2}};
  routing[3] = {1, {3}};
  out->SetV2PMapping(1, 4, routing);
  const int toneMix[] = {1};
  out->EnableTones(1, 0, 1, toneMix, 1);
  EXPECT_EQ(out->GetMap(1, 2), (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(out->GetMap(1, 3), (std::vector<int>{1, 3}));

  const auto buffer = Mix<int32_t>(*out, 1, 4, kAudioOutputInt32);
  for (int f : {0, 1, 400, 799}) {
    const double tone = Tone(f);
    EXPECT_EQ(buffer[f * 4 + 0], 0) << "no mix channel routed";
    EXPECT_EQ(buffer[f * 4 + 1], static_cast<int32_t>(tone * 2147483648.0)) << "toned output";
    EXPECT_EQ(buffer[f * 4 + 2], static_cast<int32_t>((0.1 * 0.5 + 0.3 * 0.5 + 0.3 * 0.5) * 2147483648.0));
    EXPECT_EQ(buffer[f * 4 + 3], static_cast<int32_t>(tone * 2147483648.0)) << "tone ends the sum";
  }
  // The phase goes on where the last block stopped.
  const auto next = Mix<int32_t>(*out, 1, 4, kAudioOutputInt32);
  EXPECT_EQ(next[1], static_cast<int32_t>(Tone(800) * 2147483648.0));
  // Muted and toned at once: the channel is skipped.
  const int bothMixes[] = {1, 3};
  out->EnableMute(1, 0, 2, bothMixes, 1);
  const auto skipped = Mix<int32_t>(*out, 1, 4, kAudioOutputInt32);
  EXPECT_EQ(skipped[3], 0);
}

TEST(AudioOutMix, PlanarChannelsEachStartTheToneAtTheSamePhase) {
  auto out = MakeOutput(2);
  auto device = std::make_unique<AudioTestDevice>(2, kAudioOutputFloat32Planar);
  out->AddDevice(device.get());
  out->StartWithoutThread();
  const int both[] = {1, 1};
  out->SetToneState(1, 1, 2, both);
  const auto first = Mix<float>(*out, 1, 2, kAudioOutputFloat32Planar);
  for (int f : {0, 5, 799}) {
    EXPECT_EQ(first[f], static_cast<float>(Tone(f)));
    EXPECT_EQ(first[800 + f], static_cast<float>(Tone(f)));
  }
  const auto second = Mix<float>(*out, 1, 2, kAudioOutputFloat32Planar);
  EXPECT_FLOAT_EQ(second[0], static_cast<float>(Tone(800)));
}

TEST(AudioOutMix, AnIdleOutputGivesSilenceOfTheRightSize) {
  auto out = MakeOutput(2);
  FillMix(*out, [](int, int) { return 0.5; });
  for (zeAudioOutputFormat format : {kAudioOutputInt16, kAudioOutputInt32}) {
    std::vector<uint8_t> buffer(2 * 800 * 4 + 16, 0xAB);
    out->MixToDevice(1, buffer.data(), 2, format, 800);
    const size_t bytes = 2 * 800 * zeAudioBytesPerSample(format);
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], i < bytes ? 0 : 0xAB) << i;
  }
}

TEST(AudioOutMix, AnUnknownFormatLeavesTheBufferAndLogs) {
  LogCapture log;
  auto out = MakeOutput(2);
  out->StartWithoutThread();
  std::vector<uint8_t> buffer(64, 0xAB);
  out->MixToDevice(1, buffer.data(), 2, static_cast<zeAudioOutputFormat>(4), 8);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAB));
  EXPECT_EQ(log.Count(3, "ZE_ASSERT void zeAudioOut::MixToDevice(int, void *, int, zeAudioOutputFormat, int): "
                         "Unknown audio format"),
            1u);
}

TEST(AudioOutCommands, ListFormReplacesTheWholeSet) {
  auto out = MakeOutput(16);
  AudioTestDevice device(8, kAudioOutputInt16);
  out->AddDevice(&device);
  struct Step {
    std::vector<int> channels;
    int enable;
    std::vector<int> toned;
  };
  const Step steps[] = {
      {{0, 1}, 1, {0, 1}},
      {{3}, 1, {3}},
      {{2, 5}, 0, {}},
      {{7, 9, 12}, 1, {7}},  // channels the device lacks are no flags
  };
  for (const Step& step : steps) {
    out->EnableTones(1, 1, static_cast<int>(step.channels.size()), step.channels.data(), step.enable);
    std::vector<int> toned;
    for (int c = 0; c < 64; ++c) {
      if (out->GetOutputTone(1, c)) toned.push_back(c);
    }
    EXPECT_EQ(toned, step.toned);
  }
}

TEST(AudioOutCommands, StateArraysSetFlagsUpToTheirCount) {
  auto out = MakeOutput(4);
  AudioTestDevice device(4, kAudioOutputInt16);
  out->AddDevice(&device);
  const int all[] = {1, 1, 1, 1};
  out->SetMuteState(1, 1, 4, all);
  const int states[] = {0, 5};
  out->SetMuteState(1, 1, 2, states);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out->GetOutputMute(1, c), c == 1) << c;
  out->SetToneState(1, 0, 4, all);
  out->SetToneState(1, 0, 2, states);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out->GetChannelTone(c), c == 1) << c;
  out->MuteAll(1);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(out->GetChannelMute(c), c < 4) << c;
  out->MuteAll(0);
  EXPECT_FALSE(out->GetChannelMute(0));
}

TEST(AudioOutCommands, SDIAndNDIDevicesFormOneGroup) {
  auto out = MakeOutput(16);
  AudioTestDevice wave(2, kAudioOutputInt16, kAudioDeviceWave);
  AudioTestDevice ndi(2, kAudioOutputFloat32Planar, kAudioDeviceNDI);
  AudioTestDevice record(2, kAudioOutputInt16, kAudioDeviceRecord);
  AudioTestDevice sdi(2, kAudioOutputInt32, kAudioDeviceSDI);
  for (auto* device : {&wave, &ndi, &record, &sdi}) out->AddDevice(device);
  int slot = -1;
  EXPECT_TRUE(out->HasSDIorNDIOutput(&slot));
  EXPECT_EQ(slot, 2);
  out->SetScale(2, 0.25);
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(out->GetScale(s, 7), s == 2 || s == 4 ? 0.25 : 1.0) << s;
  out->AdjustScale(4, 2.0);
  EXPECT_EQ(out->GetScale(2, 0), 0.5);
  out->AdjustScale(1, 3.0);
  EXPECT_EQ(out->GetScale(1, 0), 3.0);
  EXPECT_EQ(out->GetScale(3, 0), 1.0);
  // Slots outside the list or empty change nothing.
  for (int s : {-1, 0, 5, 32}) out->SetScale(s, 9.0);
  for (int s = 0; s <= 4; ++s) EXPECT_NE(out->GetScale(s, 0), 9.0) << s;
}

TEST(AudioOutCommands, ChannelMapping) {
  LogCapture log;
  auto out = MakeOutput(16);
  AudioTestDevice device(8, kAudioOutputInt16);
  out->AddDevice(&device);
  _audioChannelRouting routing[17];
  routing[0] = {2, {5, 1}};
  routing[1] = {0, {5}};    // nowhere
  routing[2] = {65, {5}};   // a count past 64: nowhere
  routing[3] = {3, {5, -1, 64}};  // outputs outside 0-63 dropped
  out->SetV2PMapping(1, 4, routing);
  EXPECT_EQ(out->GetMap(1, 5), (std::vector<int>{0, 3}));
  EXPECT_EQ(out->GetMap(1, 1), (std::vector<int>{0}));
  EXPECT_TRUE(out->GetMap(1, 0).empty());

  // 16 channels is the limit, 17 is refused and keeps the map.
  for (int i = 0; i < 17; ++i) routing[i] = {1, {i % 4}};
  out->SetV2PMapping(1, 17, routing);
  EXPECT_EQ(log.Count(3, "SetV2PMapping:Error - channelCount=17"), 1u);
  EXPECT_EQ(out->GetMap(1, 5), (std::vector<int>{0, 3}));
  out->SetV2PMapping(1, 16, routing);
  EXPECT_EQ(out->GetMap(1, 2), (std::vector<int>{2, 6, 10, 14}));
  out->SetV2PMapping(1, -1, routing);
  EXPECT_EQ(log.Count(3, "SetV2PMapping:Error - channelCount=-1"), 1u);

  // One output named 20 times keeps 16 entries.
  _audioChannelRouting many[1];
  many[0].count = 20;
  out->SetV2PMapping(1, 1, many);
  EXPECT_EQ(out->GetMap(1, 0), std::vector<int>(16, 0));

  // A missing array with a count changes nothing.
  out->SetV2PMapping(1, 3, nullptr);
  EXPECT_EQ(out->GetMap(1, 0), std::vector<int>(16, 0));
  out->EnableTones(1, 1, 2, nullptr, 1);
  EXPECT_FALSE(out->GetOutputTone(1, 0));
  EXPECT_GE(log.Count(2, "nothing changed"), 2u);

  out->SetV2PMapping(1, 0, routing);
  for (int o = 0; o < 64; ++o) EXPECT_TRUE(out->GetMap(1, o).empty()) << o;
}

TEST(AudioOutCommands, SetDelayCallsTheDeviceOnlyForANewValue) {
  auto out = MakeOutput(16);
  AudioTestDevice device(2, kAudioOutputInt16);
  out->AddDevice(&device);
  out->SetDelay(1, 0.5);
  EXPECT_EQ(device.GetTargetDelay(), 24000);
  device.SetDelay(0.0);
  out->SetDelay(1, 0.5);
  EXPECT_EQ(device.GetTargetDelay(), 0);
  out->SetDelay(1, 3.0);
  EXPECT_EQ(out->GetDelay(1), 3.0);
  EXPECT_EQ(device.GetTargetDelay(), 72000);
}

TEST(AudioOutDevices, WithoutAThreadRequestsApplyAtOnce) {
  auto out = MakeOutput(16);
  EXPECT_EQ(out->GetDeviceCount(), 1);
  std::vector<std::unique_ptr<AudioTestDevice>> devices;
  for (int i = 0; i < 32; ++i) devices.push_back(std::make_unique<AudioTestDevice>(2, kAudioOutputInt16));
  // Slots 1 to 31 fill up; the 32nd device finds the list full.
  for (int i = 0; i < 31; ++i) EXPECT_EQ(out->AddDevice(devices[i].get()), i + 1);
  EXPECT_EQ(out->AddDevice(devices[31].get()), -1);
  EXPECT_EQ(devices[0]->startCalls, 0) << "an idle output starts no device";
  out->RemoveDevice(devices[4].get());
  EXPECT_FALSE(out->HasDevice(devices[4].get()));
  EXPECT_EQ(out->GetDevice(5), devices[5].get());
  EXPECT_EQ(out->GetDeviceCount(), 31);
  out->RemoveDevice(devices[4].get());  // not attached: nothing
  EXPECT_EQ(out->GetDeviceCount(), 31);
}

TEST(AudioOutDevices, ThreeThreadsAddingAtOnceGetSlotsOfTheirOwn) {
  auto out = MakeOutput(16);
  out->StartWithoutThread();
  AudioTestDevice a(2, kAudioOutputInt16), b(2, kAudioOutputInt16), c(2, kAudioOutputInt16);
  int slots[3] = {-1, -1, -1};
  std::thread t0([&] { slots[0] = out->AddDevice(&a); });
  std::thread t1([&] { slots[1] = out->AddDevice(&b); });
  std::thread t2([&] { slots[2] = out->AddDevice(&c); });
  t0.join();
  t1.join();
  t2.join();
  std::vector<int> taken(slots, slots + 3);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(out->GetDevice(slots[0]), &a);
  EXPECT_EQ(out->GetDevice(slots[1]), &b);
  EXPECT_EQ(out->GetDevice(slots[2]), &c);
  EXPECT_EQ(a.startCalls, 1);
}

TEST(AudioOutDevices, SetDeviceReplacesSlotZeroOnlyOnAStartedOutput) {
  tavplatform::clock::ScopedManualClock clock;
  tavplatform::audio::AudioEndpoints::Instance().Reset();
  tavplatform::audio::DeviceSpec usb;
  usb.endpointId = "{USB}";
  usb.friendlyName = "USB Headset";
  usb.productName = "USB Headset";
  tavplatform::audio::AudioEndpoints::Instance().Add(usb);
  zeAudioOut out;
  out.Init(nullptr, 48000, 16);
  EXPECT_EQ(out.GetDeviceName(), "default");
  ASSERT_NE(out.GetDevice(0), nullptr);
  EXPECT_STREQ(out.GetDevice(0)->GetDeviceInfo()->id, "System Setting");
  out.SetDevice("mmdevice:{usb}");
  EXPECT_EQ(out.GetDeviceName(), "mmdevice:{usb}");
  EXPECT_STREQ(out.GetDevice(0)->GetDeviceInfo()->id, "System Setting") << "idle: only the name changes";
  out.Start();
  out.SetDevice("mmdevice:{usb}");
  EXPECT_STREQ(out.GetDevice(0)->GetDeviceInfo()->id, "System Setting") << "the same name: nothing happens";
  out.SetDevice(nullptr);
  EXPECT_STREQ(out.GetDevice(0)->GetDeviceInfo()->id, "System Setting");
  out.SetDevice("mmdevice:{usb}");
  ASSERT_NE(out.GetDevice(0), nullptr);
  EXPECT_STREQ(out.GetDevice(0)->GetDeviceInfo()->id, "mmdevice:{usb}");
  EXPECT_STREQ(out.GetDevice(0)->GetName(), "USB Headset");
  EXPECT_TRUE(out.IsThreadRunning());
  out.Shutdown();
  EXPECT_FALSE(out.IsThreadRunning());
  tavplatform::audio::AudioEndpoints::Instance().Reset();
}

TEST(AudioOutStats, LinesNameDevicesAndClients) {
  tavplatform::clock::ScopedManualClock clock;
  auto out = MakeOutput(16);
  AudioTestDevice device(2, kAudioOutputInt16, 6, "Recorder");
  out->AddDevice(&device);
  EXPECT_TRUE(out->StatsLines().empty()) << "only while running";
  out->Start();
  std::unique_ptr<zeAudioClient> client(out->CreateClient(0.0, "Player 1"));
  client->m_ResampleState = 2;
  client->m_IncomingRate = 48010.0;
  const auto lines = out->StatsLines();
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(std::to_string(line.first) + " " + line.second);
  EXPECT_EQ(texts, (std::vector<std::string>{"0 Audio device: Recorder", "2 Dropped samples in callback 0",
                                             "0 Audio client 1: Player 1", "2 GetPacket() fail count 0",
                                             "2 Sample queue count 0 0%", "2 Current sample rate 48010.00",
                                             "2 Resample state is expanding"}));
  client.reset();
  out->Stop();
}

TEST(AudioOutDevices, SettingsAndTonePhaseMoveWithTheirDeviceAndTheFreedSlotStartsClean) {
  auto out = MakeOutput(4);
  AudioTestDevice first(4, kAudioOutputInt32), second(4, kAudioOutputInt32), third(4, kAudioOutputInt32);
  ASSERT_EQ(out->AddDevice(&first), 1);
  ASSERT_EQ(out->AddDevice(&second), 2);
  out->StartWithoutThread();
  FillMix(*out, [](int, int c) { return 0.1 * (c + 1); });
  out->SetScale(2, 0.5);
  const int toneOutput[] = {1};
  out->EnableTones(2, 1, 1, toneOutput, 1);
  const int muteOutput[] = {3};
  out->EnableMute(2, 1, 1, muteOutput, 1);
  _audioChannelRouting routing[1] = {{2, {0, 2}}};
  out->SetV2PMapping(2, 1, routing);
  out->SetDelay(2, 0.25);
  Mix<int32_t>(*out, 2, 4, kAudioOutputInt32);  // the tone runs 800 samples ahead
  const auto before = Mix<int32_t>(*out, 2, 4, kAudioOutputInt32);

  out->RemoveDevice(&first);
  ASSERT_EQ(out->GetDevice(1), &second);
  EXPECT_EQ(out->GetDelay(1), 0.25);
  EXPECT_EQ(out->GetMap(1, 0), (std::vector<int>{0}));
  EXPECT_EQ(out->GetMap(1, 2), (std::vector<int>{0}));
  EXPECT_TRUE(out->GetOutputMute(1, 3));
  const auto after = Mix<int32_t>(*out, 1, 4, kAudioOutputInt32);
  EXPECT_EQ(after[1], static_cast<int32_t>(Tone(1600) * 2147483648.0)) << "the phase went on with the device";
  for (int c : {0, 2, 3}) EXPECT_EQ(after[c], before[c]) << c;

  ASSERT_EQ(out->AddDevice(&third), 2);
  EXPECT_EQ(out->GetDelay(2), 0.0);
  EXPECT_EQ(out->GetScale(2, 0), 1.0);
  EXPECT_FALSE(out->GetOutputTone(2, 1));
  EXPECT_FALSE(out->GetOutputMute(2, 3));
  EXPECT_EQ(out->GetMap(2, 2), (std::vector<int>{2}));
  const auto fresh = Mix<int32_t>(*out, 2, 4, kAudioOutputInt32);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(fresh[c], static_cast<int32_t>(0.1 * (c + 1) * 2147483648.0)) << c;
}
