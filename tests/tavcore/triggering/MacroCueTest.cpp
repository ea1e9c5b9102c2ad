// Macro cues through the trigger controller on the recording fakes: each macro asked of the host
// once (nested and self-nesting ones too), the actions told to the host and run as steps of the
// cue's own operation, a macro nobody stored; and the rule that leaves out what the cue already does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "macros.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/MacroActionHandler.h"
#include "tavcore/triggering/actions/TimerActionHandler.h"

namespace tav {
namespace {

using ::testing::ElementsAre;
using test::Request;

constexpr const char* kMacroOne = "3a3a3a3a-0000-4000-8000-000000000001";
constexpr const char* kMacroTwo = "3a3a3a3a-0000-4000-8000-000000000002";
constexpr const char* kMacroGone = "3a3a3a3a-0000-4000-8000-000000000003";
constexpr const char* kTimerOne = "a1a1a1a1-0000-4000-8000-000000000001";
constexpr const char* kTimerTwo = "a2a2a2a2-0000-4000-8000-000000000002";

bh::data::Action MacroAction(const char* id, const char* name) {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_MACRO);
  action.mutable_macro()->mutable_identification()->mutable_parameter_uuid()->set_string(id);
  action.mutable_macro()->mutable_identification()->set_parameter_name(name);
  return action;
}

bh::data::Action StartTimer(const char* id, const char* name) {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_TIMER);
  action.mutable_timer()->mutable_timer_identification()->mutable_parameter_uuid()->set_string(id);
  action.mutable_timer()->mutable_timer_identification()->set_parameter_name(name);
  action.mutable_timer()->mutable_timer_configuration()->mutable_countdown()->set_duration(60);
  return action;
}

bh::data::Action ShowProp() {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_PROP);
  action.mutable_prop()->mutable_identification()->mutable_parameter_uuid()->set_string(
      "9a9a9a9a-0000-4000-8000-000000000001");
  return action;
}

class MacroCueTest : public test::TriggerFixture {
 protected:
  MacroCueTest() {
    bh::data::TimersDocument timers;
    for (const auto& [id, name] : {std::pair{kTimerOne, "One"}, std::pair{kTimerTwo, "Two"}}) {
      auto* timer = timers.add_timers();
      timer->mutable_uuid()->set_string(id);
      timer->set_name(name);
    }
    DocumentStateStore::Instance().timers_document.Set(timers);
    RuntimeStateStore::Instance().timer_runtime_states.Set({});
    bh::data::MacrosDocument macros;
    auto* one = macros.add_macros();
    one->mutable_uuid()->set_string(kMacroOne);
    one->set_name("Walk-in");
    *one->add_actions() = StartTimer(kTimerOne, "One");
    *one->add_actions() = MacroAction(kMacroTwo, "Nested");
    *one->add_actions() = MacroAction(kMacroOne, "Walk-in");  // itself
    *one->add_actions() = ShowProp();
    auto* two = macros.add_macros();
    two->mutable_uuid()->set_string(kMacroTwo);
    two->set_name("Nested");
    *two->add_actions() = StartTimer(kTimerTwo, "Two");
    DocumentStateStore::Instance().macros_document.Set(macros);
    host->transfer = [heard = heard](const ClientContext&, void* record) {
      std::lock_guard lock(heard->mutex);
      const int32_t operation = *static_cast<int32_t*>(record);
      if (operation == 15) {
        heard->requests.push_back(std::string("15 ") + static_cast<triggering::MacroTransfer*>(record)->name);
      } else if (operation == 16) {
        auto* request = static_cast<triggering::ActionTransfer*>(record);
        bh::data::Action action;
        action.ParseFromArray(request->bytes, static_cast<int>(request->length));
        heard->requests.push_back("16 " + std::to_string(action.type()) + " " +
                                  action.timer().timer_identification().parameter_name());
      }
    };
  }
  ~MacroCueTest() override {
    DocumentStateStore::Instance().timers_document.Set({});
    DocumentStateStore::Instance().macros_document.Set({});
    RuntimeStateStore::Instance().timer_runtime_states.Set({});
  }
  std::vector<std::string> Heard() {
    std::lock_guard lock(heard->mutex);
    return heard->requests;
  }
  std::vector<std::string> RunningTimers() {
    std::vector<std::string> names;
    for (const auto& state : RuntimeStateStore::Instance().timer_runtime_states.Get())
      if (state.is_running()) names.push_back(state.timer_name());
    return names;
  }

  struct HostNotes {
    std::mutex mutex;
    std::vector<std::string> requests;
  };
  std::shared_ptr<HostNotes> heard = std::make_shared<HostNotes>();
};

