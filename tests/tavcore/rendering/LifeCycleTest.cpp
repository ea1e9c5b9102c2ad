// The controller's start-up and shut-down on a mocked engine: the call sequences, the engine's log
// and exceptions, the creation options, the configuration file and the observers' host records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MockBHRender.h"
#include "tavcore/migration/IMigrationEffects.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/support/LogRecorder.h"
#include "tests/tavcore/support/ReportRecorder.h"

namespace {

using rendering::RenderEngineController;
using testing::_;
using testing::Return;
using testing::StrictMock;

TavCoreInstanceCreateInfo Adopting(IBHRender* engine) {
  TavCoreInstanceCreateInfo info{};
  info.mode = 3;
  info.engineObject = engine;
  return info;
}

void ExpectStartup(MockBHRender& engine, RenderEngineController& controller, zeErrorCode result) {
  testing::InSequence order;
  EXPECT_CALL(engine, AddConfigurationChangeObserver(&controller, _));
  EXPECT_CALL(engine, Startup()).WillOnce(Return(result));
  if (result != kErrorNone) return;
  EXPECT_CALL(engine, SetOutputCloseButtonClickedObserver(&controller, _));
  EXPECT_CALL(engine, SetVideoInputStatusChangeObserver(&controller, _));
  EXPECT_CALL(engine, SetAudioInStatusObserver(&controller, _));
}

// The engine still says it runs for the first `runningAnswers` questions after the stop.
void ExpectShutdown(MockBHRender& engine, int runningAnswers) {
  testing::InSequence order;
  EXPECT_CALL(engine, StopNetworkClockSync());
  EXPECT_CALL(engine, Shutdown());
  EXPECT_CALL(engine, StopOutputs(true));
  auto& asked = EXPECT_CALL(engine, IsRunning());
  for (int i = 0; i < runningAnswers; ++i) asked.WillOnce(Return(true));
  asked.WillRepeatedly(Return(false));
  EXPECT_CALL(engine, ClearAudioInStatusObserver());
  EXPECT_CALL(engine, ClearOutputCloseButtonClickedObserver());
  EXPECT_CALL(engine, ClearVideoInputModeChangeObserver());
  EXPECT_CALL(engine, RemoveConfigurationChangeObserver(nullptr));
  EXPECT_CALL(engine, Terminate());
}

TEST(ControllerLifeCycle, AnAdoptedEngineIsStartedObservedAndTakenDownInOrder) {
  // The stop's wait asks three times here: an engine that answers the stop before its state says
  // so has stopped; one still running after the wait is reported.
  for (const int runningAnswers : {0, 2, 3}) {
    const bool stillRunning = runningAnswers >= 3;
    tav::test::ReportRecorder handled;
    StrictMock<MockBHRender> engine;
    RenderEngineController controller;
    controller.SetStartWait([](const std::function<bool()>& done) {
      for (int i = 0; i < 3; ++i)
        if (done()) return true;
      return false;
    });
    ExpectStartup(engine, controller, kErrorNone);
    const TavCoreInstanceCreateInfo info = Adopting(&engine);
    ASSERT_EQ(controller.OnStartup(&info, "/opt/engine"), 0);
    EXPECT_EQ(controller.Engine(), &engine);
    testing::Mock::VerifyAndClearExpectations(&engine);

    ExpectShutdown(engine, runningAnswers);
    EXPECT_EQ(controller.OnShutdown(), 0);
    EXPECT_EQ(controller.Engine(), nullptr);
    EXPECT_EQ(controller.MigrationEffects(), nullptr);
    const std::vector<std::string> expected =
        stillRunning ? std::vector<std::string>{"RenderEngineController::StopRenderer failed to stop the render engine"}
                     : std::vector<std::string>{};
    EXPECT_EQ(handled.Messages(), expected);
    // A second shut-down finds no engine and touches nothing (the strict mock would say so).
    EXPECT_EQ(controller.OnShutdown(), 0);
  }
}

TEST(ControllerLifeCycle, AnEngineThatDoesNotStartGetsNoObservers) {
  StrictMock<MockBHRender> engine;
  RenderEngineController controller;
  ExpectStartup(engine, controller, kErrorOpenGLContext);
  const TavCoreInstanceCreateInfo info = Adopting(&engine);
  EXPECT_EQ(controller.OnStartup(&info, ""), -9);
}

TEST(ControllerLifeCycle, EngineLogLinesAreMappedByType) {
  const struct {
    zeMessageType type;
    const char* line;  // null: dropped
  } cases[] = {{kMessageTypeDebug, nullptr},
               {kMessageTypeInfo, "0 [zeAPI] 50%d done"},
               {kMessageTypeWarning, nullptr},
               {kMessageTypeError, "2 [zeAPI] 50%d done"},
               {kMessageTypeFault, "0 [zeAPI] Fault 50%d done"},
               {static_cast<zeMessageType>(5), nullptr}};
  for (const auto& c : cases) {
    tav::test::LogRecorder log;
    rendering::EngineLogCallback(c.type, "50%d done", nullptr);
    const std::vector<std::string> expected = c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
    EXPECT_EQ(log.Lines(), expected) << c.type;
  }
  tav::test::ReportRecorder handled;
  rendering::EngineExceptionCallback("device lost");
  EXPECT_EQ(handled.Messages(), std::vector<std::string>{"device lost"});
}

TEST(ControllerLifeCycle, CreationOptionsFollowTheCreationRecord) {
  const struct {
    int32_t mode, statistics, ndiLocal;
    int32_t renderAPI;
    uint32_t statsMask;
    bool showLocal;
  } cases[] = {{0, 0, 0, 0, 0, false}, {1, 1, 1, 1, ~0u, true},  {2, 2, 7, 2, 0, true},
               {4, 1, 0, -1, ~0u, false}, {9, -1, 0, -1, 0, false}};
  const char* groups = "Studio";
  const char* addresses = "10.0.0.2";
  for (const auto& c : cases) {
    TavCoreInstanceCreateInfo info{};
    info.mode = c.mode;
    info.advancedStatistics = c.statistics;
    info.ndiLocalSources = c.ndiLocal;
    info.ndiGroups = groups;
    info.ndiExtraAddresses = addresses;
    const zeRenderCreateOptions options = rendering::MakeEngineCreateOptions(info, "/opt/engine");
    EXPECT_STREQ(options.installPath, "/opt/engine") << c.mode;
    EXPECT_EQ(options.renderAPI, c.renderAPI) << c.mode;
    EXPECT_FALSE(options.blendGroups) << c.mode;
    EXPECT_EQ(options.advancedStatsMask, c.statsMask) << c.mode;
    EXPECT_EQ(options.ndiFinder.showLocalSources, c.showLocal) << c.mode;
    EXPECT_EQ(options.ndiFinder.groups, groups);
    EXPECT_EQ(options.ndiFinder.extraIPs, addresses);
    EXPECT_FALSE(options.directInputIndexing);
  }
}

class StartedController : public testing::Test {
 protected:
  void SetUp() override {
    EXPECT_CALL(engine, AddConfigurationChangeObserver(_, _)).Times(testing::AnyNumber());
    EXPECT_CALL(engine, Startup()).WillRepeatedly(Return(kErrorNone));
    const TavCoreInstanceCreateInfo info = Adopting(&engine);
    ASSERT_EQ(controller.OnStartup(&info, ""), 0);
  }
  void TearDown() override { controller.OnShutdown(); }

