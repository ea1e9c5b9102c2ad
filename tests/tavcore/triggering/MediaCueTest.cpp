// Media cues through the trigger controller on the recording fakes and a manual loop clock: the
// layer a media action plays on, its preroll, what it keeps and what it replaces when it goes on
// air beside slides and audio, and the media resource's reports as it plays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTriggerMedia.pb.h"
#include "cue.pb.h"
#include "graphicsData.pb.h"
#include "input.pb.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/FakeMediaFaces.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/actions/MediaActionHandler.h"
#include "tavcore/triggering/engine/MediaAnalytics.h"
#include "tavcore/triggering/engine/MediaResource.h"

namespace tav {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using test::Request;
using MediaAction = bh::data::Action_MediaType;
using namespace std::chrono_literals;

constexpr const char* kClip = "c1c1c1c1-0000-4000-8000-000000000001";
constexpr const char* kOtherClip = "c2c2c2c2-0000-4000-8000-000000000002";
constexpr const char* kActionId = "acacacac-0000-4000-8000-000000000001";
constexpr const char* kCueId = "cececece-0000-4000-8000-000000000001";

enum class Kind { Video, Image, Tune, Sound, Input, None };

bh::data::Action MediaActionOf(Kind kind, const char* media, int layerType = 0) {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_MEDIA);
  action.mutable_uuid()->set_string(kActionId);
  MediaAction* type = action.mutable_media();
  type->set_layer_type(static_cast<bh::data::Action_LayerType>(layerType));
  bh::data::Media* element = type->mutable_element();
  element->mutable_uuid()->set_string(media);
  element->mutable_url()->set_absolute_string(std::string("file:///clips/") + media + ".mp4");
  switch (kind) {
    case Kind::Video:
      element->mutable_video()->mutable_transport()->set_play_rate(1.0);
      break;
    case Kind::Image:
      element->mutable_image();
      break;
    case Kind::Tune:
    case Kind::Sound:
      element->mutable_audio();
      type->mutable_audio()->set_audio_type(kind == Kind::Sound ? MediaAction::Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND
                                                                : MediaAction::Audio::MEDIA_ACTION_AUDIO_TYPE_TUNE);
      break;
    case Kind::Input:
      element->mutable_live_video();
      break;
    case Kind::None:
      break;
  }
  return action;
}