TEST_F(MacroCueTest, EachMacroIsAskedForOnceAndItsActionsRunInTheCuesOperation) {
  Start();
  auto events = std::make_shared<std::vector<bh::analytics::trigger::ActionMacro>>();
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([events](const bh::analytics::Event& event) {
      if (event.has_trigger_action_macro()) events->push_back(event.trigger_action_macro());
    });
  });
  triggering::PrerollCue cue;
  cue.handle = 2;
  *cue.cue.add_actions() = MacroAction(kMacroOne, "Walk-in");
  *cue.cue.add_actions() = MacroAction(kMacroOne, "Walk-in");
  controller.EnqueueRequest(Request(std::move(cue)));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  Activate(2);
  EXPECT_THAT(Heard(), ElementsAre("15 Walk-in", "15 Nested", "16 3 One", "16 6 ", "16 3 Two"));
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 13 0 op 2", "res 13 0 op 2", "op 2 1", "res 13 1 op 2",
                                      "res 13 1 op 2", "op 2 2"));
  EXPECT_THAT(RunningTimers(), ::testing::UnorderedElementsAre("One", "Two"));
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->at(0).cue_action_count(), 2);
  EXPECT_EQ(events->at(0).action_count(), 3);
  EXPECT_EQ(events->at(0).total_action_count(), 3);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MacroCueTest, AMacroNobodyStoredAddsNothingAndTheOthersStillRun) {
  Start();
  triggering::PrerollCue cue;
  cue.handle = 2;
  *cue.cue.add_actions() = MacroAction(kMacroGone, "Gone");
  *cue.cue.add_actions() = ShowProp();  // the cue's own: the macro's is left out
  *cue.cue.add_actions() = MacroAction(kMacroOne, "Walk-in");
  controller.EnqueueRequest(Request(std::move(cue)));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  Activate(2);
  EXPECT_TRUE(log.Contains("MacroActionHandler could not find the proto for Gone"));
  // Both macros of the cue are asked for at once, from the workers.
  const auto heard = Heard();
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_THAT(std::vector(heard.begin(), heard.begin() + 3),
              ::testing::UnorderedElementsAre("15 Gone", "15 Walk-in", "15 Nested"));
  EXPECT_THAT(std::vector(heard.begin() + 3, heard.end()), ElementsAre("16 3 One", "16 3 Two"));
  EXPECT_THAT(RunningTimers(), ::testing::UnorderedElementsAre("One", "Two"));
  EXPECT_EQ(Stop(), 0);
}

TEST(MacroMatchingTest, WhatTheCueAlreadyDoesIsLeftOut) {
  using A = bh::data::Action;
  const auto media = [](int kind) {
    A action;
    action.set_type(A::ACTION_TYPE_MEDIA);
    auto* element = action.mutable_media()->mutable_element();
    switch (kind) {
      case 0: element->mutable_image(); break;
      case 1: element->mutable_video(); break;
      case 2: element->mutable_audio(); break;
      case 3:
        element->mutable_audio();
        action.mutable_media()->mutable_audio()->set_audio_type(
            bh::data::Action_MediaType_Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND);
        break;
      case 4: element->mutable_live_video(); break;
      default: break;
    }
    return action;
  };
  const auto typed = [](int type) {
    A action;
    action.set_type(static_cast<A::ActionType>(type));
    return action;
  };
  const auto prop = [](const char* id, const char* name) {
    A action;
    action.set_type(A::ACTION_TYPE_PROP);
    action.mutable_prop()->mutable_identification()->mutable_parameter_uuid()->set_string(id);
    action.mutable_prop()->mutable_identification()->set_parameter_name(name);
    return action;
  };
  const auto stage = [](const char* screen, int target) {
    A action;
    action.set_type(A::ACTION_TYPE_STAGE_LAYOUT);
    action.mutable_stage()->add_stage_screen_assignments()->mutable_screen()->set_parameter_name(screen);
    action.mutable_stage()->set_slide_target(static_cast<bh::data::Action_StageLayoutType_SlideTarget>(target));
    return action;
  };
  struct Case {
    const char* what;
    A action;
    A entry;
    bool matches;
  };
  const char* const p1 = "9a9a9a9a-0000-4000-8000-000000000001";
  const char* const p2 = "9a9a9a9a-0000-4000-8000-000000000002";
  const Case cases[] = {
      {"an image beside a video", media(0), media(1), true},
      {"a tune beside a tune", media(2), media(2), true},
      {"a sound effect never", media(3), media(3), false},
      {"live video beside live video", media(4), media(4), true},
      {"live video beside an image", media(4), media(0), false},
      {"the same prop by UUID", prop(p1, "A"), prop(p1, "B"), true},
      {"the same prop by name", prop(p1, "A"), prop(p2, "A"), true},
      {"another prop", prop(p1, "A"), prop(p2, "B"), false},
      {"stage layouts on one screen", stage("Stage", 0), stage("Stage", 0), true},
      {"stage layouts on two screens", stage("Stage", 0), stage("Foldback", 0), false},
      {"stage layouts with other slide targets", stage("Stage", 1), stage("Foldback", 0), true},
      {"looks always", typed(A::ACTION_TYPE_AUDIENCE_LOOK), typed(A::ACTION_TYPE_AUDIENCE_LOOK), true},
      {"timers never", typed(A::ACTION_TYPE_TIMER), typed(A::ACTION_TYPE_TIMER), false},
      {"a media playlist beside a video", typed(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST), media(1), true},
      {"an audio playlist beside a tune", typed(A::ACTION_TYPE_AUDIO_BIN_PLAYLIST), media(2), true},
      {"an audio playlist beside an image", typed(A::ACTION_TYPE_AUDIO_BIN_PLAYLIST), media(0), false},
      {"a tune beside a media playlist", media(2), typed(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST), true},
      {"live video beside a media playlist", media(4), typed(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionRepresentedIn(c.action, {c.entry}), c.matches) << c.what;
  test::ReportRecorder reports;
  EXPECT_FALSE(ActionRepresentedIn(media(9), {media(9)}));
  EXPECT_TRUE(reports.SawHandledException("unknown media action not implemented"));
}

}  // namespace
}  // namespace tav
