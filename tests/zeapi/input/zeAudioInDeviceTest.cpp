// Audio capture devices: block sizes by format, the configuration observer, wave input on the
// virtual capture endpoints stepped by a manual clock, playing WAV files the tests write, and audio
// objects made straight from a device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioWavFile.h"
#include "platform/audio/AudioEndpoints.h"
#include "platform/clock/Clock.h"
#include "support/ScratchDir.h"
#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioDeviceFactory.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/input/zeAudioInDeviceWaveIn.h"
#include "zeapi/public/zeAudioTypes.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace eps = tavplatform::audio;
namespace clk = tavplatform::clock;

namespace {

// Records every block a device delivers.
class BlockRecorder : public zeInputRenderer {
 public:
  struct Block {
    int frames, channels, format, stride, rate;
    std::vector<int16_t> samples;
  };
  zeTexture* GetVideoTexture(int, int*, int*) override { return nullptr; }
  int GetFieldOrder() override { return -1; }
  int AddAudioObj(zeAudioObj*) override { return -1; }
  bool RemoveAudioObj(zeAudioObj*) override { return false; }
  void SetAudioInput(zeBaseInput*) override {}
  void SetVideoInput(zeBaseInput*) override {}
  zeBaseInput* GetAudioInput() override { return nullptr; }
  zeBaseInput* GetVideoInput() override { return nullptr; }
  std::string GetVideoInputName() override { return {}; }
  void ReleaseGpuObjects() override {}
  void ProcessAudioData(zeBaseInput*, const void* data, int frames, int channels, zeAudioInputFormat format,
                        int stride, int rate) override {
    HoldIfAsked();
    Block block{frames, channels, format, stride, rate, {}};
    if (format == AUDIO_IN_FORMAT_INT16 && frames > 0) {
      const auto* s = static_cast<const int16_t*>(data);
      block.samples.assign(s, s + static_cast<size_t>(frames) * channels);
    }
    {
      std::lock_guard lock(mutex);
      blocks.push_back(block);
    }
    changed.notify_all();
  }
  // Waits (real time, bounded) until `count` blocks came.
  bool AwaitBlocks(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return blocks.size() >= count; });
  }
  std::vector<Block> Blocks() {
    std::lock_guard lock(mutex);
    return blocks;
  }
  // Holds the delivery of block `index` (counted from 0) until Release: the capture thread is late.
  void HoldAt(size_t index) {
    std::lock_guard lock(mutex);
    holdAt = index;
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      holdAt = SIZE_MAX;
    }
    changed.notify_all();
  }
  void HoldIfAsked() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return blocks.size() != holdAt; });
  }
  size_t holdAt = SIZE_MAX;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Block> blocks;
};

// An audio device that only delivers what the test gives it.
class PlainAudioDevice : public zeAudioInDevice {
 public:
  PlainAudioDevice() : zeAudioInDevice(kInputASIO) {}
  void StartDevice() override {}
  void StopDevice() override {}
};

struct Endpoints {
  Endpoints() { eps::AudioEndpoints::Instance().Reset(); }
  ~Endpoints() { eps::AudioEndpoints::Instance().Reset(); }
};

}  // namespace

struct DeliveryCase {
  int format;
  int frames;
};

class AudioInDeliver : public testing::TestWithParam<DeliveryCase> {};

TEST_P(AudioInDeliver, BytesBecomeFramesByTheFormatsSampleWidth) {
  PlainAudioDevice device;
  BlockRecorder recorder;
  device.AddRenderer(&recorder);
  std::vector<uint8_t> bytes(4800);
  device.DeliverSamples(bytes.data(), 4800, 2, static_cast<zeAudioInputFormat>(GetParam().format));
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_EQ(recorder.blocks[0].frames, GetParam().frames);
  EXPECT_EQ(recorder.blocks[0].channels, 2);
  EXPECT_EQ(recorder.blocks[0].rate, 48000);
  device.RemoveRenderer(&recorder);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioInDeliver,
                         testing::Values(DeliveryCase{0, 1200}, DeliveryCase{5, 1200}, DeliveryCase{1, 800},
                                         DeliveryCase{2, 600}, DeliveryCase{3, 600}, DeliveryCase{4, 600},
                                         DeliveryCase{6, 0}, DeliveryCase{-1, 0}));

