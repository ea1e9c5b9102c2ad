#include <gtest/gtest.h>

#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/text/model/TextFill.h"
#include "LinkTestSupport.h"

namespace {

using tav::DataLink;
using namespace linktest;
using Format = bh::data::Timer_Format;
using MediaState = bh::data::TriggerTransferRenderState_MediaState;

Format SecondsOnly() {
  Format format;
  format.set_minute(Format::STYLE_SHORT);
  format.set_second(Format::STYLE_LONG);
  return format;
}

const char* kTimerA = "11111111-1111-1111-1111-111111111111";
const char* kTimerB = "22222222-2222-2222-2222-222222222222";

class TimeResolvers : public ::testing::Test {
 protected:
  void TearDown() override {
    auto& runtime = RuntimeStateStore::Instance();
    runtime.timer_runtime_states.Set(std::vector<bh::data::TimerRuntimeState>());
    DocumentStateStore::Instance().timers_document.Set(bh::data::TimersDocument());
    for (auto* media : {&runtime.presentation_media, &runtime.announcement_media, &runtime.audio_media}) {
      media->Set(std::nullopt);
      Settle(media->changed);
    }
    runtime.capture.Set(bh::data::TriggerTransferRenderState_CaptureState());
    runtime.timecode.Set(bh::data::TriggerTransferRenderState_TimecodeState());
    runtime.presentation.Set(std::nullopt);
    runtime.announcement.Set(std::nullopt);
  }
};

DataLink TimerLink(const char* uuid, const char* name) {
  DataLink link;
  auto* timer = link.mutable_timer_text();
  timer->mutable_timer_uuid()->set_string(uuid);
  timer->set_timer_name(name);
  *timer->mutable_timer_format() = SecondsOnly();
  timer->set_timer_format_string("T ${timer}");
  return link;
}

TEST_F(TimeResolvers, TimerTextFollowsTheLiveStateThenTheStoredTimer) {
  bh::data::TimersDocument stored;
  auto add = [&](const char* uuid, const char* name, int type, double value) {
    auto* timer = stored.add_timers();
    timer->mutable_uuid()->set_string(uuid);
    timer->set_name(name);
    auto* config = timer->mutable_configuration();
    if (type == 1) config->mutable_countdown()->set_duration(value);
    if (type == 2) config->mutable_countdown_to_time();
    if (type == 3) config->mutable_elapsed_time()->set_start_time(value);
  };
  add(kTimerA, "Countdown", 1, 300);
  add("", "Elapsed", 3, 65);
  add("", "Untyped", 0, 0);
  add("", "To time", 2, 0);
  add(kTimerB, "Twin", 1, 10);
  add("", "Twin", 1, 20);
  DocumentStateStore::Instance().timers_document.Set(stored);

  struct Case {
    const char* name;
    DataLink link;
    const char* text;
    bool result;
  };
  const Case cases[] = {
      {"unknown", TimerLink("", "Nobody"), "", false},
      {"stored countdown", TimerLink("", "Countdown"), "T 5:00", true},
      {"stored elapsed", TimerLink("", "Elapsed"), "T 1:05", true},
      {"stored without type", TimerLink("", "Untyped"), "T 0:00", true},
      {"stored countdown to a time", TimerLink("", "To time"), "", true},
      {"the UUID wins over an earlier name", TimerLink(kTimerB, "Countdown"), "T 0:10", true},
  };
  tav::TimerTextDataLinkResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = Document();
    EXPECT_EQ(resolver.ResolveText(c.link, document), c.result);
    EXPECT_EQ(PlainText(*document), c.text);
  }

  std::vector<bh::data::TimerRuntimeState> states(3);
  states[0].set_timer_name("Countdown");
  states[0].set_has_started(true);
  states[0].set_is_running(true);
  states[0].set_current_time(-2.5);  // overrun
  states[0].mutable_action_type()->mutable_timer_configuration()->mutable_countdown()->set_duration(300);
  states[1].set_timer_name("To time");
  states[1].set_has_started(true);
  states[1].mutable_action_type()->mutable_timer_configuration()->mutable_countdown_to_time();
  states[2].set_timer_name("Elapsed");
  states[2].set_has_started(false);
  states[2].set_current_time(999);
  RuntimeStateStore::Instance().timer_runtime_states.Set(states);
  const Case live[] = {
      {"running countdown past zero", TimerLink("", "Countdown"), "T -0:03", true},
      {"countdown to a time not running", TimerLink("", "To time"), "", true},
      {"not started falls back to the stored timer", TimerLink("", "Elapsed"), "T 1:05", true},
  };
  for (const Case& c : live) {
    SCOPED_TRACE(c.name);
    auto document = Document();
    EXPECT_EQ(resolver.ResolveText(c.link, document), c.result);
    EXPECT_EQ(PlainText(*document), c.text);
  }
  auto document = Document();
  resolver.ResolvePlaceholderText(TimerLink("", "Nobody"), document);
  EXPECT_EQ(PlainText(*document), "T 754:56");
  EXPECT_TRUE(FirstRun(*document).GetMonospacedNumbers());
}

