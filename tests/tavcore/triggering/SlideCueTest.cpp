// A slide cue through the trigger controller on fakes of the render engine controller's faces:
// what the host hears, what reaches the renderer and in which render group, and what happens when
// the render side fails or goes away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/network/RemoteStageService.h"
#include "tavcore/support/RecordingStageClients.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/TriggerController.h"
#include "tavcore/support/TriggerFixture.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using triggering::TriggerRequest;
using test::Access;
using test::Request;

constexpr const char* kSlide = "5a5a5a5a-0000-4000-8000-000000000001";
constexpr const char* kShape = "5a5a5a5a-0000-4000-8000-000000000002";

triggering::PrerollCue SlideCue(uint64_t handle, bool announcements = false, bool prop = false) {
  triggering::PrerollCue request;
  request.handle = handle;
  request.cue.mutable_uuid()->set_string("5a5a5a5a-0000-4000-8000-0000000000c0");
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  if (prop) {
    action->mutable_slide()->mutable_prop();
  } else {
    auto* slide = action->mutable_slide()->mutable_presentation()->mutable_base_slide();
    slide->mutable_uuid()->set_string(kSlide);
    slide->add_elements()->mutable_element()->mutable_uuid()->set_string(kShape);
  }
  if (announcements)
    request.options.set_content_destination(bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
  return request;
}

class SlideCueTest : public test::TriggerFixture {};

// The main path: prerolled, on air in one render group with one render time, cleared off again.
TEST_F(SlideCueTest, ASlideCueGoesOnAirInOneRenderGroupAndLeavesWithAClear) {
  Start();
  controller.EnqueueRequest(Request(SlideCue(2)));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1"));
  const ResourceHostRecord record = host->Records().at(0);
  EXPECT_EQ(uuid::ToString(record.resource), kSlide);
  EXPECT_EQ(record.hostType, 1);
  EXPECT_EQ(record.owner.triggerHandle, 2u);
  EXPECT_THAT(journal.Lines(), ElementsAre("engine object"));

  journal.Clear();
  Activate(2);
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1", "res 2 1 op 2", "op 2 2"));
  EXPECT_THAT(journal.Lines(), ElementsAre("render group 0.000000", "group", "trigger 2 with 0.000000",
                                           "announce 5a5a5a5a", "end group", "end render group"));

  triggering::Clear clear;
  clear.handle = 9;
  clear.layer = 2;
  journal.Clear();
  controller.EnqueueRequest(Request(clear));
  Activate(clear.handle);
  EXPECT_EQ(journal.Count("clear 2"), 1u) << "the slide leaves the outputs too";
  clock->Advance(TriggerEngine::kUpdatePeriod);  // finished operations go at the next update
  ASSERT_TRUE(host->WaitFor("op 2 4"));
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1", "res 2 1 op 2", "op 2 2", "res 2 3 op 2",
                                      "op 2 3", "op 2 4"));
  EXPECT_EQ(Stop(), 0);
}

// Cue groups G1 (a, b) and G2 (c); the arrangement plays G2 then G1.
std::shared_ptr<bh::data::TriggerCue> PresentationTrigger(int32_t cueIndex) {
  auto trigger = std::make_shared<bh::data::TriggerCue>();
  auto* cue = trigger->mutable_presentation();
  cue->set_cue_index(cueIndex);
  cue->mutable_arrangement_id()->set_string("a0000000-0000-4000-8000-0000000000a1");
  auto* presentation = cue->mutable_presentation();
  presentation->mutable_selected_arrangement()->set_string("a0000000-0000-4000-8000-0000000000ff");
  auto* arrangement = presentation->add_arrangements();
  arrangement->mutable_uuid()->set_string("A0000000-0000-4000-8000-0000000000A1");  // case does not matter
  arrangement->add_group_identifiers()->set_string("a0000000-0000-4000-8000-0000000000b2");
  arrangement->add_group_identifiers()->set_string("a0000000-0000-4000-8000-0000000000b1");
  for (const auto& [group, cues] : {std::pair{"b1", std::vector<const char*>{"c1", "c2"}}, {"b2", {"c3"}}}) {
    auto* entry = presentation->add_cue_groups();
    entry->mutable_group()->mutable_uuid()->set_string(std::string("a0000000-0000-4000-8000-0000000000") + group);
    for (const char* id : cues)
      entry->add_cue_identifiers()->set_string(std::string("a0000000-0000-4000-8000-0000000000") + id);
  }
  presentation->mutable_background()->set_is_enabled(true);
  presentation->mutable_background()->mutable_color()->set_blue(1);
  presentation->mutable_transition()->set_duration(0.5);
  auto* items = trigger->mutable_playlist()->mutable_items();
  items->add_items()->mutable_uuid()->set_string("a0000000-0000-4000-8000-0000000000d1");
  items->add_items()->mutable_uuid()->set_string("a0000000-0000-4000-8000-0000000000d2");
  return trigger;
}

