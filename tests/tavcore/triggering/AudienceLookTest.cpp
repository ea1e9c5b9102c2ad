// Audience looks through the trigger controller on the recording fakes: what a look cue asks the
// host for, which mask, alternate and announcement slides it builds and clears per screen, when it
// changes nothing at all, and how it meets the display settings and the other steps of its cue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/actions/SlideTriggerHelper.h"

namespace tav {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;
using test::Request;

// Screens A to E, templates, masks and looks, each with its own leading letter.
std::string Id(char screen, int n = 1) {
  return std::string(8, screen) + "-0000-4000-8000-00000000000" + std::to_string(n);
}
constexpr const char* kLookSlide = "5a5a5a5a-0000-4000-8000-000000000001";
constexpr const char* kAlternate = "a1a1a1a1-0000-4000-8000-000000000001";

struct ScreenLookSpec {
  char screen;
  bool presentation;
  int templateSlide;  // 0 none, else the template Id('7', n)
  int mask;           // 0 none, else the mask Id('9', n)
  bool announcements;
};

bh::data::TavAudienceLook Look(const std::string& id, const std::string& name, double duration,
                               const std::vector<ScreenLookSpec>& screens) {
  bh::data::TavAudienceLook look;
  look.mutable_uuid()->set_string(id);
  look.set_name(name);
  look.set_transition_duration(duration);
  for (const ScreenLookSpec& spec : screens) {
    auto* entry = look.add_screen_looks();
    entry->mutable_tav_screen_uuid()->set_string(Id(spec.screen));
    entry->set_presentation_foreground_enabled(spec.presentation);
    if (spec.templateSlide) entry->mutable_template_slide_uuid()->set_string(Id('7', spec.templateSlide));
    if (spec.mask) entry->mutable_mask_uuid()->set_string(Id('9', spec.mask));
    entry->set_announcements_enabled(spec.announcements);
  }
  return look;
}

triggering::PrerollCue LookCue(uint64_t handle, const std::string& look, bool withSlide = false) {
  triggering::PrerollCue request;
  request.handle = handle;
  request.cue.mutable_uuid()->set_string(Id('c', 9));
  if (withSlide) {
    auto* action = request.cue.add_actions();
    action->set_isenabled(true);
    action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
    action->mutable_slide()->mutable_presentation()->mutable_base_slide()->mutable_uuid()->set_string(kLookSlide);
  }
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK);
  action->mutable_audience_look()->mutable_identification()->mutable_parameter_uuid()->set_string(look);
  return request;
}

