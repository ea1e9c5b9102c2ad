// Workspaces onto the engine: where screens lie, which layers show them, what the engine is told,
// when the renderer restarts, and the screen queries over what was installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AdoptedMock.h"
#include "WorkspaceFixtures.h"
#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/rendering/ScreenConfiguration.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {
namespace {

using fixtures::Kind;
using fixtures::Screen;
using fixtures::ScreenId;
using fixtures::Workspace;
using testing::_;
using testing::NiceMock;
using testing::Return;

TEST(WorkspaceLayout, ScreensLieSideBySideAtTheirArrangementsSize) {
  struct Placed {
    float x, width, height;
    uint8_t kind;
  };
  const struct {
    const char* name;
    std::vector<Kind> kinds;
    std::vector<Placed> screens;
    int32_t stageScreens, displays;
  } cases[] = {
      {"none", {}, {}, 0, 0},
      {"one single", {Kind::Single}, {{0, 1920, 1080, 0}}, 0, 1},
      {"two singles", {Kind::Single, Kind::Single}, {{0, 1920, 1080, 0}, {2112, 1920, 1080, 0}}, 0, 2},
      {"stage", {Kind::Single, Kind::Stage}, {{0, 1920, 1080, 0}, {2112, 1920, 1080, 1}}, 1, 2},
      {"combined 2x3", {Kind::Combined, Kind::Single}, {{0, 5760, 2160, 0}, {6336, 1920, 1080, 0}}, 0, 7},
      {"edge blend", {Kind::EdgeBlend, Kind::Single}, {{0, 3648, 1080, 0}, {4224, 1920, 1080, 0}}, 0, 3},
      {"NDI", {Kind::Ndi}, {{0, 1920, 1080, 0}}, 0, 1},
      {"unknown type skipped", {Kind::Unknown, Kind::Single}, {{0, 1920, 1080, 0}}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenConfiguration configuration = BuildScreenConfiguration(Workspace(c.kinds));
    EXPECT_EQ(configuration.screenCount, static_cast<int32_t>(c.kinds.size()));
    EXPECT_EQ(configuration.stageScreenCount, c.stageScreens);
    EXPECT_EQ(static_cast<int32_t>(configuration.layouts.displays.size()), c.displays);
    ASSERT_EQ(configuration.screens.size(), c.screens.size());
    for (size_t i = 0; i < c.screens.size(); ++i) {
      const zeTarget& target = configuration.screens[i].target;
      EXPECT_FLOAT_EQ(target.rect[0], c.screens[i].x) << i;
      EXPECT_FLOAT_EQ(target.rect[2], c.screens[i].width) << i;
      EXPECT_FLOAT_EQ(target.rect[3], c.screens[i].height) << i;
      EXPECT_FLOAT_EQ(target.srcSize[0], c.screens[i].width) << i;
      EXPECT_FLOAT_EQ(target.opacity, 1.0f) << i;
      EXPECT_EQ(configuration.screens[i].kind, c.screens[i].kind) << i;
    }
  }
}

TEST(WorkspaceLayout, TheFirstSixteenScreensGetLayerTargets) {
  for (const int screens : {15, 16, 17}) {
    SCOPED_TRACE(screens);
    std::vector<Kind> kinds(static_cast<size_t>(screens), Kind::Single);
    kinds.back() = Kind::Stage;
    const ScreenConfiguration configuration = BuildScreenConfiguration(Workspace(kinds));
    LayerMap layers;
    std::vector<TavUUID> uuids;
    for (const InstalledScreen& screen : configuration.screens) uuids.push_back(screen.uuid);
    layers.Build(uuids);
    const auto targets = AssignLayerTargets(configuration, layers);
    const int32_t presentation = *layers.EngineLayerFor(TavLayerIndexPresentation);
    const size_t audience = static_cast<size_t>(std::min(screens, 16) - (screens <= 16 ? 1 : 0));
    ASSERT_TRUE(targets.contains(presentation));
    EXPECT_EQ(targets.at(presentation).size(), audience);
    // The stage screen shows only its own stage layer, and only while it is one of the sixteen.
    int32_t stageLayer = -1;
    LayerMapEntry* entry = layers.Find(TavLayerIndexStage, configuration.screens.back().uuid, &stageLayer);
    EXPECT_EQ(entry != nullptr && targets.contains(stageLayer), screens <= 16);
  }
}

// A stand-in for an engine output: the core only holds outputs and reads their descriptions, which
// the fixture's describer takes from here.
struct DescribedOutput {
  zeOutputDescription description;
  zeBaseOutput* Engine() { return reinterpret_cast<zeBaseOutput*>(this); }
};

zeOutputDescription DescribeStandIn(zeBaseOutput* output) {
  return output ? reinterpret_cast<DescribedOutput*>(output)->description : zeOutputDescription{};
}

// An engine output as the engine names it; it draws nothing here.
std::unique_ptr<DescribedOutput> NamedOutput(const std::string& name) {
  auto output = std::make_unique<DescribedOutput>();
  output->description.name = name;
  output->description.uuid = "uuid of " + name;
  return output;
}

// What the host's video output callback heard, one line per notice.
struct OutputNotices {
  struct Notice {
    int32_t change, kind, deviceType, modes;
    std::string id, name, displayName;
    int32_t width, height;
    bool operator==(const Notice&) const = default;
  };
  std::vector<Notice> heard;
  static void Hear(const void* device, int32_t change, void* user) {
    const auto& record = *static_cast<const TavDeviceInfo*>(device);
    static_cast<OutputNotices*>(user)->heard.push_back({change, record.kind, record.deviceType, record.count,
                                                        record.uniqueId, record.name, record.video.displayName,
                                                        record.video.modes[0].width, record.video.modes[0].height});
  }
};

class WorkspaceOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    engineDescriber = SetOutputDescriber(&DescribeStandIn);
    // The mock runs from its restart until it is stopped.
    ON_CALL(engine, Stop()).WillByDefault([this] { running = false; });
    ON_CALL(engine, Restart()).WillByDefault([this] { running = true; });
    ON_CALL(engine, IsRunning()).WillByDefault([this] { return running; });
    Start();
    // Asks once: the mock's engine runs or not at once.
    controller.SetStartWait([](const std::function<bool()>& running) { return running(); });
  }
  void TearDown() override {
    ControllerOnMock::TearDown();
    SetOutputDescriber(engineDescriber);
  }
  bool running = false;
  OutputDescriber engineDescriber = nullptr;
};

