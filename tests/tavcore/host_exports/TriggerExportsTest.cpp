// What the trigger exports queue, what they do at once, and the workspace delay rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "tavApiV1.pb.h"

#include "tavcore/host/DataIntake.h"
#include "tavcore/host/InstanceServices.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/host_exports/ControllerDoubles.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/runtime/Uuid.h"

namespace {

using Services = tav::test::Doubles<>;
using testing::_;
using testing::DoAll;
using testing::Return;
using testing::SaveArg;
namespace trig = tav::triggering;

using tav::test::Bytes;
using tav::test::DataOf;
using tav::test::SizeOf;

bh::data::TavimoWorkspace WorkspaceWith(std::initializer_list<std::pair<const char*, int32_t>> outputs) {
  bh::data::TavimoWorkspace w;
  auto* single = w.add_tav_screens()->mutable_arrangement_single();
  for (const auto& [id, delay] : outputs) {
    auto* display = single->add_screens()->mutable_output_display();
    display->set_render_id(id);
    display->set_video_delay(delay);
  }
  return w;
}

TEST(TriggerExports, InspectorAndVideoInputPreviewAreClearedAtOnce) {
  Services s;
  EXPECT_CALL(s.engine, ClearInspector()).Times(2);
  EXPECT_CALL(s.engine, ClearVideoInputPreview()).Times(1);
  EXPECT_EQ(tavTriggerClearLayerAction(s.Handle(), 0, 11, nullptr), 0);
  EXPECT_EQ(tavTriggerClearLayerAction(s.Handle(), 0, 15, nullptr), 0);
  EXPECT_EQ(tavTriggerClearSlotAction(s.Handle(), 0, 11, nullptr), 0);
  EXPECT_TRUE(s.queue.empty());
}

TEST(TriggerExports, ClearsTakeTheirOwnHandle) {
  Services s;
  const TavUUID item{{9, 8, 7}};
  ASSERT_EQ(tavTriggerClearSlotAction(s.Handle(), 3, 2, &item), 0);
  ASSERT_EQ(tavTriggerClearAllAction(s.Handle()), 0);
  ASSERT_EQ(s.queue.size(), 2u);
  const auto* slot = s.queue[0]->As<trig::Clear>();
  const auto* all = s.queue[1]->As<trig::Clear>();
  ASSERT_TRUE(slot && all);
  EXPECT_EQ(slot->handle, 100u);
  EXPECT_EQ(slot->layer, 2);
  EXPECT_EQ(slot->contentDestination, 3);
  EXPECT_EQ(slot->item.bytes[0], 9);
  EXPECT_EQ(all->handle, 101u);
  EXPECT_EQ(all->layer, 17);
  EXPECT_EQ(all->contentDestination, 0);
}

TEST(TriggerExports, PrerollCueWithBadOptionsStillQueuesTheCue) {
  Services s;
  bh::data::Cue cue;
  cue.set_name("Welcome");
  const std::string bytes = Bytes(cue);
  const std::string junk = "\xff\xff";
  ASSERT_EQ(tavTriggerPrerollCue(s.Handle(), 4, DataOf(bytes), SizeOf(bytes), DataOf(junk), 2, 42), 0);
  ASSERT_EQ(s.queue.size(), 1u);
  const auto* request = s.queue[0]->As<trig::PrerollCue>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->cue.name(), "Welcome");
  EXPECT_EQ(request->clientContext, 42u);
  EXPECT_EQ(request->handle, 4u);
}

TEST(TriggerExports, MarkersAreCopiedFromTheMediaAction) {
  Services s;
  bh::data::Action action;
  action.mutable_media()->add_markers()->set_name("chorus");
  const std::string bytes = Bytes(action);
  ASSERT_EQ(tavUpdateMediaPlaybackMarkers(s.Handle(), 4, 12, DataOf(bytes), SizeOf(bytes)), 0);
  const auto* request = s.queue.at(0)->As<trig::MediaPlaybackMarkers>();
  ASSERT_NE(request, nullptr);
  ASSERT_EQ(request->markers.size(), 1);
  EXPECT_EQ(request->markers[0].name(), "chorus");
  EXPECT_EQ(request->value, 12);
}

TEST(TriggerExports, InspectorChannelCarriesTheActionUuid) {
  Services s;
  bh::data::Action action;
  action.mutable_uuid()->set_string("00112233-4455-6677-8899-AABBCCDDEEFF");
  const std::string bytes = Bytes(action);
  tav::host::ClientContextRecord channel;
  EXPECT_CALL(s.engine, InspectAction(_, _)).WillOnce(DoAll(SaveArg<1>(&channel), Return(-7)));
  EXPECT_EQ(tavInspectAction(s.Handle(), DataOf(bytes), SizeOf(bytes)), -7);
  TavUUID expected;
  ASSERT_TRUE(tav::uuid::FromString(action.uuid().string(), &expected));
  EXPECT_EQ(channel.second, expected);
  EXPECT_EQ(channel.first, tav::uuid::Null());
}

