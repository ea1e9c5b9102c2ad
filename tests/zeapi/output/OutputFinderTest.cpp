// The output finder on virtual monitors of the display platform.
#include <gtest/gtest.h>

#include "platform/display/Display.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"
#include "zeapi/devices/zeDeviceModules.h"
#include "zeapi/output/zeOutputFinder.h"

namespace {

using tavplatform::display::Monitor;
using tavplatform::display::Platform;
using tavplatform::display::Rect;

class PlainOutput : public zeBaseOutput {
 public:
  explicit PlainOutput(int32_t type = kOutputTypeDisplay) { outputType_ = type; }
};

struct Parent : zeOutputFinderParent {
  std::vector<std::pair<zeBaseOutput*, uint32_t>> changes;
  int clockChanges = 0;
  void ConfigurationChange(int, zeBaseOutput* output, uint32_t flags) override { changes.emplace_back(output, flags); }
  void RenderClockSourceChange() override { ++clockChanges; }
};

Monitor MakeMonitor(const std::string& path, const std::string& device, int left, std::optional<std::string> edid) {
  Monitor monitor;
  monitor.interfacePath = path;
  monitor.deviceName = device;
  monitor.description = "Generic PnP Monitor";
  monitor.edidName = edid;
  monitor.rect = Rect{left, 0, left + 1280, 720};
  return monitor;
}

class OutputFinderTest : public testing::Test {
 protected:
  void SetUp() override { Platform::Instance().Reset(); }
  void TearDown() override {
    Platform::Instance().Reset();
    for (int i = 0; i < finder.GetNumKnownDevices(); ++i) owned.emplace_back(finder.GetDevice(i));
  }
  zeOutputFinder finder{[] { return new PlainOutput(); }};
  std::vector<std::unique_ptr<zeBaseOutput>> owned;
};

TEST_F(OutputFinderTest, WalksOncePerNewMonitorsFlag) {
  EXPECT_EQ(finder.FindDevices(), 1);
  EXPECT_EQ(finder.FindDevices(), 1);
  EXPECT_EQ(finder.MonitorWalks(), 1);
  Platform::Instance().AddMonitor(MakeMonitor("path-B", "\\\\.\\DISPLAY2", 1920, "SAME"));
  EXPECT_EQ(finder.FindDevices(), 1) << "no walk without the flag";
  finder.SetNewMonitorsAvailable();
  EXPECT_EQ(finder.FindDevices(), 2);
  finder.SetNewMonitorsAvailable();
  EXPECT_EQ(finder.FindDevices(), 2) << "known monitors are left alone";
  EXPECT_EQ(finder.MonitorWalks(), 3);

  zeBaseOutput* primary = finder.GetDevice(0);
  EXPECT_TRUE(primary->IsPrimary());
  EXPECT_EQ(primary->GetName(), "Virtual Monitor");
  EXPECT_EQ(primary->Width(), 1920);
  EXPECT_EQ(primary->CurFPS(), 60.0f);
  EXPECT_TRUE(primary->IsAvailable());
  zeBaseOutput* second = finder.GetDevice(1);
  EXPECT_EQ(second->GetName(), "SAME") << "the EDID name wins over the description";
  EXPECT_EQ(second->GetWindowX(), 1920);
  EXPECT_FALSE(second->IsPrimary());
}

TEST_F(OutputFinderTest, EqualEdidNamesAndMonitorsWithoutDisplayDevice) {
  Platform& platform = Platform::Instance();
  platform.AddMonitor(MakeMonitor("path-B", "\\\\.\\DISPLAY2", 1920, "SAME"));
  platform.AddMonitor(MakeMonitor("path-C", "\\\\.\\DISPLAY3", 3200, "SAME"));
  Monitor orphan = MakeMonitor("path-D", "\\\\.\\DISPLAY4", 4480, std::nullopt);
  orphan.hasDisplayDevice = false;
  platform.AddMonitor(orphan);
  ASSERT_EQ(finder.FindDevices(), 4);
  EXPECT_NE(finder.GetDevice("path-B"), finder.GetDevice("path-C"));
  EXPECT_EQ(finder.GetDevice("path-B")->GetName(), finder.GetDevice("path-C")->GetName());
  zeBaseOutput* fallback = finder.GetDevice(3);
  EXPECT_EQ(fallback->GetUUID(), "\\\\.\\DISPLAY4");
  EXPECT_EQ(fallback->GetName(), "\\\\.\\DISPLAY4");
  EXPECT_EQ(finder.GetDevice("PATH-b"), finder.GetDevice(1)) << "UUIDs compare without case";
}

TEST_F(OutputFinderTest, IndexesSkipUnavailableHardwareAndReachSoftware) {
  Platform::Instance().AddMonitor(MakeMonitor("path-B", "\\\\.\\DISPLAY2", 1920, std::nullopt));
  finder.FindDevices();
  zeBaseOutput* first = finder.GetDevice(0);
  first->SetAvailable(false);
  EXPECT_EQ(finder.GetNumHardDevices(), 1);
  EXPECT_EQ(finder.GetHardDevice(0), finder.GetDevice(1));
  EXPECT_EQ(finder.GetHardDevice(1), nullptr);
  EXPECT_EQ(finder.GetHardDevice(-1), nullptr);
  auto* ndi = new PlainOutput(kOutputTypeNDI);
  ndi->SetName("Studio A");
  ndi->SetUUID("ndi:Studio A");
  finder.AddSoftDevice(ndi);
  EXPECT_EQ(finder.GetNumKnownDevices(), 3);
  EXPECT_EQ(finder.GetDevice(2), ndi);
  EXPECT_EQ(finder.GetDevice(3), nullptr);
  EXPECT_EQ(finder.GetDevice(-1), nullptr);
  EXPECT_EQ(finder.GetNDIDevice("studio a"), ndi);
  EXPECT_EQ(finder.GetDevice("NDI:studio a"), ndi);
  EXPECT_EQ(finder.GetAllNDIDeviceNames(), std::vector<std::string>{"Studio A"});
  PlainOutput untracked(kOutputTypeNDI);
  finder.DestroySoftDevice(&untracked);  // logged, left alone
  finder.DestroySoftDevice(ndi);
  EXPECT_EQ(finder.GetNumKnownDevices(), 2);
}

TEST_F(OutputFinderTest, DeviceChangeFlags) {
  finder.FindDevices();
  zeBaseOutput* output = finder.GetDevice(0);
  finder.HandleDeviceChange(output, 0x20);
  EXPECT_TRUE(output->IsAvailable()) << "no parent, no change";
  Parent parent;
  finder.SetParent(&parent);
  struct Case {
    uint32_t flags;
    bool availableAfter;
    bool notified;
  };
  const Case cases[] = {{0x30, false, true}, {0x10, true, true}, {0x100, true, true}, {0, true, false},
                        {0x20, false, true}};
  int clockChanges = 0;
  for (const Case& c : cases) {
    parent.changes.clear();
    finder.HandleDeviceChange(output, c.flags);
    EXPECT_EQ(output->IsAvailable(), c.availableAfter) << c.flags;
    EXPECT_EQ(parent.changes.size(), c.notified ? 1u : 0u) << c.flags;
    if (c.notified) {
      EXPECT_EQ(parent.changes[0].second, c.flags);
    }
    EXPECT_EQ(parent.clockChanges, ++clockChanges) << c.flags;
  }
}

TEST_F(OutputFinderTest, HotPlugNotifications) {
  Parent parent;
  finder.SetParent(&parent);
  finder.FindDevices();
  const int token = Platform::Instance().Subscribe(
      [&](const Monitor& monitor, bool arrived) { finder.OnMonitorChange(monitor, arrived); });
  Platform::Instance().AddMonitor(MakeMonitor("path-B", "\\\\.\\DISPLAY2", 1920, std::nullopt));
  zeBaseOutput* added = finder.GetDevice("path-B");
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(parent.changes.size(), 1u);
  EXPECT_EQ(parent.changes[0], std::make_pair(added, 0x10u));
  Platform::Instance().RemoveMonitor("path-B");
  EXPECT_FALSE(added->IsAvailable());
  Platform::Instance().AddMonitor(MakeMonitor("path-B", "\\\\.\\DISPLAY2", 1920, std::nullopt));
  EXPECT_EQ(finder.GetDevice("path-B"), added) << "a monitor that comes back keeps its output";
  EXPECT_TRUE(added->IsAvailable());
  EXPECT_EQ(finder.GetNumKnownDevices(), 2);
  Platform::Instance().Unsubscribe(token);
}

}  // namespace

