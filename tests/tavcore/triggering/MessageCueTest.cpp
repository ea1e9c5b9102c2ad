// Message cues through the trigger controller on the recording fakes and a manual loop clock: the
// host's slide for the message, the element that takes the message's text, the timers its tokens
// start and the element follows, both automatic clears, and the usage counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/MessageActionHandler.h"
#include "tavcore/triggering/engine/MessageResource.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/actions/TimerActionHandler.h"
#include "tavcore/triggering/engine/TimerResource.h"

namespace tav {
namespace {

using ::testing::ElementsAre;
using test::Request;
using triggering::resources::MessageResource;
using triggering::resources::SlideResource;

constexpr const char* kMessage = "3e3e3e3e-0000-4000-8000-000000000001";
// The action names the message by a UUID of its own and the stored message's title; the resources
// are keyed by the action's UUID.
constexpr const char* kShownMessage = "3e3e3e3e-0000-4000-8000-0000000000ff";
constexpr const char* kTimer = "a0a0a0a0-0000-4000-8000-000000000001";
constexpr const char* kTimerToken = "70707070-0000-4000-8000-000000000001";
constexpr const char* kClockToken = "70707070-0000-4000-8000-000000000002";
constexpr const char* kTextToken = "70707070-0000-4000-8000-000000000003";
constexpr const char* kSlide = "5e5e5e5e-0000-4000-8000-000000000001";
const char* const kElements[] = {"e1e1e1e1-0000-4000-8000-000000000001", "e2e2e2e2-0000-4000-8000-000000000002",
                                 "e3e3e3e3-0000-4000-8000-000000000003"};

TavUUID Parsed(const char* text) { return *uuid::ParseOptional(text); }

bh::data::Message_TokenValue TimerValue(double seconds, bool showSeconds) {
  bh::data::Message_TokenValue value;
  value.mutable_token_id()->set_string(kTimerToken);
  value.mutable_timer()->mutable_configuration()->mutable_countdown()->set_duration(seconds);
  value.mutable_timer()->mutable_format()->set_minute(bh::data::Timer_Format::STYLE_LONG);
  if (showSeconds) value.mutable_timer()->mutable_format()->set_second(bh::data::Timer_Format::STYLE_LONG);
  return value;
}

bh::data::Message StoredMessage(int clearType, double removeAfter, bool clock) {
  bh::data::Message message;
  message.mutable_uuid()->set_string(kMessage);
  message.set_title("Doors");
  message.set_message_text("Doors close in ${Countdown}");
  message.set_clear_type(static_cast<bh::data::Message_ClearType>(clearType));
  message.set_time_to_remove(removeAfter);
  auto* timer = message.add_tokens();
  timer->mutable_uuid()->set_string(kTimerToken);
  timer->mutable_timer()->set_name("Walk-in");
  timer->mutable_timer()->mutable_timer_uuid()->set_string(kTimer);
  if (clock) {
    auto* token = message.add_tokens();
    token->mutable_uuid()->set_string(kClockToken);
    token->mutable_clock();
  }
  auto* text = message.add_tokens();
  text->mutable_uuid()->set_string(kTextToken);
  text->mutable_text()->set_name("Room");
  *message.add_token_values() = TimerValue(60, true);
  return message;
}

class MessageCueTest : public test::TriggerFixture {
 protected:
  MessageCueTest() {
    test::StoreOneCountdownTimer(kTimer, "Walk-in", 300);
    Store(StoredMessage(bh::data::Message::CLEAR_TYPE_AFTER_TIMERS, 0, false));
    bh::data::Slide slide;
    slide.mutable_uuid()->set_string(kSlide);
    for (const char* element : kElements) slide.add_elements()->mutable_element()->mutable_uuid()->set_string(element);
    slide.mutable_elements(2)->set_info(bh::data::Slide_Element::INFO_IS_TEXT_ELEMENT);
    answers->slide = slide;
    host->transfer = [answers = answers](const ClientContext&, void* record) { answers->Answer(record); };
  }
  ~MessageCueTest() override {
    DocumentStateStore::Instance().timers_document.Set({});
    DocumentStateStore::Instance().message_document.Set({});
    RuntimeStateStore::Instance().timer_runtime_states.Set({});
  }
  static void Store(const bh::data::Message& message) {
    bh::data::MessageDocument document;
    *document.add_messages() = message;
    DocumentStateStore::Instance().message_document.Set(document);
  }