TEST_F(WorkspaceOnMock, OnlyChangedOutputsRestartTheRenderer) {
  const bh::data::TavimoWorkspace workspace = Workspace({Kind::Single, Kind::Stage});
  {
    testing::InSequence order;
    EXPECT_CALL(engine, RemoveBackgroundEffectViews());
    EXPECT_CALL(engine, Stop());
    EXPECT_CALL(engine, StopOutputs(false));
    EXPECT_CALL(engine, SetDisplays(2, _));
    EXPECT_CALL(engine, SetScreens(2, _));
    EXPECT_CALL(engine, CreateBackgroundEffectView(_));  // the audience screen only
    EXPECT_CALL(engine, SetOutputs(0, _));
    EXPECT_CALL(engine, Restart());
    EXPECT_CALL(engine, StartOutputs());
    EXPECT_CALL(engine, SetNumLayers(106));
    EXPECT_CALL(engine, SetLayerTargets(testing::SizeIs(8), 0.0));  // seven shared layers, one stage layer
  }
  controller.ApplyWorkspace(workspace);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // The same workspace again: everything is handed over again, nothing restarts.
  EXPECT_CALL(engine, Stop()).Times(0);
  EXPECT_CALL(engine, Restart()).Times(0);
  EXPECT_CALL(engine, SetScreens(2, _));
  EXPECT_CALL(engine, SetLayerTargets(testing::SizeIs(8), 0.0));
  controller.ApplyWorkspace(workspace);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // No screens at all: the renderer restarts without outputs; the layer map keeps its 106 layers.
  EXPECT_CALL(engine, Stop());
  EXPECT_CALL(engine, Restart());
  EXPECT_CALL(engine, SetNumLayers(106));
  controller.ApplyWorkspace(Workspace({}));
  EXPECT_TRUE(Handled().empty());
}