// Where the slide stands comes from the whole trigger: its presentation's arrangement gives the
// next cue, the playlist the item's place; the presentation gives the background and transition,
// and the published state waits for its delivery before the operation is reported active.
TEST_F(SlideCueTest, ATriggeredSlideStandsWhereItsPresentationAndPlaylistSay) {
  struct Case {
    const char* name;
    int32_t cueIndex;
    bool foregroundMedia;
    const char* next;
    const char* trigger;
  };
  const Case cases[] = {
      {"second of three", 1, false, "a0000000-0000-4000-8000-0000000000c2", "trigger 2 with 0.500000 on 0.000000,0.000000,1.000000"},
      {"last of three", 2, false, "", "trigger 2 over another with 0.500000 on 0.000000,0.000000,1.000000"},
      {"foreground media hides the background", 0, true, "a0000000-0000-4000-8000-0000000000c1",
       "trigger 2 over another with 0.500000"},
  };
  Start();
  std::mutex seen;
  std::vector<std::string> delivered;
  int heardActiveFirst = 0;
  std::atomic<uint64_t> current{2};
  auto& property = RuntimeStateStore::Instance().presentation;
  auto subscription = property.changed.Add([&](const auto& state) {
    // The operation is reported active only once this delivery is over.
    const std::string active = "op " + std::to_string(current.load()) + " 2";
    const auto lines = host->Lines();
    std::lock_guard lock(seen);
    if (std::find(lines.begin(), lines.end(), active) != lines.end()) ++heardActiveFirst;
    delivered.push_back(state ? state->next_cue().string() : "none");
  });
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = handle;
    triggering::PrerollCue request = SlideCue(handle);
    auto* location = request.options.mutable_trigger_source()->mutable_playlist_location();
    location->mutable_item_identifier()->set_string("a0000000-0000-4000-8000-0000000000d2");
    for (int32_t index : {7, 3}) request.options.mutable_network_identifier()->add_identifiers()->set_index(index);
    if (c.foregroundMedia) {
      auto* media = request.cue.add_actions();
      media->set_type(bh::data::Action::ACTION_TYPE_MEDIA);
      media->mutable_media()->set_layer_type(bh::data::Action::LAYER_TYPE_FOREGROUND);
    }
    request.shared = PresentationTrigger(c.cueIndex);
    controller.EnqueueRequest(Request(std::move(request)));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    journal.Clear();
    Activate(handle);
    {
      std::lock_guard lock(seen);
      ASSERT_FALSE(delivered.empty());
      EXPECT_EQ(delivered.back(), c.next);
      EXPECT_EQ(heardActiveFirst, 0);
    }
    EXPECT_EQ(journal.Lines().at(2), c.trigger);
    const auto state = property.Get();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->current_cue_index(), c.cueIndex);
    EXPECT_EQ(state->current_playlist_index(), 1);
    EXPECT_EQ(state->next_cue().string(), c.next);
    EXPECT_EQ(state->presentation().selected_arrangement().string(), "a0000000-0000-4000-8000-0000000000a1");
    EXPECT_EQ(state->playlist().items().items_size(), 2);
    ++handle;
  }
  subscription.Remove();
  EXPECT_EQ(Stop(), 0);
}