  // The host: makes the message's slide, says which element has text, notes what it was asked.
  struct Answers {
    void Answer(void* record) {
      std::lock_guard lock(mutex);
      const int32_t operation = *static_cast<int32_t*>(record);
      asked.push_back(operation);
      if (operation == 6) {
        auto* request = static_cast<triggering::MessageTransfer*>(record);
        action.ParseFromArray(request->bytes, static_cast<int>(request->length));
        bh::data::Message message;
        message.mutable_uuid()->set_string(kMessage);
        Give(slide.SerializeAsString(), &request->slide, &request->slideLength);
        Give(message.SerializeAsString(), &request->message, &request->messageLength);
      } else if (operation == 13) {
        auto* request = static_cast<triggering::ElementHasTextTransfer*>(record);
        request->answer = uuid::ToString(*request->element) == textElement ? 1 : 0;
      }
    }
    static void Give(const std::string& bytes, void** to, uint32_t* length) {
      *to = std::malloc(bytes.size());
      std::memcpy(*to, bytes.data(), bytes.size());
      *length = static_cast<uint32_t>(bytes.size());
    }
    std::mutex mutex;
    std::vector<int32_t> asked;
    bh::data::Action_MessageType action;
    bh::data::Slide slide;
    std::string textElement;
  };

  triggering::PrerollCue MessageCue(uint64_t handle, std::vector<bh::data::Message_TokenValue> content = {}) {
    triggering::PrerollCue request;
    request.handle = handle;
    request.cue.mutable_uuid()->set_string("c0c0c0c0-0000-4000-8000-00000000000" + std::to_string(handle % 10));
    auto* action = request.cue.add_actions();
    action->set_isenabled(true);
    action->set_type(bh::data::Action::ACTION_TYPE_MESSAGE);
    action->mutable_message()->mutable_message_identificaton()->mutable_parameter_uuid()->set_string(kShownMessage);
    action->mutable_message()->mutable_message_identificaton()->set_parameter_name("Doors");
    for (auto& value : content) *action->mutable_message()->add_content() = std::move(value);
    return request;
  }
  struct OnAir {
    bool message = false;
    bool slide = false;
    bool timer = false;
    std::string textLink;  // the element that follows the message's text: its UUID
    int refresh = 0;       // that element's refresh kinds, primary * 100 + secondary
    std::string followedTimer;
  };
  OnAir Shown() {
    return controller.Loop()->WaitEvent([&] {
      OnAir shown;
      auto& engine = *controller.Engine();
      shown.message = engine.FindResource(13, Parsed(kShownMessage), nullptr) != nullptr;
      auto slide = engine.FindResource(6, Parsed(kShownMessage), nullptr);
      shown.slide = slide != nullptr;
      shown.timer = FindTimerResource(engine, Parsed(kTimer), "") != nullptr;
      if (slide) {
        auto resource = std::static_pointer_cast<SlideResource>(slide);
        for (size_t i = 0; i < resource->ElementCount(); ++i) {
          const auto& record = resource->ElementRecord(i);
          const int kinds = static_cast<int>(record->refreshKind.load()) * 100 +
                            static_cast<int>(record->secondaryRefreshKind);
          if (kinds == 0) continue;
          shown.textLink = uuid::ToString(*record->element->GetUUID());
          shown.refresh = kinds;
          shown.followedTimer = record->timerName;
        }
      }
      return shown;
    });
  }
  void RecordEvents() {
    controller.Loop()->WaitEvent([&] {
      controller.Engine()->SetAnalyticsSink([events = events](const bh::analytics::Event& event) {
        if (event.has_trigger_action_message()) events->push_back(event.trigger_action_message());
      });
    });
  }

  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  std::shared_ptr<std::vector<bh::analytics::trigger::ActionMessage>> events =
      std::make_shared<std::vector<bh::analytics::trigger::ActionMessage>>();
};

TEST_F(MessageCueTest, AMessageShowsItsSlideStartsItsTimerAndClearsWhenTheTimerEnds) {
  Start();
  RecordEvents();
  Run(MessageCue(2));
  EXPECT_EQ(answers->action.message_identificaton().parameter_name(), "Doors") << "the action went to the host";
  // The slide on 6, the message and its timer on 13, all of the one operation.
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 6 0 op 2", "res 13 0 op 2", "res 13 0 op 2", "op 2 1",
                                      "res 6 1 op 2", "res 13 1 op 2", "res 13 1 op 2", "op 2 2"));
  OnAir shown = Shown();
  EXPECT_TRUE(shown.message && shown.slide && shown.timer);
  EXPECT_EQ(shown.textLink, kElements[2]) << "the element marked as text";
  EXPECT_EQ(shown.refresh / 100, 8) << "it follows the timer token";
  EXPECT_EQ(shown.followedTimer, "Walk-in");
  // The shared messages layer: the render side is given no screen for the slide, whose key is the message.
  EXPECT_EQ(factory->slideScreens, std::vector<TavUUID>{uuid::Null()});
  auto states = RuntimeStateStore::Instance().timer_runtime_states.Get();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_TRUE(states[0].is_running());
  EXPECT_NEAR(states[0].current_time(), 60, 0.05) << "the token's configuration, not the stored one";
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->at(0).token_count(), 0) << "counted over the action's own values";
  EXPECT_EQ(events->at(0).showing_count(), 1);

  Tick(0.016);
  Tick(30);
  shown = Shown();
  EXPECT_TRUE(shown.message && shown.slide) << "the timer still runs";
  Tick(31);
  Tick(0.016);
  Tick(0.016);
  shown = Shown();
  EXPECT_FALSE(shown.timer);
  EXPECT_FALSE(shown.message);
  EXPECT_FALSE(shown.slide);
  EXPECT_EQ(journal.Count("clear 6"), 1u);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MessageCueTest, AfterTimeClearsOnTheFirstPeriodAtItsTime) {
  Store(StoredMessage(bh::data::Message::CLEAR_TYPE_AFTER_TIME, 10, false));
  Start();
  Run(MessageCue(2));
  Tick(9.9);
  EXPECT_TRUE(Shown().message);
  Tick(0.2);
  EXPECT_FALSE(Shown().message);
  EXPECT_FALSE(Shown().slide);
  EXPECT_TRUE(Shown().timer) << "its timer stays";
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MessageCueTest, TheActionsTokenValuesReplaceTheStoredOnesAndChooseWhatTheElementFollows) {
  struct Case {
    const char* what;
    bool clock;
    bool seconds;
    int refresh;  // primary * 100 + secondary
  };
  const Case cases[] = {
      {"a timer showing seconds", false, true, 800},
      {"a timer without seconds beside a clock follows the clock", true, false, 2},
      {"a timer with seconds beside a clock follows the timer", true, true, 800},
  };
  Start();
  RecordEvents();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(StoredMessage(bh::data::Message::CLEAR_TYPE_MANUAL, 0, c.clock));
    bh::data::Message_TokenValue room;
    room.mutable_token_id()->set_string(kTextToken);
    room.mutable_text()->set_value("Hall");
    Run(MessageCue(handle, {TimerValue(120, c.seconds), room}));
    const OnAir shown = Shown();
    EXPECT_EQ(shown.refresh, c.refresh);
    auto states = RuntimeStateStore::Instance().timer_runtime_states.Get();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_NEAR(states[0].current_time(), 120, 0.05);
    ++handle;
  }
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ(events->at(2).token_count(), 2);
  EXPECT_EQ(events->at(2).timer_token_count(), 1);
  EXPECT_EQ(events->at(2).text_token_count(), 1);
  EXPECT_EQ(events->at(2).showing_count(), 2) << "the earlier showing is still up while this one prerolls";
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MessageCueTest, TheHostsTextAnswerChoosesTheElementAndAMissingMessageMakesNothing) {
  answers->textElement = kElements[1];
  Start();
  Run(MessageCue(2));
  EXPECT_EQ(Shown().textLink, kElements[1]) << "the first element the host says has text";
  {
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(std::count(answers->asked.begin(), answers->asked.end(), 13), 3);
    EXPECT_EQ(std::count(answers->asked.begin(), answers->asked.end(), 21), 3);
  }
  DocumentStateStore::Instance().message_document.Set({});
  controller.EnqueueRequest(Request(MessageCue(3)));
  ASSERT_TRUE(host->WaitFor("op 3 1"));
  EXPECT_THAT(LinesOf(3), ElementsAre("op 3 0", "op 3 1"));
  EXPECT_TRUE(log.Contains("MessageActionHandler could not find the proto for the message"));
  EXPECT_EQ(Stop(), 0);
}

