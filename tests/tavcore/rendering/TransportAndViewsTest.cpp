// Transport commands, host views and previews, output windows and screen targets through the
// controller on a mocked engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"

namespace {

using rendering::RenderEngineController;
using testing::_;
using testing::Field;
using testing::NiceMock;
using testing::Return;

class ControllerFaces : public testing::Test {
 protected:
  void Start() {
    StartOnMock(controller, engine);
    mediaLayer = *LayersWithoutScreens().EngineLayerFor(TavLayerIndexMedia);
  }
  void TearDown() override { controller.OnShutdown(); }
  static TavUUID Uuid(const char* text) {
    TavUUID value{};
    tav::uuid::FromString(text, &value);
    return value;
  }
  // Two audience screens and a stage screen, each with a target told apart by its x.
  void InstallThreeScreens() {
    std::vector<rendering::InstalledScreen> screens(3);
    const char* names[] = {"Left", "", "Stage"};
    for (int i = 0; i < 3; ++i) {
      screens[i].uuid = Uuid(("5a0e7c1d-0000-4000-8000-00000000000" + std::to_string(i + 1)).c_str());
      screens[i].name = names[i];
      screens[i].kind = i == 2 ? 1 : 0;
      screens[i].target.rect[0] = 100.0f * static_cast<float>(i + 1);
    }
    controller.InstallScreens(screens);
  }

