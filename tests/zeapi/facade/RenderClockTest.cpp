// The render clock through a running facade: the sources it lists, the core's choice of source
// kept through output changes, and the network synchronisation from start to stop on a transport
// of the test's own or between two engines. Calls that may wait for a frame run beside a thread
// that steps the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "CaptureCards.h"
#include "FacadeFixture.h"
#include "GeometryFixtures.h"
#include "support/FreeUdpPort.h"
#include "zeapi/clock/zeRenderClock.h"
#include "zeapi/devices/decklink/zeDeckLinkInput.h"
#include "zeapi/output/zeDVIOutput.h"

namespace {

// A transport that reaches nobody and remembers what it was given.
struct TransportLog {
  std::mutex lock;
  uint16_t port = 0;
  std::vector<ClockSync::SyncMachine> machines;
};

class QuietNetwork : public ClockSync::INetwork {
 public:
  explicit QuietNetwork(std::shared_ptr<TransportLog> log) : log_(std::move(log)) {}
  bool Start(Handler) override { return true; }
  bool Stop() override { return true; }
  bool SendTo(int, const sockaddr_storage&, const ClockSync::Packet&, uint64_t*) override { return false; }
  std::vector<ClockSync::SendResult> SendToAll(const ClockSync::Packet&) override { return {}; }
  void SetMachineList(const std::vector<ClockSync::SyncMachine>& machines) override {
    std::lock_guard guard(log_->lock);
    log_->machines = machines;
  }
  bool SetPort(uint16_t port) override {
    std::lock_guard guard(log_->lock);
    log_->port = port;
    return true;
  }
  uint64_t Now() override { return static_cast<uint64_t>(tavplatform::clock::NowNs()); }

 private:
  std::shared_ptr<TransportLog> log_;
};

class RenderClock : public FacadeTest {
 protected:
  void SetUp() override {
    StartRunning();
    if (HasFatalFailure()) return;
    display = facade->GetVideoOutput(0);
    ASSERT_NE(display, nullptr);
  }
  zeRenderClockSource* Selected() { return facade->MainOutput()->GetRenderClock()->GetSelectedSource(); }
  void PlaceDisplay() {
    ASSERT_TRUE(OnCaller([&] {
      facade->SetOutputs(
          1, [&] { facade->SetOutput(0, 0, display, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {}); });
    }));
  }

  zeBaseOutput* display = nullptr;
  // Reached by the clock's frames until the synchronisation stops: owned here, not by a test body.
  std::atomic<int> leadReports{0};
};

TEST_F(RenderClock, OnlySourcesThatCanDriveTheClockAreListed) {
  EXPECT_TRUE(facade->GetRenderClockSources().empty()) << "a display output paces nothing itself";
  display->SetCanDriveRenderClock(true);
  const std::vector<zeRenderClockProps> sources = facade->GetRenderClockSources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].uuid, display->GetUUID());
  EXPECT_EQ(sources[0].name, display->GetName());
  EXPECT_EQ(sources[0].kind, 1);
  EXPECT_EQ(sources[0].active, display->IsActive());
  EXPECT_EQ(sources[0].available, display->IsAvailable());
}

TEST_F(RenderClock, TheChosenSourceHoldsThroughOutputChanges) {
  display->SetCanDriveRenderClock(true);
  PlaceDisplay();
  const zeRenderClockProps chosen = facade->GetRenderClockSources().at(0);
  ASSERT_TRUE(OnCaller([&] { facade->SetRenderClock(chosen); }));
  EXPECT_EQ(Selected(), display);

  zeRenderClockProps unknown = chosen;
  unknown.uuid = "no such output";
  zeRenderClockProps input = chosen;
  input.kind = 0;
  for (const zeRenderClockProps& props : {unknown, input}) {
    ASSERT_TRUE(OnCaller([&] { facade->SetRenderClock(props); }));
    EXPECT_EQ(Selected(), display) << "nothing matches: the selection stays";
  }

  ASSERT_TRUE(OnCaller([&] { facade->SetRenderClock(chosen); }));
  facade->RemoveOutput(display);
  EXPECT_EQ(Selected(), nullptr) << "a removed output paces nothing";
  PlaceDisplay();
  EXPECT_EQ(Selected(), display) << "placed again, the remembered choice applies again";

  ASSERT_TRUE(OnCaller([&] { facade->SetRenderClock(zeRenderClockProps{}); }));
  EXPECT_EQ(Selected(), nullptr) << "no identifier: the clock's own period";
  PlaceDisplay();
  EXPECT_EQ(Selected(), nullptr);
  EXPECT_TRUE(RunFrames(3)) << "frames go on";
}