triggering::PrerollCue CueOf(uint64_t handle, std::vector<bh::data::Action> actions, bool announcements = false) {
  triggering::PrerollCue request;
  request.handle = handle;
  request.cue.mutable_uuid()->set_string(kCueId);
  for (auto& action : actions) *request.cue.add_actions() = std::move(action);
  if (announcements) request.options.set_content_destination(bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
  return request;
}

bh::data::Action SlideAction() {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  auto* slide = action.mutable_slide()->mutable_presentation()->mutable_base_slide();
  slide->mutable_uuid()->set_string("5a5a5a5a-0000-4000-8000-000000000001");
  return action;
}

class MediaCueTest : public test::MediaTriggerFixture {
 protected:
  MediaCueTest() { RuntimeStateStore::Instance().active_media_item_uuid.Set(bh::data::UUID()); }
  // Submits the cue and waits until it is ready or has failed.
  void Ready(triggering::PrerollCue cue) {
    const std::string handle = std::to_string(cue.handle);
    controller.EnqueueRequest(Request(std::move(cue)));
    ASSERT_TRUE(host->WaitFor("op " + handle + " 1") || host->WaitFor("op " + handle + " 4", 1s)) << handle;
  }
  void Play(triggering::PrerollCue cue) {
    const uint64_t handle = cue.handle;
    Ready(std::move(cue));
    Activate(handle);
  }
  void ClearLayerWith(uint64_t handle, int32_t layer) {
    triggering::Clear clear;
    clear.handle = handle;
    clear.layer = layer;
    controller.EnqueueRequest(Request(clear));
    Activate(handle);
  }
  std::vector<std::string> MediaLines() const {
    std::vector<std::string> lines;
    for (const auto& line : journal.Lines())
      if (line.rfind("media ", 0) == 0 || line.rfind("release", 0) == 0 || line.rfind("clear ", 0) == 0 ||
          line.rfind("transport", 0) == 0)
        lines.push_back(line);
    return lines;
  }
};

// A background video: prerolled once from the start position, on air in layer 1 with the global
// background transition, its cue named as the presentation media's; a clear of layer 1 takes it off.
TEST_F(MediaCueTest, ABackgroundVideoPlaysOnLayerOneAndLeavesWithItsClear) {
  Start();
  auto cue = CueOf(2, {MediaActionOf(Kind::Video, kClip)});
  cue.options.set_start_position(1.5);
  Ready(std::move(cue));
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 1 0 op 2", "op 2 1"));
  const ResourceHostRecord record = host->Records().at(0);
  EXPECT_EQ(uuid::ToString(record.resource), kClip);
  EXPECT_EQ(record.hostType, 0);
  EXPECT_EQ(mediaFactory->Media(kClip).prerolled, 1);
  EXPECT_EQ(mediaFactory->Media(kClip).prerolledAt, 1.5);

  journal.Clear();
  Activate(2);
  EXPECT_THAT(LinesOf(2), ElementsAre("op 2 0", "res 1 0 op 2", "op 2 1", "res 1 1 op 2", "op 2 2"));
  EXPECT_THAT(MediaLines(), ElementsAre("media c1c1c1c1 on 1 after - start 1 delay 0.0 with 0.0"));
  EXPECT_EQ(RuntimeStateStore::Instance().active_media_item_uuid.Get().string(), kCueId);

  journal.Clear();
  ClearLayerWith(3, 1);
  EXPECT_THAT(MediaLines(), ElementsAre("clear media c1c1c1c1"));
  EXPECT_EQ(Stop(), 0);
}

// A session timed by a media layer's transport follows the media that plays there, as the engine's
// updates report it; a newer medium on the layer is told apart by its trigger.
TEST_F(MediaCueTest, ASessionTimedByAMediaLayerFollowsTheMediaOnIt) {
  Start();
  Play(CueOf(2, {MediaActionOf(Kind::Video, kClip)}));
  triggering::CreateTimedPlayback create;
  create.session = 9;
  create.playback.mutable_timing()->mutable_layer_transport()->set_layer(TavLayerIndexMedia);
  controller.EnqueueRequest(Request(std::move(create)));
  const auto report = [&](double time, int32_t playing) {
    controller.Loop()->WaitEvent([&] {  // the fake's status is read on the loop
      auto& status = mediaFactory->Media(kClip).status;
      status.currentTime = time;
      status.isPlaying = playing;
      status.frameRate = 25;
    });
    Tick(2 * TriggerEngine::kUpdatePeriod / 1e9);
    return controller.GetTimedPlaybackSessionStatus(9);
  };
  TavTimedPlaybackStatus status = report(4.5, 1);
  EXPECT_DOUBLE_EQ(status.time, 4.5);
  EXPECT_EQ(status.playState, 1);
  EXPECT_DOUBLE_EQ(status.frameRate, 25);
  status = report(6.0, 0);
  EXPECT_DOUBLE_EQ(status.time, 6.0);
  EXPECT_EQ(status.playState, 0);
  EXPECT_EQ(Stop(), 0);
}

// Where each kind of media action plays, and what its resource is keyed by.
TEST_F(MediaCueTest, EachMediaActionPlaysOnTheLayerItsKindAndDestinationSay) {
  struct Case {
    const char* name;
    Kind kind;
    int layerType;
    bool announcements;
    int32_t layer;
    bool keyedByAction;
  } const cases[] = {
      {"background video", Kind::Video, 0, false, 1, false},
      {"foreground video", Kind::Video, 1, false, 1, false},
      {"announcement background", Kind::Video, 0, true, 3, false},
      {"announcement foreground", Kind::Video, 1, true, 3, false},
      {"image", Kind::Image, 0, false, 1, false},
      {"live video input", Kind::Input, 3, false, 0, false},
      {"tune", Kind::Tune, 0, false, 7, false},
      {"sound effect", Kind::Sound, 0, false, 8, true},
  };
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    host->Clear();
    Ready(CueOf(handle, {MediaActionOf(c.kind, kClip, c.layerType)}, c.announcements));
    ASSERT_FALSE(host->Records().empty()) << c.name;
    const ResourceHostRecord record = host->Records().at(0);
    EXPECT_EQ(record.layer, c.layer) << c.name;
    EXPECT_EQ(mediaFactory->Media(kClip).layer, c.layer) << c.name;
    EXPECT_EQ(uuid::ToString(record.slotKey), c.keyedByAction ? kActionId : uuid::ToString(uuid::Null())) << c.name;
    controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
    ++handle;
  }
  EXPECT_EQ(Stop(), 0);
}

