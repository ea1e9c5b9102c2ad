// Stage layout cues through the trigger controller on the recording fakes: which layout each
// assignment finds and which stage screen shows it, a layout already shown, and what the remote
// stage service and the usage records learn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "stage.pb.h"
#include "tavcore/network/RemoteStageService.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/RecordingStageClients.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/actions/StageLayoutActionHandler.h"

namespace tav {
namespace {

using test::Request;

constexpr const char* kAudience = "a0d1e0ce-0000-4000-8000-000000000001";
constexpr const char* kStageScreens[] = {"57a6e000-0000-4000-8000-000000000001", "57a6e000-0000-4000-8000-000000000002"};
// Layout UUIDs, names and their slides' UUIDs; the third has no name.
constexpr const char* kLayouts[] = {"1a1a1a1a-0000-4000-8000-000000000001", "1a1a1a1a-0000-4000-8000-000000000002",
                                    "1a1a1a1a-0000-4000-8000-000000000003"};
constexpr const char* kLayoutNames[] = {"Countdown", "Lyrics", ""};
constexpr const char* kLayoutSlides[] = {"51de0000-0000-4000-8000-000000000001", "51de0000-0000-4000-8000-000000000002",
                                         "51de0000-0000-4000-8000-000000000003"};
constexpr const char* kUnknown = "0bad0bad-0000-4000-8000-000000000001";

TavUUID StageId(const char* text) { return *uuid::ParseOptional(text); }

rendering::TavScreenInfo StageTestScreen(const char* id, const char* name, int32_t type) {
  rendering::TavScreenInfo info;
  info.uuid = StageId(id);
  info.name = name;
  info.width = 1920;
  info.height = 1080;
  info.type = type;
  return info;
}

struct StageAssign {
  const char* screen;  // null: none named
  const char* layout;
  const char* layoutName;
};

class StageLayoutCueTest : public test::TriggerFixture {
 protected:
  StageLayoutCueTest() {
    factory->screens = {StageTestScreen(kAudience, "Audience", 1), StageTestScreen(kStageScreens[0], "Stage 1", 2),
                        StageTestScreen(kStageScreens[1], "Stage 2", 2)};
    bh::data::Stage_Document document;
    for (int i = 0; i < 3; ++i) {
      auto* layout = document.add_layouts();
      layout->mutable_uuid()->set_string(kLayouts[i]);
      layout->set_name(kLayoutNames[i]);
      layout->mutable_slide()->mutable_uuid()->set_string(kLayoutSlides[i]);
    }
    DocumentStateStore::Instance().stage_document.Set(document);
    InterfaceRegistry::Current().Set<IRemoteStage>(std::shared_ptr<IRemoteStage>(remote.service));
    remote.clients->LetIn(1, "");
    host->transfer = [this](const ClientContext&, void* record) {
      std::lock_guard lock(mutex);
      asked.push_back(*static_cast<int32_t*>(record));
    };
  }
  ~StageLayoutCueTest() override { DocumentStateStore::Instance().stage_document.Set({}); }

  triggering::PrerollCue LayoutCue(uint64_t handle, const std::vector<StageAssign>& assignments, bool force = false) {
    triggering::PrerollCue request;
    request.handle = handle;
    request.options.set_force_retrigger(force);
    request.cue.mutable_uuid()->set_string("c0c0c0c0-0000-4000-8000-0000000000" + std::to_string(10 + handle % 90));
    auto* action = request.cue.add_actions();
    action->set_isenabled(true);
    action->set_type(bh::data::Action::ACTION_TYPE_STAGE_LAYOUT);
    for (const StageAssign& a : assignments) {
      auto* entry = action->mutable_stage()->add_stage_screen_assignments();
      if (a.screen) entry->mutable_screen()->mutable_parameter_uuid()->set_string(a.screen);
      if (a.layout) entry->mutable_layout()->mutable_parameter_uuid()->set_string(a.layout);
      entry->mutable_layout()->set_parameter_name(a.layoutName);
    }
    return request;
  }
  // The slide UUID each stage screen shows, empty for none.
  std::vector<std::string> Shown() {
    return controller.Loop()->WaitEvent([&] {
      std::vector<std::string> shown;
      for (const char* screen : {kAudience, kStageScreens[0], kStageScreens[1]}) {
        auto slide = controller.Engine()->FindResource(10, StageId(screen), nullptr);
        shown.push_back(slide ? std::static_pointer_cast<triggering::resources::SlideResource>(slide)
                                    ->SlideData()
                                    .uuid()
                                    .string()
                              : "");
      }
      return shown;
    });
  }

