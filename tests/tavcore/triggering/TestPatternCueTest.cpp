// Test patterns through the trigger controller on the recording fakes: the screens a state selects
// get one pattern each (sound on the first only, the screen's outputs in its settings), a screen
// that shows one already takes the new settings, the others are cleared; hiding the pattern clears
// every screen; without a state the host draws each screen's picture; usage records.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/PatternRenderFaces.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/triggering/actions/TestPatternActionHandler.h"
#include "tavcore/triggering/TestPatternController.h"
#include "tavcore/triggering/engine/TriggerEngine.h"
#include "tavcore/triggering/engine/TestPatternResource.h"

namespace tav {
namespace {

using test::Request;
using PatternEvent = bh::analytics::trigger::TestPattern;

// Two audience screens around a stage screen.
constexpr const char* kCueScreens[] = {"a0d1e0ce-0000-4000-8000-000000000001", "57a6e000-0000-4000-8000-000000000001",
                                       "a0d1e0ce-0000-4000-8000-000000000002"};

std::string Short(const char* id) { return std::string(id).substr(0, 8); }

class TestPatternCueTest : public test::TriggerFixture {
 protected:
  TestPatternCueTest() {
    const int32_t kinds[] = {1, 2, 1};
    for (int i = 0; i < 3; ++i) {
      rendering::TavScreenInfo info;
      info.uuid = *uuid::ParseOptional(kCueScreens[i]);
      info.name = "Screen " + std::to_string(i + 1);
      info.width = 64;
      info.height = 36;
      info.type = kinds[i];
      factory->screens.push_back(info);
      // The first screen has two outputs, the others one.
      patternFactory->outputs[kCueScreens[i]].push_back({"Out " + std::to_string(i), {0.4f, 0, 1919.6f, 1080}, 60});
      if (i == 0) patternFactory->outputs[kCueScreens[i]].push_back({"Out side", {1920, 0, 1920, 1080}, 59.94});
    }
    auto& registry = InterfaceRegistry::Current();
    registry.Set<rendering::IRenderer>(patternRenderer);
    registry.Set<rendering::IRenderFactory>(patternFactory);
    registry.Set<rendering::IRenderAccess>(patternRenderer);
    registry.Set<ITestPatternController>(patterns);
  }

  static bh::data::TestPatternState PatternState(bh::data::TestPatternState::DisplayLocation location, bool identify = false,
                                          const char* key = "COLOR_BARS_TEST_PATTERN_title") {
    bh::data::TestPatternState state;
    state.set_show_pattern(true);
    state.set_display_location(location);
    state.set_identify_screens(identify);
    state.mutable_pattern()->set_name_localization_key(key);
    state.mutable_pattern()->mutable_uuid()->set_string("c010b000-0000-4000-8000-000000000001");
    return state;
  }
  // Runs the test-pattern operation of the state (none: the host draws) to its activation.
  void Show(const bh::data::TestPatternState* state) {
    journal.Clear();
    triggering::TestPattern request;
    request.handle = controller.AcquireTriggerHandle();
    if (state) request.state = std::make_shared<const bh::data::TestPatternState>(*state);
    const uint64_t handle = request.handle;
    controller.EnqueueRequest(Request(std::move(request)));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    Activate(handle);
  }
  // The state's pattern by the handler the request makes, on an operation whose trigger options ask
  // for no analytics (a request's own options are not used), run to its activation.
  void ShowIgnoringAnalytics(const bh::data::TestPatternState& state) {
    journal.Clear();
    const uint64_t handle = controller.AcquireTriggerHandle();
    controller.Loop()->WaitEvent([&] {
      TriggerEngine* engine = controller.Engine();
      auto operation = engine->CreateInternalOperation(handle, "Test Pattern", 1, false, 0);
      operation->options.set_ignore_analytics(true);
      engine->AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_UNKNOWN,
                             std::make_unique<TestPatternActionHandler>(
                                 std::make_shared<const bh::data::TestPatternState>(state)));
      engine->SubmitOperation(operation);
    });
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    Activate(handle);
  }
  static std::vector<std::string> PrerollsLast(std::vector<std::string> lines) {
    std::vector<std::string> prerolls;
    std::erase_if(lines, [&](const std::string& line) {
      if (line.rfind("pattern preroll", 0) != 0) return false;
      prerolls.push_back(line);
      return true;
    });
    std::sort(prerolls.begin(), prerolls.end());
    lines.insert(lines.end(), prerolls.begin(), prerolls.end());
    return lines;
  }
  std::vector<std::string> PatternLines() const {
    std::vector<std::string> lines;
    for (const auto& line : journal.Lines())
      if (line.rfind("pattern", 0) == 0 || line.rfind("image", 0) == 0 || line.rfind("identify", 0) == 0)
        lines.push_back(line);
    return lines;
  }
  // The screens whose test-pattern slot shows something, in screen order.
  std::vector<std::string> ShownScreens() {
    return controller.Loop()->WaitEvent([&] {
      std::vector<std::string> shown;
      for (const char* id : kCueScreens)
        if (controller.Engine()->FindResource(TavLayerIndexTestPattern, *uuid::ParseOptional(id), nullptr))
          shown.push_back(Short(id));
      return shown;
    });
  }
  void RecordEvents() {
    controller.Loop()->WaitEvent([&] {
      controller.Engine()->SetAnalyticsSink([events = events](const bh::analytics::Event& event) {
        if (event.has_trigger_test_pattern()) events->push_back(event.trigger_test_pattern());
      });
    });
  }