MediaState Media(bool video, double in, double out, int behavior, float time) {
  MediaState state;
  auto* media = state.mutable_current_media();
  auto* transport = video ? media->mutable_video()->mutable_transport() : media->mutable_audio()->mutable_transport();
  transport->set_in_point(in);
  transport->set_out_point(out);
  transport->set_playback_behavior(static_cast<bh::data::Media_TransportProperties_PlaybackBehavior>(behavior));
  state.set_current_time(time);
  return state;
}

TEST_F(TimeResolvers, MediaCountdownsFollowTheirLayers) {
  tav::MediaCountdownDataLinkResolver resolver;
  auto& runtime = RuntimeStateStore::Instance();
  auto countdown = [&](int source, bool ignore) {
    DataLink link;
    auto* video = link.mutable_video_countdown();
    *video->mutable_timer_format() = SecondsOnly();
    video->set_timer_format_string("${timer}");
    video->set_ignore_looping_videos(ignore);
    video->set_video_countdown_source(static_cast<bh::data::Slide_Element_DataLink_VideoCountdown_VideoCountdownSource>(source));
    auto document = Document();
    EXPECT_TRUE(resolver.ResolveText(link, document));
    return PlainText(*document);
  };
  auto audio = [&](bool ignore) {
    DataLink link;
    *link.mutable_audio_countdown()->mutable_timer_format() = SecondsOnly();
    link.mutable_audio_countdown()->set_timer_format_string("${timer}");
    link.mutable_audio_countdown()->set_ignore_looping_audio(ignore);
    auto document = Document();
    resolver.ResolveText(link, document);
    return PlainText(*document);
  };
  // A time before any state: duration 0, nothing left.
  runtime.presentation_media.timeChanged.Raise(3.0f, 0.0f);
  Settle(runtime.presentation_media.timeChanged);
  EXPECT_EQ(countdown(0, false), "0:00");

  runtime.presentation_media.Set(Media(true, 10, 70, 0, 15));
  Settle(runtime.presentation_media.changed);
  runtime.announcement_media.Set(Media(true, 0, 30, 1, 5));
  Settle(runtime.announcement_media.changed);
  runtime.audio_media.Set(Media(false, 0, 100, 0, 150));
  Settle(runtime.audio_media.changed);
  EXPECT_EQ(countdown(0, true), "0:45");
  EXPECT_EQ(countdown(7, false), "0:45");  // an unknown source is the presentation's
  EXPECT_EQ(countdown(1, false), "0:25");
  EXPECT_EQ(countdown(1, true), "");  // looping and ignored
  EXPECT_EQ(audio(false), "0:00");    // past the end

  auto moved = Media(true, 10, 70, 0, 40);
  runtime.presentation_media.Set(moved);  // only the time: the time event
  Settle(runtime.presentation_media.timeChanged);
  EXPECT_EQ(countdown(0, false), "0:20");
  runtime.presentation_media.Set(std::nullopt);
  Settle(runtime.presentation_media.changed);
  EXPECT_EQ(countdown(0, false), "0:00");
}

