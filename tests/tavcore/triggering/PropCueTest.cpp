// Prop cues through the trigger controller on the recording fakes and a manual loop clock: the
// automatic clear each trigger setting gives, the props update flag, single-prop collections, a
// prop shown again, clear actions, prop bin triggers and the host's pause, resume and status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "propDocument.pb.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/PropActionHandler.h"
#include "tavcore/triggering/engine/PropResource.h"

namespace tav {
namespace {

using ::testing::ElementsAre;
using test::Request;
using triggering::resources::PropResource;
using PropEvent = bh::analytics::trigger::ActionProp;

constexpr const char* kCollection = "c011c011-0000-4000-8000-000000000001";
const char* const kProps[] = {"9a0b9a0b-0000-4000-8000-000000000001", "9a0b9a0b-0000-4000-8000-000000000002"};
const char* const kSlideActions[] = {"5a5a5a5a-0000-4000-8000-000000000001", "5a5a5a5a-0000-4000-8000-000000000002"};

TavUUID ParsedId(const char* text) { return *uuid::ParseOptional(text); }

// A prop cue whose one action is its prop slide, clearing itself after `seconds` when `clears`.
bh::data::Cue StoredProp(int index, bool clears, double seconds) {
  bh::data::Cue cue;
  cue.mutable_uuid()->set_string(kProps[index]);
  cue.set_name(index == 0 ? "Logo" : "Lower third");
  auto* action = cue.add_actions();
  action->mutable_uuid()->set_string(kSlideActions[index]);
  action->set_type(bh::data::Action::ACTION_TYPE_PROP_SLIDE);
  action->set_isenabled(true);
  auto* prop = action->mutable_slide()->mutable_prop();
  prop->mutable_base_slide()->mutable_uuid()->set_string(kSlideActions[index]);
  prop->mutable_base_slide()->add_elements()->mutable_element()->mutable_uuid()->set_string(
      "e1e1e1e1-0000-4000-8000-00000000000" + std::to_string(index + 1));
  prop->set_auto_clear_enabled(clears);
  prop->set_auto_clear_duration(seconds);
  return cue;
}

void StoreProps(bool single, bool clears = false, double seconds = 0) {
  bh::data::PropDocument document;
  for (int i = 0; i < 2; ++i) *document.add_cues() = StoredProp(i, clears, seconds);
  auto* collection = document.add_prop_collections();
  collection->mutable_uuid()->set_string(kCollection);
  collection->set_name("Graphics");
  collection->set_single_prop_enabled(single);
  for (const char* prop : kProps) collection->add_items()->mutable_prop_cue_uuid()->set_string(prop);
  DocumentStateStore::Instance().prop_document.Set(document);
}

void SetPropsUpdate(bool on) {
  bh::data::ResolvedFeatureFlags flags;
  flags.set_props_update_enabled(on);
  DocumentStateStore::Instance().feature_flags.Set(flags);
  triggering::resources::ForgetPropsUpdateFlag();
}

enum class Trigger { FollowsProp, Override, Disabled, Clear };

class PropCueTest : public test::TriggerFixture {
 protected:
  PropCueTest() {
    SetPropsUpdate(true);
    StoreProps(false);
    host->transfer = [answers = answers](const ClientContext&, void* record) { answers->Answer(record); };
    SetSendDataResponseSink([this](const bh::data::SendDataResponse& response) {
      std::lock_guard lock(mutex);
      if (response.has_prop_pause()) statuses.push_back(response);
    });
  }
  ~PropCueTest() override {
    SetSendDataResponseSink(nullptr);
    DocumentStateStore::Instance().prop_document.Set({});
    SetPropsUpdate(false);
  }

  // The host: notes the prop cues it is asked for and answers with bytes the core must free.
  struct Answers {
    void Answer(void* record) {
      if (*static_cast<int32_t*>(record) != 5) return;
      auto* request = static_cast<triggering::PropCueTransfer*>(record);
      std::lock_guard lock(mutex);
      asked.push_back(uuid::ToString(*request->prop) + " " + request->name);
      request->reply = std::malloc(4);
      request->replyLength = 4;
    }
    std::mutex mutex;
    std::vector<std::string> asked;
  };

