// The driver table on the platform's virtual drivers and the manual clock: the registry listing,
// each creation step failing, channel and buffer limits, logical devices sharing a driver, the
// driver's messages and rate changes, restarts, the output factory and the input finder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../base/LogCapture.h"
#include "../input/ChangeRecorder.h"
#include "platform/audio/AsioDriver.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioDeviceFactory.h"
#include "zeapi/asio/zeASIOBackEnd.h"
#include "zeapi/asio/zeAudioInDeviceASIO.h"
#include "zeapi/asio/zeAudioOutDeviceASIO.h"
#include "zeapi/asio/zePhysicalASIODevice.h"

namespace clk = tavplatform::clock;
namespace vasio = tavplatform::audio::asio;

namespace {

vasio::DriverSpec Driver(const std::string& name, int inputs = 2, int outputs = 2, int32_t type = 18, long frames = 480) {
  vasio::DriverSpec spec;
  spec.description = name;
  spec.inputs = inputs;
  spec.outputs = outputs;
  spec.sampleType = type;
  spec.preferredFrames = frames;
  return spec;
}

// Bounded waits for the engine's own threads; never paces the test.
bool Eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

_audioDeviceInfo Record(int index) {
  std::vector<_audioDeviceInfo> records(zePhysicalASIODevice::kMaxDevices);
  zePhysicalASIODevice::GetOutputDevices(records.data(), zePhysicalASIODevice::kMaxDevices);
  return records[static_cast<size_t>(index)];
}

// Time moves by itself here: a ticker takes the clock to the next deadline any thread waits for
// (at most 20 ms on), then lets the threads run, so waits on the engine clock end as they would.
class PhysicalASIO : public testing::Test {
 protected:
  void SetUp() override {
    Install({Driver("Virtual ASIO")});
    ticker_ = std::thread([this] {
      while (!stop_.load()) {
        clock_->AdvanceToNextDeadline(20'000'000);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  void TearDown() override {
    stop_.store(true);
    ticker_.join();
    vasio::Drivers::Reset();
    zePhysicalASIODevice::RescanForTests();
  }
  void Install(const std::vector<vasio::DriverSpec>& drivers) {
    vasio::Drivers::Install(drivers);
    zePhysicalASIODevice::RescanForTests();
  }
  std::unique_ptr<zeAudioOutDeviceASIO> OpenOutput(int index = 0) {
    auto device = std::make_unique<zeAudioOutDeviceASIO>(Record(index), nullptr);
    device->Open();
    return device;
  }
  static void Destroy(std::unique_ptr<zeAudioOutDeviceASIO>& device) { device.reset(); }
  // Writes blocks of one value into a started output's ring, as the mixer would.
  static void Feed(zeAudioOutDevice& device, float value, int blocks = 4) {
    for (int b = 0; b < blocks; ++b) {
      auto* block = static_cast<float*>(device.GetWriteBuffer());
      std::fill_n(block, zeAudioOutDevice::kBlockFrames * device.GetChannels(), value);
      device.CommitBlock();
    }
  }
  clk::ScopedManualClock clock_;
  LogCapture log_;
  std::atomic<bool> stop_{false};
  std::thread ticker_;
};

}  // namespace

TEST_F(PhysicalASIO, WithoutTheRegistryKeyNothingIsListedAndAnInputIsNotFound) {
  vasio::Drivers::Reset();
  zePhysicalASIODevice::RescanForTests();
  EXPECT_EQ(zePhysicalASIODevice::GetOutputDevices(nullptr, 0), 0);
  EXPECT_EQ(zePhysicalASIODevice::GetInputDevices(nullptr, 0), 0);
  zeAudioInDeviceASIO input;
  input.SetDeviceName("Mic");
  EXPECT_EQ(input.Open("asio:{A51D0000-0000-4000-8000-000000000001}", 2, AUDIO_IN_FORMAT_FLOAT), -1);
  EXPECT_EQ(input.GetDeviceIndex(), -1);
  EXPECT_EQ(log_.Count(3, "[ASIO] Could not find device in list of known devices. Name=Mic, "
                          "ID=asio:{A51D0000-0000-4000-8000-000000000001}"),
            1u);
}

TEST_F(PhysicalASIO, TwentyDriversListSixteenInSubkeyOrderWithTheirRecords) {
  std::vector<vasio::DriverSpec> drivers;
  for (int i = 0; i < 20; ++i) drivers.push_back(Driver("Card " + std::to_string(i)));
  Install(drivers);
  EXPECT_EQ(zePhysicalASIODevice::GetOutputDevices(nullptr, 0), 16);
  std::vector<_audioDeviceInfo> records(3);
  EXPECT_EQ(zePhysicalASIODevice::GetInputDevices(records.data(), 3), 16);
  EXPECT_STREQ(records[2].name, "Card 2");
  const _audioDeviceInfo last = Record(15);
  EXPECT_STREQ(last.name, "Card 15");
  EXPECT_STREQ(last.id, "asio:{A51D0000-0000-4000-8000-000000000010}");
  EXPECT_EQ(last.channelCount, 2);
  EXPECT_EQ(last.formatCount, 1);
  EXPECT_EQ(last.formats[0].sampleRate, 48000);
  EXPECT_EQ(last.formats[0].bitsPerSample, 16);
  EXPECT_EQ(last.formats[0].isFloat, 0);
  EXPECT_EQ(last.deviceNumber, 15);
  EXPECT_EQ(last.deviceKind, 3);
  EXPECT_STREQ(last.channelNames[0], "");
  EXPECT_EQ(log_.Count(1, "Detected ASIO \"Card 15\" audio device in registry "
                          "(ID:asio:{A51D0000-0000-4000-8000-000000000010})"),
            1u);
  EXPECT_EQ(log_.Count(1, "Detected ASIO"), 16u);
  // The scan runs once: a changed registry is not read again.
  Install({Driver("Other")});
  EXPECT_EQ(zePhysicalASIODevice::GetOutputDevices(nullptr, 0), 1);
  vasio::Drivers::Install({Driver("Late"), Driver("Later")});
  EXPECT_EQ(zePhysicalASIODevice::GetOutputDevices(nullptr, 0), 1);
  EXPECT_STREQ(Record(0).name, "Other");
}

TEST_F(PhysicalASIO, TheRegistryFilterSkipsCardDriversAndBrokenKeys) {
  struct Row {
    const char* description;
    const char* clsid;
    bool hasClsid;
    bool hasDescription;
    bool listed;
  };
  const std::vector<Row> rows = {
      {"Blackmagic Audio", "{A51D0000-0000-4000-8000-000000000001}", true, true, false},
      {"Decklink Audio", "{A51D0000-0000-4000-8000-000000000002}", true, true, false},
      {"DeckLink Audio", "{A51D0000-0000-4000-8000-000000000003}", true, true, true},
      {"Excluded class", "{232E3A30-0FFF-4231-9AA8-6E66E0EBE74F}", true, true, false},
      {"Bad class", "{not-a-class}", true, true, false},
      {"No class", "", false, true, false},
      {"No description", "{A51D0000-0000-4000-8000-000000000007}", true, false, false},
      {"Plain", "{a51d0000-0000-4000-8000-000000000008}", true, true, true},
  };
  std::vector<vasio::DriverSpec> drivers;
  for (const Row& row : rows) {
    vasio::DriverSpec spec = Driver(row.description);
    spec.clsid = row.clsid;
    spec.hasClsid = row.hasClsid;
    spec.hasDescription = row.hasDescription;
    drivers.push_back(spec);
  }
  Install(drivers);
  ASSERT_EQ(zePhysicalASIODevice::GetOutputDevices(nullptr, 0), 2);
  EXPECT_STREQ(Record(0).name, "DeckLink Audio");
  EXPECT_STREQ(Record(1).name, "Plain");
  EXPECT_STREQ(Record(1).id, "asio:{a51d0000-0000-4000-8000-000000000008}");
}

TEST_F(PhysicalASIO, EachFailingCreationStepLeavesTheEntryListedWithNothingHeld) {
  struct Row {
    vasio::Step step;
    int inputs;
    int outputs;
    int32_t type;
    int32_t lastInputType;
    std::string message;
  };
  const std::vector<Row> rows = {
      {vasio::Step::kCreate, 2, 2, 18, -1, "Create instance failed (Unspecified error)"},
      {vasio::Step::kInit, 2, 2, 18, -1, "Device failed to initialize"},
      {vasio::Step::kGetChannels, 2, 2, 18, -1, "getChannels() failed"},
      {vasio::Step::kNone, 2, 0, 18, -1, "Device has no output channels"},
      {vasio::Step::kNone, 0, 2, 18, -1, "Device has no input channels"},
      {vasio::Step::kChannelInfo, 2, 2, 18, -1, "Channel query failed"},
      {vasio::Step::kNone, 2, 2, 18, 19, "Device wants to use a sample format that we don't support"},
      {vasio::Step::kNone, 2, 2, 32, -1, "Device wants to use a sample format that we don't support"},
      {vasio::Step::kSetSampleRate, 2, 2, 18, -1, "Failed to set sample rate to 48000"},
      {vasio::Step::kGetBufferSize, 2, 2, 18, -1, "Failed to get buffer sizes"},
      {vasio::Step::kCreateBuffers, 2, 2, 18, -1, "Failed to associate audio buffers with device"},
      {vasio::Step::kStart, 2, 2, 18, -1, "Failed to start device"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    vasio::DriverSpec spec = Driver("Failing", row.inputs, row.outputs, row.type);
    spec.fail = row.step;
    spec.lastInputType = row.lastInputType;
    Install({spec});
    log_.Clear();
    auto device = std::make_unique<zeAudioOutDeviceASIO>(Record(0), nullptr);
    EXPECT_FALSE(device->Open());
    EXPECT_EQ(log_.Count(1, "[ASIO] Failing: " + row.message), 1u);
    EXPECT_EQ(log_.Count(1, "[ASIO] Failing: Audio thread didn't start because creation failed"), 1u);
    zePhysicalASIODevice* entry = zePhysicalASIODevice::Entry(0);
    EXPECT_FALSE(entry->HasDriver());
    EXPECT_FALSE(entry->HasThread());
    EXPECT_FALSE(entry->IsRunning());
    if (auto driver = vasio::Drivers::Latest("Failing")) {
      EXPECT_FALSE(driver->Started());
      EXPECT_EQ(driver->References(), 0u);
    }
    device.reset();
    EXPECT_EQ(log_.Count(1, "[ASIO] Failing: Destroying uninitialized device"), 1u);
    if (row.type == 32) {
      EXPECT_EQ(log_.Count(3, "Invalid ASIOSampleType"), 0u) << "the DSD type is refused silently";
    }
    vasio::Drivers::Reset();
  }
}

TEST_F(PhysicalASIO, MixedSampleTypesAreRefusedAsTypeFortyOne) {
  vasio::DriverSpec spec = Driver("Mixed");
  spec.lastInputType = 2;
  Install({spec});
  auto device = OpenOutput();
  EXPECT_FALSE(device->IsInitialized());
  EXPECT_EQ(log_.Count(3, "Invalid ASIOSampleType: 41"), 1u);
}

TEST_F(PhysicalASIO, EightyOutputsAreUsedAsSixtyFourWithTheDriversChannelNames) {
  Install({Driver("Wide", 2, 80)});
  auto device = OpenOutput();
  ASSERT_TRUE(device->IsInitialized());
  EXPECT_EQ(device->GetChannels(), 64);
  EXPECT_EQ(device->GetDeviceInfo()->channelCount, 64);
  EXPECT_STREQ(device->GetDeviceInfo()->channelNames[63], "Out 64");
  EXPECT_EQ(device->GetDeviceInfo()->formats[0].bitsPerSample, 32);
  EXPECT_EQ(log_.Count(1, "[ASIO] Wide: Created device (64 output channels, 2 input channels | 480 sample buffers, "
                          "queue depth 4 | 32-bit LE int samples @ 48000 Hz)"),
            1u);
  EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetInputInfo().channelCount, 2);
  EXPECT_STREQ(zePhysicalASIODevice::Entry(0)->GetInputInfo().channelNames[1], "In 2");
  Destroy(device);
}

TEST_F(PhysicalASIO, BufferSizesGiveQueueDepths) {
  const std::vector<std::pair<long, int>> rows = {{64, 30}, {256, 8}, {384, 5}, {480, 4}, {2048, 4}};
  for (const auto& [frames, depth] : rows) {
    SCOPED_TRACE(frames);
    Install({Driver("Sized", 2, 2, 18, frames)});
    auto device = OpenOutput();
    ASSERT_TRUE(device->IsInitialized());
    EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetBufferFrames(), frames);
    EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetQueueDepth(), depth);
    Destroy(device);
    vasio::Drivers::Reset();
  }
}

TEST_F(PhysicalASIO, TwoOutputsSumOnTheDriverAndStoppingOneLeavesTheOther) {
  auto first = OpenOutput();
  auto second = OpenOutput();
  ASSERT_TRUE(first->IsInitialized());
  ASSERT_TRUE(second->IsInitialized());
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Mapping new device to existing physical device"), 1u);
  EXPECT_EQ(vasio::Drivers::CreatedCount("Virtual ASIO"), 1);
  first->Start();
  second->Start();
  EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetOutputRunning(), 3);
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Device 1 output is now running"), 1u);
  auto driver = vasio::Drivers::Latest("Virtual ASIO");
  const auto lastFrame = [&] {
    const auto played = driver->Played();
    return played.size() >= 2 ? played[played.size() - 2] : 0.0f;
  };
  const float sum = 0.375f;
  ASSERT_TRUE(Eventually([&] {
    Feed(*first, 0.25f, 1);
    Feed(*second, 0.125f, 1);
    return std::fabs(lastFrame() - sum) < 1e-6f;
  }));
  second->Stop();
  EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetOutputRunning(), 1);
  ASSERT_TRUE(Eventually([&] {
    Feed(*first, 0.25f, 1);
    Feed(*second, 0.125f, 1);
    return std::fabs(lastFrame() - 0.25f) < 1e-6f;
  }));
  EXPECT_GT(driver->OutputReadyCalls(), 0);
  // The second goes, the driver stays; the last one ends the thread.
  Destroy(second);
  EXPECT_TRUE(zePhysicalASIODevice::Entry(0)->HasDriver());
  EXPECT_EQ(log_.Count(1, "Audio thread exited"), 0u);
  Destroy(first);
  EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->HasDriver());
  EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->HasThread());
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Audio thread exited"), 1u);
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Destroyed device"), 1u);
  EXPECT_FALSE(driver->Started());
  EXPECT_TRUE(driver->Disposed());
  // Binding again starts a fresh thread and driver.
  auto again = OpenOutput();
  EXPECT_TRUE(again->IsInitialized());
  EXPECT_EQ(vasio::Drivers::CreatedCount("Virtual ASIO"), 2);
  Destroy(again);
}