  std::shared_ptr<test::PatternRenderFactory> patternFactory =
      std::make_shared<test::PatternRenderFactory>(*factory, journal);
  std::shared_ptr<test::PatternRenderer> patternRenderer = std::make_shared<test::PatternRenderer>(*renderer, journal);
  std::shared_ptr<TestPatternController> patterns = std::make_shared<TestPatternController>();
  std::shared_ptr<std::vector<PatternEvent>> events = std::make_shared<std::vector<PatternEvent>>();
};

TEST_F(TestPatternCueTest, EachDisplayLocationShowsThePatternOnItsScreensOnly) {
  using State = bh::data::TestPatternState;
  const std::string a = Short(kCueScreens[0]), s = Short(kCueScreens[1]), b = Short(kCueScreens[2]);
  struct Case {
    const char* what;
    State::DisplayLocation location;
    const char* specific;
    std::vector<std::string> lines;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"all screens",
       State::DISPLAY_LOCATION_ALL_SCREENS,
       nullptr,
       {"pattern made " + a + " audio 1 outputs 2", "pattern made " + s + " audio 0 outputs 1",
        "pattern made " + b + " audio 0 outputs 1", "pattern preroll " + a, "pattern preroll " + s,
        "pattern preroll " + b, "pattern on " + a + " over -", "pattern on " + s + " over -",
        "pattern on " + b + " over -", "identify off 2"},
       {a, s, b}},
      {"audience screens",
       State::DISPLAY_LOCATION_AUDIENCE_SCREENS,
       nullptr,
       {"pattern made " + a + " audio 1 outputs 2", "pattern made " + b + " audio 0 outputs 1",
        "pattern preroll " + a, "pattern preroll " + b, "pattern on " + a + " over -",
        "pattern on " + b + " over -", "identify off 2"},
       {a, b}},
      {"stage screens",
       State::DISPLAY_LOCATION_STAGE_SCREENS,
       nullptr,
       {"pattern made " + s + " audio 1 outputs 1", "pattern preroll " + s, "pattern on " + s + " over -",
        "identify off 2"},
       {s}},
      {"one screen",
       State::DISPLAY_LOCATION_SPECIFIC_SCREEN,
       kCueScreens[2],
       {"pattern made " + b + " audio 1 outputs 1", "pattern preroll " + b, "pattern on " + b + " over -",
        "identify off 2"},
       {b}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State hide;
    Show(&hide);
    State state = PatternState(c.location);
    if (c.specific) state.mutable_specific_screen()->set_string(c.specific);
    Show(&state);
    // Preroll jobs run on the loop's workers in any order.
    EXPECT_EQ(PrerollsLast(PatternLines()), PrerollsLast(c.lines));
    EXPECT_EQ(ShownScreens(), c.shown);
  }
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TestPatternCueTest, OutputsOfTheScreenReachThePatternSettingsRounded) {
  Start();
  auto state = PatternState(bh::data::TestPatternState::DISPLAY_LOCATION_SPECIFIC_SCREEN);
  state.mutable_specific_screen()->set_string(kCueScreens[0]);
  Show(&state);
  ASSERT_EQ(patternFactory->patterns.size(), 1u);
  const auto& settings = patternFactory->patterns[0]->settings;
  EXPECT_EQ(settings.screen_name(), "Screen 1");
  EXPECT_EQ(settings.pattern().name_localization_key(), "COLOR_BARS_TEST_PATTERN_title");
  ASSERT_EQ(settings.outputs_size(), 2);
  EXPECT_EQ(settings.outputs(0).name(), "Out 0");
  EXPECT_EQ(settings.outputs(0).x(), 0);
  EXPECT_EQ(settings.outputs(0).width(), 1920);
  EXPECT_EQ(settings.outputs(0).frame_rate(), 60);
  EXPECT_EQ(settings.outputs(1).x(), 1920);
  EXPECT_EQ(settings.outputs(1).frame_rate(), 59.94);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TestPatternCueTest, AShownPatternTakesNewSettingsInPlaceAndHidingClearsEveryScreen) {
  using State = bh::data::TestPatternState;
  const std::string a = Short(kCueScreens[0]), s = Short(kCueScreens[1]), b = Short(kCueScreens[2]);
  Start();
  auto audience = PatternState(State::DISPLAY_LOCATION_AUDIENCE_SCREENS);
  Show(&audience);
  EXPECT_EQ(patternFactory->patterns.size(), 2u);

  // All screens, identified: the audience screens keep their patterns, the stage screen gets one and
  // is the only one with sound.
  auto all = PatternState(State::DISPLAY_LOCATION_ALL_SCREENS, true, "RADAR_TEST_PATTERN_title");
  Show(&all);
  EXPECT_EQ(PatternLines(), (std::vector<std::string>{"pattern made " + s + " audio 1 outputs 1", "pattern preroll " + s,
                                                      "pattern on " + s + " over -", "pattern settings " + a + " audio 0",
                                                      "pattern settings " + b + " audio 0", "identify on 2"}));
  EXPECT_EQ(patternFactory->patterns.size(), 3u);
  EXPECT_EQ(patternFactory->patterns[0]->settings.pattern().name_localization_key(), "RADAR_TEST_PATTERN_title");

  // Only the stage screen: the audience screens lose theirs; the kept one takes the sound.
  auto stage = PatternState(State::DISPLAY_LOCATION_STAGE_SCREENS);
  Show(&stage);
  EXPECT_EQ(PatternLines(), (std::vector<std::string>{"pattern settings " + s + " audio 1", "pattern clear " + a,
                                                      "pattern clear " + b, "identify off 2"}));
  EXPECT_EQ(ShownScreens(), std::vector<std::string>{s});

  // Hiding, whatever else the state says.
  auto hide = PatternState(State::DISPLAY_LOCATION_AUDIENCE_SCREENS, true);
  hide.set_show_pattern(false);
  Show(&hide);
  EXPECT_EQ(PatternLines(), (std::vector<std::string>{"pattern clear " + s, "identify off 2"}));
  EXPECT_TRUE(ShownScreens().empty());
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TestPatternCueTest, AStateThatSelectsNoScreenClearsThemAllAndCompletes) {
  Start();
  auto all = PatternState(bh::data::TestPatternState::DISPLAY_LOCATION_ALL_SCREENS);
  Show(&all);
  auto elsewhere = PatternState(bh::data::TestPatternState::DISPLAY_LOCATION_SPECIFIC_SCREEN);
  elsewhere.mutable_specific_screen()->set_string("0bad0bad-0000-4000-8000-000000000001");
  Show(&elsewhere);
  EXPECT_TRUE(ShownScreens().empty());
  EXPECT_EQ(journal.Count("pattern made"), 0u);
  EXPECT_EQ(journal.Count("pattern clear"), 3u);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TestPatternCueTest, WithoutAStateTheHostDrawsEveryScreensPicture) {
  std::mutex mutex;
  std::vector<std::string> requests;
  host->transfer = [&](const ClientContext&, void* record) {
    const auto* request = static_cast<const triggering::ClientImageTransfer*>(record);
    if (request->operation != 3) return;
    std::memset(request->pixels, 0x7f, static_cast<size_t>(request->bytesPerRow * request->height));
    std::lock_guard lock(mutex);
    requests.push_back(std::to_string(request->width) + "x" + std::to_string(request->height) + " " +
                       std::to_string(request->bytesPerRow));
  };
  Start();
  Show(nullptr);
  EXPECT_EQ(requests, (std::vector<std::string>(3, "64x36 256")));
  EXPECT_EQ(journal.Count("image made"), 3u);
  EXPECT_EQ(journal.Count("image on"), 3u);
  EXPECT_EQ(journal.Count("identify"), 0u);
  ASSERT_EQ(patternFactory->images.size(), 3u);
  EXPECT_EQ(patternFactory->images[0]->Pixels()[0], 0x7f);
  EXPECT_EQ(ShownScreens().size(), 3u);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TestPatternCueTest, TheHostsCurrentStateIsShownWhenItChanges) {
  Start();
  auto state = PatternState(bh::data::TestPatternState::DISPLAY_LOCATION_STAGE_SCREENS);
  RuntimeStateStore::Instance().test_pattern_state.Set(state);
  // The operation the store's change made becomes ready; the host still has to activate it.
  auto readyLine = [&] {
    for (const auto& line : host->Lines())
      if (line.rfind("op ", 0) == 0 && line.size() > 2 && line.substr(line.size() - 2) == " 1") return line;
    return std::string();
  };
  for (int i = 0; i < 2000 && readyLine().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string ready = readyLine();
  ASSERT_FALSE(ready.empty());
  EXPECT_TRUE(ShownScreens().empty());
  Activate(std::stoull(ready.substr(3)));
  EXPECT_EQ(ShownScreens(), std::vector<std::string>{Short(kCueScreens[1])});
  RuntimeStateStore::Instance().test_pattern_state.Set(std::nullopt);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TestPatternCueTest, UsageRecordsNameThePatternAndTheLogo) {
  struct Case {
    const char* key;
    bh::data::LogoType logo;
    PatternEvent::Pattern pattern;
    PatternEvent::Logo recorded;
  };
  const Case cases[] = {
      {"AUDIO_VIDEO_SYNC_TEST_PATTERN_title", bh::data::LOGO_TYPE_NONE, PatternEvent::AUDIO_VIDEO_SYNC, PatternEvent::NONE},
      {"BLEND_GRID_TEST_PATTERN_title", bh::data::LOGO_TYPE_TAVIMO, PatternEvent::BLEND_GRID, PatternEvent::TAVIMO},
      {"SOLID_COLOR_TEST_PATTERN_title", bh::data::LOGO_TYPE_USER, PatternEvent::CUSTOM_COLORS, PatternEvent::CUSTOM},
      {"GRAYSCALE_TEST_PATTERN_title", bh::data::LOGO_TYPE_NONE, PatternEvent::GRAY_SCALE, PatternEvent::NONE},
      {"LOGO_BOUNCE_TEST_PATTERN_title", bh::data::LOGO_TYPE_NONE, PatternEvent::LOGO_BOUNCE, PatternEvent::NONE},
      {"TEXT_TEST_PATTERN_title", bh::data::LOGO_TYPE_NONE, PatternEvent::TEXT, PatternEvent::NONE},
      {"SOMETHING_ELSE", bh::data::LOGO_TYPE_NONE, PatternEvent::AUDIO_VIDEO_SYNC, PatternEvent::NONE},
  };
  Start();
  RecordEvents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto state = PatternState(bh::data::TestPatternState::DISPLAY_LOCATION_ALL_SCREENS, false, c.key);
    state.set_logo_type(c.logo);
    Show(&state);
    ASSERT_FALSE(events->empty());
    EXPECT_EQ(events->back().pattern(), c.pattern);
    // The record keeps the state's logo kind, also for a user logo the screens cannot show.
    EXPECT_EQ(events->back().logo(), c.recorded);
  }
  EXPECT_EQ(events->size(), std::size(cases));
  EXPECT_EQ(Stop(), 0);
}

// Unlike most actions, a pattern shown by a trigger that asks for no analytics is still recorded.
TEST_F(TestPatternCueTest, UsageIsRecordedEvenWhenTheTriggerIgnoresAnalytics) {
  Start();
  RecordEvents();
  const auto state = PatternState(bh::data::TestPatternState::DISPLAY_LOCATION_ALL_SCREENS, false,
                                  "RADAR_TEST_PATTERN_title");
  ShowIgnoringAnalytics(state);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->back().pattern(), PatternEvent::RADAR);
  EXPECT_EQ(Stop(), 0);
}

}  // namespace
}  // namespace tav