triggering::PrerollCue LookSlideCue(uint64_t handle, bool announcements) {
  triggering::PrerollCue request;
  request.handle = handle;
  auto* action = request.cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  action->mutable_slide()->mutable_presentation()->mutable_base_slide()->mutable_uuid()->set_string(kLookSlide);
  if (announcements) request.options.set_content_destination(bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
  return request;
}

class AudienceLookTest : public test::TriggerFixture {
 protected:
  AudienceLookTest() {
    std::vector<bh::data::TavMask> masks;
    for (int n = 1; n <= 3; ++n) {
      bh::data::TavMask mask;
      mask.mutable_base_slide()->mutable_uuid()->set_string(Id('9', n));
      masks.push_back(mask);
    }
    DocumentStateStore::Instance().masks.Set(std::move(masks));
    bh::data::Slide alternate;
    alternate.mutable_uuid()->set_string(kAlternate);
    answers->bytes = alternate.SerializeAsString();
    host->transfer = [answers = answers](const ClientContext&, void* record) { answers->Answer(record); };
  }
  ~AudienceLookTest() override {
    auto& store = DocumentStateStore::Instance();
    store.masks.Set({});
    store.audience_looks.Set({});
    store.live_audience_look.Set({});
  }

  // Alternate slide requests are noted by screen and answered while answering is set; shared with
  // the host's workers, so a late request never reaches a finished test.
  struct Answers {
    void Answer(void* record) {
      if (*static_cast<int32_t*>(record) != 10) return;
      auto* request = static_cast<triggering::AltSlideTransfer*>(record);
      std::lock_guard lock(mutex);
      asked.push_back(uuid::ToString(*request->screen).substr(0, 1));
      if (!answering) return;
      request->reply = std::malloc(bytes.size());
      std::memcpy(request->reply, bytes.data(), bytes.size());
      request->replyLength = static_cast<uint32_t>(bytes.size());
    }
    std::mutex mutex;
    std::vector<std::string> asked;
    bool answering = false;
    std::string bytes;
  };
  std::vector<std::string> AskedAlternates() {
    std::lock_guard lock(answers->mutex);
    return std::exchange(answers->asked, {});
  }
  void Answering(bool value) {
    std::lock_guard lock(answers->mutex);
    answers->answering = value;
  }

  // Audience screens of 1280x720 in the render factory and in the workspace, with the live look.
  bh::data::TavimoWorkspace Workspace(const std::string& screens, const bh::data::TavAudienceLook& live) {
    bh::data::TavimoWorkspace workspace;
    for (char screen : screens) {
      workspace.add_tav_screens()->mutable_uuid()->set_string(Id(screen));
      rendering::TavScreenInfo info;
      (void)uuid::FromString(Id(screen), &info.uuid);
      info.width = 1280;
      info.height = 720;
      info.type = 1;
      factory->screens.push_back(info);
    }
    *workspace.mutable_live_audience_look() = live;
    return workspace;
  }
  void Store(std::vector<bh::data::TavAudienceLook> looks) {
    DocumentStateStore::Instance().audience_looks.Set(std::move(looks));
  }
  // On the loop: the slide on air in the slot, by its data's UUID; "" for none.
  std::string ShownOn(int32_t layer, char screen) {
    return controller.Loop()->WaitEvent([&]() -> std::string {
      auto shown = controller.Engine()->FindResource(layer, *uuid::ParseOptional(Id(screen)), nullptr);
      if (!shown || shown->Kind() != triggering::resources::ResourceKind::Slide) return "";
      auto slide = std::static_pointer_cast<triggering::resources::SlideResource>(shown);
      return slide->IsSecondaryCopy() ? "copy" : slide->SlideData().uuid().string();
    });
  }

  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  // Written by the engine's analytics sink on the loop.
  std::shared_ptr<std::vector<bh::analytics::Event>> events = std::make_shared<std::vector<bh::analytics::Event>>();
};

// The look in effect (from the display settings) and a look cue's new look, screen by screen: what
// the host is asked for, what each screen's mask, presentation and announcement slots show after.
TEST_F(AudienceLookTest, ALookCueRedressesEachScreenByWhatChangedForIt) {
  struct Row {
    const char* what;
    ScreenLookSpec before, after;
    bool alternate;           // the host is asked for the screen's alternate slide
    std::string maskShown;    // the mask slide on layer 9 after, by its mask's UUID
    std::string presentation; // the slide on layer 2 after
    bool announcementCopy;    // a copy of the announcement slide on layer 4 (screens showing announcements)
    bool assigned;            // the screen is handed the presentation slide
  };
  const std::string m1 = Id('9', 1), m3 = Id('9', 3), alternate = kAlternate;
  const Row rows[] = {
      {"presentation turned off, the same mask, announcements kept", {'a', true, 1, 1, true},
       {'a', false, 1, 1, true}, false, m1, "", true, true},
      {"a new template, a new mask, announcements turned on", {'b', true, 1, 0, false}, {'b', true, 2, 3, true},
       true, m3, alternate, true, false},
      {"presentation turned on, the mask taken away", {'c', false, 0, 2, false}, {'c', true, 0, 0, false}, true, "",
       alternate, false, false},
      {"a screen new to the look", {'d', false, 0, 0, false}, {'d', true, 0, 1, false}, true, m1, alternate, false,
       false},
      {"nothing changes", {'e', true, 1, 0, false}, {'e', true, 1, 0, false}, false, "", "", false, false},
  };
  std::vector<ScreenLookSpec> before, after;
  for (const Row& row : rows) {
    if (row.what != std::string("a screen new to the look")) before.push_back(row.before);
    after.push_back(row.after);
  }
  Start(Workspace("abcde", Look(Id('1'), "Before", 0, before)));
  {
    SCOPED_TRACE("the display settings built the masks of the look in effect");
    EXPECT_EQ(ShownOn(9, 'a'), m1);
    EXPECT_EQ(ShownOn(9, 'c'), Id('9', 2));
  }
  Run(LookSlideCue(2, false));
  Run(LookSlideCue(3, true));
  AskedAlternates();
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([events = events](const bh::analytics::Event& event) {
      events->push_back(event);
    });
  });
  Answering(true);
  Store({Look(Id('2'), "After", 2.0, after)});
  journal.Clear();
  renderer->settings.Clear();
  // The alternate slides show live video input 5; the presentation slide on air does not.
  factory->slideVideoInputs = {5};
  const auto inputInUse = [&] {
    return controller.Loop()->WaitEvent([&] { return controller.Engine()->IsVideoInputInUse(5); });
  };
  EXPECT_FALSE(inputInUse());
  Run(LookCue(4, Id('2')));
  EXPECT_TRUE(inputInUse()) << "through the look's screen slides";

  std::vector<std::string> asked;
  for (const Row& row : rows)
    if (row.alternate) asked.push_back(std::string(1, row.after.screen));
  EXPECT_THAT(AskedAlternates(), UnorderedElementsAreArray(asked)) << "asked from the workers at once";
  std::vector<std::string> settings;
  for (const Row& row : rows)
    if (row.assigned) settings.push_back("assign 2 " + Id(row.after.screen).substr(0, 8));
  settings.push_back("look After");
  EXPECT_THAT(renderer->settings.Lines(), ElementsAreArray(settings));
  EXPECT_EQ(journal.Count("trigger 9 with 2.000000"), 2u) << "each new mask slide with the look's transition";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ShownOn(9, row.after.screen), row.maskShown);
    EXPECT_EQ(ShownOn(2, row.after.screen), row.presentation);
    EXPECT_EQ(ShownOn(4, row.after.screen), row.announcementCopy ? "copy" : "");
  }
  const auto recorded = controller.Loop()->WaitEvent([&] { return *events; });
  const bh::analytics::Event* look = nullptr;
  for (const auto& event : recorded)
    if (event.has_trigger_action_look()) look = &event;
  ASSERT_NE(look, nullptr);
  using Setting = bh::analytics::trigger::ActionLook;
  EXPECT_EQ(look->trigger_action_look().total_screen_count(), 5);
  EXPECT_EQ(look->trigger_action_look().mask(), Setting::SOME);
  EXPECT_EQ(look->trigger_action_look().slide(), Setting::SOME);
  EXPECT_EQ(look->trigger_action_look().video_input(), Setting::NONE);
  EXPECT_EQ(Stop(), 0);
}