TEST_F(PhysicalASIO, TheNinthOutputIsRefused) {
  std::vector<std::unique_ptr<zeAudioOutDeviceASIO>> devices;
  for (int i = 0; i < 8; ++i) devices.push_back(OpenOutput());
  for (const auto& device : devices) EXPECT_TRUE(device->IsInitialized());
  auto ninth = OpenOutput();
  EXPECT_FALSE(ninth->IsInitialized());
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Failed to add map new to existing device"), 1u);
  ninth.reset();
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Destroying uninitialized device"), 1u);
  devices.clear();
  EXPECT_EQ(log_.Count(1, "Audio thread exited"), 1u);
}

TEST_F(PhysicalASIO, AResetRequestRestartsOnceKeepingBindingsAndRunningBits) {
  auto output = OpenOutput();
  output->Start();
  auto driver = vasio::Drivers::Latest("Virtual ASIO");
  ASSERT_TRUE(Eventually([&] {
    Feed(*output, 0.5f, 1);
    return driver->Played().size() > 2 && driver->Played().back() == 0.5f;
  }));
  EXPECT_EQ(driver->SendMessage(3, 0), 1);
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Driver requested device reset"), 1u);
  // The ring stays full of 0.5 meanwhile: silence can only be the reset's.
  ASSERT_TRUE(Eventually([&] {
    Feed(*output, 0.5f, 1);
    return log_.Count(1, "[ASIO] Virtual ASIO: Device restarted") == 1;
  }));
  // The old driver's last buffer, played after the request, is silent on both outputs.
  const std::vector<float> played = driver->Played();
  const size_t buffer = 480 * 2;
  ASSERT_GE(played.size(), 2 * buffer);
  EXPECT_TRUE(std::all_of(played.end() - static_cast<std::ptrdiff_t>(buffer), played.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(vasio::Drivers::CreatedCount("Virtual ASIO"), 2);
  EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->ResetRequested());
  EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetOutputRunning(), 1);
  // The new driver plays the ring again.
  EXPECT_FALSE(driver->Started());
  auto fresh = vasio::Drivers::Latest("Virtual ASIO");
  ASSERT_TRUE(Eventually([&] {
    Feed(*output, 0.5f, 1);
    return fresh->Played().size() > 2 && fresh->Played().back() == 0.5f;
  }));
  // A resync does the same.
  EXPECT_EQ(fresh->SendMessage(5, 0), 1);
  ASSERT_TRUE(Eventually([&] { return log_.Count(1, "Device restarted") == 2; }));
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Driver requested device resync"), 1u);
  Destroy(output);
}