// A queued jump takes a later jump's time only while it is its session's newest queued update.
TEST(TriggerExports, AJumpMergesOnlyIntoItsSessionsNewestQueuedUpdate) {
  struct Update {
    uint64_t session;
    double jump;  // 0: a play
  };
  struct Case {
    const char* name;
    std::vector<Update> sent;
    std::vector<Update> queued;
  };
  const Case cases[] = {
      {"two jumps", {{7, 1.5}, {7, 9.25}}, {{7, 9.25}}},
      {"another session between", {{7, 1.5}, {8, 3}, {7, 9.25}}, {{7, 9.25}, {8, 3}}},
      {"a play between", {{7, 1.5}, {7, 0}, {7, 9.25}}, {{7, 1.5}, {7, 0}, {7, 9.25}}},
      {"a play before", {{7, 0}, {7, 1.5}, {7, 9.25}}, {{7, 0}, {7, 9.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Services s;
    for (const Update& update : c.sent) {
      bh::data::TimedPlayback_Update u;
      if (update.jump > 0)
        u.mutable_jump_to_time()->set_time(update.jump);
      else
        u.mutable_play();
      const std::string bytes = Bytes(u);
      ASSERT_EQ(tavUpdateTimedPlaybackSession(s.Handle(), update.session, DataOf(bytes), SizeOf(bytes)), 0);
    }
    ASSERT_EQ(s.queue.size(), c.queued.size());
    for (size_t i = 0; i < c.queued.size(); ++i) {
      const auto* queued = s.queue[i]->As<trig::UpdateTimedPlayback>();
      EXPECT_EQ(queued->session, c.queued[i].session);
      EXPECT_DOUBLE_EQ(queued->update.jump_to_time().time(), c.queued[i].jump);
    }
  }
}

TEST(TriggerExports, UnparsableTimedPlaybackStillUsesUpAHandle) {
  Services s;
  const std::string junk = "\xff\xff";
  EXPECT_EQ(tavCreateTimedPlaybackSession(s.Handle(), DataOf(junk), 2), -1);
  EXPECT_EQ(s.nextHandle, 101u);
  EXPECT_TRUE(s.queue.empty());
  TavTimedPlaybackStatus status{};
  EXPECT_EQ(tavGetTimedPlaybackSessionStatus(s.Handle(), 1, &status), 0);
  EXPECT_EQ(status.first, 5);
  EXPECT_EQ(status.second, 6);
  EXPECT_EQ(status.third, 7);
}

class WorkspaceExport : public ::testing::Test {
 protected:
  void SetUp() override { tav::host::ResetFirstWorkspace(); }
  TavResult Send(const bh::data::TavimoWorkspace& w) {
    const std::string bytes = Bytes(w);
    return tavTriggerWorkspace(s.Handle(), 3, DataOf(bytes), SizeOf(bytes), 11);
  }
  Services s;
};

TEST_F(WorkspaceExport, FirstWorkspaceAlwaysQueues) {
  s.screens = WorkspaceWith({{"a", 1}}).tav_screens();  // the store already holds the same screens
  EXPECT_EQ(Send(WorkspaceWith({{"a", 1}})), 0);
  ASSERT_EQ(s.queue.size(), 1u);
  const auto* request = s.queue[0]->As<trig::Workspace>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->clientContext, 11u);
  EXPECT_TRUE(s.delays.empty());
}

TEST_F(WorkspaceExport, OnlyDelaysChangedSetsEveryDelayAndQueuesNothing) {
  ASSERT_EQ(Send(WorkspaceWith({{"a", 1}, {"b", 2}})), 0);
  s.queue.clear();
  EXPECT_EQ(Send(WorkspaceWith({{"a", 1}, {"b", 5}})), 2);
  EXPECT_TRUE(s.queue.empty());
  // The comparison sees the stored delays, so only the non-delay part can differ.
  const auto& compared = s.lastComparedWorkspace.tav_screens(0).arrangement_single().screens(1).output_display();
  EXPECT_EQ(compared.video_delay(), 2);
  // The store ends up with the new delays.
  EXPECT_EQ(s.screens.Get(0).arrangement_single().screens(1).output_display().video_delay(), 5);
  std::sort(s.delays.begin(), s.delays.end());
  EXPECT_EQ(s.delays, (std::vector<std::pair<std::string, int32_t>>{{"a", 1}, {"b", 5}}));
}

TEST_F(WorkspaceExport, ChangedScreensQueue) {
  ASSERT_EQ(Send(WorkspaceWith({{"a", 1}})), 0);
  s.screensChange = true;
  EXPECT_EQ(Send(WorkspaceWith({{"a", 1}, {"c", 0}})), 0);
  EXPECT_EQ(s.queue.size(), 2u);
  EXPECT_TRUE(s.delays.empty());
}

// The same rules against the process's real state stores.
TEST_F(WorkspaceExport, RealStoresTellDelayChangesFromScreenChanges) {
  s.realStores = &tav::host::ProcessStores();
  ASSERT_EQ(Send(WorkspaceWith({{"r1", 1}, {"r2", 2}})), 0);
  EXPECT_EQ(s.queue.size(), 1u);
  EXPECT_EQ(Send(WorkspaceWith({{"r1", 1}, {"r2", 9}})), 2);
  EXPECT_EQ(Send(WorkspaceWith({{"r1", 1}, {"r2", 9}})), 2);
  EXPECT_EQ(s.queue.size(), 1u);
  EXPECT_EQ(s.delays.size(), 4u);
  EXPECT_NE(std::find(s.delays.begin(), s.delays.end(), std::pair<std::string, int32_t>{"r2", 9}), s.delays.end());
  EXPECT_EQ(Send(WorkspaceWith({{"r1", 1}, {"r2", 9}, {"r3", 0}})), 0);
  EXPECT_EQ(s.queue.size(), 2u);
  const auto stored = tav::host::ProcessStores().StoredScreens();
  EXPECT_EQ(stored.Get(0).arrangement_single().screens(1).output_display().video_delay(), 9);
}

// The names of the stage screens a network API client is given: read from the process's store.
std::vector<std::string> StageScreensOnTheNetwork() {
  bh::data::API_v1_Stage_Request request;
  request.mutable_get_screens();
  bh::data::NetworkAPI_v1_Action response;
  EXPECT_TRUE(ipc_v1::stage::HandleRequest(request, response));
  std::vector<std::string> names;
  for (const auto& screen : response.stage_response().get_screens().screens()) names.push_back(screen.name());
  return names;
}

bh::data::TavimoWorkspace StageWorkspace(const char* name, std::initializer_list<std::pair<const char*, int32_t>> outputs) {
  bh::data::TavimoWorkspace w = WorkspaceWith(outputs);
  w.mutable_tav_screens(0)->set_name(name);
  w.mutable_tav_screens(0)->set_screen_type(bh::data::TavimoScreen::SCREEN_TYPE_STAGE);
  return w;
}

// A workspace the device refuses leaves the real store with the one on air, so that the same workspace
// sent again is queued again (its operation fails once more, where it was answered as unchanged) and a
// network client still lists the screens on air; its delays reach no output. Once the device takes it, it
// is queued and stored as any change.
TEST_F(WorkspaceExport, ARefusedWorkspaceIsNeverStoredAndIsQueuedEachTime) {
  s.realStores = &tav::host::ProcessStores();
  const bh::data::TavimoWorkspace onAir = StageWorkspace("On air", {{"r1", 1}});
  const bh::data::TavimoWorkspace refused = StageWorkspace("Too large", {{"r1", 4}});
  ON_CALL(s.engine, DeviceRefusesWorkspace(_))
      .WillByDefault([](const bh::data::TavimoWorkspace& w) { return w.tav_screens(0).name() == "Too large"; });
  ASSERT_EQ(Send(onAir), 0);
  ASSERT_EQ(s.queue.size(), 1u);
  EXPECT_EQ(StageScreensOnTheNetwork(), std::vector<std::string>{"On air"});
  for (size_t sent = 1; sent <= 3; ++sent) {
    SCOPED_TRACE(sent);
    EXPECT_EQ(Send(refused), 0);
    ASSERT_EQ(s.queue.size(), 1 + sent);
    const auto* request = s.queue.back()->As<trig::Workspace>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->workspace.tav_screens(0).name(), "Too large");
    EXPECT_TRUE(s.delays.empty());
    EXPECT_EQ(StageScreensOnTheNetwork(), std::vector<std::string>{"On air"});
    EXPECT_EQ(tav::host::ProcessStores().StoredScreens().Get(0).name(), "On air");
  }
  // The one on air sent again is unchanged; the refused one, once taken, is a change.
  EXPECT_EQ(Send(onAir), 2);
  EXPECT_EQ(s.queue.size(), 4u);
  ON_CALL(s.engine, DeviceRefusesWorkspace(_)).WillByDefault(Return(false));
  EXPECT_EQ(Send(refused), 0);
  EXPECT_EQ(s.queue.size(), 5u);
  EXPECT_EQ(StageScreensOnTheNetwork(), std::vector<std::string>{"Too large"});
}

// The same through tavSendData's workspace, which a host may send in place of the trigger.
TEST_F(WorkspaceExport, ARefusedWorkspaceBySendDataIsNeverStoredAndIsQueuedEachTime) {
  s.realStores = &tav::host::ProcessStores();
  ON_CALL(s.engine, DeviceRefusesWorkspace(_))
      .WillByDefault([](const bh::data::TavimoWorkspace& w) { return w.tav_screens(0).name() == "Too large"; });
  ASSERT_EQ(Send(StageWorkspace("On air", {{"s1", 1}})), 0);
  bh::data::SendData message;
  *message.mutable_workspace() = StageWorkspace("Too large", {{"s1", 3}});
  const std::string bytes = Bytes(message);
  for (size_t sent = 1; sent <= 2; ++sent) {
    EXPECT_EQ(tavSendData(s.Handle(), DataOf(bytes), SizeOf(bytes)), 0);
    EXPECT_EQ(s.queue.size(), 1 + sent);
    EXPECT_TRUE(s.delays.empty());
    EXPECT_EQ(StageScreensOnTheNetwork(), std::vector<std::string>{"On air"});
  }
}

}  // namespace