TEST(AudioInDevice, ConfigurationChangesReachTheOneObserverAndAreDroppedWithout) {
  static std::vector<std::pair<const void*, void*>> calls;
  calls.clear();
  PlainAudioDevice device;
  zeAudioInDevice::NotifyDeviceChange(&device);  // no observer: nothing
  int context = 0;
  zeAudioInDevice::SetConfigurationChangeObserver(
      &context, [](const void* c, zeDeviceType type, void* d, zeDeviceChangeFlags flags) {
        EXPECT_EQ(type, kDeviceTypeAudioInput);
        EXPECT_EQ(flags, 0u);
        calls.emplace_back(c, d);
      });
  zeAudioInDevice::NotifyDeviceChange(&device);
  zeAudioInDevice::ClearConfigurationChangeObserver();
  zeAudioInDevice::NotifyDeviceChange(&device);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::pair<const void*, void*>{&context, &device}));
}

TEST(AudioInDevice, ClientsGetAQueueOfTwentyUntilRemoved) {
  PlainAudioDevice device;
  auto* a = new zeAudioClient(nullptr);
  auto* b = new zeAudioClient(nullptr);
  device.AddAudioClient(a);
  device.AddAudioClient(a);  // already there
  device.AddAudioClient(b);
  EXPECT_EQ(a->m_InputDevice, &device);
  ASSERT_NE(device.GetClientQueue(1), nullptr);
  EXPECT_EQ(device.GetClientQueue(2), nullptr);
  EXPECT_EQ(device.GetClientQueue(-1), nullptr);
  zeBufferQueue* second = device.GetClientQueue(1);
  device.RemoveAudioClient(a);
  EXPECT_EQ(device.GetClientQueue(0), second) << "later clients move down";
  EXPECT_EQ(device.GetClientQueue(1), nullptr);
  device.RemoveAudioClient(b);
}

class WaveInTest : public testing::Test {
 protected:
  void SetUp() override { clock_ = std::make_unique<clk::ScopedClock>(manual_); }
  void TearDown() override { clock_.reset(); }

