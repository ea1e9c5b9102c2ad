// The usage events of slide and clear actions and of the screen-mirroring receivers they show,
// caught at the engine's analytics sink as the actions are built.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <sstream>

#include "../analytics/CollectorStandIn.h"
#include "../rendering/AdoptedMock.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "analyticsTriggerCue.pb.h"
#include "analyticsTriggerMedia.pb.h"
#include "graphicsData.pb.h"
#include "input.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/actions/HandlerCatalogue.h"
#include "tavcore/triggering/engine/MediaAnalytics.h"
#include "tavcore/analytics/AnalyticManager.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

using ::testing::ElementsAre;
using Clear = bh::data::Action::ClearType;
using ClearKind = bh::analytics::trigger::ActionClear;
namespace cue = bh::analytics::trigger::cue;

class TriggerAnalyticsTest : public ::testing::Test {
 protected:
  TriggerAnalyticsTest() {
    engine.Startup(loop);
    engine.SetRenderFaces({renderer, factory, renderer});
    engine.SetAnalyticsSink([this](const bh::analytics::Event& event) { events.push_back(event); });
  }

  std::vector<std::string> Members() const {
    std::vector<std::string> names;
    for (const auto& event : events)
      names.push_back(bh::analytics::Event::GetDescriptor()->FindFieldByNumber(event.Interaction_case())->name());
    return names;
  }

  test::ReportRecorder reports;
  test::LogRecorder log;
  test::Journal journal;
  std::shared_ptr<test::FakeRenderer> renderer = std::make_shared<test::FakeRenderer>(journal);
  std::shared_ptr<test::FakeRenderFactory> factory = std::make_shared<test::FakeRenderFactory>(journal);
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<event_loop::EventLoop> loop = std::make_shared<event_loop::EventLoop>(clock);
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerEngine engine{MakeActionHandler, [] {}, host, clock};
  std::vector<bh::analytics::Event> events;
};