// A look cue whose look is already live, down to what its slides would show, leaves everything as
// it is; a look that differs in anything the comparison knows goes on air. Transition durations
// count as equal when less than 0.1 s apart.
TEST_F(AudienceLookTest, ALookAlreadyInEffectChangesNothing) {
  const std::vector<ScreenLookSpec> screens = {{'a', true, 0, 1, false}};
  struct Case {
    const char* name;
    bh::data::TavAudienceLook look;
    bool applied;
  };
  const Case cases[] = {
      {"the same look under another UUID", Look(Id('3'), "Base", 2.0, screens), false},
      {"another name", Look(Id('3'), "Other", 2.0, screens), true},
      {"durations 0.09 s apart", Look(Id('3'), "Base", 2.09, screens), false},
      {"durations 0.1 s apart", Look(Id('3'), "Base", 2.1, screens), true},
      {"durations 0.11 s apart", Look(Id('3'), "Base", 2.11, screens), true},
      {"another mask", Look(Id('3'), "Base", 2.0, {{'a', true, 0, 2, false}}), true},
      {"another screen setting", Look(Id('3'), "Base", 2.0, {{'a', false, 0, 1, false}}), true},
  };
  const bh::data::TavAudienceLook base = Look(Id('1'), "Base", 2.0, screens);
  Start(Workspace("a", base));
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store({base, c.look});
    Run(LookCue(handle++, Id('1')));  // back to the base look, whatever the case before did
    renderer->settings.Clear();
    const uint64_t tried = handle++;
    Run(LookCue(tried, Id('3')));
    EXPECT_EQ(renderer->settings.Count("look "), c.applied ? 1u : 0u);
    if (!c.applied) {
      
        EXPECT_TRUE(host->WaitFor("op " + std::to_string(tried) + " 3")) << "the cue ends with nothing on air";
    }
  }
  EXPECT_EQ(Stop(), 0);
}