// What fails a media step: no media, a fill layer, a media the render side cannot make, a preroll
// that fails. Nothing goes on air.
TEST_F(MediaCueTest, AMediaStepFailsWithoutMediaOrWhenItsPrerollFails) {
  Start();
  bh::data::Action noMedia = MediaActionOf(Kind::Video, kClip);
  noMedia.clear_media();
  bh::data::Action fill = MediaActionOf(Kind::Video, kClip, bh::data::Action::LAYER_TYPE_FILL);
  mediaFactory->Media(kOtherClip).prerolls = false;
  const bh::data::Action cases[] = {noMedia, fill, MediaActionOf(Kind::None, kClip),
                                    MediaActionOf(Kind::Video, kOtherClip)};
  uint64_t handle = 2;
  for (const auto& action : cases) {
    journal.Clear();
    controller.EnqueueRequest(Request(CueOf(handle, {action})));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 4")) << handle;
    EXPECT_THAT(MediaLines(), ElementsAre()) << handle;
    EXPECT_THAT(LinesOf(handle), Not(Contains(HasSubstr(" 1 op ")))) << handle;
    ++handle;
  }
  EXPECT_EQ(RuntimeStateStore::Instance().active_media_item_uuid.Get().string(), "");
  EXPECT_EQ(Stop(), 0);
}

// A retrigger of the video that plays on layer 1: kept (the new one let go) or started again.
TEST_F(MediaCueTest, ARetriggeredVideoKeepsPlayingOnlyWhenItsRulesSaySo) {
  struct Case {
    const char* name;
    bool looping;
    int retrigger;  // the transport's setting
    bool alwaysRetrigger;
    int layerType;
    bool force;
    bool kept;
  } const cases[] = {
      {"looping background, automatic", true, 0, false, 0, false, true},
      {"looping background, forced", true, 0, false, 0, true, false},
      {"playing once, automatic", false, 0, false, 0, false, false},
      {"playing once, never", false, 2, false, 0, false, true},
      {"looping, always", true, 1, false, 0, false, false},
      {"looping, always by the action", true, 0, true, 0, false, false},
      {"looping foreground", true, 0, false, 1, false, false},
  };
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mediaFactory->states.clear();
    auto action = MediaActionOf(Kind::Video, kClip, c.layerType);
    action.mutable_media()->mutable_element()->mutable_video()->mutable_transport()->set_retrigger(
        static_cast<bh::data::Media_TransportProperties_RetriggerSetting>(c.retrigger));
    action.mutable_media()->set_always_retrigger(c.alwaysRetrigger);
    Play(CueOf(handle, {action}));
    mediaFactory->Media(kClip).looping = c.looping;
    journal.Clear();
    auto again = CueOf(handle + 1, {action});
    again.options.set_force_retrigger(c.force);
    Play(std::move(again));
    if (c.kept)
      EXPECT_THAT(MediaLines(), ElementsAre("release media c1c1c1c1"));
    else
      EXPECT_THAT(MediaLines(), ElementsAre("media c1c1c1c1 on 1 after c1c1c1c1 start 1 delay 0.0 with 0.0"));
    ClearLayerWith(handle + 2, 1);
    handle += 3;
  }
  EXPECT_EQ(Stop(), 0);
}

// A foreground video of another cue clears the slide under it; one of the slide's own cue leaves it.
TEST_F(MediaCueTest, AForegroundVideoClearsTheSlideOfAnotherCueOnly) {
  Start();
  Play(CueOf(2, {SlideAction()}));
  journal.Clear();
  Play(CueOf(3, {MediaActionOf(Kind::Video, kClip, bh::data::Action::LAYER_TYPE_FOREGROUND)}));
  EXPECT_EQ(journal.Count("clear 2"), 1u);

  journal.Clear();
  Play(CueOf(4, {SlideAction(), MediaActionOf(Kind::Video, kOtherClip, bh::data::Action::LAYER_TYPE_FOREGROUND)}));
  EXPECT_EQ(journal.Count("clear 2"), 0u) << "triggered together";
  EXPECT_EQ(journal.Count("trigger 2"), 1u);
  // A slide of another cue over the foreground video clears it.
  journal.Clear();
  Play(CueOf(5, {SlideAction()}));
  EXPECT_THAT(MediaLines(), Contains("clear media c2c2c2c2"));
  EXPECT_EQ(Stop(), 0);
}

