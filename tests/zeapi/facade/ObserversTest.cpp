// The core's single-slot observers: a monitor plugged in reaches the configuration observer through
// the device monitor thread; a later registration replaces the earlier one; removal needs the
// registered context or none; an input's status change reaches the input status observer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "FacadeFixture.h"
#include "zeapi/input/zeBaseInput.h"

namespace {

struct Heard {
  std::atomic<int> changes{0};
  std::atomic<int> lastType{-1};
  std::atomic<int> lastFlags{0};
  std::atomic<int> clockChanges{0};
};

void OnChange(void const* user, zeDeviceType type, void*, zeDeviceChangeFlags flags) {
  auto* heard = static_cast<Heard*>(const_cast<void*>(user));
  heard->lastType = type;
  heard->lastFlags = flags;
  ++heard->changes;
}

void OnClock(void const* user) { ++static_cast<Heard*>(const_cast<void*>(user))->clockChanges; }

TEST_F(FacadeTest, APluggedMonitorReachesTheConfigurationObserver) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  Heard heard;
  facade->AddConfigurationChangeObserver(&heard, OnChange);
  facade->AddRenderClockSourceChangeObserver(&heard, OnClock);
  tavplatform::display::Monitor monitor;
  monitor.interfacePath = "{5A1E0000-0000-4000-8000-000000000002}";
  monitor.deviceName = "\\\\.\\DISPLAY2";
  monitor.rect = {1920, 0, 3840, 1080};
  tavplatform::display::Platform::Instance().AddMonitor(monitor);
  ASSERT_TRUE(Eventually([&] { return heard.changes.load() >= 1; }, 10000));
  EXPECT_EQ(heard.lastType.load(), kDeviceTypeVideoOutput);
  EXPECT_EQ(heard.lastFlags.load() & 0x10, 0x10) << "arrived";

  // Unplugged: the same observer hears the removal.
  const int before = heard.changes.load();
  tavplatform::display::Platform::Instance().RemoveMonitor(monitor.interfacePath);
  ASSERT_TRUE(Eventually([&] { return heard.changes.load() > before; }, 10000));
  EXPECT_EQ(heard.lastFlags.load() & 0x20, 0x20) << "removed";
  // The clock source list is told on its own, not necessarily before the removal.
  EXPECT_TRUE(Eventually([&] { return heard.clockChanges.load() > 0; }, 10000)) << "an output is also a clock source";
}

TEST_F(FacadeTest, ObserverSlotsHoldOneAndRemoveOnlyTheirOwn) {
  Make();
  Heard first, second;
  int device = 0;
  facade->AddConfigurationChangeObserver(&first, OnChange);
  facade->AddConfigurationChangeObserver(&second, OnChange);
  facade->ConfigurationChange(kDeviceTypeVideoOutput, &device, static_cast<zeDeviceChangeFlags>(0x10));
  EXPECT_EQ(first.changes.load(), 0) << "replaced";
  EXPECT_EQ(second.changes.load(), 1);

  const struct {
    const char* name;
    zeDeviceType type;
    void* device;
    int told;
  } cases[] = {
      {"no device", kDeviceTypeVideoOutput, nullptr, 0},
      {"an audio input", kDeviceTypeAudioInput, &device, 0},
      {"an audio output", kDeviceTypeAudioOutput, &device, 1},
      {"a video input", kDeviceTypeVideoInput, &device, 1},
  };
  for (const auto& c : cases) {
    const int before = second.changes.load();
    facade->ConfigurationChange(c.type, c.device, static_cast<zeDeviceChangeFlags>(0x20));
    EXPECT_EQ(second.changes.load() - before, c.told) << c.name;
  }
  EXPECT_EQ(log.Count("zeBHRender::ConfigurationChange - deviceInfo==nullptr - should not occur..."), 1);

  facade->RemoveConfigurationChangeObserver(&first);
  facade->ConfigurationChange(kDeviceTypeVideoOutput, &device, static_cast<zeDeviceChangeFlags>(0x10));
  EXPECT_EQ(second.changes.load(), 4) << "another context removes nothing";
  facade->RemoveConfigurationChangeObserver(nullptr);
  facade->ConfigurationChange(kDeviceTypeVideoOutput, &device, static_cast<zeDeviceChangeFlags>(0x10));
  EXPECT_EQ(second.changes.load(), 4) << "no context removes the one registered";

  facade->AddRenderClockSourceChangeObserver(&first, OnClock);
  facade->RenderClockSourceChange();
  facade->RemoveRenderClockSourceChangeObserver(&second);
  facade->RenderClockSourceChange();
  facade->RemoveRenderClockSourceChangeObserver(&first);
  facade->RenderClockSourceChange();
  EXPECT_EQ(first.clockChanges.load(), 2);
}

struct InputStatuses {
  std::atomic<int> count{0};
  std::string uuid;
  int signal = -1;
};

void OnInputStatus(void const* user, zeIODeviceStatus const* status) {
  auto* heard = static_cast<InputStatuses*>(const_cast<void*>(user));
  heard->uuid = status->uuid;
  heard->signal = status->signal;
  ++heard->count;
}

// The core's input status observer is the inputs' own slot: an input's signal change reaches it
// until it is cleared.
TEST_F(FacadeTest, AnInputsStatusChangeReachesTheInputStatusObserver) {
  Make();
  InputStatuses heard;
  facade->SetVideoInputStatusChangeObserver(&heard, OnInputStatus);
  zeBaseInput input(kInputDeckLink);
  input.SetUUID("DL-1");
  input.SetHasSignal(false);
  EXPECT_EQ(heard.count.load(), 1);
  EXPECT_EQ(heard.uuid, "DL-1");
  EXPECT_EQ(heard.signal, 0);
  facade->ClearVideoInputModeChangeObserver();
  input.SetHasSignal(true);
  EXPECT_EQ(heard.count.load(), 1);
}

}  // namespace