// The playlist item on air: the slide of a cue from the library becomes it, the next library item
// takes over, a cue from elsewhere replacing the item's slide ends it, and so does a clear.
TEST_F(SlideCueTest, TheForegroundLibraryRecordFollowsTheLibrarysSlideOnAir) {
  Start();
  const auto libraryCue = [](uint64_t handle, const char* cue) {
    triggering::PrerollCue request = SlideCue(handle);
    request.cue.mutable_uuid()->set_string(cue);
    request.options.set_from_playlist_library(true);
    request.shared = std::make_shared<bh::data::TriggerCue>();
    return request;
  };
  const auto onAir = [&] {
    return controller.Loop()->WaitEvent([&]() -> std::string {
      const ResourceHostRecord* record = controller.Engine()->GetForegroundLibraryRecord();
      return record ? uuid::ToString(record->owner.cueId) : "";
    });
  };
  const auto fromLibrary = [&](uint64_t handle) {
    return controller.Loop()->WaitEvent([&] {
      const bh::data::TriggerOptions* options = controller.Engine()->GetTriggerOptions(handle);
      return options && options->from_playlist_library();
    });
  };
  EXPECT_EQ(onAir(), "");
  Run(libraryCue(2, "1b1b1b1b-0000-4000-8000-000000000001"));
  EXPECT_EQ(onAir(), "1b1b1b1b-0000-4000-8000-000000000001");
  Run(libraryCue(3, "1b1b1b1b-0000-4000-8000-000000000002"));
  EXPECT_EQ(onAir(), "1b1b1b1b-0000-4000-8000-000000000002");
  EXPECT_TRUE(fromLibrary(3));
  Run(SlideCue(4));  // from elsewhere: the library's item has left the air with its slide
  EXPECT_EQ(onAir(), "");
  Run(libraryCue(5, "1b1b1b1b-0000-4000-8000-000000000003"));
  EXPECT_EQ(onAir(), "1b1b1b1b-0000-4000-8000-000000000003");
  triggering::Clear clear;
  clear.handle = 9;
  clear.layer = 2;
  controller.EnqueueRequest(Request(clear));
  Activate(clear.handle);
  EXPECT_EQ(onAir(), "");
  EXPECT_EQ(Stop(), 0);
}

// Slides on stage only: the host hears each change of the flag once; a presentation slide then
// goes on air for the stage screens without reaching the renderer, and does again once it is off.
TEST_F(SlideCueTest, SlidesOnStageOnlyGoOnAirWithoutTheRenderer) {
  Start();
  const auto stageOnly = [&](uint64_t handle, bool on) {
    controller.EnqueueRequest(Request(triggering::SlidesOnStageOnly{handle, on}));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    Activate(handle);
  };
  stageOnly(2, true);
  stageOnly(3, true);
  controller.EnqueueRequest(Request(SlideCue(4)));
  ASSERT_TRUE(host->WaitFor("op 4 1"));
  journal.Clear();
  Activate(4);
  EXPECT_THAT(LinesOf(4), ElementsAre("op 4 0", "res 2 0 op 4", "op 4 1", "res 2 1 op 4", "op 4 2"));
  EXPECT_THAT(journal.Lines(), ElementsAre("render group 0.000000", "group", "announce 5a5a5a5a", "end group",
                                           "end render group"));
  stageOnly(5, false);
  controller.EnqueueRequest(Request(SlideCue(6)));
  ASSERT_TRUE(host->WaitFor("op 6 1"));
  journal.Clear();
  Activate(6);
  EXPECT_EQ(journal.Count("trigger 2 over another with 0.000000"), 1u);
  std::vector<std::string> flags;
  for (const auto& line : host->Lines())
    if (line.rfind("layer 2 3 ", 0) == 0) flags.push_back(line);
  EXPECT_THAT(flags, ElementsAre("layer 2 3 1", "layer 2 3 0"));
  EXPECT_EQ(Stop(), 0);
}