// Each workspace of the table, applied to a controller that has none, then once more: the engine
// calls in order, what they carry, and whether the second apply restarts the renderer.
TEST_F(WorkspaceOnMock, EachWorkspaceGivesItsEngineCallsInOrder) {
  struct Canvas {
    float x, y, width, height;
    bool operator==(const Canvas&) const = default;
  };
  const struct {
    const char* name;
    std::vector<Kind> kinds;
    std::vector<Canvas> layouts;  // the engine screens' canvas rectangles
    std::vector<Canvas> views;    // the background-effect views' targets
    size_t targetLayers;          // layers given targets by the workspace
    bool restartsAgain;
  } cases[] = {
      {"none", {}, {}, {}, 0, true},
      {"one single", {Kind::Single}, {{0, 0, 1920, 1080}}, {{-1920, 0, 1920, 1080}}, 7, false},
      {"two singles",
       {Kind::Single, Kind::Single},
       {{0, 0, 1920, 1080}, {2112, 0, 1920, 1080}},
       {{-1920, 0, 1920, 1080}, {-4032, 0, 1920, 1080}},
       7,
       false},
      {"stage", {Kind::Single, Kind::Stage}, {{0, 0, 1920, 1080}, {2112, 0, 1920, 1080}}, {{-1920, 0, 1920, 1080}}, 8,
       false},
      {"combined 2x3",
       {Kind::Combined},
       {{0, 1080, 1920, 1080},
        {1920, 1080, 1920, 1080},
        {3840, 1080, 1920, 1080},
        {0, 1080, 1920, 1080},
        {1920, 1080, 1920, 1080},
        {3840, 1080, 1920, 1080}},
       {{-5760, 0, 5760, 2160}},
       7,
       false},
      {"edge blend", {Kind::EdgeBlend}, {{0, 0, 1920, 1080}, {1728, 0, 1920, 1080}}, {{-3648, 0, 3648, 1080}}, 7, false},
      {"NDI", {Kind::Ndi}, {{0, 0, 1920, 1080}}, {{-1920, 0, 1920, 1080}}, 7, false},
  };
  // Every display has an engine output under its name, so an NDI one is found, not made. The
  // mock's action owns them: it outlives the test body.
  auto outputs = std::make_shared<std::map<std::string, std::unique_ptr<DescribedOutput>>>();
  ON_CALL(engine, GetOutput(_)).WillByDefault([outputs](std::string_view id) {
    auto& output = (*outputs)[std::string(id)];
    if (!output) output = NamedOutput("Display " + std::string(id));
    return output->Engine();
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bh::data::TavimoWorkspace workspace = Workspace(c.kinds);
    const int displays = static_cast<int>(c.layouts.size());  // one output display per layout here
    std::vector<Canvas> layouts, views;
    std::function<void()> setOutputs;
    std::unordered_map<int, std::vector<zeTarget>> targets;
    {
      testing::InSequence order;
      EXPECT_CALL(engine, RemoveBackgroundEffectViews());
      EXPECT_CALL(engine, Stop());
      EXPECT_CALL(engine, StopOutputs(false));
      EXPECT_CALL(engine, SetDisplays(displays, _));
      EXPECT_CALL(engine, SetScreens(static_cast<int>(c.layouts.size()), _))
          .WillOnce([&](int count, _screenProps* screens) {
            for (int i = 0; i < count; ++i) {
              const auto& r = screens[i].workspaceRect;  // x, y, width, height
              layouts.push_back({r.left, r.top, r.right, r.bottom});
            }
            return 0;
          });
      if (c.views.empty()) {
        EXPECT_CALL(engine, CreateBackgroundEffectView(_)).Times(0);
      } else {
        EXPECT_CALL(engine, CreateBackgroundEffectView(_))
            .Times(static_cast<int>(c.views.size()))
            .WillRepeatedly([&](const zeTarget* t) { views.push_back({t->rect[0], t->rect[1], t->rect[2], t->rect[3]}); });
      }
      EXPECT_CALL(engine, SetOutputs(displays, _)).WillOnce(testing::SaveArg<1>(&setOutputs));
      EXPECT_CALL(engine, Restart());
      EXPECT_CALL(engine, StartOutputs());
      EXPECT_CALL(engine, SetNumLayers(106));
      EXPECT_CALL(engine, SetLayerTargets(_, 0.0)).WillOnce(testing::DoAll(testing::SaveArg<0>(&targets), Return(0)));
      EXPECT_CALL(engine, EnableTheOutput(_, _)).Times(displays);
    }
    EXPECT_CALL(engine, CreateNDI(_, _, _)).Times(0);
    controller.ApplyWorkspace(workspace);
    testing::Mock::VerifyAndClearExpectations(&engine);
    EXPECT_EQ(layouts, c.layouts);
    EXPECT_EQ(views, c.views);
    EXPECT_EQ(targets.size(), c.targetLayers);
    // The engine adds the outputs in display order when it runs the handed function.
    ASSERT_TRUE(setOutputs);
    EXPECT_CALL(engine, AddOutput(_)).Times(displays);
    setOutputs();
    testing::Mock::VerifyAndClearExpectations(&engine);

    EXPECT_CALL(engine, Stop()).Times(c.restartsAgain ? 1 : 0);
    EXPECT_CALL(engine, Restart()).Times(c.restartsAgain ? 1 : 0);
    EXPECT_CALL(engine, SetScreens(static_cast<int>(c.layouts.size()), _));
    EXPECT_CALL(engine, SetLayerTargets(testing::SizeIs(c.targetLayers), 0.0));
    controller.ApplyWorkspace(workspace);
    testing::Mock::VerifyAndClearExpectations(&engine);
    controller.ApplyWorkspace(Workspace({}));  // each row starts from no screens
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
  EXPECT_TRUE(Handled().empty());
}

// The engine screen is named by its UUID's own text however the host spells it, so that the colour call,
// which names the installed screen, reaches it: a later screen list keeps the colour set before and only
// that call brings the new one. Twice each, as the first workspace and a later one.
TEST_F(WorkspaceOnMock, TheScreenIsNamedByItsUuidsTextHoweverTheHostSpellsIt) {
  const struct {
    const char* spelling;
    const char* named;
  } cases[] = {
      {"5d1a3c2e-0000-4000-8000-0000000000ab", "5d1a3c2e-0000-4000-8000-0000000000ab"},
      {"5D1A3C2E-0000-4000-8000-0000000000AB", "5d1a3c2e-0000-4000-8000-0000000000ab"},
      {"not a UUID", nullptr},  // a name made from the text (ScreenName)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling);
    bh::data::UUID spelled;
    spelled.set_string(c.spelling);
    const std::string named = c.named ? c.named : tav::uuid::ToString(ScreenName(spelled, 0));
    for (const float green : {0.5f, 0.25f}) {
      bh::data::TavimoWorkspace workspace = Workspace({Kind::Single});
      auto* screen = workspace.mutable_tav_screens(0);
      screen->mutable_uuid()->set_string(c.spelling);
      screen->set_background_color_enabled(true);
      screen->mutable_background_color()->set_green(green);
      screen->mutable_background_color()->set_alpha(1);
      std::string identifier;
      EXPECT_CALL(engine, SetScreens(1, _)).WillOnce([&](int, _screenProps* screens) {
        identifier = screens[0].identifier;
        return 0;
      });
      EXPECT_CALL(engine, SetScreenBackgroundColor(testing::StrEq(named), _, _, 0.0))
          .WillOnce([green](char const*, zeCOLOR colour, double, double) { EXPECT_EQ(colour.g, green); });
      controller.ApplyWorkspace(workspace);
      testing::Mock::VerifyAndClearExpectations(&engine);
      EXPECT_EQ(identifier, named);
    }
    controller.ApplyWorkspace(Workspace({}));
  }
}

// Screens whose identifiers do not parse (none, two texts, one text twice) each go by a name of their own,
// the same in a later workspace that sends the same texts: each colour call names its own screen with its
// own colour, where all were the nil UUID and every colour went to the first.
TEST_F(WorkspaceOnMock, ScreensWhoseIdentifiersDoNotParseKeepNamesOfTheirOwn) {
  const std::vector<std::string> texts = {"", "not a UUID", "screen", "screen", "{5d1a3c2e-0000-4000-8000}"};
  std::vector<std::string> names;
  for (const float base : {0.1f, 0.5f}) {
    SCOPED_TRACE(base);
    bh::data::TavimoWorkspace workspace = Workspace(std::vector<Kind>(texts.size(), Kind::Single));
    for (size_t i = 0; i < texts.size(); ++i) {
      auto* screen = workspace.mutable_tav_screens(static_cast<int>(i));
      screen->mutable_uuid()->set_string(texts[i]);
      screen->set_background_color_enabled(true);
      screen->mutable_background_color()->set_green(base + 0.1f * static_cast<float>(i));
      screen->mutable_background_color()->set_alpha(1);
    }
    std::vector<std::string> identifiers;
    EXPECT_CALL(engine, SetScreens(static_cast<int>(texts.size()), _)).WillOnce([&](int count, _screenProps* screens) {
      for (int i = 0; i < count; ++i) identifiers.emplace_back(screens[i].identifier);
      return 0;
    });
    std::map<std::string, float> coloured;
    EXPECT_CALL(engine, SetScreenBackgroundColor(_, _, _, 0.0))
        .Times(static_cast<int>(texts.size()))
        .WillRepeatedly([&](char const* id, zeCOLOR colour, double, double) { coloured.emplace(id, colour.g); });
    controller.ApplyWorkspace(workspace);
    testing::Mock::VerifyAndClearExpectations(&engine);
    ASSERT_EQ(identifiers.size(), texts.size());
    if (names.empty()) names = identifiers;
    EXPECT_EQ(identifiers, names);  // the same names in the later workspace
    ASSERT_EQ(coloured.size(), texts.size());  // each name once: no two alike
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i]);
      EXPECT_NE(identifiers[i], tav::uuid::ToString(tav::uuid::Null()));
      EXPECT_EQ(identifiers[i][14], '8');  // a made name, no host's version 4
      EXPECT_FLOAT_EQ(coloured[identifiers[i]], base + 0.1f * static_cast<float>(i));
    }
  }
  controller.ApplyWorkspace(Workspace({}));
}