// A capture card plugged in while the engine runs: listed after the outputs, chosen through its
// record, and then the clock waits for the card's frames (falling back to its own period when they
// stop coming).
TEST_F(RenderClock, ACardInputFollowsTheOutputsAndPacesTheFramesOnceChosen) {
  namespace dl = tavplatform::decklink;
  dl::Discovery::Instance().Reset();
  struct CardsGo {
    ~CardsGo() { dl::Discovery::Instance().Reset(); }
  } cardsGo;
  static std::atomic<int> changes{0};
  changes = 0;
  facade->AddRenderClockSourceChangeObserver(&changes, [](void const* counter) {
    static_cast<std::atomic<int>*>(const_cast<void*>(counter))->fetch_add(1);
  });
  const dl::CardSpec spec = CaptureCard("DeckLink Clock", 0xc10, 64, 36, dl::FourCC('q', '0', '3', '6'),
                                        {{dl::kConnectionSDI, dl::kPixelYUV8}});
  const dl::DisplayMode& mode = spec.modes[0];
  dl::IDeckLink* card = dl::Discovery::Instance().AddCard(spec);
  display->SetCanDriveRenderClock(true);
  PlaceDisplay();

  std::vector<zeRenderClockProps> sources;
  ASSERT_TRUE(Eventually([&] {
    RunFrames(1);
    sources = facade->GetRenderClockSources();
    return sources.size() == 2;
  }));
  EXPECT_EQ(sources[0].uuid, display->GetUUID()) << "the outputs first";
  EXPECT_EQ(sources[1].uuid, "c10");
  EXPECT_EQ(sources[1].name, "DeckLink Clock");
  EXPECT_EQ(sources[1].kind, 0);
  EXPECT_TRUE(sources[1].available);
  EXPECT_GT(changes.load(), 0) << "the core hears that the sources changed";

  IBHRender::VideoInput input;
  input.deviceID = "c10";
  ASSERT_TRUE(OnCaller([&] { facade->SetVideoInput(input); }));
  ASSERT_TRUE(OnCaller([&] { facade->SetRenderClock(sources[1]); }));
  auto* device = dynamic_cast<zeDeckLinkInput*>(Selected());
  ASSERT_NE(device, nullptr) << "the card's capturing device paces the clock";
  EXPECT_EQ(device->GetUUID(), "c10");

  dl::InputFrame frame;
  frame.width = mode.width;
  frame.height = mode.height;
  frame.rowBytes = mode.width * 2;
  frame.bytes.assign(static_cast<size_t>(frame.rowBytes) * frame.height, 0x80);
  // The first frames bring the signal; from then on the clock waits for the card.
  ASSERT_TRUE(Eventually([&] {
    EXPECT_TRUE(dl::Discovery::Instance().FeedInput(card, &frame, nullptr));
    RunFrames(1);
    return std::string(facade->MainOutput()->GetRenderClock()->GetSourceName()) == "DeckLink Clock";
  }));
  EXPECT_TRUE(facade->GetRenderClockSources().at(1).active) << "the capturing device has a signal";
  // Frames go on while the card delivers; once it stops, the clock's waits for the card's next
  // frame time out and it falls back to its own period: it was waiting for the card.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(dl::Discovery::Instance().FeedInput(card, &frame, nullptr));
    EXPECT_TRUE(RunFrames(1));
  }
  EXPECT_STREQ(facade->MainOutput()->GetRenderClock()->GetSourceName(), "DeckLink Clock");
  EXPECT_TRUE(Eventually([&] {
    RunFrames(1);
    return std::string(facade->MainOutput()->GetRenderClock()->GetSourceName()) == "Internal - fallback";
  }));
  // The card's frames come without a source: the capturing device loses its signal, and the listed
  // source says so, though the list's own descriptor of the card never saw a frame and still has one.
  dl::InputFrame empty = frame;
  empty.flags = dl::kFrameHasNoInputSource;
  for (int i = 0; i < zeDeckLinkInput::kFramesUntilNoSignal; ++i)
    EXPECT_TRUE(dl::Discovery::Instance().FeedInput(card, &empty, nullptr));
  zeBaseInput* listed = facade->GetVideoInput(0);
  ASSERT_NE(listed, nullptr);
  EXPECT_NE(listed, static_cast<zeBaseInput*>(device)) << "the list holds a descriptor, not the capturing device";
  EXPECT_TRUE(listed->HasSignal());
  EXPECT_FALSE(device->HasSignal());
  EXPECT_FALSE(facade->GetRenderClockSources().at(1).active) << "the signal is the capturing device's";
  EXPECT_TRUE(dl::Discovery::Instance().FeedInput(card, &frame, nullptr));
  EXPECT_TRUE(facade->GetRenderClockSources().at(1).active) << "a frame with a source brings it back";
  ASSERT_TRUE(OnCaller([&] { facade->SetRenderClock(zeRenderClockProps{}); }));
  facade->RemoveRenderClockSourceChangeObserver(&changes);
  facade->RemoveVideoInput(0);
  RunFrames(2);
}