// A cue's slide destination action: stage only, all screens, no change, or a value the schema does not
// know (reported, no change); each records its usage event in its preroll.
TEST_F(SlideCueTest, ASlideDestinationActionOfACueSwitchesSlidesToTheStageScreens) {
  using Target = bh::data::Action_StageLayoutType;
  using Change = bh::analytics::trigger::ActionSlideDestination;
  struct Case {
    const char* name;
    int32_t target;
    bool stageOnlyAfter;
    Change::ChangeSlideDestination recorded;
  };
  const Case cases[] = {
      {"stage only", Target::SLIDE_TARGET_STAGE_ONLY, true, Change::STAGE_ONLY},
      {"no change", Target::SLIDE_TARGET_NO_CHANGE, true, Change::NO_CHANGE},
      {"an unknown value", 7, true, Change::NO_CHANGE},
      {"all screens", Target::SLIDE_TARGET_ALL, false, Change::STAGE_AUDIENCE},
  };
  Start();
  auto events = std::make_shared<std::vector<Change::ChangeSlideDestination>>();
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([events](const bh::analytics::Event& event) {
      if (event.has_trigger_action_slide_destination())
        events->push_back(event.trigger_action_slide_destination().change_slide_destination());
    });
  });
  const auto unknownReports = [&] {
    const auto messages = reports.Messages();
    return std::count(messages.begin(), messages.end(), "Unknown slide target value");
  };
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events->clear();
    const auto reportedBefore = unknownReports();
    triggering::PrerollCue request;
    request.handle = handle;
    request.cue.mutable_uuid()->set_string("5a5a5a5a-0000-4000-8000-0000000000d0");
    auto* action = request.cue.add_actions();
    action->set_isenabled(true);
    action->set_type(bh::data::Action::ACTION_TYPE_SLIDE_DESTINATION);
    action->mutable_slide_destination()->set_slide_target(static_cast<Target::SlideTarget>(c.target));
    Run(std::move(request));
    EXPECT_EQ(controller.Loop()->WaitEvent([&] { return controller.Engine()->AreSlidesOnStageOnly(); }),
              c.stageOnlyAfter);
    EXPECT_THAT(*events, ElementsAre(c.recorded));
    EXPECT_EQ(unknownReports() - reportedBefore, c.target == 7 ? 1 : 0);
    ++handle;
  }
  EXPECT_EQ(Stop(), 0);
}

// What the host hears of a slide cue that cannot be made, and where an announcement slide goes.
TEST_F(SlideCueTest, CreateOutcomes) {
  struct Case {
    const char* name;
    bool refuses;
    bool announcements;
    bool prop;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"the render side makes no slide", true, false, false, {"op 2 0", "op 2 4", "op 2 4"}},
      {"a prop slide is not this handler's", false, false, true, {"op 2 0", "op 2 4", "op 2 4"}},
      {"announcements", false, true, false, {"op 2 0", "res 4 0 op 2", "op 2 1"}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->Clear();
    factory->refuses = c.refuses;
    controller.EnqueueRequest(Request(SlideCue(2, c.announcements, c.prop)));
    ASSERT_TRUE(host->WaitFor(c.heard.back()));
    for (int i = 0; i < 3; ++i) {
      clock->Advance(TriggerEngine::kUpdatePeriod);
      controller.Loop()->WaitEvent([] {});
    }
    EXPECT_EQ(LinesOf(2), c.heard);
  }
  EXPECT_EQ(Stop(), 0);
}

// Without render access nothing can go on air: the operation ends, its slide is let go, and the
// shut-down drain still finishes.
TEST_F(SlideCueTest, RenderAccessGoneCancelsTheOperationAndReleasesItsSlide) {
  Start();
  controller.EnqueueRequest(Request(SlideCue(2)));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  access.reset();
  Activate(2, "op 2 4");
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 2 0 op 2", "op 2 1", "res 2 4 op 2", "op 2 4"));
  EXPECT_EQ(journal.Count("trigger"), 0u);
  EXPECT_EQ(Stop(), 0);  // nothing pending is left for the drain to wait on
}

// A renderer that throws while a slide goes on air leaves no group open.
TEST_F(SlideCueTest, AThrowingRendererLeavesBothGroupsClosed) {
  Start();
  renderer->throwOnTrigger = true;
  controller.EnqueueRequest(Request(SlideCue(2)));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  journal.Clear();
  controller.EnqueueRequest(Request(triggering::ActivateHandle{2, 0}));
  controller.Loop()->WaitEvent([] {});
  clock->Advance(TriggerEngine::kUpdatePeriod);
  for (int i = 0; i < 1000 && journal.Count("end render group") == 0; ++i) controller.Loop()->WaitEvent([] {});
  EXPECT_THAT(journal.Lines(), ElementsAre("render group 0.000000", "group", "end group", "end render group"));
  EXPECT_EQ(renderer->Depth(), 0);
}