// The media action types of older documents play as media actions, foreground (12) or background (13),
// and the host hears that a deprecated type was run; the media type of today is not reported.
TEST_F(MediaCueTest, AnOlderDocumentsMediaTypeIsReportedThenPlaysAsMedia) {
  struct Case {
    int32_t type;
    bool reported;
    bool clearsTheSlide;
  };
  const Case cases[] = {{12, true, true}, {13, true, false}, {bh::data::Action::ACTION_TYPE_MEDIA, false, false}};
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    Play(CueOf(handle, {SlideAction()}));
    const uint64_t slide = handle++;
    journal.Clear();
    test::ReportRecorder reports;
    bh::data::Action action = MediaActionOf(Kind::Video, kClip);
    action.set_type(static_cast<bh::data::Action_ActionType>(c.type));
    Play(CueOf(handle++, {action}));
    EXPECT_EQ(reports.SawHandledException("executing deprecated action type -- ensure client is migrating data"),
              c.reported)
        << c.type;
    EXPECT_THAT(MediaLines(), Contains(HasSubstr("media c1c1c1c1 on 1"))) << c.type;
    EXPECT_EQ(journal.Count("clear " + std::to_string(slide)), c.clearsTheSlide ? 1u : 0u) << c.type;
    // The next cue after it still plays.
    journal.Clear();
    Play(CueOf(handle++, {MediaActionOf(Kind::Video, kOtherClip)}));
    EXPECT_THAT(MediaLines(), Contains(HasSubstr("media c2c2c2c2 on 1"))) << c.type;
  }
  EXPECT_EQ(Stop(), 0);
}

// A foreground video and the audio on layer 7, by the foreground audio behaviour of presentations.
TEST_F(MediaCueTest, AForegroundVideoClearsOrPausesTheAudioByItsBehaviour) {
  struct Case {
    int behavior;
    bool videoAudio;
    std::vector<std::string> lines;  // after the video went on air
  } const cases[] = {
      {0, true, {}},
      {1, false, {"clear media a0a0a0a0"}},
      {2, false, {}},
      {2, true, {"clear media a0a0a0a0"}},
      {3, false, {"transport 7 pause"}},
      {4, false, {}},
      {4, true, {"transport 7 pause"}},
  };
  const char* kTune = "a0a0a0a0-0000-4000-8000-000000000001";
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behavior * 10 + c.videoAudio);
    controller.SetForegroundMediaAudioBehavior(0, c.behavior);
    Play(CueOf(handle, {MediaActionOf(Kind::Tune, kTune)}));
    mediaFactory->Media(kClip).audio = c.videoAudio;
    journal.Clear();
    Play(CueOf(handle + 1, {MediaActionOf(Kind::Video, kClip, bh::data::Action::LAYER_TYPE_FOREGROUND)}));
    std::vector<std::string> lines = MediaLines();
    lines.erase(lines.end() - 1);  // the video's own line
    EXPECT_EQ(lines, c.lines);
    journal.Clear();
    ClearLayerWith(handle + 2, 1);
    ClearLayerWith(handle + 3, 7);
    handle += 4;
  }
  EXPECT_EQ(Stop(), 0);
}

// A tune that waits while a foreground video paused layer 7 is triggered without starting.
TEST_F(MediaCueTest, ATuneWaitingBehindAPausingForegroundVideoDoesNotStart) {
  const char* kTune = "a0a0a0a0-0000-4000-8000-000000000001";
  Start();
  controller.SetForegroundMediaAudioBehavior(0, 3);
  Ready(CueOf(2, {MediaActionOf(Kind::Tune, kTune)}));
  journal.Clear();
  Play(CueOf(3, {MediaActionOf(Kind::Video, kClip, bh::data::Action::LAYER_TYPE_FOREGROUND)}));
  Activate(2);
  EXPECT_THAT(MediaLines(), ElementsAre("transport 7 pause", "media c1c1c1c1 on 1 after - start 1 delay 0.0 with 0.0",
                                        "media a0a0a0a0 on 7 after - start 0 delay 0.0 with 0.0"));
  EXPECT_EQ(Stop(), 0);
}

// A media with a delay goes on air in the engine once its player says it started.
TEST_F(MediaCueTest, ADelayedMediaIsActivatedWhenItsPlayerStarts) {
  Start();
  auto action = MediaActionOf(Kind::Video, kClip);
  action.set_delay_time(0.5);
  Ready(CueOf(2, {action}));
  journal.Clear();
  Activate(2);
  EXPECT_THAT(MediaLines(), ElementsAre("media c1c1c1c1 on 1 after - start 1 delay 0.5 with 0.0"));
  for (int i = 0; i < 3; ++i) {
    clock->Advance(TriggerEngine::kUpdatePeriod);
    controller.Loop()->WaitEvent([] {});
  }
  EXPECT_THAT(LinesOf(2), Not(Contains("res 1 1 op 2")));
  controller.Loop()->WaitEvent([&] { mediaFactory->Media(kClip).started = true; });
  clock->Advance(TriggerEngine::kUpdatePeriod);
  ASSERT_TRUE(host->WaitFor("res 1 1 op 2"));
  EXPECT_EQ(Stop(), 0);
}