  NiceMock<MockBHRender> engine;
  RenderEngineController controller;
  int32_t mediaLayer = -1;
};

TEST_F(ControllerFaces, EachTransportCommandReachesItsEngineCallForTheWholeLayer) {
  Start();
  using C = bh::data::ControlTransport;
  struct Case {
    const char* name;
    std::function<void(C&)> make;
    std::function<void(int layer)> expect;
  };
  const std::vector<Case> cases = {
      {"play", [](C& c) { c.mutable_play(); }, [&](int l) { EXPECT_CALL(engine, Play(l, -1, 0.0)); }},
      {"pause", [](C& c) { c.mutable_pause(); }, [&](int l) { EXPECT_CALL(engine, Pause(l, -1, 0.0)); }},
      {"toggle", [](C& c) { c.mutable_toggle_playback(); },
       [&](int l) { EXPECT_CALL(engine, TogglePlayback(l, -1, 0.0)); }},
      {"rewind", [](C& c) { c.mutable_rewind(); }, [&](int l) { EXPECT_CALL(engine, Rewind(l, -1, 0.0)); }},
      {"fast forward", [](C& c) { c.mutable_fastforward(); },
       [&](int l) { EXPECT_CALL(engine, FastForward(l, -1, 0.0)); }},
      {"step forward", [](C& c) { c.mutable_step_forward(); },
       [&](int l) { EXPECT_CALL(engine, StepByCount(1, l, -1, 0.0)); }},
      {"go to start", [](C& c) { c.mutable_go_to_start()->set_offset(2); },
       [&](int l) { EXPECT_CALL(engine, GoToBeginning(2.0, l, -1, 0.0)); }},
      {"go to end", [](C& c) { c.mutable_go_to_end()->set_offset(3); },
       [&](int l) { EXPECT_CALL(engine, GoToEnd(3.0, l, -1, 0.0)); }},
      {"jump to time", [](C& c) { c.mutable_jump_to_time()->set_time(7.25); },
       [&](int l) { EXPECT_CALL(engine, SeekToTime(7.25, l, -1, 0.0)); }},
      {"scrub to percent", [](C& c) { c.mutable_scrub_to_percent()->set_percent(0.75); },
       [&](int l) { EXPECT_CALL(engine, SeekToPercent(0.75, l, -1, 0.0)); }},
      {"begin scrub", [](C& c) { c.mutable_begin_scrub()->set_time(1.5); },
       [&](int l) { EXPECT_CALL(engine, BeginScrub(1.5, l, -1, 0.0)); }},
      {"end scrub", [](C& c) { c.mutable_end_scrub()->set_time(2.5); },
       [&](int l) { EXPECT_CALL(engine, EndScrub(2.5, l, -1, 0.0)); }},
      {"update effect", [](C& c) { c.mutable_update_effect()->mutable_effect()->set_render_id("glow"); },
       [&](int l) { EXPECT_CALL(engine, UpdateEffect(Field(&zeEffect::renderId, "glow"), l, -1, 0.0)); }},
      {"update effect, none given", [](C& c) { c.mutable_update_effect(); },
       [&](int l) { EXPECT_CALL(engine, UpdateEffect(Field(&zeEffect::renderId, ""), l, -1, 0.0)); }},
      {"skip back", [](C& c) { c.mutable_skip_back()->set_offset(5); },
       [&](int l) { EXPECT_CALL(engine, Skip(-5.0, l, -1, 0.0)); }},
      {"skip forward", [](C& c) { c.mutable_skip_forward()->set_offset(5); },
       [&](int l) { EXPECT_CALL(engine, Skip(5.0, l, -1, 0.0)); }},
      {"step back", [](C& c) { c.mutable_step_back(); },
       [&](int l) { EXPECT_CALL(engine, StepByCount(-1, l, -1, 0.0)); }},
      {"scrub to time", [](C& c) { c.mutable_scrub_to_time()->set_time(12.5); },
       [&](int l) { EXPECT_CALL(engine, SeekToTime(12.5, l, -1, 0.0)); }},
      {"jump to percent", [](C& c) { c.mutable_jump_to_percent()->set_percent(0.25); },
       [&](int l) { EXPECT_CALL(engine, SeekToPercent(0.25, l, -1, 0.0)); }},
      {"play rate", [](C& c) { c.mutable_set_play_rate()->set_play_rate(1.5); },
       [&](int l) { EXPECT_CALL(engine, SetPlayRate(1.5f, l, -1, 0.0)); }},
      {"blurred fit, bottom left",
       [](C& c) {
         c.mutable_set_scale_mode()->set_is_blurred(true);
         c.mutable_set_scale_mode()->set_alignment(static_cast<bh::data::Media_ScaleAlignment>(7));
       },
       [&](int l) { EXPECT_CALL(engine, SetScaleMode(static_cast<zeScaleMode>(4), 6, l, -1, 0.0)); }},
      {"custom, unknown alignment",
       [](C& c) {
         c.mutable_set_scale_mode()->set_mode(static_cast<bh::data::Media_ScaleBehavior>(3));
         c.mutable_set_scale_mode()->set_alignment(static_cast<bh::data::Media_ScaleAlignment>(9));
       },
       [&](int l) { EXPECT_CALL(engine, SetScaleMode(kScaleFree, 4, l, -1, 0.0)); }},
      {"flip both",
       [](C& c) {
         c.mutable_set_flipped_mode()->set_horizontal(true);
         c.mutable_set_flipped_mode()->set_vertical(true);
       },
       [&](int l) { EXPECT_CALL(engine, SetFlipMode(3, l, -1, 0.0)); }},
      {"effects, the disabled one left out",
       [](C& c) {
         auto* on = c.mutable_set_effects()->add_effects();
         on->set_enabled(true);
         on->set_render_id("blur");
         auto* variable = on->add_variables();
         variable->set_name("radius");
         variable->mutable_double_()->set_value(3.5);
         c.mutable_set_effects()->add_effects()->set_render_id("off");
       },
       [&](int l) {
         EXPECT_CALL(engine, SetEffects(testing::ElementsAre(testing::AllOf(
                                            Field(&zeEffect::renderId, "blur"),
                                            Field(&zeEffect::variables, testing::ElementsAre(testing::AllOf(
                                                                            Field(&zeFXVarType::type, 1),
                                                                            Field(&zeFXVarType::value, testing::ElementsAre(3.5f, 0, 0, 0))))))),
                                        l, -1, 0.0));
       }},
      {"fade in only",
       [](C& c) {
         c.mutable_set_audio_fade()->set_should_fade_in(true);
         c.mutable_set_audio_fade()->set_fade_in_duration(2);
         c.mutable_set_audio_fade()->set_fade_out_duration(3);
       },
       [&](int l) { EXPECT_CALL(engine, SetAudioFade(2.0, 0.0, l, -1, 0.0)); }},
      {"fade out only",
       [](C& c) {
         c.mutable_set_audio_fade()->set_fade_in_duration(2);
         c.mutable_set_audio_fade()->set_should_fade_out(true);
         c.mutable_set_audio_fade()->set_fade_out_duration(3);
       },
       [&](int l) { EXPECT_CALL(engine, SetAudioFade(0.0, 3.0, l, -1, 0.0)); }},
  };
  for (const Case& c : cases) {
    C command;
    c.make(command);
    c.expect(mediaLayer);
    EXPECT_EQ(controller.ControlTransport(TavLayerIndexMedia, command), 0) << c.name;
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
}

TEST_F(ControllerFaces, InspectorOnlyCommandsElsewhereAreReportedAndStillSentAnUnknownOneIsRefused) {
  Start();
  using C = bh::data::ControlTransport;
  const int inspector = rendering::kInspectorEngineLayer;
  struct Case {
    const char* report;  // on a layer other than the inspector's
    std::function<void(C&)> make;
    std::function<void(int layer)> expect;
  };
  const std::vector<Case> cases = {
      {"mark in point is only valid for the inspector", [](C& c) { c.mutable_mark_in()->set_time(4); },
       [&](int l) { EXPECT_CALL(engine, SetInPoint(4.0, l, -1)); }},
      {"mark out point is only valid for the inspector", [](C& c) { c.mutable_mark_out()->set_time(9); },
       [&](int l) { EXPECT_CALL(engine, SetOutPoint(9.0, l, -1)); }},
      {"rotation is only valid for the inspector",
       [](C& c) {
         c.mutable_set_rotation()->set_rotation(bh::data::Media_DrawingProperties::NATIVE_ROTATION_TYPE_ROTATE_270);
       },
       [&](int l) { EXPECT_CALL(engine, SetNativeRotation(270, l, -1, 0.0)); }},
      {"alpha type is only valid for the inspector",
       [](C& c) { c.mutable_set_alpha_type()->set_alpha_type(bh::data::ALPHA_TYPE_PREMULTIPLIED); },
       [&](int l) { EXPECT_CALL(engine, SetAlphaType(kAlphaPremultiplied, l, -1, 0.0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    tav::test::ReportRecorder handled;
    C command;
    c.make(command);
    c.expect(inspector);
    c.expect(mediaLayer);
    EXPECT_EQ(controller.ControlTransport(TavLayerIndexInspector, command), 0);
    EXPECT_TRUE(handled.Messages().empty());
    EXPECT_EQ(controller.ControlTransport(TavLayerIndexMedia, command), 0);
    EXPECT_EQ(handled.Messages(), std::vector<std::string>{c.report});
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
  bh::data::ControlTransport straight;
  straight.mutable_set_alpha_type()->set_alpha_type(bh::data::ALPHA_TYPE_STRAIGHT);
  EXPECT_CALL(engine, SetAlphaType(kAlphaStraight, inspector, -1, 0.0));
  EXPECT_EQ(controller.ControlTransport(TavLayerIndexInspector, straight), 0);

  tav::test::ReportRecorder handled;
  EXPECT_CALL(engine, Play(_, _, _)).Times(0);
  EXPECT_EQ(controller.ControlTransport(TavLayerIndexMedia, bh::data::ControlTransport()), -1000000000);
  EXPECT_EQ(handled.Messages(), std::vector<std::string>{"unhandled control action!"});
}

// Soloed channels keep their level and the others fall silent; a channel from 32 on has a bit of
// its own, and a solo entry from 64 on has no channel to keep.
TEST_F(ControllerFaces, AudioPropertiesSoloTheirChannelsUpToSixtyFour) {
  Start();
  bh::data::ControlTransport command;
  auto* properties = command.mutable_set_audio_properties()->mutable_audio_properties();
  for (int i = 0; i < 64; ++i) {
    auto* channel = properties->add_audio_channels();
    channel->set_volume(0.5);
    channel->set_muted(i == 5);
    channel->add_outputs()->set_channel_index(i % 4);  // the controller's two output channels take 0 and 1
  }
  constexpr int kEveryUnmuted = -1;
  const struct {
    const char* name;
    int listSize;
    int soloed;   // the one true entry of the solo list, or none
    int audible;  // the one channel heard, or every unmuted one, or none
  } cases[] = {
      {"no solo", 0, -1, kEveryUnmuted},
      {"entry 3", 4, 3, 3},
      {"entry 40, not 8", 41, 40, 40},
      {"entry 63", 64, 63, 63},
      {"entry 64 has no channel", 65, 64, kEveryUnmuted},
      {"a muted channel stays silent", 6, 5, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* solo = command.mutable_set_audio_properties()->mutable_solo();
    solo->Clear();
    for (int i = 0; i < c.listSize; ++i) solo->Add(i == c.soloed);
    std::vector<float> levels;
    std::vector<std::vector<int>> routed;
    EXPECT_CALL(engine, SetAudioChannelInfo(_, 64, mediaLayer, 0, 0.0))
        .WillOnce([&](const _audioChannelInfo* records, int, int, int, double) {
          for (int i = 0; i < 64; ++i) levels.push_back(records[i].level);
          for (int i = 0; i < 3; ++i) routed.emplace_back(records[i].outputs, records[i].outputs + records[i].outputCount);
        });
    EXPECT_EQ(controller.ControlTransport(TavLayerIndexMedia, command), 0);
    testing::Mock::VerifyAndClearExpectations(&engine);
    ASSERT_EQ(levels.size(), 64u);
    for (int i = 0; i < 64; ++i) {
      const bool heard = c.audible == kEveryUnmuted ? i != 5 : i == c.audible;
      EXPECT_FLOAT_EQ(levels[i], heard ? 0.5f : 0.0f) << "channel " << i;
    }
    // Output 2 is beyond the controller's two output channels.
    EXPECT_EQ(routed, (std::vector<std::vector<int>>{{0}, {1}, {}}));
  }
}

TEST_F(ControllerFaces, HostLocationsMapOntoTheEnginesAndUnknownIsRefused) {
  Start();
  tav::test::ReportRecorder handled;
  struct Case {
    int32_t host;
    int engine;  // -1: refused
  };
  int window = 0;
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 7}, Case{4, 0}, Case{5, 0}, Case{-1, -1},
                        Case{2147483647, -1}}) {
    if (c.engine >= 0) {
      EXPECT_CALL(engine, CreateRenderView(Field(&zeRenderPreviewOptions::location, c.engine)))
          .WillOnce(Return(&window));
      EXPECT_CALL(engine, RenderPreview(static_cast<zePreviewLocation>(c.engine), &window, 720, 405));
    }
    EXPECT_EQ(controller.CreateRenderView(c.host, &window, nullptr), c.engine >= 0 ? &window : nullptr) << c.host;
    EXPECT_EQ(controller.RenderPreview(c.host, &window, 720, 405), c.engine >= 0 ? 0 : -1) << c.host;
    testing::Mock::VerifyAndClearExpectations(&engine);
  }
  EXPECT_EQ(handled.Messages().size(), 4u);
  EXPECT_EQ(handled.Messages().front(), "should have a preview location != unknown");
  // A view without a window of its own is only for hosts that draw previews themselves (mode 2).
  EXPECT_CALL(engine, CreateRenderView(_)).Times(0);
  EXPECT_EQ(controller.CreateRenderView(0, nullptr, nullptr), nullptr);
}

TEST_F(ControllerFaces, OutputWindowsArePerScreenClosedOneByOneAndDestroyedAtShutdown) {
  Start();
  int a = 0, b = 0, c = 0;
  const TavUUID left = Uuid("5a0e7c1d-0000-4000-8000-000000000001");
  EXPECT_EQ(controller.CreateOutputWindow(left), -5) << "no screens yet";
  InstallThreeScreens();
  EXPECT_EQ(controller.CreateOutputWindow(Uuid("5a0e7c1d-0000-4000-8000-000000000009")), -5);
  EXPECT_CALL(engine, CreateRenderView(testing::AllOf(Field(&zeRenderPreviewOptions::location, kPreviewWindowedOutput),
                                                      Field(&zeRenderPreviewOptions::name, "Left"))))
      .WillOnce(Return(&a))
      .WillOnce(Return(&b))
      .WillOnce(Return(nullptr));
  EXPECT_EQ(controller.CreateOutputWindow(left), 0);
  EXPECT_EQ(controller.CreateOutputWindow(left), 0);
  EXPECT_EQ(controller.CreateOutputWindow(left), -2) << "the engine made no view";
  EXPECT_EQ(controller.OutputWindowCount(), 2u);
  controller.OutputWindowClosed(&a);
  EXPECT_EQ(controller.OutputWindowCount(), 1u);
  controller.OutputWindowClosed(&c);
  EXPECT_EQ(controller.OutputWindowCount(), 1u);
  EXPECT_CALL(engine, DestroyRenderView(&b)).WillOnce(Return(0));
  controller.OnShutdown();
  EXPECT_EQ(controller.OutputWindowCount(), 0u);
}

TEST_F(ControllerFaces, ScreenTargetsByUuidThenNameThenTheFirstAudienceScreen) {
  Start();
  tav::test::ReportRecorder handled;
  zeTarget target{};
  EXPECT_FALSE(controller.GetScreenTarget(Uuid("5a0e7c1d-0000-4000-8000-000000000001"), nullptr, &target));
  InstallThreeScreens();
  EXPECT_FALSE(controller.GetScreenTarget(tav::uuid::Null(), nullptr, nullptr));
  EXPECT_EQ(handled.Messages(), std::vector<std::string>{"target is an out argument and should not be nullptr"});
  struct Case {
    const char* uuid;
    const char* name;
    float x;  // of the target copied
  };
  for (const Case& c : {Case{"5a0e7c1d-0000-4000-8000-000000000003", "Left", 300}, Case{"", "Left", 100},
                        Case{"", "", 200}, Case{"", "Stage", 300}, Case{"", nullptr, 100}, Case{"", "None", 100}}) {
    target = {};
    const auto found = controller.GetScreenTarget(Uuid(c.uuid), c.name, &target);
    ASSERT_TRUE(found.has_value()) << c.uuid << (c.name ? c.name : "(null)");
    EXPECT_FLOAT_EQ(target.rect[0], c.x) << c.uuid << (c.name ? c.name : "(null)");
  }
}

TEST_F(ControllerFaces, AGroupTakesTheEngineClockPlusAFrameOnceAndNests) {
  Start();
  EXPECT_CALL(engine, GetCurrentRenderTime()).WillOnce(Return(10.0)).WillOnce(Return(20.0));
  const struct {
    double given;
    double time;  // the group's, from the outermost begin
  } groups[] = {{0.0, 10.032}, {-1.0, 20.032}, {3.5, 3.5}};
  for (const auto& g : groups) {
    EXPECT_EQ(controller.BeginRenderGroup(g.given), 1);
    EXPECT_EQ(controller.BeginRenderGroup(0.0), 2) << "nested: the time stays";
    EXPECT_DOUBLE_EQ(controller.GroupRenderTime(), g.time) << g.given;
    controller.EndRenderGroup();
    EXPECT_DOUBLE_EQ(controller.GroupRenderTime(), g.time) << g.given;
    controller.EndRenderGroup();
  }
}

TEST_F(ControllerFaces, IdentificationFlagsAddUpAndHideTakesOnlyItsOwn) {
  Start();
  controller.ShowScreenIdentification(1);
  controller.ShowScreenIdentification(2);
  EXPECT_EQ(controller.IdentificationMask(), 3u);
  controller.HideScreenIdentification(1);
  EXPECT_EQ(controller.IdentificationMask(), 2u);
  controller.HideScreenIdentification(3);
  EXPECT_EQ(controller.IdentificationMask(), 0u);
}

TEST_F(ControllerFaces, WithoutAnEngineTheHostsViewsAnswerNoEngine) {
  int32_t meets = 7;
  EXPECT_EQ(controller.CreateRenderView(0, &meets, nullptr), nullptr);
  EXPECT_EQ(controller.RenderPreview(0, &meets, 1, 1), -5);
  EXPECT_EQ(controller.CreateOutputWindow(tav::uuid::Null()), -5);
  EXPECT_FALSE(controller.GpuMeetsMinRequirement().has_value());
  Start();
  EXPECT_CALL(engine, GPUMeetsMinimumRequirements()).WillOnce(Return(true));
  EXPECT_EQ(controller.GpuMeetsMinRequirement(), std::optional<bool>(true));
}

}  // namespace

// The timecode face before the engine starts and on it: the argument checks, each call passed on
// unchanged, and an engine's failure answered as the missing engine's.
TEST_F(ControllerFaces, TimecodeCallsReachTheEngineAndItsFailuresAreTheMissingEnginesAnswer) {
  constexpr TavResult kNoEngine = -1000000000;
  double time = 0;
  int32_t flags = 0;
  EXPECT_EQ(controller.CreateTimecodeCapture("Timecode In", -1, 25.0F, 0.0), -1);
  EXPECT_EQ(controller.CreateTimecodeCapture("Timecode In", 0, 25.0F, 0.0), kNoEngine);
  EXPECT_EQ(controller.GetTimecodeTime(nullptr, &flags), kNoEngine);
  EXPECT_EQ(controller.DestroyTimecodeCapture(), kNoEngine);
  EXPECT_EQ(controller.EnableTimecodeMonitor(true), kNoEngine);
  Start();
  EXPECT_CALL(engine, CreateTimecodeCapture(_, _, _, _)).Times(0);
  EXPECT_EQ(controller.CreateTimecodeCapture(nullptr, 0, 25.0F, 0.0), -1);
  EXPECT_EQ(controller.CreateTimecodeCapture("Timecode In", 0, -1.0F, 0.0), -1);
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_CALL(engine, CreateTimecodeCapture(testing::StrEq("Timecode In"), 1, 25.0F, 0.5)).WillOnce(Return(0));
  EXPECT_CALL(engine, CreateTimecodeCapture(testing::StrEq("Unknown"), 1, 25.0F, 0.5)).WillOnce(Return(-1));
  EXPECT_EQ(controller.CreateTimecodeCapture("Timecode In", 1, 25.0F, 0.5), 0);
  EXPECT_EQ(controller.CreateTimecodeCapture("Unknown", 1, 25.0F, 0.5), kNoEngine);
  EXPECT_CALL(engine, GetTimecodeTime(_, _)).WillOnce([](double* t, int* f) {
    *t = 3601.04;
    *f = 2;
    return 0;
  }).WillOnce(Return(-1));
  EXPECT_EQ(controller.GetTimecodeTime(&time, nullptr), -1);
  EXPECT_EQ(controller.GetTimecodeTime(&time, &flags), 0);
  EXPECT_EQ(time, 3601.04);
  EXPECT_EQ(flags, 2);
  EXPECT_EQ(controller.GetTimecodeTime(&time, &flags), kNoEngine);
  EXPECT_CALL(engine, EnableTimecodeMonitor(true)).WillOnce(Return(0));
  EXPECT_CALL(engine, EnableTimecodeMonitor(false)).WillOnce(Return(-1));
  EXPECT_EQ(controller.EnableTimecodeMonitor(true), 0);
  EXPECT_EQ(controller.EnableTimecodeMonitor(false), kNoEngine);
  EXPECT_CALL(engine, DestroyTimecodeCapture());
  EXPECT_EQ(controller.DestroyTimecodeCapture(), 0);
}

// What the screen-mirroring endpoint hands the controller reaches the engine byte for byte (zeros
// and all); without an engine it goes nowhere.
TEST_F(ControllerFaces, ScreenMirroringBytesReachTheEngineUnchanged) {
  const std::string message("\0\0\0\x05\0\0\0\x02\0\0\0\0\0\0\0\x01\0\0\0\x01Mab", 24);
  EXPECT_CALL(engine, SendAirplayData(_, _)).Times(0);
  controller.SendAirplayData(message.data(), message.size());
  testing::Mock::VerifyAndClearExpectations(&engine);
  Start();
  std::string heard;
  EXPECT_CALL(engine, SendAirplayData(_, message.size())).WillOnce([&](const char* data, uint64_t length) {
    heard.assign(data, length);
  });
  controller.SendAirplayData(message.data(), message.size());
  EXPECT_EQ(heard, message);
}