namespace {

// One SDI output per card: a card present before the parent comes in available once it does; an
// unplugged card keeps its output, which comes back with the card; a card without an output
// interface gets none.
TEST_F(OutputFinderTest, DeckLinkCardsComeAndGoAsOneOutputEach) {
  namespace dl = tavplatform::decklink;
  dl::Discovery& discovery = dl::Discovery::Instance();
  discovery.Reset();
  dl::CardSpec spec;
  spec.displayName = "DeckLink 8K Pro (1)";
  spec.persistentId = 0x51;
  spec.modes = {{"1080p50", 1920, 1080, 1000, 50000, dl::kProgressive, 1}};
  dl::IDeckLink* first = discovery.AddCard(spec);
  dl::CardSpec silent = spec;
  silent.hasOutput = false;
  silent.persistentId = 0x52;
  discovery.AddCard(silent);
  zeRegisterDeviceModules();
  Parent parent;
  finder.SetParent(&parent);
  zeBaseOutput* card = finder.GetDevice("51");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(finder.GetDevice("52"), nullptr);
  EXPECT_EQ(card->GetOutputType(), kOutputTypeSDI);
  EXPECT_TRUE(card->IsAvailable());
  discovery.RemoveCard(first);
  EXPECT_FALSE(card->IsAvailable());
  dl::IDeckLink* again = discovery.AddCard(spec);
  EXPECT_TRUE(card->IsAvailable());
  EXPECT_EQ(static_cast<zeDecklinkOutput*>(card)->GetDeckLink(), again);
  EXPECT_EQ(parent.changes, (std::vector<std::pair<zeBaseOutput*, uint32_t>>{{card, 0x10}, {card, 0x20}, {card, 0x10}}));
  EXPECT_EQ(parent.clockChanges, 3);
  discovery.Reset();
}

}  // namespace