TEST_F(TimeResolvers, AutoAdvanceCaptureAndTimecode) {
  auto& runtime = RuntimeStateStore::Instance();
  tav::AutoAdvanceTimeDataLinkResolver advance;
  Format millis;
  millis.set_second(Format::STYLE_LONG);
  millis.set_millisecond(Format::STYLE_LONG);
  auto advanceText = [&](int source, bool* result = nullptr) {
    DataLink link;
    link.mutable_auto_advance_time_remaining()->set_auto_advance_source(
        static_cast<bh::data::Slide_Element_DataLink_AutoAdvanceTimeRemaining_AutoAdvanceSource>(source));
    *link.mutable_auto_advance_time_remaining()->mutable_timer_format() = millis;
    auto document = Document();
    const bool r = advance.ResolveText(link, document);
    if (result) *result = r;
    return PlainText(*document);
  };
  bh::data::TriggerTransferRenderState_SlideState state;
  state.mutable_auto_advance()->set_active(true);
  state.mutable_auto_advance()->set_remaining_time(2.0625f);
  runtime.presentation.Set(state);
  bool result = false;
  EXPECT_EQ(advanceText(0), "02.06");  // 2063 ms, shown in hundredths
  EXPECT_EQ(advanceText(1, &result), "00.00");  // no announcement slide
  EXPECT_TRUE(result);
  EXPECT_EQ(advanceText(2, &result), "stored");
  EXPECT_FALSE(result);

  tav::CaptureDataLinkResolver capture;
  Format hms;
  hms.set_hour(Format::STYLE_LONG);
  hms.set_minute(Format::STYLE_LONG);
  hms.set_second(Format::STYLE_LONG);
  DataLink elapsed;
  *elapsed.mutable_capture_status_text()->mutable_elapsed_time()->mutable_timer_format() = hms;
  DataLink status;
  status.mutable_capture_status_text()->mutable_status_text();
  DataLink colour;
  colour.mutable_capture_status_color();
  struct Case {
    int status;
    float time;
    const char* elapsed;
    bool monospaced;
    const char* status_text;
    float red;
  };
  const Case cases[] = {
      {0, 9, "\u2013\u2013:\u2013\u2013:\u2013\u2013", false, "TEXT_LINK_CAPTURE_STATUS_INACTIVE_title", 0},
      {1, 2.0625f, "00:00:02", true, "TEXT_LINK_CAPTURE_STATUS_ACTIVE_title", 0.149f},
      {2, 61, "00:01:01", true, "TEXT_LINK_CAPTURE_STATUS_CAUTION_title", 0.647f},
      {3, 0, "00:00:00", true, "TEXT_LINK_CAPTURE_STATUS_ERROR_title", 0.816f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    bh::data::TriggerTransferRenderState_CaptureState value;
    value.set_status(static_cast<bh::data::TriggerTransferRenderState_CaptureState_Status>(c.status));
    value.set_time(c.time);
    runtime.capture.Set(value);
    auto document = Document();
    EXPECT_TRUE(capture.ResolveText(elapsed, document));
    EXPECT_EQ(PlainText(*document), c.elapsed);
    EXPECT_EQ(FirstRun(*document).GetMonospacedNumbers(), c.monospaced);
    EXPECT_TRUE(capture.ResolveText(status, document));
    EXPECT_EQ(PlainText(*document), c.status_text);
    bh::data::Graphics_Fill fill;
    fill.mutable_media();
    EXPECT_TRUE(capture.ResolveFill(colour, fill));
    EXPECT_FLOAT_EQ(fill.color().red(), c.red);
    EXPECT_FALSE(capture.ResolveText(colour, document));
    EXPECT_FALSE(capture.ResolveFill(status, fill));
  }
  auto document = Document();
  capture.ResolvePlaceholderText(colour, document);
  EXPECT_EQ(PlainText(*document), "45296");  // the sample time in the default format

  tav::TimecodeDataLinkResolver timecode;
  DataLink text;
  text.mutable_timecode_text();
  struct Timecode {
    float time, fps;
    const char* text;
  };
  const Timecode times[] = {
      {3661.5f, 25, "01:01:01;12"},
      {12, 0, "00:00:12;00"},
      {1.5f, 300, "00:00:01;150"},
      {59.9996f, 30, "00:00:59;29"},  // seconds cut, not rounded, so they agree with the frames
  };
  for (const Timecode& t : times) {
    bh::data::TriggerTransferRenderState_TimecodeState value;
    value.set_time(t.time);
    value.set_fps(t.fps);
    runtime.timecode.Set(value);
    auto doc = Document();
    EXPECT_TRUE(timecode.ResolveText(text, doc));
    EXPECT_EQ(PlainText(*doc), t.text) << t.time;
  }
  DataLink statusLink;
  statusLink.mutable_timecode_status();
  auto doc = Document();
  EXPECT_FALSE(timecode.ResolveText(statusLink, doc));
  timecode.ResolvePlaceholderText(statusLink, doc);
  EXPECT_EQ(PlainText(*doc), "hh:mm:ss;ff");
  bh::data::Graphics_Fill fill;
  EXPECT_FALSE(timecode.ResolveFill(text, fill));
  const std::pair<int, float> greens[] = {{0, 0}, {1, 0.5f}, {2, 0}, {3, 0.5f}, {9, 0}};
  for (auto [statusValue, green] : greens) {
    bh::data::TriggerTransferRenderState_TimecodeState value;
    value.set_status(static_cast<bh::data::TriggerTransferRenderState_TimecodeState_Status>(statusValue));
    runtime.timecode.Set(value);
    EXPECT_TRUE(timecode.ResolveFill(statusLink, fill));
    EXPECT_FLOAT_EQ(fill.color().green(), green) << statusValue;
  }
}

}  // namespace