  triggering::PrerollCue PropCue(uint64_t handle, int prop, Trigger how, double seconds = 0) {
    triggering::PrerollCue request;
    request.handle = handle;
    request.cue.mutable_uuid()->set_string("c0c0c0c0-0000-4000-8000-0000000000" + std::to_string(10 + handle % 90));
    auto* action = request.cue.add_actions();
    action->set_isenabled(true);
    action->set_type(bh::data::Action::ACTION_TYPE_PROP);
    auto* type = action->mutable_prop();
    type->mutable_identification()->mutable_parameter_uuid()->set_string(kProps[prop]);
    type->mutable_identification()->set_parameter_name(prop == 0 ? "Logo" : "Lower third");
    type->mutable_identification()->mutable_parent_collection()->mutable_parameter_uuid()->set_string(kCollection);
    switch (how) {
      case Trigger::FollowsProp: type->mutable_trigger()->set_auto_clear_follows_prop_duration(true); break;
      case Trigger::Override:
        type->mutable_trigger()->set_auto_clear_enabled(true);
        type->mutable_trigger()->set_auto_clear_duration(seconds);
        break;
      case Trigger::Disabled: type->mutable_trigger(); break;
      case Trigger::Clear: type->mutable_clear(); break;
    }
    return request;
  }
  // A prop bin trigger: the stored prop's own action.
  triggering::PrerollCue BinCue(uint64_t handle, int prop) {
    triggering::PrerollCue request;
    request.handle = handle;
    request.cue.mutable_uuid()->set_string("b1b1b1b1-0000-4000-8000-0000000000" + std::to_string(10 + handle % 90));
    *request.cue.add_actions() = StoredProp(prop, false, 0).actions(0);
    return request;
  }
  struct OnAir {
    bool prop = false;
    bool slide = false;
    bool slideByPropId = false;
    int32_t timing = -1;
    double total = -1;
  };
  OnAir Shown(int index) {
    return controller.Loop()->WaitEvent([&] {
      OnAir shown;
      auto& engine = *controller.Engine();
      auto prop = engine.FindResource(13, ParsedId(kProps[index]), nullptr);
      shown.prop = prop && prop->Kind() == triggering::resources::ResourceKind::Prop;
      shown.slide = engine.FindResource(5, ParsedId(kSlideActions[index]), nullptr) != nullptr;
      shown.slideByPropId = engine.FindResource(5, ParsedId(kProps[index]), nullptr) != nullptr;
      if (shown.prop) {
        shown.timing = std::static_pointer_cast<PropResource>(prop)->TimingState();
        shown.total = std::static_pointer_cast<PropResource>(prop)->GetTotalTime();
      }
      return shown;
    });
  }
  void RecordEvents() {
    controller.Loop()->WaitEvent([&] {
      controller.Engine()->SetAnalyticsSink([events = events](const bh::analytics::Event& event) {
        if (event.has_trigger_action_prop()) events->push_back(event.trigger_action_prop());
      });
    });
  }
  void AskPause(int index, int kind, int32_t messageId) {
    bh::data::PropPauseRequest request;
    request.mutable_prop_id()->set_string(kProps[index]);
    if (kind == 2) request.mutable_pause();
    if (kind == 3) request.mutable_resume();
    if (kind == 4) request.mutable_status();
    ASSERT_EQ(controller.PauseProp(request, messageId), 0);
    controller.Loop()->WaitEvent([] {});
  }
  std::vector<std::string> ActiveProps() {
    std::vector<std::string> active;
    for (const auto& id : RuntimeStateStore::Instance().active_props.Get()) active.push_back(id.string());
    return active;
  }

  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  std::shared_ptr<std::vector<PropEvent>> events = std::make_shared<std::vector<PropEvent>>();
  std::mutex mutex;
  std::vector<bh::data::SendDataResponse> statuses;
};

TEST_F(PropCueTest, EachTriggerSettingGivesItsAutomaticClear) {
  struct Case {
    const char* what;
    bool flag;
    Trigger how;
    bool propClears;   // the stored prop slide's own setting (8 s)
    double override;
    int32_t timing;
    double clearsAfter;  // 0: stays
    int32_t kind;
  };
  const Case cases[] = {
      {"follows a prop that clears", true, Trigger::FollowsProp, true, 0, 1, 8, PropEvent::DEFAULT_ENABLED},
      {"follows a prop that stays", true, Trigger::FollowsProp, false, 0, 0, 0, PropEvent::DEFAULT_DISABLED},
      {"the action's own time wins", true, Trigger::Override, true, 3, 1, 3, PropEvent::ENABLED_OVERRIDE},
      {"switched off by the action", true, Trigger::Disabled, true, 0, 0, 0, PropEvent::DISABLED_OVERRIDE},
      {"without the props update flag nothing clears", false, Trigger::Override, true, 3, 0, 0, PropEvent::DEFAULT_ENABLED},
  };
  Start();
  RecordEvents();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPropsUpdate(c.flag);
    StoreProps(false, c.propClears, 8);
    Run(PropCue(handle, 0, c.how, c.override));
    OnAir shown = Shown(0);
    EXPECT_TRUE(shown.prop && shown.slide && shown.slideByPropId);
    EXPECT_EQ(shown.timing, c.timing);
    EXPECT_EQ(ActiveProps(), std::vector<std::string>{kProps[0]});
    ASSERT_FALSE(events->empty());
    EXPECT_EQ(events->back().type(), PropEvent::TRIGGER);
    EXPECT_EQ(events->back().auto_clear(), c.kind);
    if (c.clearsAfter > 0) {
      Tick(c.clearsAfter - 0.1);
      EXPECT_TRUE(Shown(0).prop);
      Tick(0.2);
      EXPECT_FALSE(Shown(0).prop);
      EXPECT_FALSE(Shown(0).slide) << "the slide goes with it";
      EXPECT_TRUE(ActiveProps().empty());
    } else {
      Tick(100);
      EXPECT_TRUE(Shown(0).prop);
      controller.Loop()->WaitEvent([&] { controller.Engine()->ClearSlot(5, ParsedId(kSlideActions[0]), false); });
      EXPECT_FALSE(Shown(0).prop) << "clearing the slide clears its prop";
    }
    ++handle;
  }
  {
    std::lock_guard lock(answers->mutex);
    ASSERT_EQ(answers->asked.size(), std::size(cases));
    EXPECT_EQ(answers->asked[0], std::string(kProps[0]) + " Logo");
  }
  EXPECT_EQ(Stop(), 0);
}

TEST_F(PropCueTest, ASinglePropCollectionShowsOnePropAtATime) {
  for (bool single : {true, false}) {
    SCOPED_TRACE(single ? "single" : "several");
    StoreProps(single);
    Start();
    Run(PropCue(2, 0, Trigger::Disabled));
    Run(PropCue(3, 1, Trigger::Disabled));
    EXPECT_EQ(Shown(0).prop, !single);
    EXPECT_EQ(Shown(0).slide, !single);
    EXPECT_TRUE(Shown(1).prop && Shown(1).slide);
    EXPECT_EQ(ActiveProps().size(), single ? 1u : 2u);
    EXPECT_EQ(Stop(), 0);
  }
}

// Two props of one collection in one cue: of a single-prop collection only the last runs (its prop cue
// alone is asked for); otherwise both, and so with the props update flag off.
TEST_F(PropCueTest, OneCueWithTwoPropsOfASingleCollectionRunsTheLast) {
  struct Case {
    const char* what;
    bool flag, single, firstShown;
  };
  for (const Case& c : {Case{"single", true, true, false}, Case{"several", true, false, true},
                        Case{"single, flag off", false, true, true}}) {
    SCOPED_TRACE(c.what);
    SetPropsUpdate(c.flag);
    StoreProps(c.single);
    {
      std::lock_guard lock(answers->mutex);
      answers->asked.clear();
    }
    Start();
    triggering::PrerollCue both = PropCue(2, 0, Trigger::Disabled);
    *both.cue.add_actions() = PropCue(3, 1, Trigger::Disabled).cue.actions(0);
    Run(std::move(both));
    EXPECT_EQ(Shown(0).prop, c.firstShown);
    EXPECT_TRUE(Shown(1).prop);
    {
      std::lock_guard lock(answers->mutex);
      EXPECT_EQ(answers->asked.size(), c.firstShown ? 2u : 1u);
    }
    EXPECT_EQ(Stop(), 0);
  }
}

TEST_F(PropCueTest, APropShownAgainStaysAndTakesTheNewClock) {
  Start();
  Run(PropCue(2, 0, Trigger::Override, 10));
  Tick(6);
  journal.Clear();
  Run(PropCue(3, 0, Trigger::Override, 20));
  EXPECT_EQ(journal.Count("trigger 5"), 0u) << "the slide is not shown again";
  EXPECT_THAT(LinesOf(3), ::testing::Contains("res 5 4 op 3")) << "the new slide is released unshown";
  OnAir shown = Shown(0);
  EXPECT_TRUE(shown.prop);
  EXPECT_EQ(shown.total, 20);
  Tick(19.9);
  EXPECT_TRUE(Shown(0).prop) << "counted from the second trigger";
  Tick(0.2);
  EXPECT_FALSE(Shown(0).prop);

  Run(PropCue(4, 0, Trigger::Override, 10));
  Run(PropCue(5, 0, Trigger::Disabled));
  EXPECT_EQ(Shown(0).timing, 0) << "a trigger without a clear stops the clock";
  Tick(30);
  EXPECT_TRUE(Shown(0).prop);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(PropCueTest, TheHostPausesResumesAndAsksForTheStatus) {
  Start();
  Run(PropCue(2, 0, Trigger::Override, 10));
  Tick(6);
  AskPause(0, 2, 41);
  AskPause(0, 4, 42);
  Tick(20);
  EXPECT_TRUE(Shown(0).prop) << "paused";
  AskPause(0, 3, 43);
  Tick(3.9);
  AskPause(0, 4, 44);
  EXPECT_TRUE(Shown(0).prop);
  Tick(0.2);
  EXPECT_FALSE(Shown(0).prop);
  AskPause(0, 4, 45);
  AskPause(1, 4, 46);
  std::lock_guard lock(mutex);
  ASSERT_EQ(statuses.size(), 2u) << "only status requests for a prop on the air are answered";
  const auto& paused = statuses[0];
  EXPECT_EQ(paused.message_id(), 42);
  EXPECT_EQ(paused.prop_pause().prop_id().string(), kProps[0]);
  EXPECT_TRUE(paused.prop_pause().status().paused());
  EXPECT_NEAR(paused.prop_pause().status().time_remaining(), 4, 1e-3);
  EXPECT_NEAR(paused.prop_pause().status().total_time(), 10, 1e-9);
  EXPECT_NEAR(paused.prop_pause().status().percentage_complete(), 0.6, 1e-3);
  const auto& running = statuses[1];
  EXPECT_EQ(running.message_id(), 44);
  EXPECT_FALSE(running.prop_pause().status().paused());
  EXPECT_NEAR(running.prop_pause().status().time_remaining(), 0.1, 1e-3);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(PropCueTest, AClearActionClearsThePropAndAMissingPropMakesNothing) {
  Start();
  RecordEvents();
  Run(PropCue(2, 0, Trigger::Disabled));
  Run(PropCue(3, 0, Trigger::Clear));
  EXPECT_FALSE(Shown(0).prop);
  EXPECT_FALSE(Shown(0).slide);
  EXPECT_EQ(journal.Count("clear 5"), 1u);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ(events->back().type(), PropEvent::CLEAR);
  EXPECT_EQ(events->back().auto_clear(), PropEvent::CLEAR_ACTION);
  EXPECT_EQ(events->back().transition(), "default");

  DocumentStateStore::Instance().prop_document.Set({});
  controller.EnqueueRequest(Request(PropCue(4, 0, Trigger::Disabled)));
  ASSERT_TRUE(host->WaitFor("op 4 1"));
  EXPECT_THAT(LinesOf(4), ElementsAre("op 4 0", "op 4 1"));
  EXPECT_TRUE(log.Contains("PropActionHandler could not find the proto for the prop's cue: Logo"));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(PropCueTest, APropBinTriggerShowsTheStoredPropsOwnSlide) {
  StoreProps(true);
  Start();
  RecordEvents();
  Run(PropCue(2, 1, Trigger::Disabled));
  Run(BinCue(3, 0));
  EXPECT_TRUE(Shown(0).prop && Shown(0).slide);
  EXPECT_EQ(Shown(0).timing, 0) << "the stored prop does not clear itself";
  EXPECT_FALSE(Shown(1).prop) << "its collection shows one prop";
  ASSERT_FALSE(events->empty());
  EXPECT_EQ(events->back().type(), PropEvent::TRIGGER_FROM_PROP_BIN);
  EXPECT_EQ(events->back().auto_clear(), PropEvent::DISABLED);
  {
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->asked.size(), 1u) << "the host is not asked for a prop it triggered itself";
  }
  // Both slides go to the shared props layer: the render side is given no screen for them (it would
  // find no layer for a screen the UUID of a slide action names, and draw nothing).
  EXPECT_EQ(factory->slideScreens, std::vector<TavUUID>(2, uuid::Null()));
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