TEST_F(RenderClock, NetworkSynchronisationRunsFromStartToStop) {
  auto transport = std::make_shared<TransportLog>();
  facade->Renderer()->SetNetworkFactory([transport](uint16_t port) -> std::unique_ptr<ClockSync::INetwork> {
    transport->port = port;
    return std::make_unique<QuietNetwork>(transport);
  });
  ASSERT_TRUE(OnCaller([&] {
    facade->StartNetworkClockSync(4321, [this](uint64_t value) {
      if (value == 0) leadReports.fetch_add(1);
    });
  }));
  EXPECT_NE(facade->Renderer()->GetClockSyncContext(), nullptr);
  EXPECT_EQ(transport->port, 4321);

  facade->SetClockSyncMachineList({{"192.0.2.7", 4321}, {"192.0.2.8", 4322}});
  {
    std::lock_guard guard(transport->lock);
    ASSERT_EQ(transport->machines.size(), 2u);
    EXPECT_EQ(transport->machines[1].address, "192.0.2.8");
  }
  // Alone on its network this machine leads: the core hears of each frame it paces.
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && leadReports.load() > 0; }));
  EXPECT_EQ(facade->GetClockSyncRemoteOffset(), facade->Renderer()->GetClockSyncRemoteOffset());

  ASSERT_TRUE(OnCaller([&] { facade->StopNetworkClockSync(); }));
  EXPECT_EQ(facade->Renderer()->GetClockSyncContext(), nullptr);
  const int reports = leadReports.load();
  EXPECT_TRUE(RunFrames(3));
  EXPECT_EQ(leadReports.load(), reports) << "stopped, the core hears no more";
}

// What one engine's clock-sync tick handed the core, kept alive by the tick itself.
struct TickLog {
  std::mutex lock;
  std::vector<uint64_t> values;
};

