// Timer actions on the stored timers' runtime states, and the timer resource's clock on a fake
// engine clock: what each action records, when the store's event goes out, and the values a
// timer shows through starts, stops, resets, increments, overruns and midnight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/triggering/engine/TimerActions.h"
#include "tavcore/triggering/engine/TimerResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

using triggering::resources::TimerResource;

constexpr const char* kTimerA = "a0a0a0a0-0000-4000-8000-000000000001";
constexpr const char* kTimerB = "b0b0b0b0-0000-4000-8000-000000000002";

TavUUID Id(const char* text) {
  TavUUID id{};
  uuid::FromString(text, &id);
  return id;
}

bh::data::Timer_Configuration Countdown(double seconds, bool overrun = false) {
  bh::data::Timer_Configuration configuration;
  configuration.mutable_countdown()->set_duration(seconds);
  configuration.set_allows_overrun(overrun);
  return configuration;
}

bh::data::Timer_Configuration Elapsed(double start, std::optional<double> end) {
  bh::data::Timer_Configuration configuration;
  configuration.mutable_elapsed_time()->set_start_time(start);
  if (end) {
    configuration.mutable_elapsed_time()->set_end_time(*end);
    configuration.mutable_elapsed_time()->set_has_end_time(true);
  }
  return configuration;
}

bh::data::Timer_Configuration ToTime(double timeOfDay, bool pm) {
  bh::data::Timer_Configuration configuration;
  configuration.mutable_countdown_to_time()->set_time_of_day(timeOfDay);
  if (pm)
    configuration.mutable_countdown_to_time()->set_period(
        bh::data::Timer_Configuration_TimerTypeCountdownToTime::TIME_PERIOD_PM);
  return configuration;
}

struct EventCounter {
  explicit EventCounter(tav_data::Event<const std::vector<bh::data::TimerRuntimeState>&>& e)
      : event(e), id(e.Add([this](const auto&) { ++count; })) {}
  int Settle() {
    event.WaitForPendingRaise();
    return count.load();
  }
  tav_data::Event<const std::vector<bh::data::TimerRuntimeState>&>& event;
  std::atomic<int> count{0};
  tav_data::EventId id;
};

class TimerStoreTest : public ::testing::Test {
 protected:
  TimerStoreTest() {
    bh::data::TimersDocument document;
    auto* a = document.add_timers();
    a->mutable_uuid()->set_string(kTimerA);
    a->set_name("Walk-in");
    *a->mutable_configuration() = Countdown(60);
    auto* b = document.add_timers();
    b->mutable_uuid()->set_string(kTimerB);
    b->set_name("Sermon");
    *b->mutable_configuration() = Countdown(1800);
    DocumentStateStore::Instance().timers_document.Set(document);
    RuntimeStateStore::Instance().timer_runtime_states.Set({});
  }
  ~TimerStoreTest() override {
    DocumentStateStore::Instance().timers_document.Set({});
    RuntimeStateStore::Instance().timer_runtime_states.Set({});
  }
  static std::vector<bh::data::TimerRuntimeState> States() {
    return RuntimeStateStore::Instance().timer_runtime_states.Get();
  }

  test::ReportRecorder reports;
};

TEST_F(TimerStoreTest, AnActionOnATimerNotStoredChangesNothing) {
  EventCounter events(RuntimeStateStore::Instance().timer_runtime_states.changed);
  EXPECT_FALSE(PerformTimerAction(Id("c0c0c0c0-0000-4000-8000-000000000003"), "Nobody", nullptr, kTimerStop, 0));
  EXPECT_TRUE(States().empty());
  EXPECT_EQ(events.Settle(), 0);
}