TEST_F(PhysicalASIO, TheDriversMessagesAreAnswered) {
  auto output = OpenOutput();
  auto driver = vasio::Drivers::Latest("Virtual ASIO");
  struct Row {
    long selector;
    long value;
    long answer;
    const char* logged;
  };
  const std::vector<Row> rows = {
      {1, 2, 1, nullptr}, {1, 3, 1, nullptr}, {1, 4, 0, nullptr}, {1, 5, 1, nullptr}, {1, 6, 1, nullptr},
      {1, 7, 1, nullptr}, {1, 8, 1, nullptr}, {1, 9, 0, nullptr}, {1, 10, 1, nullptr}, {2, 0, 2, nullptr},
      {6, 0, 1, "Driver changed latencies"}, {7, 0, 0, nullptr}, {8, 0, 0, nullptr}, {10, 0, 0, nullptr},
      {4, 0, 0, "ASIOMessage unknown selector"}, {99, 0, 0, "ASIOMessage unknown selector"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.selector) + "/" + std::to_string(row.value));
    log_.Clear();
    EXPECT_EQ(driver->SendMessage(row.selector, row.value), row.answer);
    EXPECT_EQ(log_.Lines().size(), row.logged ? 1u : 0u);
    if (row.logged) {
      EXPECT_EQ(log_.Count(1, std::string("[ASIO] Virtual ASIO: ") + row.logged), 1u);
    }
    EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->ResetRequested());
  }
  // Within 48 Hz of 48000 nothing changes; beyond, a reset is asked for.
  driver->ChangeSampleRate(48040);
  driver->ChangeSampleRate(47952);
  EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->ResetRequested());
  driver->ChangeSampleRate(44100);
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Driver changed sample rate; requesting reset"), 1u);
  ASSERT_TRUE(Eventually([&] { return log_.Count(1, "Device restarted") == 1; }));
  Destroy(output);
}