// Two engines on 127.0.0.2 and 127.0.0.3, each bound through the address setting as two engines on
// one host are: the leader ticks with every frame it paces, the follower with every frame time of
// the leader, and both hand the core the sync's latency (0 where nothing is measured), never a time
// of the network clock, which both start 100 s ahead (agreed already, so frames keep their pace).
TEST_F(RenderClock, BothEnginesOfASyncTickTheCoreWithTheLatency) {
  constexpr uint64_t kLatencySized = 1'000'000'000;
  const uint16_t port = tavtest::FreeUdpPort("127.0.0.2");
  ASSERT_NE(port, 0);
  std::unique_ptr<zeBHRender> first = std::move(facade);
  StartRunning();
  std::unique_ptr<zeBHRender> second = std::move(facade);
  facade = std::move(first);
  struct AtExit {
    std::function<void()> run;
    ~AtExit() { run(); }
  } secondGoes{[&] {
    std::swap(facade, second);
    Destroy();
    std::swap(facade, second);
  }};
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(second, nullptr);

  zeBHRender* engines[2] = {facade.get(), second.get()};
  const char* addresses[2] = {"127.0.0.2", "127.0.0.3"};
  const std::vector<ClockSync::SyncMachine> peers = {{addresses[0], port}, {addresses[1], port}};
  std::shared_ptr<TickLog> logs[2] = {std::make_shared<TickLog>(), std::make_shared<TickLog>()};
  auto context = [&](int i) { return engines[i]->Renderer()->GetClockSyncContext(); };
  auto start = [&](int i) {
    ASSERT_EQ(setenv("TAV_CLOCK_SYNC_ADDRESSES", addresses[i], 1), 0);
    ASSERT_TRUE(OnCaller([&, log = logs[i]] {
      engines[i]->StartNetworkClockSync(port, [log](uint64_t value) {
        std::lock_guard guard(log->lock);
        log->values.push_back(value);
      });
    }));
    ASSERT_EQ(unsetenv("TAV_CLOCK_SYNC_ADDRESSES"), 0);
    ASSERT_NE(context(i), nullptr);
    engines[i]->SetClockSyncMachineList(peers);
  };
  auto ticks = [&](int i) {
    std::lock_guard guard(logs[i]->lock);
    return logs[i]->values;
  };

  // The first engine, alone, wins the election; the second then follows it.
  for (zeBHRender* engine : engines) engine->Renderer()->SetClockOffset(-100'000'000'000);
  start(0);
  ASSERT_FALSE(HasFatalFailure());
  // Bounds for a loaded machine: unloaded, each phase takes a few seconds.
  ASSERT_TRUE(stepper.StepUntil([&] { return context(0)->IsMaster(); }, 90000));
  start(1);
  ASSERT_FALSE(HasFatalFailure());
  const bool measured = stepper.StepUntil(
      [&] {
        const std::vector<uint64_t> followed = ticks(1);
        return context(0)->IsMaster() && !context(1)->IsMaster() && !ticks(0).empty() &&
               std::any_of(followed.begin(), followed.end(), [](uint64_t value) { return value != 0; });
      },
      90000);
  ASSERT_TRUE(OnCaller([&] {
    engines[0]->StopNetworkClockSync();
    engines[1]->StopNetworkClockSync();
  }));
  EXPECT_TRUE(measured) << ticks(0).size() << " leader ticks, " << ticks(1).size() << " follower ticks";
  for (int i = 0; i < 2; ++i) {
    for (uint64_t value : ticks(i)) EXPECT_LT(value, kLatencySized) << "engine " << i;
  }
}

// Screens are found by their own identifier; the colour reaches the compositor's screen on its
// render thread.
TEST_F(RenderClock, AScreenBackgroundColourReachesTheNamedScreen) {
  _displayProps display = geomtest::Display("D0", 1920, 1080);
  _screenProps screen = geomtest::Screen("D0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  std::snprintf(screen.identifier, sizeof(screen.identifier), "Screen 1");
  int results[2] = {-1, -1};
  ASSERT_TRUE(OnCaller([&] {
    results[0] = facade->SetDisplays(1, &display);
    results[1] = facade->SetScreens(1, &screen);
  }));
  ASSERT_EQ(results[0], 0);
  ASSERT_EQ(results[1], 0);
  const struct {
    const char* screen;
    zeCOLOR colour;
    double start, duration;  // seconds of render time
    float red, blue;         // what the screen then has
  } cases[] = {
      {"Screen 1", {1, 0, 0, 1}, 2.0, 0.5, 1, 0},
      {"Screen 2", {0, 1, 0, 1}, 3.0, 0.0, 1, 0},  // no such screen: nothing changes
      {nullptr, {0, 1, 0, 1}, 3.0, 0.0, 1, 0},
      {"Screen 1", {0, 0, 1, 1}, 4.0, 0.0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen ? c.screen : "null");
    facade->SetScreenBackgroundColor(c.screen, c.colour, c.start, c.duration);
    ASSERT_TRUE(RunFrames(2));
    const _screenProps& shown = facade->Renderer()->Workspace().m_Screens[0];
    EXPECT_EQ(shown.backgroundColor.r, c.red);
    EXPECT_EQ(shown.backgroundColor.g, 0.0f);
    EXPECT_EQ(shown.backgroundColor.b, c.blue);
  }
}

}  // namespace

namespace {

// The colour is drawn: the main output, showing the screen with nothing on its layers, presents it.
TEST_F(RenderClock, AScreenBackgroundColourIsWhatTheOutputShows) {
  zeDVIOutput* main = facade->MainOutput();
  ASSERT_NE(main, nullptr);
  _displayProps display = geomtest::Display("D0", 1920, 1080);
  _screenProps screen = geomtest::Screen("D0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  std::snprintf(screen.identifier, sizeof(screen.identifier), "Screen 1");
  ASSERT_TRUE(OnCaller([&] {
    facade->SetOutputs(1, [&] {
      facade->AddOutput(main);
      facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
    });
    facade->EnableTheOutput(main, 1);
    facade->SetDisplays(1, &display);
    facade->SetScreens(1, &screen);
  }));
  const auto centre = [&] {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = main->GetWindow()->LastPicture(&w, &h);
    const size_t at = (static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2)) * 4;
    return picture.size() > at + 3 ? std::array<int, 3>{picture[at], picture[at + 1], picture[at + 2]}
                                   : std::array<int, 3>{-1, -1, -1};
  };
  EXPECT_TRUE(Eventually(
      [&] {
        return RunFrames(1) && centre() == std::array<int, 3>{0, 0, 0};
      },
      20000))
      << "black until a colour is set";
  facade->SetScreenBackgroundColor("Screen 2", {1.0f, 0.0f, 0.0f, 1.0f}, 0.0, 0.0);
  facade->SetScreenBackgroundColor("Screen 1", {0.0f, 0.0f, 1.0f, 1.0f}, 0.0, 0.0);
  EXPECT_TRUE(Eventually(
      [&] {
        return RunFrames(1) && centre() == std::array<int, 3>{0, 0, 255};
      },
      20000))
      << centre()[0] << "," << centre()[1] << "," << centre()[2];
}

}  // namespace