// A build request moves the slide on air inside a render group; the host hears the build reached.
TEST_F(SlideCueTest, ABuildRequestMovesTheSlideOnAir) {
  Start();
  controller.EnqueueRequest(Request(SlideCue(2)));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  Activate(2);
  journal.Clear();
  triggering::BuildIndex build;
  build.handle = 2;
  (void)uuid::FromCString(kSlide, &build.slide);
  build.buildIndex = 3;
  controller.EnqueueRequest(Request(build));
  ASSERT_TRUE(host->WaitFor("res 2 2 op 2 value 3"));
  controller.Loop()->WaitEvent([] {});
  EXPECT_THAT(journal.Lines(), ElementsAre("render group 0.000000", "build 3", "end render group"));
  EXPECT_EQ(Stop(), 0);
}

// The host is asked for the slide's licence notice before the slide prerolls; a notice it sends
// joins the slide (its text laid out by the host, on air with it), anything else leaves the slide
// as it was, and the cue plays either way.
TEST_F(SlideCueTest, TheLicenceNoticeOfTheHostJoinsTheSlideBeforeItPrerolls) {
  constexpr const char* kNotice = "c0c0c0c0-0000-4000-8000-000000000001";
  constexpr const char* kNoticeText = "c0c0c0c0-0000-4000-8000-000000000002";
  bh::data::Slide notice;
  notice.mutable_uuid()->set_string(kNotice);
  notice.add_elements()->mutable_element()->mutable_uuid()->set_string(kNoticeText);
  const std::string noticeBytes = notice.SerializeAsString();
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    std::vector<std::string> before;  // the journal up to the slide's engine object
    bool joined;
  };
  const Case cases[] = {
      {"no reply", std::nullopt, {"notice 1920x1080 5a5a5a5a", "engine object"}, false},
      {"a notice",
       noticeBytes,
       {"notice 1920x1080 5a5a5a5a", "layout c0c0c0c0/c0c0c0c0", "host lays out c0c0c0c0", "engine object"},
       true},
      {"bytes that do not parse", std::string("\xff\xff\xff", 3), {"notice 1920x1080 5a5a5a5a", "engine object"}, false},
  };
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->transfer = [&](const ClientContext&, void* record) {
      const int32_t operation = *static_cast<int32_t*>(record);
      if (operation == 11) {
        auto* request = static_cast<triggering::CCLISlideTransfer*>(record);
        journal.Add("notice " + std::to_string(request->width) + "x" + std::to_string(request->height) + " " +
                    uuid::ToString(request->slide->resource).substr(0, 8));
        if (c.reply) {
          request->reply = std::malloc(c.reply->size());
          std::memcpy(request->reply, c.reply->data(), c.reply->size());
          request->replyLength = static_cast<uint32_t>(c.reply->size());
        }
      } else if (operation == 21) {
        auto* request = static_cast<triggering::TextRenderInfoTransfer*>(record);
        journal.Add("layout " + uuid::ToString(*request->slide).substr(0, 8) + "/" +
                    uuid::ToString(*request->element).substr(0, 8));
        bh::data::SlideElementTextRenderInfo info;
        info.add_layers();
        const std::string bytes = info.SerializeAsString();
        request->reply = std::malloc(bytes.size());
        std::memcpy(request->reply, bytes.data(), bytes.size());
        request->replyLength = static_cast<uint32_t>(bytes.size());
      }
    };
    journal.Clear();
    controller.EnqueueRequest(Request(SlideCue(handle)));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    EXPECT_EQ(journal.Lines(), c.before);
    journal.Clear();
    Activate(handle);
    EXPECT_EQ(journal.Count("announce c0c0c0c0"), c.joined ? 1u : 0u);
    EXPECT_EQ(journal.Count("announce 5a5a5a5a"), 1u);
    ++handle;
  }
  EXPECT_EQ(Stop(), 0);
}