// A timer action beside the message whose token names the same timer, in either order: the two share
// one timer resource, the cue goes on air and the one timer runs (two resources for one slot would
// cancel the first and leave its step waiting for good).
TEST_F(MessageCueTest, ATimerActionAndATokenOfTheSameTimerShareOneTimer) {
  Start();
  uint64_t handle = 2;
  for (const bool timerFirst : {true, false}) {
    SCOPED_TRACE(timerFirst ? "timer first" : "message first");
    triggering::PrerollCue cue = MessageCue(handle);
    bh::data::Action timer;
    timer.set_isenabled(true);
    timer.set_type(bh::data::Action::ACTION_TYPE_TIMER);
    timer.mutable_timer()->set_action_type(bh::data::Action_TimerType::ACTION_RESET_AND_START);
    timer.mutable_timer()->mutable_timer_identification()->mutable_parameter_uuid()->set_string(kTimer);
    timer.mutable_timer()->mutable_timer_configuration()->mutable_countdown()->set_duration(60);
    *cue.cue.add_actions() = timer;
    if (timerFirst) cue.cue.mutable_actions()->SwapElements(0, 1);
    Run(std::move(cue));
    EXPECT_EQ(LinesOf(handle).back(), "op " + std::to_string(handle) + " 2");
    const OnAir shown = Shown();
    EXPECT_TRUE(shown.message && shown.slide && shown.timer);
    auto states = RuntimeStateStore::Instance().timer_runtime_states.Get();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].is_running());
    EXPECT_NEAR(states[0].current_time(), 60, 0.05);
    ++handle;
  }
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