TEST_F(TimerStoreTest, EachActionRecordsItselfAndRaisesOnlyOnAChange) {
  EventCounter events(RuntimeStateStore::Instance().timer_runtime_states.changed);
  const auto configuration = Countdown(90);
  struct Case {
    int32_t action;
    const bh::data::Timer_Configuration* configuration;
    float increment;
    int eventsAfter;
    int recorded;
  };
  const Case cases[] = {
      {kTimerStart, &configuration, 0, 1, bh::data::Action_TimerType::ACTION_START},      // new record
      {kTimerStart, &configuration, 0, 1, bh::data::Action_TimerType::ACTION_START},      // the same again
      {kTimerIncrement, &configuration, 30, 2, bh::data::Action_TimerType::ACTION_INCREMENT},
      {kTimerIncrement, &configuration, 30, 2, bh::data::Action_TimerType::ACTION_INCREMENT},  // same amount
      {kTimerIncrement, &configuration, 15, 3, bh::data::Action_TimerType::ACTION_INCREMENT},
      {kTimerStop, nullptr, 0, 4, bh::data::Action_TimerType::ACTION_STOP},               // configuration cleared
      {9, nullptr, 0, 5, bh::data::Action_TimerType::ACTION_RESET},                       // unknown: a reset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto timer = PerformTimerAction(Id(kTimerA), "Walk-in", c.configuration, c.action, c.increment);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->name(), "Walk-in");
    EXPECT_EQ(events.Settle(), c.eventsAfter);
    const auto states = States();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].timer_name(), "Walk-in");
    EXPECT_EQ(states[0].action_type().action_type(), c.recorded);
    EXPECT_EQ(states[0].action_type().has_timer_configuration(), c.configuration != nullptr);
  }
  EXPECT_EQ(States()[0].action_type().increment_amount(), 15);
  EXPECT_TRUE(reports.SawHandledException("Unknown timer action"));
}

TEST_F(TimerStoreTest, AResetWithAConfigurationGivesItToTheCopyOnly) {
  const auto configuration = Countdown(300);
  for (int32_t action : {kTimerResetAndStart, kTimerStopAndReset, kTimerStart}) {
    SCOPED_TRACE(action);
    auto timer = PerformTimerAction(Id(kTimerA), "", &configuration, action, 0);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->configuration().countdown().duration(), action == kTimerStart ? 60 : 300);
  }
  EXPECT_EQ(DocumentStateStore::Instance().timers_document.Get().timers(0).configuration().countdown().duration(), 60);
}

TEST_F(TimerStoreTest, ATimerIsFoundByNameWhenItsIdNamesNone) {
  auto timer = PerformTimerAction(Id("c0c0c0c0-0000-4000-8000-000000000003"), "Sermon", nullptr, kTimerStart, 0);
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->uuid().string(), kTimerB);
  auto response = FindStoredTimer(Id("c0c0c0c0-0000-4000-8000-000000000003"), "Sermon");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->timer_state().timer().name(), "Sermon");
  EXPECT_TRUE(response->timer_state().has_state());
  EXPECT_FALSE(FindStoredTimer(Id(kTimerA), "")->timer_state().has_state());
}

TEST_F(TimerStoreTest, IdentifiersSelectByIndexOrNameAndConfigure) {
  auto identifier = [](std::variant<int, std::string> component) {
    bh::data::NetworkIdentifier id;
    auto* first = id.add_identifiers();
    if (std::holds_alternative<int>(component))
      first->set_index(std::get<int>(component));
    else
      first->set_name(std::get<std::string>(component));
    return id;
  };
  EXPECT_EQ(FindStoredTimerByIdentifier(identifier(1))->name(), "Sermon");
  EXPECT_EQ(FindStoredTimerByIdentifier(identifier(std::string("Walk-in")))->name(), "Walk-in");
  EXPECT_FALSE(FindStoredTimerByIdentifier(identifier(2)));
  EXPECT_FALSE(FindStoredTimerByIdentifier(identifier(-1)));
  EXPECT_FALSE(FindStoredTimerByIdentifier(bh::data::NetworkIdentifier()));
  auto changed = ConfigureStoredTimer(identifier(std::string("Sermon")), Countdown(600));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->configuration().countdown().duration(), 600);
  EXPECT_EQ(DocumentStateStore::Instance().timers_document.Get().timers(1).configuration().countdown().duration(), 600);
  EXPECT_FALSE(ConfigureStoredTimer(identifier(std::string("Nobody")), Countdown(1)));
}

// The engine face a timer updates against: its clock, and the resources it was asked to end.
class ClockOnly final : public triggering::ITriggerEngine {
 public:
  void ActivateResource(std::shared_ptr<TriggerableResource>) override {}
  void DeactivateResource(std::shared_ptr<TriggerableResource> resource) override { ended.push_back(resource); }
  void ClearSlot(int32_t, const TavUUID&, bool) override {}
  double GetCurrentTime() const override { return now; }
  int64_t GetSystemTime() const override { return 0; }
  bool GetLayerAutoAdvanceFlag(int32_t) const override { return false; }
  std::shared_ptr<TriggerableResource> FindResource(int32_t, const TavUUID&, const std::string*) override {
    return nullptr;
  }
  bool HasNewStageMessage() const override { return false; }