  // Capture begins now (on the manual clock).
  void Begin() {
    origin_ = manual_.NowNs();
    blocks_ = 0;
  }
  // One 800-frame block of capture time, once the device waits for exactly its end.
  void Step() {
    ++blocks_;
    const int64_t end = origin_ + (blocks_ * 800 * 1'000'000'000LL + 47999) / 48000;
    ASSERT_TRUE(manual_.AwaitWaitersAt(1, end));
    manual_.AdvanceTo(end);
  }
  int64_t origin_ = 0;
  int64_t blocks_ = 0;

  Endpoints endpoints_;
  clk::ManualClock manual_;
  std::unique_ptr<clk::ScopedClock> clock_;
};

TEST_F(WaveInTest, AStereoDevicePlaysItsFileIn800FrameBlocksOfFormatZero) {
  const tavtest::ScratchDir scratch;  // private, and gone with the test even when it fails
  const std::string folder = scratch.path().string();
  std::vector<int16_t> samples(2 * 2000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 2 ? -(int)i : (int)i);
  WriteWav16(folder + "/mic.wav", 2, samples);
  eps::DeviceSpec mic;
  mic.flow = eps::Flow::kCapture;
  mic.endpointId = "{0.0.1.00000000}.{test-mic}";
  mic.friendlyName = "Test Microphone";
  mic.productName = "Test Microphone";
  mic.sourcePath = folder + "/mic.wav";
  eps::AudioEndpoints::Instance().Add(mic);

  zeAudioInDeviceWaveIn device;
  ASSERT_EQ(device.Open("Test Microphone", 16, AUDIO_IN_FORMAT_FLOAT), 0);
  EXPECT_EQ(device.GetChannelCount(), 2);
  EXPECT_EQ(device.GetAudioChannelCount(), 2);
  BlockRecorder recorder;
  device.AddRenderer(&recorder);
  Begin();
  device.StartInput();
  device.StartInput();  // once
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_TRUE(recorder.AwaitBlocks(3));
  device.StopInput();
  const auto blocks = recorder.Blocks();
  ASSERT_GE(blocks.size(), 3u);
  for (const auto& block : blocks) {
    EXPECT_EQ(block.frames, 800);
    EXPECT_EQ(block.channels, 2);
    EXPECT_EQ(block.format, AUDIO_IN_FORMAT_INT16);
  }
  for (int f : {0, 1, 799}) EXPECT_EQ(blocks[0].samples[f * 2 + 1], samples[f * 2 + 1]) << f;
  EXPECT_EQ(blocks[1].samples[0], samples[1600]);
  EXPECT_EQ(blocks[2].samples[399 * 2], samples[3998]) << "the file's last frame";
  EXPECT_EQ(blocks[2].samples[400 * 2], 0) << "silence after the file";
  device.RemoveRenderer(&recorder);
}

// A late capture thread finds several buffers done at once, and when they wrap around the six (the
// fifth and then the first) they go out in the order the device filled them, not by buffer number.
TEST_F(WaveInTest, BuffersDoneWhileTheCaptureThreadIsLateGoOutInTheOrderTheyWereFilled) {
  const tavtest::ScratchDir scratch;  // private, and gone with the test even when it fails
  const std::string folder = scratch.path().string();
  constexpr int kBlocks = 9;
  std::vector<int16_t> samples(2 * 800 * kBlocks);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i / 2);
  WriteWav16(folder + "/mic.wav", 2, samples);
  eps::DeviceSpec mic;
  mic.flow = eps::Flow::kCapture;
  mic.endpointId = "{0.0.1.00000000}.{test-late-mic}";
  mic.friendlyName = mic.productName = "Late Microphone";
  mic.sourcePath = folder + "/mic.wav";
  eps::AudioEndpoints::Instance().Add(mic);
  zeAudioInDeviceWaveIn device;
  ASSERT_EQ(device.Open("Late Microphone", 2, AUDIO_IN_FORMAT_INT16), 0);
  BlockRecorder recorder;
  recorder.HoldAt(4);  // the fifth buffer's delivery waits while the sixth and the first fill
  device.AddRenderer(&recorder);
  Begin();
  device.StartInput();
  for (int i = 0; i < 7; ++i) Step();
  // The device has handed the first buffer back again and waits for the eighth block's end.
  ASSERT_TRUE(manual_.AwaitWaitersAt(1, origin_ + (8 * 800 * 1'000'000'000LL + 47999) / 48000));
  recorder.Release();
  ASSERT_TRUE(recorder.AwaitBlocks(7));
  device.StopInput();
  const auto blocks = recorder.Blocks();
  ASSERT_GE(blocks.size(), 7u);
  for (size_t b = 0; b < 7; ++b) {
    EXPECT_EQ(blocks[b].samples.front(), static_cast<int16_t>(b * 800)) << "block " << b;
    EXPECT_EQ(blocks[b].samples.back(), static_cast<int16_t>(b * 800 + 799)) << "block " << b;
  }
  device.RemoveRenderer(&recorder);
}

TEST_F(WaveInTest, TheSourceSettingNamesAFileByProductNameAndNoFileIsSilence) {
  const tavtest::ScratchDir scratch;  // private, and gone with the test even when it fails
  const std::string folder = scratch.path().string();
  WriteWav16(folder + "/Microphone (Virtual Audio).wav", 1, std::vector<int16_t>(100, 1234));
  ::setenv("TAV_AUDIO_SOURCE", ("wav:" + folder).c_str(), 1);
  zeAudioInDeviceWaveIn named;
  ASSERT_EQ(named.Open("Microphone (Virtual Audio)", 2, AUDIO_IN_FORMAT_INT16), 0);
  EXPECT_EQ(named.SourcePath(), folder + "/Microphone (Virtual Audio).wav");
  ::unsetenv("TAV_AUDIO_SOURCE");
  BlockRecorder recorder;
  named.AddRenderer(&recorder);
  Begin();
  named.StartInput();
  Step();
  ASSERT_TRUE(recorder.AwaitBlocks(1));
  named.StopInput();
  const auto block = recorder.Blocks()[0];
  EXPECT_EQ(block.samples[0], 1234);
  EXPECT_EQ(block.samples[1], 0) << "a mono file leaves the second channel silent";
  EXPECT_EQ(block.samples[200], 0);
  named.RemoveRenderer(&recorder);
}

TEST_F(WaveInTest, UnknownDevicesFailToOpenAndStoppingAnIdleDeviceIsHarmless) {
  zeAudioInDeviceWaveIn device;
  EXPECT_EQ(device.Open("no such microphone", 2, AUDIO_IN_FORMAT_INT16), -1);
  device.StopInput();
  device.StartInput();  // never opened: nothing starts
  EXPECT_FALSE(device.IsRunning());
  zeAudioInDeviceWaveIn idle;
  ASSERT_EQ(idle.Open("Microphone (Virtual Audio)", 2, AUDIO_IN_FORMAT_INT16), 0);
  idle.StopInput();
  EXPECT_FALSE(idle.IsRunning());
}

TEST_F(WaveInTest, UnpluggingWhileCapturingKeepsTheDeviceAlive) {
  zeAudioInDeviceWaveIn device;
  ASSERT_EQ(device.Open("Microphone (Virtual Audio)", 2, AUDIO_IN_FORMAT_INT16), 0);
  BlockRecorder recorder;
  device.AddRenderer(&recorder);
  Begin();
  device.StartInput();
  Step();
  ASSERT_TRUE(recorder.AwaitBlocks(1));
  eps::AudioEndpoints::Instance().Unplug(eps::Flow::kCapture,
                                         "{0.0.1.00000000}.{6A1B2C3D-0000-4000-8000-000000000002}");
  Step();
  ASSERT_TRUE(recorder.AwaitBlocks(2));
  device.StopInput();
  device.RemoveRenderer(&recorder);
}

TEST(WaveInDevices, TheListCountsWritesAtMostTheMaximumAndCutsLongNames) {
  Endpoints endpoints;
  eps::DeviceSpec longName;
  longName.flow = eps::Flow::kCapture;
  longName.endpointId = "{0.0.1.00000000}.{long}";
  longName.friendlyName = std::string(140, 'n');
  longName.productName = "Long";
  longName.channels = 8;
  eps::AudioEndpoints::Instance().Add(longName);
  EXPECT_EQ(zeFindAudioInDevices(nullptr, 5), 2);
  std::vector<_audioDeviceInfo> records(2);
  EXPECT_EQ(zeFindAudioInDevices(records.data(), 0), 2);
  EXPECT_EQ(records[0].name[0], 0) << "a maximum of 0 writes nothing";
  EXPECT_EQ(zeFindAudioInDevices(records.data(), 1), 2);
  EXPECT_STREQ(records[0].name, "Microphone (Virtual Audio)");
  EXPECT_EQ(records[1].name[0], 0);
  EXPECT_EQ(zeFindAudioInDevices(records.data(), 2), 2);
  EXPECT_EQ(std::string(records[1].name), std::string(127, 'n'));
  EXPECT_EQ(records[1].channelCount, 8);
  EXPECT_EQ(records[1].formatCount, 1);
  EXPECT_EQ(records[1].formats[0].sampleRate, 48000);
  EXPECT_EQ(records[1].formats[0].bitsPerSample, 16);
  EXPECT_EQ(records[1].formats[0].isFloat, 0);
  EXPECT_EQ(records[1].deviceKind, 2);
  EXPECT_EQ(std::string(records[1].id), "mmdevice:{0.0.1.00000000}.{long}");
}

// Two audio objects made from one microphone: each takes the device's identity and channels and a
// started client of its own that the device feeds every captured block through the client's own
// queue; removed from the device, a client goes back to it (the device deletes it and its queue),
// and an object deleted hands its client back too.
TEST_F(WaveInTest, AudioObjectsMadeFromTheDeviceHearEveryBlockAndHandTheirClientsBack) {
  const tavtest::ScratchDir scratch;
  const std::string folder = scratch.path().string();
  std::vector<int16_t> samples(2 * 1600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 2 ? -(int)i : (int)i);
  WriteWav16(folder + "/mic.wav", 2, samples);
  eps::DeviceSpec mic;
  mic.flow = eps::Flow::kCapture;
  mic.endpointId = "{0.0.1.00000000}.{object-mic}";
  mic.friendlyName = mic.productName = "Object Microphone";
  mic.sourcePath = folder + "/mic.wav";
  eps::AudioEndpoints::Instance().Add(mic);
  zeAudioInDeviceWaveIn device;
  ASSERT_EQ(device.Open("Object Microphone", 16, AUDIO_IN_FORMAT_INT16), 0);
  device.SetName("Object Microphone");
  zeAudioOut out;
  auto first = std::make_unique<zeAudioObj>();
  auto second = std::make_unique<zeAudioObj>();
  ASSERT_TRUE(first->CreateFromDevice(&device, &out));
  ASSERT_TRUE(second->CreateFromDevice(&device, &out));
  EXPECT_FALSE(first->CreateFromDevice(&device, &out)) << "one client per object";
  EXPECT_FALSE(zeAudioObj().CreateFromDevice(&device, nullptr)) << "no output";
  EXPECT_EQ(first->GetSourceId(), "Object Microphone");
  EXPECT_EQ(first->GetName(), "Object Microphone");
  EXPECT_EQ(first->GetAudioChannelCount(), 2) << "the device's channels";
  zeAudioClient* client = first->GetClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetName(), "Object Microphone");
  EXPECT_EQ(client->GetSourceCount(), 1);
  EXPECT_EQ(client->GetTotalChannels(), 2);
  EXPECT_EQ(client->GetRequestedState(), kClientStarting) << "started at once";
  EXPECT_EQ(client->m_InputDevice, &device);
  EXPECT_EQ(client->GetSource(0), device.GetClientQueue(0));
  EXPECT_EQ(second->GetClient()->GetSource(0), device.GetClientQueue(1)) << "a queue of its own";
  EXPECT_EQ(out.GetClientCount(), 2);

  Begin();
  device.StartInput();
  Step();
  Step();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((device.GetClientQueue(0)->GetCount() < 2 || device.GetClientQueue(1)->GetCount() < 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  device.StopInput();
  for (zeAudioObj* object : {first.get(), second.get()}) {
    zeBufferQueue* queue = object->GetClient()->GetSource(0);
    ASSERT_EQ(queue->GetCount(), 2) << "every block reaches every object";
    for (int block = 0; block < 2; ++block) {
      void* buffer = nullptr;
      ASSERT_EQ(queue->PeekRead(&buffer, 0), 0);
      const auto* packet = static_cast<const SAMPLE_HEADER*>(buffer);
      ASSERT_EQ(packet->dwBytes, 800 * 2 * 8);
      for (int f : {0, 1, 799}) {
        const size_t i = static_cast<size_t>(block * 1600 + f * 2 + 1);
        EXPECT_DOUBLE_EQ(packet->lpData[f * 2 + 1], samples[i] / 32767.0) << block << " " << f;
      }
      queue->ReleaseRead(false);
    }
  }

  first->RemoveFromInputDevice();
  EXPECT_EQ(first->GetClient(), nullptr) << "the device took the client back";
  EXPECT_EQ(out.GetClientCount(), 1) << "and deleted it";
  EXPECT_EQ(device.GetClientQueue(0), second->GetClient()->GetSource(0));
  EXPECT_EQ(device.GetClientQueue(1), nullptr);
  second.reset();
  EXPECT_EQ(device.GetClientQueue(0), nullptr) << "a deleted object hands its client back";
  EXPECT_EQ(out.GetClientCount(), 0);
}

// A device that goes before the object it feeds leaves the object its client, stopped.
TEST(AudioInDevice, AnObjectOutlivesItsDevice) {
  zeAudioOut out;
  zeAudioObj object;
  {
    PlainAudioDevice device;
    ASSERT_TRUE(object.CreateFromDevice(&device, &out));
    EXPECT_EQ(object.GetAudioChannelCount(), 16);
  }
  ASSERT_NE(object.GetClient(), nullptr);
  EXPECT_EQ(object.GetClient()->m_InputDevice, nullptr);
  EXPECT_EQ(object.GetClient()->GetCurrentState(), kClientStopped);
  object.RemoveFromInputDevice();
  EXPECT_NE(object.GetClient(), nullptr) << "no device to hand it to";
}