// A look cue that replaces display settings still pending applies their workspace; within one cue the
// look goes on air before the cue's slide, and a cue with its own slide asks for no alternate slides.
TEST_F(AudienceLookTest, ALookCueTakesOverPendingSettingsAndGoesBeforeTheSlide) {
  const bh::data::TavimoWorkspace workspace = Workspace("ab", Look(Id('1'), "Before", 0, {{'a', true, 1, 0, false}}));
  Start(workspace);
  Run(LookSlideCue(2, false));
  AskedAlternates();
  Store({Look(Id('2'), "After", 0, {{'a', true, 2, 0, false}, {'b', true, 0, 0, false}})});
  triggering::Workspace settings;
  settings.workspace = workspace;
  settings.handle = 3;
  controller.EnqueueRequest(Request(std::move(settings)));
  ASSERT_TRUE(host->WaitFor("op 3 1"));
  renderer->settings.Clear();
  host->Clear();
  Run(LookCue(4, Id('2'), true));
  EXPECT_TRUE(host->WaitFor("res 12 4 op 3")) << "the pending settings' look is released";
  EXPECT_THAT(renderer->settings.Lines(), ElementsAre("workspace", "look After"));
  EXPECT_THAT(AskedAlternates(), UnorderedElementsAre("a", "b")) << "for the cue's own slide, on the look's screens";
  std::vector<std::string> activated;
  for (const std::string& line : LinesOf(4))
    if (line.rfind("res ", 0) == 0 && line.find(" 1 op 4") != std::string::npos) activated.push_back(line);
  ASSERT_GE(activated.size(), 2u);
  EXPECT_EQ(activated[0], "res 12 1 op 4") << "the look first";
  EXPECT_EQ(Stop(), 0);
}

// The transition a slide that stays takes from a look.
TEST(EffectiveTransition, TakesTheLengthOfTheDurationTransition) {
  const auto transition = [](float duration, const char* name = "wipe") {
    zeTransition t;
    t.name = name;
    t.duration = duration;
    return std::optional<zeTransition>(t);
  };
  struct Case {
    const char* name;
    std::optional<zeTransition> requested, duration;
    std::optional<std::pair<std::string, float>> result;
  };
  const Case cases[] = {
      {"no length of its own: the duration transition", transition(0), transition(1.5, "look"),
       std::pair<std::string, float>{"look", 1.5f}},
      {"a length of its own: its effect, the other's length", transition(0.5), transition(1.5, "look"),
       std::pair<std::string, float>{"wipe", 1.5f}},
      {"missing: the duration transition", std::nullopt, transition(1.5, "look"),
       std::pair<std::string, float>{"look", 1.5f}},
      {"missing, and no duration transition", std::nullopt, std::nullopt, std::nullopt},
      {"no length and no duration transition", transition(0), std::nullopt, std::nullopt},
      {"a length and no duration transition keeps its own", transition(0.5), std::nullopt,
       std::pair<std::string, float>{"wipe", 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = triggering::EffectiveTransition(c.requested, c.duration);
    ASSERT_EQ(result.has_value(), c.result.has_value());
    if (!result) continue;
    EXPECT_EQ(result->name, c.result->first);
    EXPECT_FLOAT_EQ(result->duration, c.result->second);
  }
}

}  // namespace
}  // namespace tav
