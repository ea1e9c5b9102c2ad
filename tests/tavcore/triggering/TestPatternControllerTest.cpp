// The test-pattern controller's visit of the configured screens: which screens each display
// location selects, the settings every screen gets, the user logo and its fallback, and the stops.
#include <gtest/gtest.h>

#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/triggering/TestPatternController.h"
#include "testPattern.pb.h"
#include "url.pb.h"

namespace tav {
namespace {

constexpr const char* kPatternScreens[] = {"a0d1e0ce-0000-4000-8000-000000000001",
                                           "57a6e000-0000-4000-8000-000000000001",
                                           "a0d1e0ce-0000-4000-8000-000000000002"};

class TestPatternControllerTest : public ::testing::Test {
 protected:
  TestPatternControllerTest() {
    const int32_t kinds[] = {1, 2, 1};
    for (int i = 0; i < 3; ++i) {
      rendering::TavScreenInfo info;
      info.uuid = *uuid::ParseOptional(kPatternScreens[i]);
      info.name = "Screen " + std::to_string(i + 1);
      info.width = 1920;
      info.height = 1080;
      info.type = kinds[i];
      factory->screens.push_back(info);
    }
    InterfaceRegistry::Current().Set<rendering::IRenderFactory>(factory);
    controller.SetLogoResolver([](const bh::data::URL& url, std::string* path) {
      if (url.absolute_string() != "file:///logos/church.png") return false;
      *path = "/logos/church.png";
      return true;
    });
  }

  struct Visit {
    bool result = false;
    std::vector<std::string> selected;  // "1" or "0" per screen visited, in order
    bh::data::TestPatternRenderSettings settings;
  };
  Visit Run(const bh::data::TestPatternState& state, bool stopAtSelected = false) {
    Visit seen;
    seen.result = controller.ForEachScreen(state, [&](const bh::data::TestPatternRenderSettings& settings,
                                                      const rendering::TavScreenInfo&, bool selected) {
      seen.selected.push_back(selected ? "1" : "0");
      seen.settings = settings;
      return !(stopAtSelected && selected);
    });
    return seen;
  }

  test::Journal journal;
  std::shared_ptr<test::FakeRenderFactory> factory = std::make_shared<test::FakeRenderFactory>(journal);
  TestPatternController controller;
};

TEST_F(TestPatternControllerTest, EachDisplayLocationSelectsItsScreens) {
  using State = bh::data::TestPatternState;
  struct Case {
    const char* what;
    State::DisplayLocation location;
    const char* specific;
    bool result;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      {"all screens", State::DISPLAY_LOCATION_ALL_SCREENS, nullptr, true, {"1", "1", "1"}},
      {"audience screens", State::DISPLAY_LOCATION_AUDIENCE_SCREENS, nullptr, true, {"1", "0", "1"}},
      {"stage screens", State::DISPLAY_LOCATION_STAGE_SCREENS, nullptr, true, {"0", "1", "0"}},
      {"one screen", State::DISPLAY_LOCATION_SPECIFIC_SCREEN, kPatternScreens[2], true, {"0", "0", "1"}},
      {"one screen named by nothing", State::DISPLAY_LOCATION_SPECIFIC_SCREEN, "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State state;
    state.set_display_location(c.location);
    state.mutable_pattern()->set_name_localization_key("COLOR_BARS_TEST_PATTERN_title");
    if (c.specific) state.mutable_specific_screen()->set_string(c.specific);
    const Visit seen = Run(state);
    EXPECT_EQ(seen.result, c.result);
    EXPECT_EQ(seen.selected, c.selected);
    if (!c.selected.empty()) {
      EXPECT_EQ(seen.settings.pattern().name_localization_key(), "COLOR_BARS_TEST_PATTERN_title");
    }
  }
}

TEST_F(TestPatternControllerTest, AUserLogoThatCannotBeFoundShowsTheProductLogo) {
  struct Case {
    bh::data::LogoType type;
    const char* url;
    bh::data::LogoType shown;
    const char* file;
  };
  const Case cases[] = {
      {bh::data::LOGO_TYPE_USER, "file:///logos/church.png", bh::data::LOGO_TYPE_USER, "/logos/church.png"},
      {bh::data::LOGO_TYPE_USER, "file:///logos/missing.png", bh::data::LOGO_TYPE_TAVIMO, ""},
      {bh::data::LOGO_TYPE_NONE, "file:///logos/church.png", bh::data::LOGO_TYPE_NONE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    bh::data::TestPatternState state;
    state.set_logo_type(c.type);
    state.mutable_user_logo_location()->set_absolute_string(c.url);
    const Visit seen = Run(state);
    EXPECT_EQ(seen.settings.logo_type(), c.shown);
    EXPECT_EQ(seen.settings.logo_file(), c.file);
  }
}

TEST_F(TestPatternControllerTest, TheVisitStopsWhenAskedAndFailsWithoutScreensOrVisitor) {
  bh::data::TestPatternState state;
  state.set_display_location(bh::data::TestPatternState::DISPLAY_LOCATION_STAGE_SCREENS);
  const Visit stopped = Run(state, true);
  EXPECT_TRUE(stopped.result) << "screens were configured, whatever the visitor said";
  EXPECT_EQ(stopped.selected, (std::vector<std::string>{"0", "1"}));
  EXPECT_FALSE(controller.ForEachScreen(state, {}));
  factory->screens.clear();
  EXPECT_FALSE(Run(state).result);
  EXPECT_TRUE(Run(state).selected.empty());
}

}  // namespace
}  // namespace tav