TEST_F(PhysicalASIO, AFailedRestartEndsTheThreadAndLeavesTheDevicesBoundButSilent) {
  auto output = OpenOutput();
  output->Start();
  vasio::DriverSpec failing = Driver("Virtual ASIO");
  failing.fail = vasio::Step::kStart;
  vasio::Drivers::Install({failing});
  vasio::Drivers::Latest("Virtual ASIO")->SendMessage(3, 0);
  ASSERT_TRUE(Eventually([&] { return log_.Count(1, "[ASIO] Virtual ASIO: Failed to restart device") == 1; }));
  ASSERT_TRUE(Eventually([&] { return log_.Count(1, "[ASIO] Virtual ASIO: Exiting audio thread proc") == 1; }));
  EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->HasDriver());
  EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->IsRunning());
  EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetOutputRunning(), 1);
  output->Stop();
  EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetOutputRunning(), 0);
  Destroy(output);
  EXPECT_EQ(log_.Count(1, "Audio thread exited"), 1u);
}

TEST_F(PhysicalASIO, ALeftoverReferenceIsReportedAndForgotten) {
  vasio::DriverSpec spec = Driver("Sticky");
  spec.leftoverReferences = 1;
  Install({spec});
  auto output = OpenOutput();
  Destroy(output);
  EXPECT_EQ(log_.Count(3, "ZE_ASSERT static void zePhysicalASIODevice::DestroyPhysicalDevice(zePhysicalASIODevice *): "
                          "Nonzero ASIO refCount: 1"),
            1u)
      << testing::PrintToString(log_.Texts());
  EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->HasDriver());
}

