// Timers: the list, the current times, lookups and the queued timer actions.
#include <chrono>

#include "ApiFixture.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "timers.pb.h"

namespace tav::test {
namespace {

constexpr const char* kE = "eeeeeeee-0000-0000-0000-00000000000e";

class TimersTest : public ApiTest {
 protected:
  static void FiveTimers() {
    DocumentStateStore::Instance().timers_document.Set(FromText<bh::data::TimersDocument>(
        std::string("timers { name: 'A' configuration { countdown { duration: 90.9 } allows_overrun: true } } "
                    "timers { name: 'B' configuration { countdown_to_time { time_of_day: 3600.7 period: 3 } } } "
                    "timers { name: 'C' configuration { elapsed_time { start_time: 1.5 end_time: 61.9 has_end_time: true } } } "
                    "timers { name: 'D' } "
                    "timers { name: 'E' uuid { string: '") + kE + "' } configuration { countdown { duration: 5 } } }"));
  }
};

const std::string kListed =
    "timers { id { name: \"A\" } allows_overrun: true countdown { duration: 90 } } "
    "timers { id { name: \"B\" index: 1 } count_down_to_time { time_of_day: 3600 } } "
    "timers { id { name: \"C\" index: 2 } elapsed { start_time: 1 end_time: 61 has_end_time: true } } "
    "timers { id { name: \"D\" index: 3 } } "
    "timers { id { uuid: \"" + std::string(kE) + "\" name: \"E\" index: 4 } countdown { duration: 5 } }";

TEST_F(TimersTest, Reads) {
  RunRows({
      {"no timers", nullptr, "timer_request { timers {} }",
       "network_api_v1 { action { timer_response { timers { } } update_identifier: \"/v1/timers\" } }"},
      {"no timers: current times", nullptr, "timer_request { current_times {} }",
       "network_api_v1 { action { timer_response { current_times { } } update_identifier: \"/v1/timers/current\" } }"},
      {"no timers: a lookup", nullptr, "timer_request { get_timer { id: '0' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"90.9 to 90, period 3 stays am", FiveTimers, "timer_request { timers {} }",
       "network_api_v1 { action { timer_response { timers { " + kListed + " } } update_identifier: \"/v1/timers\" } }"},
      {"a position", FiveTimers, "timer_request { get_timer { id: '2' } }",
       "network_api_v1 { action { timer_response { get_timer { timer { id { name: \"C\" index: 2 } elapsed { "
       "start_time: 1 end_time: 61 has_end_time: true } } } } } }"},
      {"a slash never a position", FiveTimers, "timer_request { get_timer { id: 'a/2' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"an upper-case UUID", FiveTimers, "timer_request { get_timer { id: 'EEEEEEEE-0000-0000-0000-00000000000E' } }",
       "network_api_v1 { action { timer_response { get_timer { timer { id { uuid: \"" + std::string(kE) +
           "\" name: \"E\" index: 4 } countdown { duration: 5 } } } } } }"},
      {"operation 7 before the lookup", FiveTimers, "timer_request { timer_operation { id: 'nothing' operation: 7 } }",
       "network_api_v1 { action { error_response { error: BAD_REQUEST } } }"},
      {"operation of an unknown timer", FiveTimers, "timer_request { timer_operation { id: 'nothing' operation: stop } }",
       "network_api_v1 { action { error_response { } } }"},
      {"nothing plays: a countdown of 0", nullptr, "timer_request { video_countdown {} }",
       "network_api_v1 { action { timer_response { video_countdown { time: \"0:00:00\" } } update_identifier: "
       "\"/v1/timer/video_countdown\" } }"},
      {"creating goes to the host", nullptr, "timer_request { create_timer { name: 'x' } }", "host"},
  });
}

TEST_F(TimersTest, CurrentTimesByRuntimeState) {
  FiveTimers();
  RuntimeStateStore::Instance().timer_runtime_states.Set(ListFromTexts<bh::data::TimerRuntimeState>({
      "timer_name: 'A' is_running: true current_time: 75.5 action_type { action_type: ACTION_START }",
      "timer_name: 'B' current_time: 12 action_type { action_type: ACTION_RESET }",
      "timer_name: 'D' current_time: 30 action_type { action_type: ACTION_STOP }",
      std::string("timer_uuid { string: '") + kE + "' } has_overrun: true current_time: -3",
  }));
  // Runtime states are matched by UUID: the ones of A, B and D carry none, so those timers are unhandled.
  EXPECT_EQ(Answer("timer_request { current_times {} }"),
            "network_api_v1 { action { timer_response { current_times { "
            "timers { id { name: \"A\" } time: \"00:00:00\" state: complete } "
            "timers { id { name: \"B\" index: 1 } time: \"00:00:00\" state: complete } "
            "timers { id { name: \"C\" index: 2 } time: \"00:01:01\" state: complete } "
            "timers { id { name: \"D\" index: 3 } time: \"00:00:00\" state: complete } "
            "timers { id { uuid: \"" + std::string(kE) + "\" name: \"E\" index: 4 } time: \"-00:00:03\" state: overran } "
            "} } update_identifier: \"/v1/timers/current\" } }");
}

TEST_F(TimersTest, CurrentTimesOfHandledTimers) {
  const auto uuidOf = [](int i) { return "00000000-0000-0000-0000-00000000000" + std::to_string(i); };
  std::string timers;
  const char* configurations[] = {"countdown { duration: 100 }", "countdown_to_time { time_of_day: 3600 }",
                                  "countdown_to_time { time_of_day: 3600 }", "", "countdown { duration: 1 }"};
  for (int i = 0; i < 5; ++i)
    timers += "timers { name: 'T" + std::to_string(i) + "' uuid { string: '" + uuidOf(i) + "' } " +
              (configurations[i][0] ? std::string("configuration { ") + configurations[i] + " }" : "") + " } ";
  DocumentStateStore::Instance().timers_document.Set(FromText<bh::data::TimersDocument>(timers));
  const auto state = [&](int i, const std::string& rest) {
    return "timer_uuid { string: '" + uuidOf(i) + "' } " + rest;
  };
  RuntimeStateStore::Instance().timer_runtime_states.Set(ListFromTexts<bh::data::TimerRuntimeState>({
      state(0, "is_running: true has_overrun: true current_time: 75.5"),
      state(1, "current_time: 12 action_type { action_type: ACTION_RESET }"),
      state(2, "current_time: 12 is_running: true action_type { action_type: ACTION_START }"),
      state(3, "current_time: 30 action_type { action_type: ACTION_STOP }"),
      state(4, "current_time: 9 action_type { action_type: ACTION_INCREMENT }"),
  }));
  const auto value = [&](int i, const std::string& rest) {
    return "timers { id { uuid: \"" + uuidOf(i) + "\" name: \"T" + std::to_string(i) + "\"" +
           (i ? " index: " + std::to_string(i) : "") + " } " + rest + " } ";
  };
  EXPECT_EQ(Answer("timer_request { current_times {} }"),
            "network_api_v1 { action { timer_response { current_times { " +
                value(0, "time: \"00:01:15\" state: overrunning") +
                value(1, "time: \"01:00:00\"") + value(2, "time: \"00:00:12\" state: running") +
                value(3, "time: \"00:00:00\"") + value(4, "time: \"00:00:09\"") +
                "} } update_identifier: \"/v1/timers/current\" } }");
}

TEST_F(TimersTest, OperationsQueueOneTimerActionEach) {
  FiveTimers();
  EXPECT_EQ(Answer("timer_request { timer_operation { id: 'C' operation: reset } }"),
            "network_api_v1 { action { timer_response { timer_operation { } } } }");
  EXPECT_EQ(QueuedAction(0),
            "isEnabled: true type: ACTION_TYPE_TIMER timer { action_type: ACTION_RESET timer_identification { "
            "parameter_uuid { } parameter_name: \"C\" } timer_configuration { elapsed_time { start_time: 1.5 "
            "end_time: 61.9 has_end_time: true } } } | network_identifier { identifiers { index: 2 } }");
  EXPECT_EQ(Answer("timer_request { timer_increment { id: 'D' amount: -2.5 } }"),
            "network_api_v1 { action { timer_response { timer_increment { } } } }");
  EXPECT_EQ(QueuedAction(1),
            "isEnabled: true type: ACTION_TYPE_TIMER timer { action_type: ACTION_INCREMENT timer_identification { "
            "parameter_uuid { } parameter_name: \"D\" } increment_amount: -2.5 } | network_identifier { identifiers { "
            "index: 3 } }");
  EXPECT_EQ(Answer("timer_request { all_timers_operation { operation: start } }"),
            "network_api_v1 { action { timer_response { all_timers_operation { } } } }");
  ASSERT_EQ(trigger->requests.size(), 7u);
  EXPECT_EQ(QueuedAction(6),
            "isEnabled: true type: ACTION_TYPE_TIMER timer { timer_identification { parameter_uuid { string: \"" +
                std::string(kE) + "\" } parameter_name: \"E\" } timer_configuration { countdown { duration: 5 } } } | "
                "network_identifier { identifiers { index: 4 } }");
  EXPECT_EQ(Answer("timer_request { all_timers_operation { operation: 3 } }"),
            "network_api_v1 { action { error_response { error: BAD_REQUEST } } }");
}

TEST_F(TimersTest, WithoutTriggerControllerNothingIsReportedDone) {
  FiveTimers();
  trigger.reset();
  for (const char* request : {"timer_request { timer_operation { id: 'A' } }",
                              "timer_request { timer_increment { id: 'A' amount: 1 } }",
                              "timer_request { all_timers_operation { } }"})
    EXPECT_EQ(Answer(request), "network_api_v1 { action { error_response { error: INTERNAL_ERROR } } }") << request;
}

TEST_F(TimersTest, SystemTimeAndVideoCountdown) {
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const int64_t before = seconds();
  bh::data::TavApiIn in;
  in.mutable_network_api_v1()->mutable_action()->mutable_timer_request()->mutable_system_time();
  bh::data::TavApiOut out;
  ASSERT_TRUE(ipc_v1::Dispatch(in, out));
  const int64_t after = seconds();
  const auto time = static_cast<int64_t>(out.network_api_v1().action().timer_response().system_time().time());
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  EXPECT_EQ(out.network_api_v1().action().update_identifier(), "/v1/timer/system_time");
  RuntimeStateStore::Instance().presentation_media.Set(
      FromText<bh::data::TriggerTransferRenderState_MediaState>("time_remaining: 3725.9"));
  EXPECT_EQ(Answer("timer_request { video_countdown {} }"),
            "network_api_v1 { action { timer_response { video_countdown { time: \"1:02:05\" } } update_identifier: "
            "\"/v1/timer/video_countdown\" } }");
}

}  // namespace
}  // namespace tav::test