TEST_F(WorkspaceOnMock, AnEngineThatNeverRunsIsReportedAndTheUpdateGoesOn) {
  ON_CALL(engine, Restart()).WillByDefault(Return());
  EXPECT_CALL(engine, SetLayerTargets(_, 0.0));
  controller.ApplyWorkspace(Workspace({Kind::Single}));
  const std::vector<std::string> handled = Handled();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_NE(handled[0].find("StartRenderer"), std::string::npos) << handled[0];
}

TEST_F(WorkspaceOnMock, OutputsAreSetInListOrderAndShownByKind) {
  // NDI displays whose outputs exist under their names; none can be made for the middle one.
  const auto audienceOutput = NamedOutput("Display out0");
  const auto stageOutput = NamedOutput("Display out2");
  zeBaseOutput* audience = audienceOutput->Engine();
  zeBaseOutput* stage = stageOutput->Engine();
  ON_CALL(engine, GetOutput(std::string_view("out0"))).WillByDefault(Return(audience));
  ON_CALL(engine, GetOutput(std::string_view("out2"))).WillByDefault(Return(stage));
  EXPECT_CALL(engine, CreateNDI(testing::StrEq("Display out1"), _, testing::StrEq("out1"))).WillOnce(Return(nullptr));
  std::function<void()> setOutputs;
  EXPECT_CALL(engine, SetOutputs(2, _)).WillOnce(testing::SaveArg<1>(&setOutputs));
  bh::data::TavimoWorkspace workspace = Workspace({Kind::Ndi, Kind::Ndi, Kind::Ndi});
  workspace.mutable_tav_screens(2)->set_screen_type(bh::data::TavimoScreen::SCREEN_TYPE_STAGE);
  EXPECT_CALL(engine, EnableTheOutput(audience, 0));
  EXPECT_CALL(engine, EnableTheOutput(stage, 0));
  controller.ApplyWorkspace(workspace);
  ASSERT_TRUE(setOutputs);
  {
    testing::InSequence order;
    EXPECT_CALL(engine, AddOutput(audience));
    EXPECT_CALL(engine, SetOutput(0, 0, audience, 0, _, 0, 0, 1920, 1080, _, _));
    EXPECT_CALL(engine, AddOutput(stage));
    EXPECT_CALL(engine, SetOutput(1, 2, stage, 0, _, 0, 0, 1920, 1080, _, _));
  }
  setOutputs();
  testing::Mock::VerifyAndClearExpectations(&engine);

  const struct {
    bool show;
    int32_t mask;
    int audienceOn, stageOn;
  } steps[] = {{true, 1, 1, 0}, {true, 2, 1, 1}, {false, 1, 0, 1}, {false, 2, 0, 0}};
  for (const auto& step : steps) {
    EXPECT_CALL(engine, EnableTheOutput(audience, step.audienceOn));
    EXPECT_CALL(engine, EnableTheOutput(stage, step.stageOn));
    EXPECT_EQ(step.show ? controller.ShowOutputs(step.mask) : controller.HideOutputs(step.mask), 0);
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
  // Hiding what is hidden changes nothing.
  EXPECT_CALL(engine, EnableTheOutput(_, _)).Times(0);
  EXPECT_EQ(controller.HideOutputs(3), 0);

  EXPECT_CALL(engine, SetOutputDelay(testing::StrEq("out2"), 3));
  controller.SetOutputDelay("out2", 3);
}

TEST_F(WorkspaceOnMock, NdiOutputsAreMadeAndTheHostToldOfOutputsThatComeAndGo) {
  OutputNotices notices, audio;
  ASSERT_EQ(controller.AddDeviceChangedCallback(1, &OutputNotices::Hear, &audio), 0);
  ASSERT_EQ(controller.AddDeviceChangedCallback(0, &OutputNotices::Hear, &notices), 0);
  // An NDI display whose output has another name gets a new one; a custom display is new.
  const auto renamed = NamedOutput("an older name");
  const auto made = NamedOutput("Display out0");
  ON_CALL(engine, GetOutput(std::string_view("out0"))).WillByDefault(Return(renamed->Engine()));
  EXPECT_CALL(engine, CreateNDI(testing::StrEq("Display out0"), _, testing::StrEq("out0"))).WillOnce([&] {
    ON_CALL(engine, GetOutput(std::string_view("out0"))).WillByDefault(Return(made->Engine()));
    return made->Engine();
  });
  EXPECT_CALL(engine, SetOutputs(1, _));
  const bh::data::TavimoWorkspace workspace = Workspace({Kind::Ndi, Kind::Custom});
  controller.ApplyWorkspace(workspace);
  testing::Mock::VerifyAndClearExpectations(&engine);
  using N = OutputNotices::Notice;
  const N ndi{0, 0, 0, 0, "uuid of Display out0", "Display out0", "Display out0", 0, 0};
  const N custom{0, 0, 5, 1, "out1", "Display out1", "Display out1", 1920, 1080};
  EXPECT_EQ(notices.heard, (std::vector<N>{ndi, custom}));

  // Applied again: the NDI output is there under its name, the custom one is known.
  EXPECT_CALL(engine, CreateNDI(_, _, _)).Times(0);
  EXPECT_CALL(engine, Stop()).Times(0);
  controller.ApplyWorkspace(workspace);
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_EQ(notices.heard.size(), 2u);

  // Both go: the host hears of each; the NDI output is removed, the custom one has no output.
  ON_CALL(engine, GetNDIOutput(testing::StrEq("Display out0"))).WillByDefault(Return(made->Engine()));
  EXPECT_CALL(engine, RemoveOutput(made->Engine()));
  controller.ApplyWorkspace(Workspace({}));
  EXPECT_EQ(notices.heard, (std::vector<N>{ndi, custom, ndi, custom}));
  EXPECT_TRUE(audio.heard.empty());
  EXPECT_TRUE(Handled().empty());
}

TEST_F(WorkspaceOnMock, AnNdiOutputFoundUnderItsNameIsAvailableSoTheSameWorkspaceRestartsNothing) {
  const auto found = NamedOutput("Display out0");
  ON_CALL(engine, GetOutput(std::string_view("out0"))).WillByDefault(Return(found->Engine()));
  EXPECT_CALL(engine, CreateNDI(_, _, _)).Times(0);
  const bh::data::TavimoWorkspace workspace = Workspace({Kind::Ndi});
  controller.ApplyWorkspace(workspace);
  EXPECT_TRUE(controller.Configuration()->layouts.outputs.at(0).available);
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_CALL(engine, Stop()).Times(0);
  EXPECT_CALL(engine, SetOutputs(_, _)).Times(0);
  controller.ApplyWorkspace(workspace);
  EXPECT_TRUE(Handled().empty());
}

TEST_F(WorkspaceOnMock, AnNdiOutputThatCannotBeMadeIsSkippedUntold) {
  OutputNotices notices;
  ASSERT_EQ(controller.AddDeviceChangedCallback(0, &OutputNotices::Hear, &notices), 0);
  EXPECT_CALL(engine, CreateNDI(_, _, _)).WillOnce(Return(nullptr));
  EXPECT_CALL(engine, SetOutputs(0, _));
  controller.ApplyWorkspace(Workspace({Kind::Ndi}));
  EXPECT_TRUE(notices.heard.empty());
  EXPECT_TRUE(controller.Configuration()->layouts.outputs.at(0).available);
}

TEST_F(WorkspaceOnMock, DeviceCallbacksAreKeptOnceAndOnlyTheFirstOfAKindHears) {
  OutputNotices first, second;
  EXPECT_EQ(controller.AddDeviceChangedCallback(0, &OutputNotices::Hear, &first), 0);
  EXPECT_EQ(controller.AddDeviceChangedCallback(0, &OutputNotices::Hear, &first), 1);
  EXPECT_EQ(controller.AddDeviceChangedCallback(0, &OutputNotices::Hear, &second), 0);
  controller.ApplyWorkspace(Workspace({Kind::Custom}));
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_TRUE(second.heard.empty());

  EXPECT_EQ(controller.RemoveDeviceChangedCallback(1, &OutputNotices::Hear, &first), -5);
  EXPECT_EQ(controller.RemoveDeviceChangedCallback(0, &OutputNotices::Hear, &first), 0);
  EXPECT_EQ(controller.RemoveDeviceChangedCallback(0, &OutputNotices::Hear, &first), -5);
  controller.ApplyWorkspace(Workspace({}));  // the custom output goes
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(second.heard.size(), 1u);
}

TEST_F(WorkspaceOnMock, ScreenQueriesReadTheInstalledConfiguration) {
  bh::data::TavimoWorkspace workspace = Workspace({Kind::Single, Kind::Unknown, Kind::Stage});
  workspace.mutable_tav_screens(0)->mutable_arrangement_single()->mutable_screens(0)->mutable_bounds()
      ->mutable_size()->set_width(1919.7);
  controller.ApplyWorkspace(workspace);
  EXPECT_EQ(controller.GetScreenCount(), 3);
  EXPECT_EQ(controller.GetStageScreenCount(), 1);

  TavScreenInfo info;
  ASSERT_TRUE(controller.GetScreenInfo(0, &info));
  EXPECT_EQ(info.width, 1919);  // fractions are cut off
  EXPECT_EQ(info.type, 1);
  ASSERT_TRUE(controller.GetScreenInfo(1, &info));
  EXPECT_EQ(info.name, "Screen 2");
  EXPECT_EQ(info.type, 2);
  EXPECT_FALSE(controller.GetScreenInfo(2, &info));  // filled entries only, though three were counted
  EXPECT_FALSE(controller.GetScreenInfo(-1, &info));
  EXPECT_FALSE(controller.GetScreenInfo(0, nullptr));

  TavUUID stage{};
  ASSERT_TRUE(tav::uuid::FromString(ScreenId(2), &stage));
  ASSERT_TRUE(controller.FindScreenInfo(stage, "", &info));
  EXPECT_EQ(info.name, "Screen 2");
  ASSERT_TRUE(controller.FindScreenInfo(tav::uuid::Null(), "Screen 0", &info));
  EXPECT_EQ(info.width, 1919);
  // The skipped screen's empty entry answers an empty name.
  ASSERT_TRUE(controller.FindScreenInfo(tav::uuid::Null(), "", &info));
  EXPECT_EQ(info.name, "");
  EXPECT_EQ(info.width, 0);
  EXPECT_FALSE(controller.FindScreenInfo(tav::uuid::Null(), "Nowhere", &info));

  std::vector<std::string> names;
  ASSERT_TRUE(controller.FindScreenInfo(stage, "", &info));
  EXPECT_TRUE(controller.EnumerateScreenOutputs(info, [&](const std::string& name, const TavRect& rect, double rate) {
    names.push_back(name);
    EXPECT_FLOAT_EQ(rect.width, 1920);
    EXPECT_DOUBLE_EQ(rate, 60);
  }));
  EXPECT_EQ(names, std::vector<std::string>{"Display out2"});
}

// The size of a single screen's one output screen.
void SetBounds(bh::data::TavimoScreen& screen, double width, double height) {
  auto* size = screen.mutable_arrangement_single()->mutable_screens(0)->mutable_bounds()->mutable_size();
  size->set_width(width);
  size->set_height(height);
}

// A workspace whose sizes are past the device's largest texture is refused whole with its size and the
// limit: the engine hears nothing of it, the configuration installed before stays, and the next workspace
// is taken. Each size at the limit is taken; sides that are no number or negative are no size.
TEST_F(WorkspaceOnMock, SizesPastTheDevicesLargestTextureAreRefusedWhole) {
  constexpr int kLimit = 16384;
  using Edit = std::function<void(bh::data::TavimoScreen&)>;
  const auto bounds = [](double width, double height) -> Edit {
    return [=](bh::data::TavimoScreen& screen) { SetBounds(screen, width, height); };
  };
  const auto mode = [](uint32_t width, uint32_t height, double unitWidth = 1) -> Edit {
    return [=](bh::data::TavimoScreen& screen) {
      auto* physical = screen.mutable_arrangement_single()->mutable_screens(0);
      physical->mutable_output_display()->mutable_mode()->set_width(width);
      physical->mutable_output_display()->mutable_mode()->set_height(height);
      physical->mutable_subscreen_unit_rect()->mutable_size()->set_width(unitWidth);
    };
  };
  // Two columns of screens 8192 (8192.5) wide: a canvas of 16384 (16385).
  const auto combined = [](double width) -> Edit {
    return [=](bh::data::TavimoScreen& screen) {
      screen = fixtures::Screen(Kind::Combined, 0);
      screen.mutable_arrangement_combined()->set_columns(2);
      for (auto& physical : *screen.mutable_arrangement_combined()->mutable_screens())
        physical.mutable_bounds()->mutable_size()->set_width(width);
    };
  };
  // An edge blend whose first screen is wider than the canvas its last one ends.
  const auto blendFirst = [](double width) -> Edit {
    return [=](bh::data::TavimoScreen& screen) {
      screen = fixtures::Screen(Kind::EdgeBlend, 0);
      auto* first = screen.mutable_arrangement_edge_blend()->mutable_screens(0);
      first->mutable_bounds()->mutable_size()->set_width(width);
    };
  };
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    Edit edit;
    const char* refusal;  // what the report names, or null when the workspace is taken
  } cases[] = {
      {"canvas at the limit wide", bounds(kLimit, 1080), nullptr},
      {"canvas past it wide", bounds(kLimit + 1, 1080), "the canvas of screen \"Screen 0\" of 16385 x 1080"},
      {"canvas at the limit high", bounds(1920, kLimit), nullptr},
      {"canvas past it high", bounds(1920, kLimit + 1), "the canvas of screen \"Screen 0\" of 1920 x 16385"},
      {"46341 square", bounds(46341, 46341), "the canvas of screen \"Screen 0\" of 46341 x 46341"},
      {"infinite", bounds(inf, inf), "the canvas of screen \"Screen 0\" of inf x inf"},
      {"1e30", bounds(1e30, 1e30), "the canvas of screen \"Screen 0\" of 1e+30 x 1e+30"},
      {"no number", bounds(nan, nan), nullptr},
      {"negative", bounds(-1920, -1080), nullptr},
      {"combined at the limit", combined(8192), nullptr},
      {"combined past it", combined(8192.5), "the canvas of screen \"Screen 0\" of 16385 x 2160"},
      {"mode at the limit", mode(kLimit, 1080, 1.0 / 8), nullptr},
      {"mode past it", mode(kLimit + 1, 1080, 1.0 / 8), "the mode of output \"out0\" of 16385 x 1080"},
      {"mode past an int", mode(4294967295u, 1, 0), "the mode of output \"out0\" of 4294967295 x 1"},
      {"output part at the limit", mode(2048, 1080, 8), nullptr},
      {"output part past it", mode(2048, 1080, 8 + 1.0 / 2048),
       "the part of output \"out0\" that screen \"Screen 0\" shows of 16385 x 1080"},
      {"canvas piece at the limit", blendFirst(kLimit), nullptr},
      {"canvas piece past it", blendFirst(kLimit + 1),
       "the piece of the canvas output \"out0-l\" shows of 16385 x 1080"},
  };
  ON_CALL(engine, GetMaxTextureSize()).WillByDefault(Return(kLimit));
  const bh::data::TavimoWorkspace sane = Workspace({Kind::Single, Kind::Single});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller.ApplyWorkspace(sane);
    const auto before = controller.Configuration();
    bh::data::TavimoWorkspace workspace = Workspace({Kind::Single});
    c.edit(*workspace.mutable_tav_screens(0));
    const size_t reported = Handled().size();
    const int calls = c.refusal ? 0 : 1;
    EXPECT_CALL(engine, RemoveBackgroundEffectViews()).Times(calls);
    EXPECT_CALL(engine, SetDisplays(_, _)).Times(calls);
    EXPECT_CALL(engine, SetScreens(_, _)).Times(calls);
    EXPECT_CALL(engine, SetLayerTargets(_, _)).Times(calls);
    EXPECT_CALL(engine, Stop()).Times(calls);
    controller.ApplyWorkspace(workspace);
    testing::Mock::VerifyAndClearExpectations(&engine);
    const std::vector<std::string> handled = Handled();
    if (!c.refusal) {
      EXPECT_EQ(handled.size(), reported);
      EXPECT_EQ(controller.GetScreenCount(), 1);
      continue;
    }
    ASSERT_EQ(handled.size(), reported + 1);
    EXPECT_EQ(handled.back(), "The workspace is refused: " + std::string(c.refusal) +
                                  " is larger than the largest texture of the device (16384)");
    // The configuration installed before stays, and the next workspace is taken.
    EXPECT_EQ(controller.Configuration(), before);
    EXPECT_EQ(controller.GetScreenCount(), 2);
    EXPECT_CALL(engine, SetScreens(1, _));
    controller.ApplyWorkspace(Workspace({Kind::Single}));
    testing::Mock::VerifyAndClearExpectations(&engine);
    EXPECT_EQ(controller.GetScreenCount(), 1);
  }
}