  // The pushes of one kind that the one remote stage client got, in order.
  std::vector<std::string> Pushed(const std::string& action) const {
    std::vector<std::string> pushed;
    for (const std::string& text : remote.clients->SentTo(1))
      if (text.rfind(R"({"acn":")" + action + "\"", 0) == 0) pushed.push_back(text);
    return pushed;
  }
  triggering::PrerollCue ClearCue(uint64_t handle, bh::data::Action_ClearType::ClearTargetLayer layer) {
    triggering::PrerollCue request;
    request.handle = handle;
    request.cue.mutable_uuid()->set_string("c1c1c1c1-0000-4000-8000-0000000000" + std::to_string(10 + handle % 90));
    auto* action = request.cue.add_actions();
    action->set_isenabled(true);
    action->set_type(bh::data::Action::ACTION_TYPE_CLEAR);
    action->mutable_clear()->set_target_layer(layer);
    return request;
  }

  test::StageServiceOnRecorder remote;
  std::mutex mutex;
  std::vector<int32_t> asked;
};

TEST_F(StageLayoutCueTest, EachAssignmentFindsItsLayoutAndStageScreen) {
  struct Case {
    const char* what;
    StageAssign assignment;
    std::vector<std::string> shown;  // audience, stage 1, stage 2
  };
  const Case cases[] = {
      {"by UUID on the named screen", {kStageScreens[1], kLayouts[1], "Lyrics"}, {"", "", kLayoutSlides[1]}},
      {"no screen named: the first stage screen", {nullptr, kLayouts[0], "Countdown"}, {"", kLayoutSlides[0], ""}},
      {"an unknown UUID found by name", {kStageScreens[1], kUnknown, "Countdown"}, {"", "", kLayoutSlides[0]}},
      {"no name: the first unnamed layout", {kStageScreens[0], kUnknown, ""}, {"", kLayoutSlides[2], ""}},
      {"an audience screen shows no stage layout", {kAudience, kLayouts[0], "Countdown"}, {"", "", ""}},
  };
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Run(LayoutCue(handle++, {c.assignment}));
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(Stop(), 0);
  }
}