TEST_F(PhysicalASIO, IndexesOutsideTheTableOnlyLog) {
  _audioDeviceInfo record = Record(0);
  for (int index : {-1, 16}) {
    SCOPED_TRACE(index);
    record.deviceNumber = index;
    log_.Clear();
    auto output = std::make_unique<zeAudioOutDeviceASIO>(record, nullptr);
    EXPECT_FALSE(output->Open());
    EXPECT_EQ(log_.Count(3, "ZE_ASSERT static bool zePhysicalASIODevice::InitializeOutputDevice(zeAudioOutDeviceASIO *, "
                            "int): deviceIndex " + std::to_string(index) + " out of range"),
              1u);
    output->Stop();
    EXPECT_EQ(log_.Count(3, "StopOutputDevice(zeAudioOutDeviceASIO *, int): deviceIndex " + std::to_string(index)), 1u);
  }
  zeAudioInDeviceASIO input;
  EXPECT_EQ(input.Open("asio:{nothing}", 2, AUDIO_IN_FORMAT_FLOAT), -1);
  input.StartInput();
  EXPECT_EQ(log_.Count(3, "ZE_ASSERT static void zePhysicalASIODevice::StartInputDevice(zeAudioInDeviceASIO *, int): "
                          "deviceIndex -1 out of range"),
            1u);
  for (int i = 0; i < zePhysicalASIODevice::kMaxDevices; ++i) {
    EXPECT_FALSE(zePhysicalASIODevice::Entry(i)->HasThread());
  }
}