  testing::NiceMock<MockBHRender> engine;
  RenderEngineController controller;
};

TEST_F(StartedController, TheCacheSizeIsTheConfigurationFilesLeadingNumber) {
  tavtest::ScratchDir dir;
  const struct {
    const char* content;  // null: no file
    std::optional<int> applied;
    bool logged;
  } cases[] = {{"CACHE_SIZE=256MB\n", 256, false},
               {"// comment\n  CACHE_SIZE = -5\n", -5, false},
               {"CACHE_SIZE=2147483647\n", INT_MAX, false},
               {"CACHE_SIZE=2147483648\n", std::nullopt, true},
               {"CACHE_SIZE=-2147483648\n", INT_MIN, false},
               {"CACHE_SIZE=-2147483649\n", std::nullopt, true},
               {"CACHE_SIZE=abc\n", std::nullopt, true},
               {"OTHER=3\n", std::nullopt, false},
               {nullptr, std::nullopt, false}};
  for (const auto& c : cases) {
    const std::string path = (dir / "render_engine.config").string();
    std::filesystem::remove(path);
    if (c.content) dir.Write("render_engine.config", c.content);
    tav::test::LogRecorder log;
    if (c.applied) {
      EXPECT_CALL(engine, SetTextureCacheSize(*c.applied)).Times(1);
    } else {
      EXPECT_CALL(engine, SetTextureCacheSize(_)).Times(0);
    }
    controller.LoadRenderEngineConfig(path);
    testing::Mock::VerifyAndClearExpectations(&engine);
    EXPECT_EQ(log.Contains("CACHE_SIZE"), c.logged) << (c.content ? c.content : "no file");
  }
}

TEST_F(StartedController, ObserversFillTheHostsRecords) {
  std::vector<int32_t> masks;
  rendering::VideoInputStatusRecord video{};
  TavAudioInputStatus audio{};
  int videoCalls = 0;
  controller.SetHostNotices({.closeDisplayButton = [&](int32_t mask) { masks.push_back(mask); },
                             .videoInputStatus =
                                 [&](rendering::VideoInputStatusRecord* record) {
                                   video = *record;
                                   ++videoCalls;
                                 },
                             .audioInputStatus = [&](TavAudioInputStatus* record) { audio = *record; }});

  controller.InstallScreens({{{}, "Audience", 0, {"DISPLAY1", "DISPLAY2"}}, {{}, "Stage", 1, {"DISPLAY2"}}});
  const struct {
    const char* device;
    std::vector<int32_t> masks;
  } clicks[] = {{"DISPLAY1", {1}}, {"DISPLAY2", {3}}, {"DISPLAY9", {}}};
  for (const auto& c : clicks) {
    masks.clear();
    zeIODevice device;
    device.deviceName = c.device;
    RenderEngineController::OnOutputCloseButtonClicked(&controller, &device);
    EXPECT_EQ(masks, c.masks) << c.device;
  }

  zeIODeviceStatus status;
  status.uuid = std::string(300, 'u');
  status.name = "Camera 1";
  status.mode = 7;
  status.signal = 1;
  RenderEngineController::OnVideoInputStatusChanged(&controller, &status);
  EXPECT_EQ(videoCalls, 1);
  EXPECT_EQ(std::string(video.uuid, 256), std::string(256, 'u'));
  EXPECT_EQ(video.signal, 1);
  EXPECT_EQ(video.mode, 7);
  EXPECT_STREQ(video.name, "Camera 1");

  for (const int channels : {63, 64, 65, 80}) {
    zeAudioInputStatus input;
    input.uuid = "mic";
    for (int i = 0; i < channels; ++i) input.channels.push_back({-1.0 * i, -0.5 * i, i % 2 == 1});
    RenderEngineController::OnAudioInputStatusChanged(&controller, &input);
    EXPECT_STREQ(audio.name, "mic");
    EXPECT_EQ(audio.channelCount, std::min(channels, 64)) << channels;
    EXPECT_EQ(audio.firstValues[62], -62.0);
    EXPECT_EQ(audio.secondValues[62], -31.0);
    EXPECT_EQ(audio.flags[61], 1);
    EXPECT_EQ(audio.flags[62], 0);
    EXPECT_EQ(audio.firstValues[63], channels > 63 ? -63.0 : 0.0) << channels;
  }
}

TEST(ControllerWithoutEngine, OffersNoEffectsAndAnAdoptionWithoutAnEngineStartsNothing) {
  RenderEngineController controller;
  EXPECT_EQ(controller.MigrationEffects(), nullptr);
  EXPECT_EQ(controller.MakeTransitionEffect(zeTransition{}), nullptr);
  EXPECT_FALSE(controller.FindAvailableEffect("").has_value());
  TavCoreInstanceCreateInfo info{};
  info.mode = 3;
  EXPECT_EQ(controller.OnStartup(&info, ""), 1);
  EXPECT_EQ(controller.MigrationEffects(), nullptr);
  EXPECT_EQ(controller.OnShutdown(), 0);
}

MATCHER_P4(TransitionRecord, id, duration, motion, speed, "") {
  return arg.renderId == id && arg.duration == duration && arg.motionEnabled == motion && arg.motionSpeed == speed;
}

TEST_F(StartedController, TheMigrationAsksTheEnginesLibrary) {
  tav::IMigrationEffects* effects = controller.MigrationEffects();
  ASSERT_NE(effects, nullptr);
  // Legacy numbers become the current definitions' identifiers; the dissolve keeps no time.
  const struct {
    int32_t type;
    const char* id;
    float duration;
  } transitions[] = {{10, "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA", 0.0f},
                     {4095, "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA", 0.0f},
                     {1, "CD545FC3-70FA-4120-8A48-29EFE903BD10", 2.0f}};
  for (const auto& t : transitions) {
    tav::LegacyTransition legacy;
    legacy.type = t.type;
    legacy.duration = 2.0f;
    legacy.motionEnabled = 1;
    legacy.motionSpeed = 0.5f;
    // An engine without such a transition: the migration is told there is none.
    EXPECT_CALL(engine, MakeTX(TransitionRecord(t.id, t.duration, true, 0.5f))).WillOnce(Return(nullptr));
    EXPECT_FALSE(effects->MakeTransitionEffect(legacy).has_value()) << t.type;
    testing::Mock::VerifyAndClearExpectations(&engine);
  }

  zeEffect blur;
  blur.name = "Blur";
  blur.renderId = "42D00A6D-09A8-410B-A484-D3260246E064";
  blur.description = "Blurs";
  blur.category = "Blur";
  zeFXVarType radius;
  radius.name = "radius";
  radius.label = "Radius";
  radius.type = 1;
  radius.max = {64, 0, 0, 0};
  radius.defValue = {4, 0, 0, 0};
  blur.variables = {radius};
  zeEffect other = blur;
  other.name = "Second blur";
  ON_CALL(engine, GetAvailableEffects()).WillByDefault(Return(std::vector<zeEffect>{blur, other}));
  const std::optional<tav::EngineEffect> found = effects->FindAvailableEffect(blur.renderId);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "Blur");  // the first of equal identifiers
  EXPECT_EQ(found->identifier, blur.renderId);
  EXPECT_EQ(found->category, "Blur");
  ASSERT_EQ(found->variables.size(), 1u);
  EXPECT_EQ(found->variables[0].name, "radius");
  EXPECT_EQ(found->variables[0].secondName, "Radius");
  EXPECT_EQ(found->variables[0].kind, tav::EngineEffectVariable::kFloat);
  EXPECT_EQ(found->variables[0].maximum[0], 64.0f);
  EXPECT_EQ(found->variables[0].defaultValue[0], 4.0f);
  // Byte for byte: another case is another identifier.
  EXPECT_FALSE(effects->FindAvailableEffect("42d00a6d-09a8-410b-a484-d3260246e064").has_value());
  EXPECT_FALSE(effects->FindAvailableEffect("").has_value());
}

TEST_F(StartedController, ServicesReachTheEngine) {
  EXPECT_CALL(engine, ShowStats(1));
  EXPECT_EQ(controller.SetOnScreenStatsVisible(true), 0);
  EXPECT_CALL(engine, UpdateNDIFinderSettings(true, testing::StrEq("Studio"), testing::StrEq("10.0.0.2")));
  controller.UpdateNDIFinderSettings(true, "Studio", "10.0.0.2");
  EXPECT_CALL(engine, StartNetworkClockSync(5000, _));
  controller.StartNetworkClockSync(5000, [](uint64_t) {});
  EXPECT_CALL(engine, GetClockSyncRemoteOffset()).WillOnce(Return(-42));
  EXPECT_EQ(controller.GetClockSyncRemoteOffset(), -42);
}

}  // namespace