// Each screen of the audience look on air that shows presentation slides is asked for the slide it
// shows instead; a reply becomes a slide drawn on that screen, asked for its licence notice too
// and put on air with the main slide. A silent host is logged and leaves the main slide alone.
TEST_F(SlideCueTest, ScreensOfTheLookShowTheirAlternateSlideWithTheMainOne) {
  constexpr const char* kLook = "10000000-0000-4000-8000-0000000000aa";
  constexpr const char* kShowing = "10000000-0000-4000-8000-000000000001";
  constexpr const char* kDark = "10000000-0000-4000-8000-000000000002";
  constexpr const char* kAlternate = "a1a1a1a1-0000-4000-8000-000000000001";
  bh::data::TavimoWorkspace workspace;
  auto* look = workspace.mutable_live_audience_look();
  look->mutable_uuid()->set_string(kLook);
  for (const auto& [id, shows] : {std::pair{kShowing, true}, std::pair{kDark, false}}) {
    auto* screen = look->add_screen_looks();
    screen->mutable_tav_screen_uuid()->set_string(id);
    screen->set_presentation_foreground_enabled(shows);
    auto* known = workspace.add_tav_screens();
    known->mutable_uuid()->set_string(id);
    rendering::TavScreenInfo info;
    (void)uuid::FromCString(id, &info.uuid);
    info.width = 1280;
    info.height = 720;
    info.type = 1;
    factory->screens.push_back(info);
  }
  bh::data::Slide alternate;
  alternate.mutable_uuid()->set_string(kAlternate);
  alternate.add_elements()->mutable_element()->mutable_uuid()->set_string("a1a1a1a1-0000-4000-8000-000000000002");
  const std::string alternateBytes = alternate.SerializeAsString();

  struct Case {
    const char* name;
    bool answers;
    std::vector<std::string> asked;
    std::vector<std::string> drawnOn;  // the render identity of each slide made
    size_t triggered;
  };
  const Case cases[] = {
      {"the host sends the screen's slide",
       true,
       {"alt 10000000/10000000-0000-4000-8000-000000000001 1280x720 5a5a5a5a", "notice 5a5a5a5a",
        "notice a1a1a1a1"},
       {"00000000-0000-0000-0000-000000000000", kShowing},
       2},
      {"the host sends nothing",
       false,
       {"alt 10000000/10000000-0000-4000-8000-000000000001 1280x720 5a5a5a5a", "notice 5a5a5a5a"},
       {"00000000-0000-0000-0000-000000000000"},
       1},
  };
  std::mutex mutex;
  std::vector<std::string> asked;
  bool answers = false;
  host->transfer = [&](const ClientContext&, void* record) {
    const int32_t operation = *static_cast<int32_t*>(record);
    std::lock_guard lock(mutex);
    if (operation == 10) {
      auto* request = static_cast<triggering::AltSlideTransfer*>(record);
      asked.push_back("alt " + uuid::ToString(*request->look).substr(0, 8) + "/" + uuid::ToString(*request->screen) +
                      " " + std::to_string(request->width) + "x" + std::to_string(request->height) + " " +
                      uuid::ToString(request->slide->resource).substr(0, 8));
      if (answers) {
        request->reply = std::malloc(alternateBytes.size());
        std::memcpy(request->reply, alternateBytes.data(), alternateBytes.size());
        request->replyLength = static_cast<uint32_t>(alternateBytes.size());
      }
    } else if (operation == 11) {
      auto* request = static_cast<triggering::CCLISlideTransfer*>(record);
      asked.push_back("notice " + uuid::ToString(request->slide->resource).substr(0, 8));
    }
  };
  Start(workspace);
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      asked.clear();
      answers = c.answers;
    }
    factory->slideScreens.clear();
    controller.EnqueueRequest(Request(SlideCue(handle)));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    {
      std::lock_guard lock(mutex);
      std::sort(asked.begin(), asked.end());  // the main slide's notice and the screens' slides are asked at once
      EXPECT_EQ(asked, c.asked);
    }
    std::vector<std::string> drawnOn;
    for (const TavUUID& screen : factory->slideScreens) drawnOn.push_back(uuid::ToString(screen));
    EXPECT_EQ(drawnOn, c.drawnOn);
    EXPECT_EQ(log.Contains("Error request for alt slide with look ID: " + std::string(kLook) +
                           " and screen ID: " + kShowing),
              !c.answers);
    journal.Clear();
    Activate(handle);
    EXPECT_EQ(journal.Count("trigger 2"), c.triggered);
    EXPECT_EQ(journal.Count("announce a1a1a1a1"), c.answers ? 1u : 0u);
    ++handle;
  }
  EXPECT_EQ(Stop(), 0);
}

