// The update streams on a manual monitor-loop clock.
#include <atomic>

#include "ApiFixture.h"
#include "playlist.pb.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/netapi/MemoryMonitor.h"

namespace tav::test {
namespace {

using ipc_v1::memory_monitor::SourceMonitor;

// Answers the masks list with one mask named after the current value.
class ValueMonitor final : public SourceMonitor {
 public:
  ValueMonitor(const std::shared_ptr<NetworkApiMonitors>& registry, const bh::data::NetworkAPI_v1_Action& initial,
               int32_t mode, int64_t delay, std::atomic<int>& value)
      : SourceMonitor(registry, initial, mode, delay), value_(value) {}
  ~ValueMonitor() override { Unwatch(); }
  static void FillWith(int value, bh::data::NetworkAPI_v1_Action& action) {
    action.mutable_masks_response()->mutable_masks()->add_masks()->set_name("state " + std::to_string(value));
    action.set_update_identifier("/v1/test");
  }

 protected:
  void Fill(bh::data::NetworkAPI_v1_Action& action) override { FillWith(value_.load(), action); }

 private:
  std::atomic<int>& value_;
};

class StreamTest : public ApiTest {
 protected:
  std::shared_ptr<ValueMonitor> Make(int32_t mode, int64_t delay) {
    bh::data::NetworkAPI_v1_Action initial;
    ValueMonitor::FillWith(value.load(), initial);
    return std::make_shared<ValueMonitor>(hub->ApiMonitors(), initial, mode, delay, value);
  }
  // Everything the loop had due at the clock's time has run once a posted function has.
  size_t PushesNow() {
    hub->ApiMonitors()->Loop().WaitEvent([] {});
    return hub->Pushes().size();
  }
  std::string PushedState(size_t i) {
    const auto pushes = hub->Pushes();
    EXPECT_GT(pushes.size(), i);
    if (pushes.size() <= i) return "";
    EXPECT_EQ(pushes[i].listener, 7);
    EXPECT_EQ(pushes[i].client, 0u);
    bh::data::TavApiOut out;
    EXPECT_TRUE(out.ParseFromString(pushes[i].bytes));
    EXPECT_EQ(out.network_api_v1().action().update_identifier(), "/v1/test");
    return out.network_api_v1().action().masks_response().masks().masks(0).name();
  }
  std::atomic<int> value{1};
};

TEST_F(StreamTest, QuietPeriodSendsTheLastStateOnceAfterTheLastChange) {
  const auto monitor = Make(SourceMonitor::kQuietPeriod, 100);
  value = 2;
  monitor->OnChange();
  clock->Advance(50 * kMs);
  value = 3;
  monitor->OnChange();
  clock->Advance(99 * kMs);
  EXPECT_EQ(PushesNow(), 0u);
  clock->Advance(1 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(1));
  EXPECT_EQ(PushesNow(), 1u);
  EXPECT_EQ(PushedState(0), "state 3");
}

TEST_F(StreamTest, AnUnchangedAnswerSendsNothingAndLeavesThePendingSend) {
  const auto monitor = Make(SourceMonitor::kQuietPeriod, 100);
  value = 2;
  monitor->OnChange();
  clock->Advance(50 * kMs);
  monitor->OnChange();  // the same answer: the wait is not restarted
  clock->Advance(50 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(1));
  clock->Advance(1000 * kMs);
  EXPECT_EQ(PushesNow(), 1u);
  EXPECT_EQ(PushedState(0), "state 2");
}

TEST_F(StreamTest, TheFirstPushNeedsAnAnswerOtherThanTheOneThatOpenedTheStream) {
  const auto monitor = Make(SourceMonitor::kQuietPeriod, 100);
  monitor->OnChange();
  clock->Advance(1000 * kMs);
  EXPECT_EQ(PushesNow(), 0u);
  value = 5;
  monitor->OnChange();
  clock->Advance(100 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(1));
  EXPECT_EQ(PushedState(0), "state 5");
}

TEST_F(StreamTest, RateLimitSendsAtOnceThenGathersTheRestOfThePeriod) {
  const auto monitor = Make(SourceMonitor::kRateLimit, 1000);
  value = 2;
  monitor->OnChange();  // after a quiet second: at once
  ASSERT_EQ(hub->Pushes().size(), 1u);
  EXPECT_EQ(PushedState(0), "state 2");
  clock->Advance(300 * kMs);
  value = 3;
  monitor->OnChange();
  clock->Advance(200 * kMs);
  value = 4;
  monitor->OnChange();  // included in the push due 700 ms after the second change
  clock->Advance(499 * kMs);
  EXPECT_EQ(PushesNow(), 1u);
  clock->Advance(1 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(2));
  EXPECT_EQ(PushesNow(), 2u);
  EXPECT_EQ(PushedState(1), "state 4");
}

TEST_F(StreamTest, TrackedPlaylistsThatVanishAndReturnArePushedOnlyWhenChanged) {
  tav_data::DataWrapper<bh::data::Playlist> property;
  std::vector<std::string> made;
  ipc_v1::memory_monitor::Playlists monitor(property, [&](const bh::data::API_v1_Identifier& id) {
    made.push_back(id.uuid() + " " + std::to_string(id.index()));
    bh::data::TavApiOut out;
    out.mutable_network_api_v1()->mutable_action()->set_update_identifier("/v1/x/" + id.uuid());
    return out;
  });
  const auto playlist = [](const std::string& uuid, const std::string& name) {
    bh::data::Playlist p;
    p.mutable_uuid()->set_string(uuid);
    p.set_name(name);
    p.mutable_items();
    return p;
  };
  const auto rootOf = [](std::vector<bh::data::Playlist> children) {
    bh::data::Playlist root;
    root.mutable_uuid()->set_string("root");
    auto* list = root.mutable_playlists();
    for (auto& child : children) *list->add_playlists() = child;
    return root;
  };
  const auto set = [&](const bh::data::Playlist& root) {
    property.Set(root);
    property.changed.WaitForPendingRaise();
  };
  monitor.Track(playlist("a", "A"), 0);
  monitor.Track(playlist("a", "A"), 0);  // tracked once
  monitor.Track(playlist("b", "B"), 1);
  set(rootOf({playlist("a", "A"), playlist("b", "B")}));
  EXPECT_TRUE(made.empty());
  set(rootOf({playlist("b", "B")}));  // A vanishes; B moved to 0
  EXPECT_EQ(made, (std::vector<std::string>{"b 0"}));
  set(rootOf({playlist("a", "A"), playlist("b", "B")}));  // A is back as it was; B back at 1
  EXPECT_EQ(made, (std::vector<std::string>{"b 0", "b 1"}));
  set(rootOf({playlist("a", "A2"), playlist("b", "B")}));
  EXPECT_EQ(made, (std::vector<std::string>{"b 0", "b 1", "a 0"}));
  EXPECT_EQ(hub->Pushes().size(), 3u);
}

struct Counted {
  static inline std::atomic<int> made{0};
  Counted() { ++made; }
};

TEST(StreamLifetime, ANewMonitorAfterTheHubControllerIsDestroyed) {
  auto hub = std::make_shared<TavIPCHub>();
  InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(hub));
  const auto make = [](const std::shared_ptr<NetworkApiMonitors>&) { return std::make_shared<Counted>(); };
  const std::weak_ptr<Counted> first = ipc_v1::memory_monitor::EnsureMonitor<Counted>(make);
  ipc_v1::memory_monitor::EnsureMonitor<Counted>(make);
  EXPECT_EQ(Counted::made.load(), 1);
  hub.reset();
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(ipc_v1::memory_monitor::EnsureMonitor<Counted>(make), nullptr);  // no hub, no stream
  hub = std::make_shared<TavIPCHub>();
  InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(hub));
  EXPECT_NE(ipc_v1::memory_monitor::EnsureMonitor<Counted>(make), nullptr);
  EXPECT_EQ(Counted::made.load(), 2);
}

}  // namespace
}  // namespace tav::test