// A looping foreground video plays through once in a slide cue that goes on after a time, so that the
// slide's time decides; without the slide, another completion or in the background it keeps looping.
TEST_F(MediaCueTest, ALoopingForegroundVideoOfATimedSlideCuePlaysOnce) {
  struct Case {
    const char* name;
    bool slide;
    int32_t completion;
    int layerType;
    bool loopsOnAir;
  };
  constexpr int32_t kAfterTime = bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME;
  constexpr int kForeground = bh::data::Action::LAYER_TYPE_FOREGROUND;
  const Case cases[] = {
      {"timed slide cue", true, kAfterTime, kForeground, false},
      {"no slide", false, kAfterTime, kForeground, true},
      {"completes after its last action", true, bh::data::Cue::COMPLETION_ACTION_TYPE_LAST, kForeground, true},
      {"background video", true, kAfterTime, bh::data::Action::LAYER_TYPE_BACKGROUND, true},
  };
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mediaFactory->Media(kClip).looping = true;
    std::vector<bh::data::Action> actions{MediaActionOf(Kind::Video, kClip, c.layerType)};
    if (c.slide) actions.push_back(SlideAction());
    auto cue = CueOf(handle, actions);
    cue.cue.set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_NONE);
    cue.cue.set_completion_action_type(static_cast<bh::data::Cue::CompletionActionType>(c.completion));
    cue.cue.set_completion_time(30);
    Play(std::move(cue));
    EXPECT_EQ(controller.Loop()->WaitEvent([&] { return mediaFactory->Media(kClip).looping; }), c.loopsOnAir);
    ClearLayerWith(handle + 50, TavLayerIndexMedia);
    ++handle;
  }
  EXPECT_EQ(Stop(), 0);
}

// A live video input is in use while the live video layer plays it or a presentation slide on air
// shows it; only that input, and none after the clears.
TEST_F(MediaCueTest, AVideoInputIsInUseWhileItsMediaOrASlideShowingItIsOnAir) {
  Start();
  const auto inUse = [&] {
    return controller.Loop()->WaitEvent([&] {
      std::vector<int32_t> used;
      for (int32_t input = -1; input <= 3; ++input)
        if (controller.Engine()->IsVideoInputInUse(input)) used.push_back(input);
      return used;
    });
  };
  EXPECT_THAT(inUse(), ElementsAre());
  mediaFactory->Media(kClip).liveVideoIndex = 1;
  Play(CueOf(2, {MediaActionOf(Kind::Input, kClip, bh::data::Action::LAYER_TYPE_INPUT)}));
  EXPECT_THAT(inUse(), ElementsAre(1));
  factory->slideVideoInputs = {3};
  Play(CueOf(3, {SlideAction()}));
  EXPECT_THAT(inUse(), ElementsAre(1, 3));
  ClearLayerWith(4, TavLayerIndexLiveVideo);
  EXPECT_THAT(inUse(), ElementsAre(3));
  ClearLayerWith(5, TavLayerIndexPresentation);
  EXPECT_THAT(inUse(), ElementsAre());
  EXPECT_EQ(Stop(), 0);
}

// While slides show on stage only, the media of a slide cue stays off the audience outputs.
TEST_F(MediaCueTest, WithSlidesOnStageOnlyTheMediaOfASlideCueStaysOff) {
  Start();
  controller.EnqueueRequest(Request(triggering::SlidesOnStageOnly{9, true}));
  Activate(9);
  journal.Clear();
  Play(CueOf(2, {SlideAction(), MediaActionOf(Kind::Video, kClip)}));
  // Kept off, its player is let go at once rather than when the operation ends.
  EXPECT_THAT(MediaLines(), ElementsAre("release media c1c1c1c1"));
  journal.Clear();
  Play(CueOf(3, {MediaActionOf(Kind::Video, kOtherClip)}));
  EXPECT_THAT(MediaLines(), ElementsAre("media c2c2c2c2 on 1 after - start 1 delay 0.0 with 0.0"))
      << "a media cue without a slide plays";
  EXPECT_EQ(Stop(), 0);
}