// With no device (a limit of 0), nothing is refused.
TEST_F(WorkspaceOnMock, WithoutADeviceLimitEverySizeIsTaken) {
  ON_CALL(engine, GetMaxTextureSize()).WillByDefault(Return(0));
  bh::data::TavimoWorkspace workspace = Workspace({Kind::Single});
  SetBounds(*workspace.mutable_tav_screens(0), 46341, 46341);
  EXPECT_CALL(engine, SetScreens(1, _));
  controller.ApplyWorkspace(workspace);
  EXPECT_TRUE(Handled().empty());
}

// The engine layers of a workspace's screens, numbered as the controller numbers them.
LayerMap LayersOf(const ScreenConfiguration& configuration) {
  LayerMap layers;
  std::vector<TavUUID> uuids;
  for (const InstalledScreen& screen : configuration.screens) uuids.push_back(screen.uuid);
  layers.Build(uuids);
  return layers;
}

bh::data::TavAudienceLook::TavScreenLook* LookOn(bh::data::TavAudienceLook& look, int screen) {
  auto* entry = look.add_screen_looks();
  entry->mutable_tav_screen_uuid()->set_string(ScreenId(screen));
  return entry;
}

TEST_F(WorkspaceOnMock, ALookChoosesTheLayersEachScreenShows) {
  const bh::data::TavimoWorkspace workspace = Workspace({Kind::Single, Kind::Single, Kind::Stage});
  controller.ApplyWorkspace(workspace);
  const ScreenConfiguration installed = *controller.Configuration();
  LayerMap layers = LayersOf(installed);
  const zeTarget& a = installed.screens[0].target;
  const zeTarget& b = installed.screens[1].target;
  const zeTarget& s = installed.screens[2].target;
  auto own = [&](TavLayerIndex kind, int screen) {
    int32_t layer = -1;
    EXPECT_NE(layers.Find(kind, installed.screens[screen].uuid, &layer), nullptr);
    return layer;
  };
  auto shared = [&](TavLayerIndex kind) { return *layers.EngineLayerFor(kind); };

  bh::data::TavAudienceLook look;
  look.set_transition_duration(1.5);
  auto* first = LookOn(look, 0);
  first->set_live_video_enabled(true);
  first->set_presentation_background_enabled(true);
  first->set_props_layer_enabled(true);
  first->set_messages_layer_enabled(true);
  first->set_announcements_enabled(true);
  first->set_presentation_foreground_enabled(true);
  first->mutable_mask_uuid()->set_string(ScreenId(9));
  LookOn(look, 1);
  LookOn(look, 7)->set_props_layer_enabled(true);  // no such screen
  look.add_screen_looks()->mutable_tav_screen_uuid()->set_string("not a uuid");

  std::unordered_map<int, std::vector<zeTarget>> sent;
  EXPECT_CALL(engine, SetNumLayers(106));
  EXPECT_CALL(engine, SetLayerTargets(_, 1.5)).WillOnce(testing::DoAll(testing::SaveArg<0>(&sent), Return(0)));
  controller.SetAudienceLook(&look);
  testing::Mock::VerifyAndClearExpectations(&engine);

  // Audience screens also lie mirrored left of the canvas on the two shared background layers.
  auto mirrored = [](const zeTarget& target) { return -(target.rect[0] + target.rect[2]); };
  const std::map<int32_t, std::vector<float>> expected = {
      {shared(TavLayerIndexLiveVideo), {a.rect[0], mirrored(a), mirrored(b)}},
      {shared(TavLayerIndexMedia), {a.rect[0], mirrored(a), mirrored(b)}},
      {shared(TavLayerIndexProps), {a.rect[0]}},
      {shared(TavLayerIndexMessages), {a.rect[0]}},
      {shared(TavLayerIndexAnnouncementMedia), {a.rect[0]}},
      // The workspace put the audience screens on these; the look puts them on their own layers.
      {shared(TavLayerIndexPresentation), {}},
      {shared(TavLayerIndexAnnouncements), {}},
      {own(TavLayerIndexPresentation, 0), {a.rect[0]}},
      {own(TavLayerIndexPresentation, 1), {b.rect[0]}},
      {own(TavLayerIndexAnnouncements, 0), {a.rect[0]}},
      {own(TavLayerIndexAnnouncements, 1), {b.rect[0]}},
      {own(TavLayerIndexMask, 0), {a.rect[0]}},
      {own(TavLayerIndexStage, 2), {s.rect[0]}},
      {own(TavLayerIndexTestPattern, 0), {a.rect[0]}},
      {own(TavLayerIndexTestPattern, 1), {b.rect[0]}},
      {own(TavLayerIndexTestPattern, 2), {s.rect[0]}},
      {own(TavLayerIndexIdentification, 0), {a.rect[0]}},
      {own(TavLayerIndexIdentification, 1), {b.rect[0]}},
      {own(TavLayerIndexIdentification, 2), {s.rect[0]}},
  };
  std::map<int32_t, std::vector<float>> got;
  for (const auto& [layer, targets] : sent)
    for (const zeTarget& target : targets) got[layer].push_back(target.rect[0]);
  for (const auto& [layer, targets] : sent)
    if (targets.empty()) got[layer];
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(controller.Configuration()->screens[0].lookPresentationForeground);
  EXPECT_TRUE(controller.Configuration()->screens[0].lookAnnouncements);
  EXPECT_FALSE(controller.Configuration()->screens[1].lookPresentationForeground);

  // The next workspace keeps what the look enabled on a screen it still has, found by name when
  // its UUID changed.
  bh::data::TavimoWorkspace renamed = workspace;
  renamed.mutable_tav_screens(0)->mutable_uuid()->set_string(ScreenId(5));
  controller.ApplyWorkspace(renamed);
  EXPECT_TRUE(controller.Configuration()->screens[0].lookPresentationForeground);
  EXPECT_FALSE(controller.Configuration()->screens[1].lookAnnouncements);
  EXPECT_TRUE(Handled().empty());
}