TEST_F(PhysicalASIO, AnInputAndAnOutputShareOneDriverAndTheInputIsAnnounced) {
  auto output = OpenOutput();
  struct Notices {
    std::vector<void*> devices;
    static void Take(const void* context, zeDeviceType type, void* device, zeDeviceChangeFlags) {
      if (type == kDeviceTypeAudioInput) static_cast<Notices*>(const_cast<void*>(context))->devices.push_back(device);
    }
  } notices;
  zeAudioInDevice::SetConfigurationChangeObserver(&notices, &Notices::Take);
  {
    zeAudioInDeviceASIO input;
    ASSERT_EQ(input.Open(Record(0).id, 16, AUDIO_IN_FORMAT_FLOAT), 0);
    EXPECT_EQ(notices.devices, std::vector<void*>{static_cast<zeAudioInDevice*>(&input)}) << "one change notice";
    EXPECT_EQ(vasio::Drivers::CreatedCount("Virtual ASIO"), 1);
    EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Mapping new device to existing physical device"), 1u);
    EXPECT_EQ(input.GetChannelCount(), 2);
    EXPECT_EQ(input.GetAudioChannelCount(), 2);
    EXPECT_EQ(input.GetName(), "Virtual ASIO");
    EXPECT_EQ(input.GetUUID(), Record(0).id);
    input.StartInput();
    EXPECT_EQ(zePhysicalASIODevice::Entry(0)->GetInputRunning(), 1);
    EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Device 0 input is now running"), 1u);
    input.StopInput();
    EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Device 0 input is now stopped"), 1u);
  }
  zeAudioInDevice::ClearConfigurationChangeObserver();
  EXPECT_EQ(log_.Count(1, "[ASIO] Virtual ASIO: Removing device mapping from physical device"), 1u);
  EXPECT_TRUE(zePhysicalASIODevice::Entry(0)->HasDriver());
  Destroy(output);
}