  double now = 100;
  std::vector<std::shared_ptr<TriggerableResource>> ended;
};

class TimerClockTest : public TimerStoreTest {
 protected:
  std::shared_ptr<TimerResource> Timer(const bh::data::Timer_Configuration& configuration) {
    auto timer = std::make_shared<TimerResource>(Id(kTimerA), "Walk-in", ClientContext{});
    timer->ApplyConfigurationAt(configuration, 12 * 3600);
    return timer;
  }
  double At(TimerResource& timer, double time) {
    engine.now = time;
    timer.Update(engine, {});
    return timer.GetCurrentValue(0);
  }
  const bh::data::TimerRuntimeState* State() {
    states = States();
    return states.empty() ? nullptr : &states[0];
  }
  ClockOnly engine;
  std::vector<bh::data::TimerRuntimeState> states;
};

TEST_F(TimerClockTest, ACountdownCountsFromTheFirstUpdateAfterItsStart) {
  auto timer = Timer(Countdown(60));
  timer->SetAction(kTimerStart);
  timer->Start();
  EXPECT_EQ(timer->GetCurrentValue(0), 60);
  EXPECT_EQ(At(*timer, 100), 60);
  EXPECT_EQ(At(*timer, 110.5), 49.5);
  EXPECT_EQ(timer->GetCurrentValue(112), 48);
  ASSERT_TRUE(State());
  EXPECT_EQ(State()->current_time(), 49.5);
  EXPECT_TRUE(State()->is_running());
  EXPECT_TRUE(State()->has_started());
}

TEST_F(TimerClockTest, StopKeepsTheTimeResetDiscardsItAndARestartShowsWhatWasBanked) {
  auto timer = Timer(Countdown(60));
  timer->SetAction(kTimerStart);
  timer->Start();
  At(*timer, 100);
  At(*timer, 120);
  timer->SetAction(kTimerStop);
  timer->Stop();
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_EQ(timer->GetCurrentValue(0), 40);
  EXPECT_EQ(At(*timer, 200), 40);
  timer->SetAction(kTimerStart);
  timer->Start();
  // Before the next update: the banked time, not the full countdown.
  EXPECT_EQ(timer->GetCurrentValue(0), 40);
  EXPECT_EQ(State()->current_time(), 40);
  EXPECT_EQ(At(*timer, 300), 40);
  EXPECT_EQ(At(*timer, 305), 35);
  timer->SetAction(kTimerReset);
  timer->ApplyConfigurationAt(Countdown(60), 0);
  timer->Stop();
  EXPECT_EQ(timer->GetCurrentValue(0), 60);
}

TEST_F(TimerClockTest, OverrunShowsNegativeTimeOrEndsTheTimerOneUpdateLater) {
  auto overrun = Timer(Countdown(10, true));
  overrun->SetAction(kTimerStart);
  overrun->Start();
  At(*overrun, 100);
  EXPECT_EQ(At(*overrun, 115), -5);
  EXPECT_TRUE(overrun->HasOverrun());
  EXPECT_TRUE(State()->has_overrun());
  EXPECT_TRUE(engine.ended.empty());

  auto ends = Timer(Countdown(10, false));
  ends->SetAction(kTimerStart);
  ends->Start();
  At(*ends, 100);
  EXPECT_EQ(At(*ends, 115), 0);
  EXPECT_TRUE(ends->IsRunning());
  EXPECT_TRUE(engine.ended.empty());
  EXPECT_EQ(At(*ends, 115.016), 0);
  EXPECT_FALSE(ends->IsRunning());
  ASSERT_EQ(engine.ended.size(), 1u);
  EXPECT_EQ(engine.ended[0], ends);
}