// One usage event per executed media action, by the media's kind; none with ignore_analytics or
// for web content.
TEST_F(MediaCueTest, EachExecutedMediaActionRecordsOneUsageEvent) {
  Start();
  auto events = std::make_shared<std::vector<bh::analytics::Event>>();
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([events](const bh::analytics::Event& event) { events->push_back(event); });
  });
  bh::data::Action web = MediaActionOf(Kind::None, kOtherClip);
  web.mutable_media()->mutable_element()->mutable_web_content();
  Play(CueOf(2, {MediaActionOf(Kind::Video, kClip), MediaActionOf(Kind::Tune, kOtherClip)}));
  auto quiet = CueOf(3, {MediaActionOf(Kind::Image, kClip)});
  quiet.options.set_ignore_analytics(true);
  Play(std::move(quiet));
  Play(CueOf(4, {web}));
  Play(CueOf(5, {MediaActionOf(Kind::Input, kClip, bh::data::Action::LAYER_TYPE_INPUT)}));
  std::vector<int> members;
  for (const auto& event : *events) members.push_back(static_cast<int>(event.Interaction_case()));
  EXPECT_THAT(members, testing::UnorderedElementsAre(115, 112, 114));
  EXPECT_EQ(Stop(), 0);
}

// A live video from a screen-mirroring receiver records its receiver event before its media event;
// its receiver's own sound adds no second one; ignore_analytics records neither.
TEST_F(MediaCueTest, AReceiversLiveVideoRecordsItsReceiverFirst) {
  Start();
  auto events = std::make_shared<std::vector<bh::analytics::Event>>();
  controller.Loop()->WaitEvent([&] {
    controller.Engine()->SetAnalyticsSink([events](const bh::analytics::Event& event) { events->push_back(event); });
  });
  std::vector<bh::data::AudioInput> audio(1);
  bh::data::Media_VideoDevice receiver;
  receiver.set_type(bh::data::Media_VideoDevice::TYPE_BEAMWAY);
  receiver.set_unique_id("air-1");
  receiver.mutable_beamway()->set_password_enabled(true);
  *audio[0].mutable_video_device() = receiver;
  DocumentStateStore::Instance().audio_inputs.Set(std::move(audio));
  bh::data::Action live = MediaActionOf(Kind::Input, kClip, bh::data::Action::LAYER_TYPE_INPUT);
  auto* device = live.mutable_media()->mutable_element()->mutable_live_video()->mutable_live_video();
  *device->mutable_video_device() = receiver;
  device->mutable_audio_device()->set_unique_id("air-1");
  Play(CueOf(2, {live}));
  auto quiet = CueOf(3, {live});
  quiet.options.set_ignore_analytics(true);
  Play(std::move(quiet));
  std::vector<int> members;
  for (const auto& event : *events) members.push_back(static_cast<int>(event.Interaction_case()));
  EXPECT_THAT(members, ElementsAre(121, 114));
  ASSERT_FALSE(events->empty());
  EXPECT_TRUE(events->front().trigger_media_beamway_video().password_enabled());
  DocumentStateStore::Instance().audio_inputs.Set({});
  EXPECT_EQ(Stop(), 0);
}