// The announcement's observer takes the host's locks; a thread holding one of those may be waiting for
// the driver's lock (a collector deleting an input), so the driver's lock must be free by then. Both
// ways in: binding to a running driver, and starting it.
TEST_F(PhysicalASIO, AnInputIsAnnouncedWithTheDriversLockFree) {
  for (const bool driverRunning : {true, false}) {
    SCOPED_TRACE(driverRunning ? "the driver runs" : "the input starts the driver");
    std::unique_ptr<zeAudioOutDeviceASIO> output;
    if (driverRunning) output = OpenOutput();
    struct Probe {
      std::thread taker;
      std::promise<void> taken;
      bool lockFree = false;
      int notices = 0;
      static void Take(const void* context, zeDeviceType type, void*, zeDeviceChangeFlags) {
        auto* probe = static_cast<Probe*>(const_cast<void*>(context));
        if (type != kDeviceTypeAudioInput || probe->notices++ > 0) return;
        // Another thread takes the driver's lock (a stop of no bound input changes nothing); the
        // guard only ends the wait when the lock is still held, so the test fails instead of hanging.
        probe->taker = std::thread([probe] {
          zePhysicalASIODevice::StopInputDevice(nullptr, 0);
          probe->taken.set_value();
        });
        probe->lockFree = probe->taken.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
      }
    } probe;
    zeAudioInDevice::SetConfigurationChangeObserver(&probe, &Probe::Take);
    {
      zeAudioInDeviceASIO input;
      const int opened = input.Open(Record(0).id, 2, AUDIO_IN_FORMAT_FLOAT);
      zeAudioInDevice::ClearConfigurationChangeObserver();
      if (probe.taker.joinable()) probe.taker.join();
      EXPECT_EQ(opened, 0);
      EXPECT_EQ(probe.notices, 1);
      EXPECT_TRUE(probe.lockFree) << "the driver's lock was held during the announcement";
      EXPECT_TRUE(zePhysicalASIODevice::Entry(0)->HasDriver());
    }
    if (output) Destroy(output);
    EXPECT_FALSE(zePhysicalASIODevice::Entry(0)->HasThread());
  }
}

TEST_F(PhysicalASIO, TheOutputFactoryListsAndOpensTheDrivers) {
  zeRegisterASIOBackEnd();
  const int count = zeFindAudioOutDevices(nullptr, 0);
  std::vector<_audioDeviceInfo> records(static_cast<size_t>(count));
  ASSERT_EQ(zeFindAudioOutDevices(records.data(), count), count);
  EXPECT_STREQ(records.back().id, "asio:{A51D0000-0000-4000-8000-000000000001}");
  EXPECT_EQ(records.back().deviceKind, 3);
  auto device = zeCreateAudioOutDevice(records.back().id, nullptr);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetFormat(), kAudioOutputFloat32);
  EXPECT_TRUE(zePhysicalASIODevice::Entry(0)->HasDriver());
  EXPECT_EQ(zeCreateAudioOutDevice("asio:{A51D0000-0000-4000-8000-0000000000FF}", nullptr), nullptr);
  EXPECT_EQ(log_.Count(2, "No ASIO driver to open asio:{A51D0000-0000-4000-8000-0000000000FF}"), 1u);
  device.reset();
}

