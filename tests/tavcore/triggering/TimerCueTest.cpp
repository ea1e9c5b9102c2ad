// Timer cues through the trigger controller on the recording fakes and a manual loop clock: the
// timer's resource in layer 13, shared by later actions on the same timer, the runtime state the
// host and the slides read, the usage events, and a timer nobody stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/network/RemoteStageService.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/RecordingStageClients.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/TimerActionHandler.h"
#include "tavcore/triggering/engine/TimerResource.h"

namespace tav {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using test::Request;
using triggering::resources::TimerResource;

constexpr const char* kWalkIn = "a0a0a0a0-0000-4000-8000-000000000001";

bh::data::Action TimerAction(int32_t type, double increment = 0, const char* id = kWalkIn) {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_TIMER);
  auto* timer = action.mutable_timer();
  timer->set_action_type(static_cast<bh::data::Action_TimerType_TimerAction>(type));
  timer->mutable_timer_identification()->mutable_parameter_uuid()->set_string(id);
  timer->mutable_timer_identification()->set_parameter_name("Walk-in");
  timer->mutable_timer_configuration()->mutable_countdown()->set_duration(60);
  timer->set_increment_amount(increment);
  return action;
}

class TimerCueTest : public test::TriggerFixture {
 protected:
  TimerCueTest() {
    test::StoreOneCountdownTimer(kWalkIn, "Walk-in", 60);
    SetSendDataResponseSink([this](const bh::data::SendDataResponse& response) {
      std::lock_guard lock(mutex);
      if (response.has_timer_state()) heard.push_back(response.timer_state().state().state());
    });
  }
  ~TimerCueTest() override {
    SetSendDataResponseSink(nullptr);
    DocumentStateStore::Instance().timers_document.Set({});
    RuntimeStateStore::Instance().timer_runtime_states.Set({});
  }
  void StartRecording() {
    controller.Loop()->WaitEvent([&] {
      controller.Engine()->SetAnalyticsSink([events = events](const bh::analytics::Event& event) {
        events->push_back(event.trigger_action_timer().type());
      });
    });
  }
  // Runs the cue of those actions to its activation.
  void Run(uint64_t handle, std::vector<bh::data::Action> actions) {
    triggering::PrerollCue request;
    request.handle = handle;
    request.cue.mutable_uuid()->set_string("c0c0c0c0-0000-4000-8000-00000000000" + std::to_string(handle % 10));
    for (auto& action : actions) *request.cue.add_actions() = std::move(action);
    controller.EnqueueRequest(Request(std::move(request)));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    Activate(handle);
  }
  std::shared_ptr<TimerResource> OnAir() {
    return controller.Loop()->WaitEvent([&] {
      TavUUID id{};
      uuid::FromString(kWalkIn, &id);
      return FindTimerResource(*controller.Engine(), id, "");
    });
  }
  std::optional<bh::data::TimerRuntimeState> State() {
    auto states = RuntimeStateStore::Instance().timer_runtime_states.Get();
    if (states.empty()) return std::nullopt;
    return states[0];
  }
  std::vector<int> Heard() {
    std::lock_guard lock(mutex);
    return heard;
  }

  std::mutex mutex;
  std::vector<int> heard;
  std::shared_ptr<std::vector<int>> events = std::make_shared<std::vector<int>>();
};

TEST_F(TimerCueTest, ATimerCueStartsItsTimerInLayerThirteenAndLaterCuesShareIt) {
  Start();
  StartRecording();
  Run(2, {TimerAction(kTimerStart)});
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 13 0 op 2", "op 2 1", "res 13 1 op 2", "op 2 2"));
  const ResourceHostRecord record = host->Records().at(0);
  EXPECT_EQ(uuid::ToString(record.resource), kWalkIn);
  EXPECT_EQ(record.slotKey, record.resource);
  EXPECT_EQ(record.hostType, 4);
  auto timer = OnAir();
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->IsRunning());
  Tick(0.016);
  Tick(10);
  auto state = State();
  ASSERT_TRUE(state);
  EXPECT_NEAR(state->current_time(), 50, 0.05);
  EXPECT_TRUE(state->is_running());
  EXPECT_EQ(state->action_type().action_type(), bh::data::Action_TimerType::ACTION_START);

  // The same timer again: no second resource, the running one is stopped and reported again; the
  // operation ends at once, having nothing of its own on air.
  Run(3, {TimerAction(kTimerStop)});
  EXPECT_THAT(LinesOf(3), ElementsAre("op 3 0", "op 3 1", "op 3 2", "op 3 3", "op 3 4"));
  EXPECT_THAT(host->Lines(), Contains("res 13 2 op 2 value 0"));
  EXPECT_EQ(OnAir(), timer);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_NEAR(State()->current_time(), 50, 0.05);
  Run(4, {TimerAction(kTimerIncrement, 30)});
  EXPECT_NEAR(State()->current_time(), 80, 0.05);
  EXPECT_EQ(State()->action_type().increment_amount(), 30);

  // A reset and start takes the running resource off and puts a new one up.
  Run(5, {TimerAction(kTimerResetAndStart)});
  EXPECT_THAT(LinesOf(5), ElementsAre("op 5 0", "res 13 0 op 5", "op 5 1", "res 13 1 op 5", "op 5 2"));
  EXPECT_NE(OnAir(), timer);
  EXPECT_NEAR(State()->current_time(), 60, 0.05) << "a period may have passed since";
  EXPECT_THAT(Heard(), ElementsAre(1, 1, 1, 3, 1));
  EXPECT_THAT(*events, ElementsAre(bh::analytics::trigger::ActionTimer::START, bh::analytics::trigger::ActionTimer::STOP,
                                   bh::analytics::trigger::ActionTimer::INCREMENT,
                                   bh::analytics::trigger::ActionTimer::START_SET_CONFIGURATION));
  EXPECT_EQ(Stop(), 0);
}