TEST(MediaUsageEvent, TransportAndPictureRowsFollowTheMedia) {
  struct Case {
    double end;
    double in, out, fadeIn;
    int expectedRange;
    bool hasIn, hasOut, rampIn;
  } const cases[] = {
      {9.999, 0, 9.999, 0, 0, false, false, false}, {10, 1, 5, 0.5, 1, true, true, true},
      {7199.9, 0, 1, 0, 7, false, true, false},      {7200, 0, 7200, 0, 8, false, false, false},
      {-3, 0, -3, 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    bh::data::Action action = MediaActionOf(Kind::Video, kClip);
    auto* transport = action.mutable_media()->mutable_element()->mutable_video()->mutable_transport();
    transport->set_end_point(c.end);
    transport->set_in_point(c.in);
    transport->set_out_point(c.out);
    transport->set_fade_in_duration(c.fadeIn);
    auto event = triggering::MediaActionEvent(action.media(), nullptr, false);
    ASSERT_TRUE(event && event->has_trigger_media_video()) << c.end;
    const auto& row = event->trigger_media_video().transport();
    EXPECT_EQ(static_cast<int>(row.source_duration_range()), c.expectedRange) << c.end;
    EXPECT_EQ(row.has_in_point(), c.hasIn) << c.end;
    EXPECT_EQ(row.has_out_point(), c.hasOut) << c.end;
    EXPECT_EQ(row.has_audio_ramp_in(), c.rampIn) << c.end;
  }
  struct Source {
    const char* path;
    bool local;
    int expected;
  } const sources[] = {
      {"Media/TavContent/loop.mp4", true, 1}, {"x/TavContent/y", false, 1}, {"x/tavcontent/y", true, 0}, {"", true, 0}};
  for (const Source& source : sources) {
    bh::data::Action action = MediaActionOf(Kind::Image, kClip);
    auto* url = action.mutable_media()->mutable_element()->mutable_url();
    url->clear_absolute_string();
    if (source.local)
      url->mutable_local()->set_path(source.path);
    else
      url->mutable_external()->set_path(source.path);
    auto event = triggering::MediaActionEvent(action.media(), nullptr, false);
    ASSERT_TRUE(event && event->has_trigger_media_image());
    EXPECT_EQ(static_cast<int>(event->trigger_media_image().source_type()), source.expected) << source.path;
  }
  // The picture: blurred fit, both flips, a quarter turn, the size truncated, the global transition's name.
  bh::data::Transition global;
  global.mutable_effect()->set_name("Dissolve");
  DocumentStateStore::Instance().global_foreground_transition.Set(global);
  bh::data::Action action = MediaActionOf(Kind::Image, kClip, bh::data::Action::LAYER_TYPE_FOREGROUND);
  auto* drawing = action.mutable_media()->mutable_element()->mutable_image()->mutable_drawing();
  drawing->set_is_blurred(true);
  drawing->set_flipped_horizontally(true);
  drawing->set_flipped_vertically(true);
  drawing->set_native_rotation(bh::data::Media::DrawingProperties::NATIVE_ROTATION_TYPE_ROTATE_90);
  drawing->mutable_natural_size()->set_width(1919.9);
  drawing->mutable_natural_size()->set_height(1080.2);
  drawing->add_effects()->set_enabled(true);
  drawing->add_effects();
  auto event = triggering::MediaActionEvent(action.media(), nullptr, true);
  ASSERT_TRUE(event);
  const auto& visual = event->trigger_media_image().visual_media();
  EXPECT_EQ(visual.behavior(), bh::analytics::trigger::media::VisualMedia::FOREGROUND);
  EXPECT_EQ(visual.scale_mode(), bh::analytics::trigger::media::VisualMedia::BLUR);
  EXPECT_EQ(visual.flip_mode(), bh::analytics::trigger::media::VisualMedia::BOTH);
  EXPECT_EQ(visual.native_rotation(), bh::analytics::trigger::media::VisualMedia::_90);
  EXPECT_EQ(visual.resolution().width(), 1919u);
  EXPECT_EQ(visual.resolution().height(), 1080u);
  EXPECT_EQ(visual.enabled_effects_count(), 1u);
  EXPECT_TRUE(visual.transition().is_default());
  EXPECT_EQ(visual.transition().name(), "Dissolve");
  DocumentStateStore::Instance().global_foreground_transition.Set(bh::data::Transition());
}

TEST(MediaRetriggerRule, TheActionsLayerAndTransportDecide) {
  struct Case {
    const char* name;
    Kind kind;
    int layerType;
    int retrigger;
    bool always;
    int32_t expected;
  } const cases[] = {
      {"foreground beats the transport", Kind::Video, 1, 2, false, 1},
      {"background video never", Kind::Video, 0, 2, false, 2},
      {"background video unset", Kind::Video, 0, 0, false, 3},
      {"background video unset, always", Kind::Video, 0, 0, true, 1},
      {"tune automatic", Kind::Tune, 0, 3, false, 3},
      {"image", Kind::Image, 0, 0, false, 3},
      {"image, always", Kind::Image, 0, 0, true, 1},
  };
  for (const Case& c : cases) {
    bh::data::Action action = MediaActionOf(c.kind, kClip, c.layerType);
    auto* element = action.mutable_media()->mutable_element();
    const auto setting = static_cast<bh::data::Media_TransportProperties_RetriggerSetting>(c.retrigger);
    if (element->has_video()) element->mutable_video()->mutable_transport()->set_retrigger(setting);
    if (element->has_audio()) element->mutable_audio()->mutable_transport()->set_retrigger(setting);
    action.mutable_media()->set_always_retrigger(c.always);
    EXPECT_EQ(EffectiveRetriggerSetting(action.media()), c.expected) << c.name;
  }
}

// The engine face a media resource reports to.
class ReportsOnly final : public triggering::ITriggerEngine {
 public:
  void ActivateResource(std::shared_ptr<TriggerableResource>) override {}
  void DeactivateResource(std::shared_ptr<TriggerableResource> resource) override { ended.push_back(resource); }
  void ClearSlot(int32_t, const TavUUID&, bool) override {}
  double GetCurrentTime() const override { return 0; }
  int64_t GetSystemTime() const override { return 0; }
  bool GetLayerAutoAdvanceFlag(int32_t) const override { return false; }
  std::shared_ptr<TriggerableResource> FindResource(int32_t, const TavUUID&, const std::string*) override {
    return nullptr;
  }
  bool HasNewStageMessage() const override { return false; }
  void ReportTransportStatus(const std::shared_ptr<TriggerableResource>&, const void* status) override {
    rendering::TavTransportStatus copy;
    std::memcpy(&copy, status, sizeof copy);
    reported.push_back(copy.currentTime);
  }

  std::vector<double> reported;
  std::vector<std::shared_ptr<TriggerableResource>> ended;
};

std::shared_ptr<MediaResource> ResourceOver(const std::shared_ptr<test::FakeMediaState>& state) {
  return std::make_shared<MediaResource>(ClientContext{}, std::make_unique<test::FakeMedia>(state),
                                         MediaResource::Settings{}, std::weak_ptr<rendering::IRenderer>());
}

// A media resource its slot let go before it went on air lets go of its player once: at the release,
// or when the preroll that was running then ends; never one that failed to preroll or went on air.
TEST(MediaResourceReleases, TheSlotsReleaseLetsGoOfAPrerolledPlayerOnce) {
  enum class When { BeforeThePreroll, WhileItRuns, AfterIt, AfterAFailedOne, OnAir };
  const struct {
    const char* name;
    When when;
    std::vector<std::string> lines;
  } cases[] = {
      {"before the preroll", When::BeforeThePreroll, {"release media clip"}},
      {"while the preroll runs", When::WhileItRuns, {"release media clip"}},
      {"after the preroll", When::AfterIt, {"release media clip"}},
      {"after a failed preroll", When::AfterAFailedOne, {}},
      {"on air", When::OnAir, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    test::FakeRenderer plain(journal);
    auto renderer = std::make_shared<test::MediaRenderer>(plain, journal);
    auto state = std::make_shared<test::FakeMediaState>();
    state->name = "clip";
    state->prerolls = c.when != When::AfterAFailedOne;
    MediaResource resource(ClientContext{}, std::make_unique<test::FakeMedia>(state), MediaResource::Settings{},
                           renderer);
    if (c.when == When::BeforeThePreroll) resource.OnReleased();
    if (c.when == When::WhileItRuns) state->whilePrerolling = [&] {
      resource.OnReleased();
      EXPECT_THAT(journal.Lines(), ElementsAre()) << "the player is not made yet";
    };
    resource.PrerollAt(0.0);
    if (c.when == When::OnAir) state->triggered = true;
    if (c.when != When::BeforeThePreroll && c.when != When::WhileItRuns) resource.OnReleased();
    EXPECT_THAT(journal.Lines(), ElementsAreArray(c.lines));
  }
}

// Prerolled once; each update reports the status, the end twice; a sound effect then leaves.
TEST(MediaResourceReports, EachUpdateReportsTheStatusAndTheEndTwice) {
  for (const TavLayerIndex layer : {TavLayerIndexMedia, static_cast<TavLayerIndex>(8)}) {
    auto state = std::make_shared<test::FakeMediaState>();
    state->timeBased = true;
    state->layer = layer;
    auto resource = ResourceOver(state);
    ReportsOnly engine;
    EXPECT_FALSE(resource->Update(engine, {})) << "nothing before the preroll";
    EXPECT_TRUE(resource->PrerollAt(2.0));
    state->prerolls = false;
    EXPECT_TRUE(resource->Preroll()) << "the first answer stays";
    EXPECT_EQ(state->prerolled, 1);
    EXPECT_EQ(state->prerolledAt, 2.0);
    for (double t : {2.0, 2.5}) {
      state->status.currentTime = t;
      EXPECT_FALSE(resource->Update(engine, {}));
    }
    state->finished = true;
    state->status.currentTime = 3.0;
    resource->Update(engine, {});
    resource->Update(engine, {});
    EXPECT_THAT(engine.reported, ElementsAre(2.0, 2.5, 3.0, 3.0, 3.0));
    EXPECT_EQ(engine.ended.size(), layer == 8 ? 1u : 0u) << layer;
  }
  // Stills report nothing; without a media nothing prerolls.
  auto still = std::make_shared<test::FakeMediaState>();
  still->still = true;
  auto resource = ResourceOver(still);
  ReportsOnly engine;
  EXPECT_TRUE(resource->Preroll());
  resource->Update(engine, {});
  EXPECT_TRUE(engine.reported.empty());
  MediaResource empty(ClientContext{}, nullptr, MediaResource::Settings{}, {});
  EXPECT_FALSE(empty.Preroll());
}

}  // namespace
}  // namespace tav