// A clear is counted by what it targets, also when the trigger asks to be left out of analytics
// and also when the target is one the action cannot clear.
TEST_F(TriggerAnalyticsTest, AClearIsCountedByItsTarget) {
  struct Case {
    Clear::ClearTargetLayer target;
    bool announcements;
    ClearKind::Type counted;
  };
  const Case cases[] = {
      {Clear::CLEAR_TARGET_LAYER_ALL, false, ClearKind::CLEAR_GROUP},
      {Clear::CLEAR_TARGET_LAYER_SLIDE, false, ClearKind::SLIDE},
      {Clear::CLEAR_TARGET_LAYER_SLIDE, true, ClearKind::ANNOUNCEMENTS},
      {Clear::CLEAR_TARGET_LAYER_BACKGROUND, false, ClearKind::MEDIA},
      {Clear::CLEAR_TARGET_LAYER_LIVE_VIDEO, false, ClearKind::VIDEO_INPUT},
      {Clear::CLEAR_TARGET_LAYER_PROP, false, ClearKind::PROPS},
      {Clear::CLEAR_TARGET_LAYER_LOGO, false, ClearKind::CLEAR_TO_LOGO},
      {Clear::CLEAR_TARGET_LAYER_MESSAGES, false, ClearKind::MESSAGES},
      {Clear::CLEAR_TARGET_LAYER_AUDIO, false, ClearKind::AUDIO},
      {Clear::CLEAR_TARGET_LAYER_AUDIO_EFFECTS, false, ClearKind::AUDIO},
      {static_cast<Clear::ClearTargetLayer>(9), false, ClearKind::UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Clear::ClearTargetLayer_Name(c.target));
    events.clear();
    bh::data::Action action;
    action.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
    action.mutable_clear()->set_target_layer(c.target);
    if (c.announcements)
      action.mutable_clear()->set_content_destination(bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
    bh::data::TriggerOptions options;
    options.set_ignore_analytics(true);
    (void)engine.CreateActionOperation(engine.AcquireTriggerHandle(), action, options, 0);
    ASSERT_THAT(Members(), ElementsAre("trigger_action_clear"));
    EXPECT_EQ(events[0].trigger_action_clear().type(), c.counted);
  }
}

bh::data::Cue ScrollingSlideCue(const std::vector<double>& scrollRates, bool rss) {
  bh::data::Cue cue;
  cue.mutable_uuid()->set_string("5a5a5a5a-0000-4000-8000-0000000000c0");
  auto* action = cue.add_actions();
  action->set_isenabled(true);
  action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  cue.add_actions()->set_type(bh::data::Action::ACTION_TYPE_CLEAR);  // counted among the cue's actions
  auto* slide = action->mutable_slide()->mutable_presentation()->mutable_base_slide();
  slide->mutable_uuid()->set_string("5a5a5a5a-0000-4000-8000-000000000001");
  for (double rate : scrollRates) {
    auto* element = slide->add_elements();
    element->mutable_text_scroller()->set_should_scroll(true);
    element->mutable_text_scroller()->set_scroll_rate(rate);
  }
  auto* plain = slide->add_elements();
  plain->mutable_element()->mutable_text()->mutable_attributes()->mutable_cut_out_fill();
  plain->mutable_element()->mutable_fill()->mutable_backgroundeffect()->mutable_backgroundblur();
  if (rss) plain->add_data_links()->mutable_rss_feed()->set_content(
      bh::data::Slide_Element_DataLink_RSSFeed::CONTENT_TYPE_TITLE_AND_DESCRIPTION);
  return cue;
}

// A slide cue counts each scrolling text and feed, then the slide; the scroll speed steps at every
// fifth of the rate, each step holding its limit.
TEST_F(TriggerAnalyticsTest, ASlideCueCountsItsElementsThenTheSlide) {
  using Speed = cue::SlideScrollingTextElement;
  const std::vector<double> rates = {0.19, 0.2, 0.21, 0.79, 0.8, 0.81};
  (void)engine.CreateCueOperations(engine.AcquireTriggerHandle(), ScrollingSlideCue(rates, true), {}, 0);
  ASSERT_THAT(Members(), ElementsAre("trigger_cue_slide_scrolling_text_element",
                                     "trigger_cue_slide_scrolling_text_element",
                                     "trigger_cue_slide_scrolling_text_element",
                                     "trigger_cue_slide_scrolling_text_element",
                                     "trigger_cue_slide_scrolling_text_element",
                                     "trigger_cue_slide_scrolling_text_element", "trigger_cue_slide_rss_feed_element",
                                     "trigger_cue_slide"));
  const Speed::Speed speeds[] = {Speed::VERY_SLOW, Speed::SLOW, Speed::SLOW, Speed::FAST, Speed::VERY_FAST,
                                 Speed::VERY_FAST};
  for (size_t i = 0; i < rates.size(); ++i) {
    const auto& text = events[i].trigger_cue_slide_scrolling_text_element();
    EXPECT_EQ(text.speed(), speeds[i]) << rates[i];
    EXPECT_EQ(text.direction(), Speed::LEFT);
    EXPECT_EQ(text.start_position(), Speed::AUTOMATIC);
    EXPECT_EQ(text.destination_layer(), cue::PRESENTATION);
  }
  const auto& rss = events[6].trigger_cue_slide_rss_feed_element();
  EXPECT_EQ(rss.content(), cue::SlideRssFeedElement::TITLE_AND_DESCRIPTION);
  EXPECT_FALSE(rss.is_delimiter_enabled());
  const auto& counted = events[7].trigger_cue_slide();
  EXPECT_EQ(counted.object_count(), 7);
  EXPECT_EQ(counted.scrolling_object_count(), 6);
  EXPECT_EQ(counted.background_fx_object_count(), 1);
  EXPECT_EQ(counted.cut_out_text_fill_object_count(), 1);
  EXPECT_EQ(counted.action_count(), 2);
  EXPECT_TRUE(counted.has_text_fx());
}

TEST_F(TriggerAnalyticsTest, ASlideCueLeftOutOfAnalyticsRecordsNothing) {
  bh::data::TriggerOptions options;
  options.set_ignore_analytics(true);
  (void)engine.CreateCueOperations(engine.AcquireTriggerHandle(), ScrollingSlideCue({0.5}, true), options, 0);
  EXPECT_TRUE(events.empty());
}

// Configured inputs: audio input 0 takes its sound from receiver "air-a" (password on); video input
// 0 is receiver "air-v" (password off), input 1 a camera whose sound comes from receiver "air-s"
// (password on), input 2 a camera alone.
class BeamwayStore {
 public:
  BeamwayStore() {
    std::vector<bh::data::AudioInput> audio(2);
    *audio[0].mutable_video_device() = Receiver("air-a", true);
    audio[1].mutable_audio_device()->set_name("air-v");
    std::vector<bh::data::VideoInput> video(3);
    *video[0].mutable_video_input_device() = Receiver("air-v", false);
    video[1].mutable_video_input_device()->set_unique_id("cam-1");
    *video[1].mutable_video_device() = Receiver("air-s", true);
    video[2].mutable_video_input_device()->set_unique_id("cam-2");
    DocumentStateStore::Instance().audio_inputs.Set(std::move(audio));
    DocumentStateStore::Instance().video_inputs.Set(std::move(video));
  }
  ~BeamwayStore() {
    DocumentStateStore::Instance().audio_inputs.Set({});
    DocumentStateStore::Instance().video_inputs.Set({});
  }
  static bh::data::Media_VideoDevice Receiver(const char* id, bool password) {
    bh::data::Media_VideoDevice device;
    device.set_type(bh::data::Media_VideoDevice::TYPE_BEAMWAY);
    device.set_unique_id(id);
    if (password) device.mutable_beamway()->set_password_enabled(true);
    return device;
  }
};

// own: the live video's device ("" none, "air" a receiver with its password on, "cam" a camera).
bh::data::Media LiveVideoOf(const char* own, const char* sound, int32_t index) {
  bh::data::Media media;
  auto* live = media.mutable_live_video()->mutable_live_video();
  if (std::string(own) == "air") *live->mutable_video_device() = BeamwayStore::Receiver("air-x", true);
  if (std::string(own) == "cam") live->mutable_video_device()->set_unique_id("cam-1");
  if (sound) live->mutable_audio_device()->set_unique_id(sound);
  live->set_live_video_index(index);
  return media;
}

// One event at most per media: its own receiver, else its sound device among the audio inputs
// (and nothing more when that names no receiver), else the video input it selects.
TEST(BeamwayTriggerEvents, TheFirstRuleThatMatchesDecides) {
  BeamwayStore store;
  const struct {
    const char* name;
    bh::data::Media media;
    int member;  // 0: none
    bool password;
  } cases[] = {
      {"not a live video", [] { bh::data::Media m; m.mutable_image(); return m; }(), 0, false},
      {"own receiver beats its sound receiver", LiveVideoOf("air", "air-a", 1), 121, true},
      {"receiver without settings", [] {
         bh::data::Media m = LiveVideoOf("", nullptr, 2);
         m.mutable_live_video()->mutable_live_video()->mutable_video_device()->set_type(
             bh::data::Media_VideoDevice::TYPE_BEAMWAY);
         return m;
       }(), 121, false},
      {"sound from a receiver's audio input", LiveVideoOf("cam", "air-a", 0), 122, true},
      {"sound device is no receiver: the index is not looked at", LiveVideoOf("cam", "air-v", 0), 0, false},
      {"sound device unknown", LiveVideoOf("cam", "mic", 0), 0, false},
      {"input 0 is a receiver", LiveVideoOf("cam", nullptr, 0), 121, false},
      {"input 1 sounds a receiver", LiveVideoOf("", nullptr, 1), 122, true},
      {"input 2 has none", LiveVideoOf("", nullptr, 2), 0, false},
      {"index past the list", LiveVideoOf("", nullptr, 3), 0, false},
      {"negative index", LiveVideoOf("", nullptr, -1), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<bh::analytics::Event> event = triggering::BeamwayTriggerEvent(c.media);
    EXPECT_EQ(event ? static_cast<int>(event->Interaction_case()) : 0, c.member);
    if (event && c.member == 121) {
      EXPECT_EQ(event->trigger_media_beamway_video().password_enabled(), c.password);
    }
    if (event && c.member == 122) {
      EXPECT_EQ(event->trigger_media_beamway_audio().password_enabled(), c.password);
    }
  }
}

// In the slide walk each element gives its scrolling text, then its fill's receiver, then its text
// fill's, then its feeds; left out of analytics, nothing.
TEST_F(TriggerAnalyticsTest, ASlideCountsTheReceiversOfItsFillsBetweenTextAndFeeds) {
  BeamwayStore store;
  bh::data::Cue cue = ScrollingSlideCue({0.5}, true);
  auto* slide = cue.mutable_actions(0)->mutable_slide()->mutable_presentation()->mutable_base_slide();
  auto* element = slide->mutable_elements(1);
  element->mutable_text_scroller()->set_should_scroll(true);
  *element->mutable_element()->mutable_fill()->mutable_media() = LiveVideoOf("", nullptr, 0);
  *element->mutable_element()->mutable_text()->mutable_attributes()->mutable_media_fill()->mutable_media() =
      LiveVideoOf("", nullptr, 1);
  *slide->add_elements()->mutable_element()->mutable_fill()->mutable_media() = LiveVideoOf("", nullptr, 2);
  (void)engine.CreateCueOperations(engine.AcquireTriggerHandle(), cue, {}, 0);
  EXPECT_THAT(Members(), ElementsAre("trigger_cue_slide_scrolling_text_element",
                                     "trigger_cue_slide_scrolling_text_element", "trigger_media_beamway_video",
                                     "trigger_media_beamway_audio", "trigger_cue_slide_rss_feed_element",
                                     "trigger_cue_slide"));
  events.clear();
  bh::data::TriggerOptions options;
  options.set_ignore_analytics(true);
  (void)engine.CreateCueOperations(engine.AcquireTriggerHandle(), cue, options, 0);
  EXPECT_TRUE(events.empty());
}

// With analytics on, the usage events of a slide cue, a clear and a windowed output go from their
// owners' own sinks through the consent gate and the recorder to the HTTPS collector, one POST
// each, in order.
TEST(TriggerUsageEvents, ReachTheCollectorWithTheirProperties) {
  tavtest::ScratchDir scratch;
  setenv("LOCALAPPDATA", scratch.path().c_str(), 1);
  setenv("TAV_ANALYTICS_HOST", "collector.test", 1);
  setenv("TAV_ANALYTICS_TOKEN", "tok", 1);
  tavtest::Collector collector(scratch, "200");
  tav::analytics::SetUploadsAborted(false);
  tav::analytics::SetUploadTarget(collector.Target());
  {
    auto clock = std::make_shared<test::ManualLoopClock>();
    AnalyticManager manager(clock);
    bh::data::Preferences preferences;
    preferences.mutable_general()->set_analytics(true);
    manager.OnPreferencesChanged(preferences);

    test::Journal journal;
    auto renderer = std::make_shared<test::FakeRenderer>(journal);
    auto factory = std::make_shared<test::FakeRenderFactory>(journal);
    auto loop = std::make_shared<event_loop::EventLoop>(clock);
    TriggerEngine engine{MakeActionHandler, [] {}, std::make_shared<test::RecordingTriggerHost>(), clock};  // the default sink
    engine.Startup(loop);
    engine.SetRenderFaces({renderer, factory, renderer});
    (void)engine.CreateCueOperations(engine.AcquireTriggerHandle(), ScrollingSlideCue({0.5}, true), {}, 0);
    bh::data::Action clear;
    clear.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
    clear.mutable_clear()->set_target_layer(Clear::CLEAR_TARGET_LAYER_SLIDE);
    (void)engine.CreateActionOperation(engine.AcquireTriggerHandle(), clear, {}, 0);

    // A windowed output of a stage screen, opened through the render engine controller.
    testing::NiceMock<MockBHRender> render;
    rendering::RenderEngineController controller;
    StartOnMock(controller, render);
    std::vector<rendering::InstalledScreen> screens(1);
    (void)uuid::FromCString("5a0e7c1d-0000-4000-8000-000000000003", &screens[0].uuid);
    screens[0].name = "Stage";
    screens[0].kind = 1;
    controller.InstallScreens(screens);
    int view = 0;
    ON_CALL(render, CreateRenderView(testing::_)).WillByDefault(testing::Return(&view));
    EXPECT_EQ(controller.CreateOutputWindow(screens[0].uuid), 0);
    controller.OnShutdown();
    manager.WaitIdle();
  }
  std::vector<std::string> received;
  std::istringstream lines(collector.Requests());
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document request;
    ASSERT_FALSE(request.Parse(line.c_str()).HasParseError()) << line;
    rapidjson::Document record;
    ASSERT_FALSE(record.Parse(request["body"].GetString()).HasParseError()) << line;
    ASSERT_TRUE(record.IsObject() && record.HasMember("event") && record["event"].HasMember("name")) << line;
    const auto& body = record["event"];
    std::string entry = body["name"].GetString();
    if (body.HasMember("propertyList"))
      for (const char* key : {"speed", "destination_layer", "content", "object_count", "scrolling_object_count",
                              "action_count", "type", "screen_type", "num_active_windowed_outputs"})
        if (body["propertyList"].HasMember(key)) {
          const auto& value = body["propertyList"][key];
          entry += std::string(" ") + key + "=" + (value.IsString() ? value.GetString() : std::to_string(value.GetInt()));
        }
    received.push_back(entry);
  }
  EXPECT_THAT(received,
              ElementsAre("trigger_cue_slide_scrolling_text_element speed=MEDIUM destination_layer=PRESENTATION",
                          "trigger_cue_slide_rss_feed_element destination_layer=PRESENTATION "
                          "content=TITLE_AND_DESCRIPTION",
                          "trigger_cue_slide object_count=2 scrolling_object_count=1 action_count=2",
                          "trigger_action_clear type=SLIDE",
                          "ui_windowed_output_created screen_type=STAGE num_active_windowed_outputs=1"));
  tav::analytics::SetUploadTarget({});
  unsetenv("LOCALAPPDATA");
  unsetenv("TAV_ANALYTICS_HOST");
  unsetenv("TAV_ANALYTICS_TOKEN");
}

}  // namespace
}  // namespace tav