// A presentation slide asks the host for the texts remote stage clients see, passing a pointer to the
// slide's owner, which the host may overwrite with the slide's UUID; its execution pushes them to the
// clients. A chord chart named by the slide, or a reset asked for by the trigger, makes clients fetch
// the chart again. Announcement slides ask nothing.
TEST_F(SlideCueTest, RemoteStageClientsGetTheSlidesTextsAndChordChart) {
  test::StageServiceOnRecorder remote;
  InterfaceRegistry::Current().Set<IRemoteStage>(std::shared_ptr<IRemoteStage>(remote.service));
  remote.clients->LetIn(1, "");
  enum class Chart { None, Named, EmptyPath };
  struct Case {
    const char* name;
    bool announcements;
    Chart chart;
    bool reset;
    bool answers;
    bool asked;
    bool refreshed;
  };
  const Case cases[] = {
      {"a chart and the host's texts", false, Chart::Named, false, true, true, true},
      {"a reset and a silent host", false, Chart::None, true, false, true, true},
      {"a chart path that is empty", false, Chart::EmptyPath, false, true, true, false},
      {"announcements", true, Chart::Named, false, true, false, true},
  };
  constexpr const char* kCurrent = "c0c0c0c0-0000-4000-8000-000000000001";
  std::atomic<int> asked{0};
  std::atomic<bool> answers{false};
  std::string owner;
  host->transfer = [&](const ClientContext&, void* record) {
    if (*static_cast<int32_t*>(record) != 9) return;
    auto* request = static_cast<triggering::RemoteStageSlideTransfer*>(record);
    ++asked;
    auto* slide = reinterpret_cast<TavUUID*>(request->value);
    owner = uuid::ToString(*slide);
    if (!answers) return;
    uuid::FromCString(kCurrent, slide);
    // The core adopts what the host allocates.
    const char* texts[] = {"one", "two", "three", "four", "five", "six"};
    for (int i = 0; i < 3; ++i) {
      request->leading[i] = strdup(texts[i]);
      request->trailing[i] = strdup(texts[i + 3]);
    }
    for (int i = 0; i < 16; ++i) request->data[i] = static_cast<uint8_t>(0x10 + i);
  };
  const auto pushed = [&](const char* action) {
    std::vector<std::string> texts;
    for (const std::string& text : remote.clients->SentTo(1))
      if (text.rfind(std::string(R"({"acn":")") + action + "\"", 0) == 0) texts.push_back(text);
    return texts;
  };
  const auto entry = [](const char* code, const std::string& uid, const char* text) {
    return std::string(R"({"acn":")") + code + R"(","uid":")" + uid + R"(","txt":")" + text + "\"}";
  };
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked = 0;
    answers = c.answers;
    remote.clients->Clear();
    triggering::PrerollCue cue = SlideCue(handle, c.announcements);
    auto* chart = cue.cue.mutable_actions(0)->mutable_slide()->mutable_presentation()->mutable_chord_chart();
    if (c.chart == Chart::Named) chart->set_absolute_string("file:///charts/song.pdf");
    if (c.chart == Chart::EmptyPath) chart->set_relative_path("");
    cue.options.set_reset_chord_chart(c.reset);
    controller.EnqueueRequest(Request(std::move(cue)));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    EXPECT_EQ(asked.load(), c.asked ? 1 : 0);
    if (c.asked) {
      EXPECT_EQ(owner, kSlide) << "the slide's own UUID, which stage clients ask pictures by";
    }
    EXPECT_TRUE(pushed("fv").empty()) << "nothing reaches the clients before execution";
    Activate(handle);
    const std::string nil = "00000000-0000-0000-0000-000000000000";
    const bool texts = c.asked && c.answers;
    if (c.asked) {
      const std::string next = texts ? "13121110-1514-1716-1819-1a1b1c1d1e1f" : nil;
      EXPECT_EQ(pushed("fv"),
                std::vector<std::string>{R"({"acn":"fv","ary":[)" + entry("cs", texts ? kCurrent : kSlide, texts ? "one" : "") +
                                         "," + entry("csn", nil, texts ? "two" : "") + "," +
                                         entry("ns", next, texts ? "four" : "") + "," + entry("nsn", nil, texts ? "five" : "") +
                                         "," + entry("currentRTFNotes", nil, texts ? "three" : "") + "," +
                                         entry("nextRTFNotes", nil, texts ? "six" : "") + "]}"});
    } else {
      EXPECT_TRUE(pushed("fv").empty());
    }
    EXPECT_EQ(pushed("cc").size(), c.refreshed ? 1u : 0u);
    ++handle;
  }
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