TEST_F(TimerClockTest, ElapsedTimersCountTowardsTheirEnd) {
  auto up = Timer(Elapsed(10, std::nullopt));
  EXPECT_EQ(up->Total(), std::numeric_limits<double>::infinity());
  up->Start();
  At(*up, 100);
  EXPECT_EQ(At(*up, 130), 40);

  auto down = Timer(Elapsed(100, 40));
  EXPECT_EQ(down->Total(), 60);
  down->Start();
  At(*down, 100);
  EXPECT_EQ(At(*down, 150), 50);
  At(*down, 170);
  EXPECT_EQ(At(*down, 171), 40);
  EXPECT_FALSE(down->IsRunning());
  EXPECT_EQ(down->GetCurrentValue(0), 40);
}

TEST_F(TimerClockTest, IncrementingACountdownAddsToItsRemainingTime) {
  auto timer = Timer(Countdown(60));
  timer->SetAction(kTimerStart);
  timer->Start();
  At(*timer, 100);
  At(*timer, 110);
  timer->SetAction(kTimerIncrement);
  timer->IncrementTime(30);
  EXPECT_EQ(At(*timer, 110), 80);
  EXPECT_TRUE(timer->NeedsRedraw());
  EXPECT_EQ(State()->action_type().increment_amount(), 30);
}

TEST_F(TimerClockTest, ACountdownToATimeOfDayThatHasPassedRunsToTheNextDay) {
  struct Case {
    double now;
    double timeOfDay;
    bool pm;
    double total;
  };
  const Case cases[] = {
      {23 * 3600 + 59 * 60, 60, false, 120},        // 23:59 to 00:01, over midnight
      {10 * 3600, 11 * 3600, false, 3600},          // 10:00 to 11:00
      {13 * 3600, 2 * 3600, true, 3600},            // 13:00 to 2 PM
      {11 * 3600, 11 * 3600, false, 86400},         // the time itself: the next day
      {11 * 3600 + 1, 11 * 3600, false, 86399},     // just passed
  };
  for (const Case& c : cases) {
    auto timer = std::make_shared<TimerResource>(Id(kTimerA), "Walk-in", ClientContext{});
    timer->ApplyConfigurationAt(ToTime(c.timeOfDay, c.pm), c.now);
    EXPECT_EQ(timer->GetType(), TimerResource::kCountdownToTime);
    EXPECT_DOUBLE_EQ(timer->Total(), c.total) << c.now;
  }
}

TEST_F(TimerClockTest, ConfigurationChangesAreJudgedByType) {
  auto timer = Timer(Countdown(60));
  EXPECT_FALSE(timer->ConfigurationChanged(Countdown(60)));
  EXPECT_TRUE(timer->ConfigurationChanged(Countdown(61)));
  EXPECT_TRUE(timer->ConfigurationChanged(ToTime(0, false)));
  EXPECT_TRUE(timer->ConfigurationChanged(Elapsed(5, std::nullopt)));
  bh::data::Timer_Configuration none;
  EXPECT_FALSE(timer->ConfigurationChanged(none));
  none.set_allows_overrun(true);
  EXPECT_TRUE(timer->ConfigurationChanged(none));
  auto elapsed = Timer(Elapsed(5, 50));
  EXPECT_FALSE(elapsed->ConfigurationChanged(Elapsed(5, 50)));
  EXPECT_TRUE(Timer(Elapsed(5, std::nullopt))->ConfigurationChanged(Elapsed(5, std::nullopt)));
  timer->Start();
  EXPECT_FALSE(timer->ConfigurationChanged(Countdown(61)));
}

TEST_F(TimerClockTest, TheHostHearsActivationAndDeactivationOfAStoredTimer) {
  std::vector<bh::data::SendDataResponse> heard;
  SetSendDataResponseSink([&](const bh::data::SendDataResponse& r) { heard.push_back(r); });
  auto timer = Timer(Countdown(60));
  timer->OnActivated();
  ASSERT_EQ(States().size(), 1u);
  timer->OnDeactivated();
  auto stranger = std::make_shared<TimerResource>(Id("c0c0c0c0-0000-4000-8000-000000000003"), "", ClientContext{});
  stranger->OnActivated();
  SetSendDataResponseSink(nullptr);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].timer_state().timer().name(), "Walk-in");
  EXPECT_EQ(heard[0].timer_state().state().state(), bh::data::TimerRuntimeState::ACTIVATED);
  EXPECT_EQ(heard[1].timer_state().state().state(), bh::data::TimerRuntimeState::DEACTIVATED);
  EXPECT_TRUE(States().empty());
}

}  // namespace
}  // namespace tav
