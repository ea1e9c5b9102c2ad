// Timed playback through the trigger controller's queue: sessions made, steered, read and removed,
// a queued jump that a later one overwrote, and playback markers of an unknown handler.
#include <gtest/gtest.h>

#include <future>

#include "tavcore/support/TriggerFixture.h"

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

}  // namespace
}  // namespace tav::test