TEST_F(WorkspaceOnMock, ALookReachesOnlyTheFirstSixteenScreens) {
  for (const int screens : {15, 16, 17}) {
    SCOPED_TRACE(screens);
    controller.ApplyWorkspace(Workspace(std::vector<Kind>(static_cast<size_t>(screens), Kind::Single)));
    bh::data::TavAudienceLook look;
    LookOn(look, screens - 1)->set_props_layer_enabled(true);
    std::unordered_map<int, std::vector<zeTarget>> sent;
    EXPECT_CALL(engine, SetLayerTargets(_, 0.0)).WillOnce(testing::DoAll(testing::SaveArg<0>(&sent), Return(0)));
    controller.SetAudienceLook(&look);
    testing::Mock::VerifyAndClearExpectations(&engine);
    const int32_t props = *LayersOf(*controller.Configuration()).EngineLayerFor(TavLayerIndexProps);
    EXPECT_EQ(sent.contains(props) ? sent.at(props).size() : 0u, screens <= 16 ? 1u : 0u);
  }
}

// A screen's sizes past an int's range (any double, not a number too) are told at the ends of the range,
// rounded as ever below them; the next screen's as ever.
TEST(ScreenInfoFromScreen, SizesPastAnIntAreToldAtTheRangesEnds) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  RenderEngineController controller;
  const std::vector<std::pair<double, int32_t>> sizes = {
      {2147483646.4, 2147483646}, {2147483646.5, kMax}, {2147483647.0, kMax}, {2147483648.0, kMax}, {1e300, kMax},
      {std::numeric_limits<double>::infinity(), kMax}, {std::nan(""), 0}, {-1e300, 0}, {1920, 1920}};
  for (const auto& [size, told] : sizes) {
    bh::data::TavimoScreen screen = Screen(Kind::Single, 1);
    auto* bounds = screen.mutable_arrangement_single()->mutable_screens(0)->mutable_bounds()->mutable_size();
    bounds->set_width(size);
    bounds->set_height(size);
    TavScreenInfo info;
    ASSERT_TRUE(controller.ScreenInfoFromScreen(screen, &info)) << size;
    EXPECT_EQ(info.width, told) << size;
    EXPECT_EQ(info.height, told) << size;
  }
  // An installed screen's target holds floats: the last one below 2^31, 2^31 itself and past it.
  const std::vector<std::pair<float, int32_t>> targets = {
      {2147483520.0f, 2147483520}, {2147483648.0f, kMax}, {3e38f, kMax}, {std::numeric_limits<float>::infinity(), kMax},
      {std::nanf(""), 0}, {-5.0f, 0}, {1920.5f, 1920}};
  for (const auto& [size, told] : targets) {
    InstalledScreen installed;
    installed.target.rect[2] = installed.target.rect[3] = size;
    const TavScreenInfo info = ScreenInfoOf(installed);
    EXPECT_EQ(info.width, told) << size;
    EXPECT_EQ(info.height, told) << size;
  }
}

TEST(ScreenInfoFromScreen, SizeFollowsTheArrangement) {
  RenderEngineController controller;
  const struct {
    Kind kind;
    int32_t width, height, type;
  } cases[] = {{Kind::Single, 1920, 1080, 1},
               {Kind::Stage, 1920, 1080, 2},
               {Kind::Combined, 5760, 2160, 1},
               {Kind::EdgeBlend, 3648, 1080, 1}};
  for (const auto& c : cases) {
    TavScreenInfo info;
    ASSERT_TRUE(controller.ScreenInfoFromScreen(Screen(c.kind, 1), &info));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.name, "Screen 1");
  }
  TavScreenInfo info;
  EXPECT_FALSE(controller.ScreenInfoFromScreen(Screen(Kind::Unknown, 1), &info));
  bh::data::TavimoScreen unparsed = Screen(Kind::Single, 1);
  unparsed.mutable_uuid()->set_string("not a uuid");
  EXPECT_FALSE(controller.ScreenInfoFromScreen(unparsed, &info));
}

}  // namespace
}  // namespace rendering