// After a clear of everything, a stage slide's element that shows the next slide is drawn once more
// (it shows the cleared presentation); a clear of the slide layer alone leaves it as it is.
TEST_F(StageLayoutCueTest, ANextSlideElementOnStageRedrawsOnceAfterAClearOfEverything) {
  using Link = bh::data::Slide_Element_DataLink;
  auto document = DocumentStateStore::Instance().stage_document.Get();
  auto* element = document.mutable_layouts(0)->mutable_slide()->add_elements();
  element->mutable_element()->mutable_uuid()->set_string("e1e1e1e1-0000-4000-8000-000000000001");
  element->add_data_links()->mutable_slide_text()->set_source_slide(Link::SLIDE_SOURCE_TYPE_NEXT_SLIDE);
  DocumentStateStore::Instance().stage_document.Set(document);
  const auto redraws = [&] {
    std::lock_guard lock(mutex);
    return std::count(asked.begin(), asked.end(), 2);  // the host's render requests for elements
  };
  // The requests come from the redraw tasks' own threads: periods pass until there are `count` (bounded).
  const auto awaitRedraws = [&](long count) {
    for (int i = 0; i < 2000 && redraws() < count; ++i) {
      Tick(0.016);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return redraws();
  };
  Start();
  Run(LayoutCue(2, {{kStageScreens[0], kLayouts[0], "Countdown"}}));
  // The preroll's first drawing, then the first period's drawing with no presentation slide.
  ASSERT_EQ(awaitRedraws(2), 2);
  Run(ClearCue(3, bh::data::Action_ClearType::CLEAR_TARGET_LAYER_SLIDE));
  Tick(0.1);
  EXPECT_EQ(redraws(), 2) << "the slide layer alone";
  Run(ClearCue(4, bh::data::Action_ClearType::CLEAR_TARGET_LAYER_ALL));
  EXPECT_EQ(awaitRedraws(3), 3);
  Tick(0.1);
  EXPECT_EQ(redraws(), 3) << "once";
  EXPECT_EQ(Stop(), 0);
}

TEST_F(StageLayoutCueTest, ALayoutAlreadyShownIsShownAgainOnlyWhenForced) {
  Start();
  auto events = std::make_shared<std::vector<bh::analytics::trigger::ActionStage>>();
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([events](const bh::analytics::Event& event) {
      if (event.has_trigger_action_stage()) events->push_back(event.trigger_action_stage());
    });
  });
  const std::vector<StageAssign> both = {{kStageScreens[0], kLayouts[0], "Countdown"}, {kStageScreens[1], kLayouts[1], ""}};
  Run(LayoutCue(2, both));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"", kLayoutSlides[0], kLayoutSlides[1]}));
  EXPECT_EQ(journal.Count("trigger 10"), 2u);
  journal.Clear();
  Run(LayoutCue(3, both));
  EXPECT_EQ(journal.Count("trigger 10"), 0u) << "both screens show their layouts already";
  Run(LayoutCue(4, {{kStageScreens[0], kLayouts[1], "Lyrics"}, {kStageScreens[1], kLayouts[1], "Lyrics"}}));
  EXPECT_EQ(journal.Count("trigger 10"), 1u) << "only the screen whose layout changed";
  Run(LayoutCue(5, both, true));
  EXPECT_EQ(journal.Count("trigger 10"), 3u) << "forced";
  EXPECT_EQ(Shown(), (std::vector<std::string>{"", kLayoutSlides[0], kLayoutSlides[1]}));

  // Remote stage clients are served the document's layouts in its order and the last assignments; each
  // layout cue pushed both.
  const std::string layouts = remote.clients->Request(1, R"({"acn":"asl"})");
  const size_t first = layouts.find(kLayouts[0]), second = layouts.find(kLayouts[1]), third = layouts.find(kLayouts[2]);
  EXPECT_TRUE(first < second && second < third && third != std::string::npos) << layouts;
  const std::string assigned = remote.clients->Request(1, R"({"acn":"saa"})");
  EXPECT_EQ(assigned, std::string(R"({"acn":"saa","asgns":[{"scnnme":"","scnuid":")") + kStageScreens[0] +
                          R"(","lytnme":"Countdown","lytuid":")" + kLayouts[0] + R"("},{"scnnme":"","scnuid":")" +
                          kStageScreens[1] + R"(","lytnme":"","lytuid":")" + kLayouts[1] + "\"}]}");
  EXPECT_EQ(Pushed("asl"), std::vector<std::string>(4, layouts));
  ASSERT_EQ(Pushed("saa").size(), 4u);
  EXPECT_EQ(Pushed("saa").back(), assigned);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 7), 4) << "the host hears of each layout cue once";
  }
  ASSERT_EQ(events->size(), 4u);
  EXPECT_EQ(events->at(0).layouts(), 1) << "only assignments naming their layout both ways count";
  EXPECT_EQ(events->at(2).layouts(), 2);
  EXPECT_EQ(Stop(), 0);
}

// Clearing the slide layer empties the current slide's fields for remote stage clients; clearing all
// empties both slides'.
TEST_F(StageLayoutCueTest, ClearsEmptyTheRemoteStageSlides) {
  Start();
  remote.service->SetSlides(StageId(kLayouts[0]), "now", "n", "r", StageId(kLayouts[1]), "next", "n2", "r2");
  remote.clients->Clear();
  Run(ClearCue(2, bh::data::Action_ClearType::CLEAR_TARGET_LAYER_SLIDE));
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  const auto entry = [&](const char* code, const std::string& uid, const char* text) {
    return std::string(R"({"acn":")") + code + R"(","uid":")" + uid + R"(","txt":")" + text + "\"}";
  };
  EXPECT_EQ(Pushed("fv"), std::vector<std::string>{R"({"acn":"fv","ary":[)" + entry("cs", nil, "") + "," +
                                                   entry("csn", nil, "") + "," + entry("currentRTFNotes", nil, "") +
                                                   "]}"});
  remote.clients->Clear();
  Run(ClearCue(3, bh::data::Action_ClearType::CLEAR_TARGET_LAYER_ALL));
  EXPECT_EQ(Pushed("fv"), std::vector<std::string>{R"({"acn":"fv","ary":[)" + entry("cs", nil, "") + "," +
                                                   entry("csn", nil, "") + "," + entry("ns", nil, "") + "," +
                                                   entry("nsn", nil, "") + "," + entry("currentRTFNotes", nil, "") +
                                                   "," + entry("nextRTFNotes", nil, "") + "]}"});
  remote.clients->Clear();
  Run(ClearCue(4, bh::data::Action_ClearType::CLEAR_TARGET_LAYER_BACKGROUND));
  EXPECT_TRUE(Pushed("fv").empty()) << "other layers leave the slides";
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