// The engine hands the remote stage every timer of layer 13 on every 16 ms update; its clients hear a
// running timer only when the shown text changes, once a second.
TEST_F(TimerCueTest, RemoteStageClientsHearARunningTimerOnceASecond) {
  test::StageServiceOnRecorder remote;
  InterfaceRegistry::Current().Set<IRemoteStage>(std::shared_ptr<IRemoteStage>(remote.service));
  remote.clients->LetIn(1, "");
  Start();
  Run(2, {TimerAction(kTimerStart)});
  for (int i = 0; i < 250; ++i) Tick(0.016);  // four seconds of updates
  std::vector<std::string> texts;
  for (const std::string& text : remote.clients->SentTo(1))
    if (text.rfind(R"({"acn":"tmr")", 0) == 0) texts.push_back(text);
  const auto push = [](const char* time) {
    return std::string(R"({"acn":"tmr","uid":")") + kWalkIn + R"(","txt":")" + time + R"(","timerMode":0})";
  };
  ASSERT_GE(texts.size(), 4u);
  ASSERT_LE(texts.size(), 5u) << "250 updates, one push a second";
  const char* expected[] = {"00:01:00", "00:00:59", "00:00:58", "00:00:57", "00:00:56"};
  const size_t skipped = texts.front() == push(expected[0]) ? 0 : 1;
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], push(expected[i + skipped]));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TimerCueTest, ACountdownThatMayNotOverrunLeavesTheAirWhenItRunsOut) {
  // The loop's updates catch up with a clock that jumped, one after another at the same time: the
  // time shown at the end is read from what the store published, not from the store afterwards.
  std::mutex shownMutex;
  std::vector<double> shown;
  auto& states = RuntimeStateStore::Instance().timer_runtime_states;
  auto subscription = states.changed.Add([&](const auto& published) {
    std::lock_guard lock(shownMutex);
    if (!published.empty()) shown.push_back(published[0].current_time());
  });
  Start();
  Run(2, {TimerAction(kTimerStart)});
  Tick(0.016);
  Tick(60.5);
  Tick(0.016);
  ASSERT_TRUE(host->WaitFor("res 13 3 op 2"));
  EXPECT_FALSE(OnAir());
  EXPECT_FALSE(State()) << "the runtime state goes with the resource";
  states.changed.WaitForPendingRaise();
  {
    std::lock_guard lock(shownMutex);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 0) << "the last time shown is the end";
    EXPECT_GE(*std::min_element(shown.begin(), shown.end()), 0) << "never below it";
  }
  EXPECT_THAT(Heard(), ElementsAre(1, 3));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TimerCueTest, CreateAndPrerollOutcomes) {
  Start();
  StartRecording();
  bh::data::Action badId = TimerAction(kTimerStart);
  badId.mutable_timer()->mutable_timer_identification()->mutable_parameter_uuid()->set_string("not a uuid");
  auto unstored = TimerAction(kTimerStart, 0, "c0c0c0c0-0000-4000-8000-000000000003");
  unstored.mutable_timer()->mutable_timer_identification()->set_parameter_name("Nobody");
  auto above = TimerAction(9);
  struct Case {
    const char* what;
    bh::data::Action action;
    bool built;
  };
  const Case cases[] = {{"an identification that does not parse", badId, false},
                        {"a timer nobody stored", unstored, false},
                        {"an action above five starts", above, true}};
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    triggering::PrerollAction request;
    request.handle = handle;
    request.action = c.action;
    controller.EnqueueRequest(Request(std::move(request)));
    controller.Loop()->WaitEvent([] {});
    if (c.built) {
      ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
      Activate(handle);
      EXPECT_TRUE(OnAir());
    } else {
      clock->Advance(TriggerEngine::kUpdatePeriod);
      ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 4"));
      EXPECT_FALSE(State());
    }
    ++handle;
  }
  EXPECT_THAT(*events, ElementsAre(bh::analytics::trigger::ActionTimer::START));
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
