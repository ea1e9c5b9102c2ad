// Timed playback through the trigger controller's queue: sessions made, steered, read and removed,
// a queued jump that a later one overwrote, playback markers of an unknown handler, and the
// sessions that clears and clear groups pause.
#include <gtest/gtest.h>

#include <future>

#include "clearGroups.pb.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/ClearActionHandler.h"

namespace tav::test {
namespace {

using triggering::CreateTimedPlayback;
using triggering::DestroyTimedPlayback;
using triggering::UpdateTimedPlayback;

constexpr int64_t kSessionSecond = 1'000'000'000;

std::unique_ptr<TriggerRequest> Update(uint64_t session, const std::function<void(bh::data::TimedPlayback_Update&)>& set) {
  UpdateTimedPlayback request;
  request.session = session;
  set(request.update);
  return Request(std::move(request));
}

class TimedPlaybackController : public TriggerFixture {
 protected:
  TavTimedPlaybackStatus Status(uint64_t session) {
    controller.Loop()->WaitEvent([] {});
    return controller.GetTimedPlaybackSessionStatus(session);
  }
  // Moves the loop clock on tick by tick, so that the sequence tick runs on the way.
  void Run(int64_t nanoseconds) {
    for (int64_t done = 0; done < nanoseconds; done += triggering::TriggerSequenceEngine::kTickPeriod) {
      clock->Advance(triggering::TriggerSequenceEngine::kTickPeriod);
      controller.Loop()->WaitEvent([] {});
    }
  }
};

TEST_F(TimedPlaybackController, RunsSessionsFromTheQueue) {
  Start();
  EXPECT_EQ(controller.GetTimedPlaybackSessionStatus(5).frameRate, 0) << "no session yet";
  CreateTimedPlayback create;
  create.session = 5;
  create.playback.mutable_timing()->mutable_internal()->set_duration(100);
  testing::internal::CaptureStdout();
  controller.EnqueueRequest(Request(std::move(create)));
  controller.EnqueueRequest(Update(5, [](auto& u) { u.mutable_play(); }));
  EXPECT_EQ(Status(5).playState, 1);
  EXPECT_EQ(Status(5).frameRate, 60);
  Run(kSessionSecond);
  EXPECT_NEAR(Status(5).time, 1.0, 0.017);
  controller.EnqueueRequest(Update(5, [](auto& u) { u.mutable_pause(); }));
  controller.EnqueueRequest(Update(5, [](auto& u) { u.mutable_jump_to_time()->set_time(3); }));
  const TavTimedPlaybackStatus paused = Status(5);
  EXPECT_EQ(paused.playState, 0);
  EXPECT_DOUBLE_EQ(paused.time, 3);
  triggering::MediaPlaybackMarkers markers;
  markers.handle = 77;
  markers.value = 2;
  controller.EnqueueRequest(Request(std::move(markers)));  // no such marker sequence: nothing
  controller.EnqueueRequest(Request(DestroyTimedPlayback{5}));
  const TavTimedPlaybackStatus gone = Status(5);
  EXPECT_EQ(gone.time, 0);
  EXPECT_EQ(gone.playState, 0);
  EXPECT_EQ(gone.frameRate, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Added Sequence Handler: 5\n"), std::string::npos);
  EXPECT_NE(out.find("Removed Sequence Handler: 5\n"), std::string::npos);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TimedPlaybackController, AQueuedJumpTakesTheNewerTime) {
  Start();
  // The loop is held, as when it is busy, while the requests queue up.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  controller.Loop()->Post([opened] { opened.wait(); });
  CreateTimedPlayback create;
  create.session = 8;
  create.playback.mutable_timing()->mutable_internal()->set_duration(100);
  controller.EnqueueRequest(Request(std::move(create)));
  controller.EnqueueRequest(Update(8, [](auto& u) { u.mutable_jump_to_time()->set_time(2); }));
  // What tavUpdateTimedPlaybackSession does with a second jump for the session.
  const bool merged = controller.MergeIntoQueued([](TriggerRequest& queued) {
    auto* pending = queued.As<UpdateTimedPlayback>();
    if (pending == nullptr || pending->session != 8 || !pending->update.has_jump_to_time()) return false;
    pending->update.mutable_jump_to_time()->set_time(6);
    return true;
  });
  EXPECT_TRUE(merged);
  gate.set_value();
  EXPECT_DOUBLE_EQ(Status(8).time, 6);
  EXPECT_EQ(Stop(), 0);
}

// What a clear takes off the outputs decides which destination's timed playback stops: a clear of
// everything pauses each destination whose slides it cleared, a clear group the destinations it
// names (less the one of the timeline that triggered it), other clears none.
TEST_F(TimedPlaybackController, ClearsPauseTheTimedPlaybackOfTheDestinationsTheyClear) {
  constexpr uint64_t kPresentation = 5;   // a session on destination 0
  constexpr uint64_t kAnnouncements = 6;  // a session on destination 1
  const char* const kGroupId = "6b0c6d1e-1111-4c22-8a33-0000000000c1";
  struct Row {
    const char* what;
    std::function<void(uint64_t handle)> clear;
    std::pair<int32_t, int32_t> playing;  // play states of the two sessions afterwards
  };
  // The engine's own clear of everything, but the layer given.
  auto clearAllBut = [this](int32_t except) {
    return [this, except](uint64_t handle) {
      controller.Loop()->WaitEvent([&] {
        TriggerEngine& engine = *controller.Engine();
        auto operation = engine.CreateInternalOperation(handle, "Clear", 1, false, 0);
        engine.AddHandlerStep(
            operation, 0, bh::data::Action::ACTION_TYPE_CLEAR,
            std::make_unique<ClearActionHandler>(kAllLayers, true, uuid::Null(), 0, except));
        engine.SubmitOperation(operation);
      });
    };
  };
  auto clearRequest = [this](int32_t layer, int32_t destination) {
    return [this, layer, destination](uint64_t handle) {
      triggering::Clear clear;
      clear.handle = handle;
      clear.layer = layer;
      clear.contentDestination = destination;
      controller.EnqueueRequest(Request(clear));
    };
  };
  auto clearGroup = [this, kGroupId](std::vector<int32_t> timelines, bool fromTimeline, int32_t destination) {
    return [this, kGroupId, timelines, fromTimeline, destination](uint64_t handle) {
      bh::data::ClearGroupsDocument_ClearGroup group;
      group.mutable_uuid()->set_string(kGroupId);
      group.set_name("Timelines");
      for (const int32_t timeline : timelines)
        group.add_timeline_targets(static_cast<bh::data::Action::ContentDestination>(timeline));
      factory->clearGroups = {group};
      triggering::PrerollAction preroll;
      preroll.handle = handle;
      preroll.action.set_type(bh::data::Action::ACTION_TYPE_CLEAR_GROUP);
      preroll.action.set_isenabled(true);
      auto* identification = preroll.action.mutable_clear_group()->mutable_identification();
      identification->mutable_parameter_uuid()->set_string(kGroupId);
      identification->set_parameter_name("Timelines");
      preroll.options.set_from_timeline(fromTimeline);
      preroll.options.set_content_destination(static_cast<bh::data::Action::ContentDestination>(destination));
      controller.EnqueueRequest(Request(std::move(preroll)));
    };
  };
  const Row rows[] = {
      {"everything", clearRequest(kAllLayers, 0), {0, 0}},
      {"everything but the presentation slides", clearAllBut(2), {1, 0}},
      {"everything but the announcement slides", clearAllBut(4), {0, 1}},
      {"everything but the background", clearAllBut(1), {0, 0}},
      {"everything of the announcements", clearRequest(kAllLayers, 1), {1, 1}},
      {"the slide layer alone", clearRequest(2, 0), {1, 1}},
      {"a group of both timelines", clearGroup({0, 1}, false, 0), {0, 0}},
      {"a group of the presentation timeline", clearGroup({0}, false, 0), {0, 1}},
      {"a group of the announcement timeline", clearGroup({1}, false, 0), {1, 0}},
      {"a group of both, from the announcement timeline", clearGroup({0, 1}, true, 1), {0, 1}},
      {"a group of no timeline", clearGroup({}, false, 0), {1, 1}},
  };
  Start();
  for (const uint64_t session : {kPresentation, kAnnouncements}) {
    CreateTimedPlayback create;
    create.session = session;
    create.playback.mutable_timing()->mutable_internal()->set_duration(100);
    if (session == kAnnouncements)
      create.playback.mutable_sequence()->set_content_destination(
          bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
    testing::internal::CaptureStdout();  // the engine's line for each session added
    controller.EnqueueRequest(Request(std::move(create)));
    controller.Loop()->WaitEvent([] {});
    testing::internal::GetCapturedStdout();
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const uint64_t session : {kPresentation, kAnnouncements})
      controller.EnqueueRequest(Update(session, [](auto& u) { u.mutable_play(); }));
    ASSERT_EQ(std::make_pair(Status(kPresentation).playState, Status(kAnnouncements).playState),
              std::make_pair(1, 1));
    const uint64_t handle = controller.AcquireTriggerHandle();
    row.clear(handle);
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    Activate(handle);
    EXPECT_EQ(std::make_pair(Status(kPresentation).playState, Status(kAnnouncements).playState), row.playing);
  }
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav::test