TEST_F(PhysicalASIO, TheInputFinderListsDriversAndLearnsTheirChannels) {
  zeRegisterASIOBackEnd();
  Install({Driver("Virtual ASIO", 6, 2)});
  struct Finder : IInputFinder {
    std::vector<std::unique_ptr<zeBaseInput>> inputs;
    int adds = 0;
    zeBaseInput* FindInput(std::string_view uuid) override {
      for (auto& input : inputs) {
        if (input->GetUUID() == uuid) return input.get();
      }
      return nullptr;
    }
    bool AddInput(zeBaseInput* input, bool) override {
      ++adds;
      if (FindInput(input->GetUUID()) == input) {
        input->SetAvailable(true);
        return false;
      }
      input->SetAvailable(true);
      inputs.emplace_back(input);
      return true;
    }
    bool RemoveInput(zeBaseInput*) override { return false; }
    void ForEachInput(const std::function<bool(zeBaseInput*)>&) override {}
  } finder;
  ASIO::InputFinder asioFinder(finder);
  asioFinder.Find();
  ASSERT_EQ(finder.inputs.size(), 1u);
  zeBaseInput* descriptor = finder.inputs[0].get();
  EXPECT_EQ(descriptor->GetType(), kInputASIO);
  EXPECT_EQ(descriptor->GetName(), "Virtual ASIO");
  EXPECT_EQ(descriptor->GetAudioChannelCount(), 2);
  EXPECT_EQ(descriptor->GetAudioFormat(0).bitsPerSample, 32);
  EXPECT_EQ(descriptor->GetAudioFormat(0).isFloat, 1);
  EXPECT_EQ(log_.Count(1, "Added ASIO \"Virtual ASIO\" input audio device (ID:asio:{A51D0000-0000-4000-8000-000000000001})"),
            1u);
  // Known and available: nothing; unavailable: available again.
  asioFinder.Find();
  EXPECT_EQ(finder.adds, 1);
  descriptor->SetAvailable(false);
  asioFinder.Find();
  EXPECT_EQ(finder.adds, 2);
  EXPECT_TRUE(descriptor->IsAvailable());
  // A started driver tells its input channels.
  auto input = std::unique_ptr<zeAudioInDevice>(zeAudioInDevice::Create(kInputASIO));
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(input->Open(descriptor->GetUUID(), 2, AUDIO_IN_FORMAT_FLOAT), 0);
  EXPECT_EQ(descriptor->GetAudioChannelCount(), 6);
  input.reset();
}

TEST_F(PhysicalASIO, ASecondAudioRefreshAddsNothingAndAnnouncesEachDriverOnce) {
  zeRegisterASIOBackEnd();
  Install({Driver("Virtual ASIO"), Driver("Second ASIO")});
  tavtest::ChangeRecorder recorder;
  zeInputFinder finder(&recorder, zeInputFinder::kModeAudio);
  const auto drivers = [&] {
    int count = 0;
    finder.ForEachInput([&](zeBaseInput* input) {
      count += input->GetType() == kInputASIO;
      return false;
    });
    return count;
  };
  const auto driverNotices = [&] {
    size_t count = 0;
    for (const auto& notice : recorder.Notices()) {
      if (notice.input->GetType() != kInputASIO) continue;
      EXPECT_EQ(notice.flags, kDeviceArrived);
      ++count;
    }
    return count;
  };
  finder.Refresh();
  EXPECT_EQ(drivers(), 2);
  const size_t first = driverNotices();
  EXPECT_EQ(first, 2u);
  finder.Refresh();
  EXPECT_EQ(drivers(), 2);
  EXPECT_EQ(driverNotices(), first + 2);
}
