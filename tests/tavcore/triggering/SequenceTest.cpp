// Sequence items and their handlers on a recording trigger face and a manual clock: the preroll and
// start windows, jumps over and into items, media seeks through the transport face, playback
// markers, sequence replacement, destination pausing, the shared timecode clock and the engine's
// table of sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analyticsEvent.pb.h"
#include "analyticsTimeline.pb.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/FakeInternalTriggering.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/triggering/sequence/SequenceEngine.h"

namespace tav::triggering {
namespace {

using bh::data::Action;
using State = SequenceItemState;
constexpr int64_t kSecond = 1'000'000'000;

std::string Id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

SequenceEntry CueEntry(int id, double time) {
  SequenceEntry entry;
  entry.mutable_identifier()->set_string(Id(id));
  entry.set_time(time);
  auto* cue = entry.mutable_cue();
  cue->mutable_uuid()->set_string(Id(1000 + id));
  auto* action = cue->add_actions();
  action->set_type(Action::ACTION_TYPE_PRESENTATION_SLIDE);
  return entry;
}

SequenceEntry ActionEntry(int id, double time) {
  SequenceEntry entry;
  entry.mutable_identifier()->set_string(Id(id));
  entry.set_time(time);
  entry.mutable_action()->set_type(Action::ACTION_TYPE_STAGE_LAYOUT);
  return entry;
}

SequenceEntry VideoEntry(int id, double time, double in, double out, int retrigger = 3,
                         Action::LayerType layer = Action::LAYER_TYPE_FOREGROUND) {
  SequenceEntry entry;
  entry.mutable_identifier()->set_string(Id(id));
  entry.set_time(time);
  auto* action = entry.mutable_action();
  action->set_type(Action::ACTION_TYPE_MEDIA);
  action->mutable_media()->set_layer_type(layer);
  auto* transport = action->mutable_media()->mutable_element()->mutable_video()->mutable_transport();
  transport->set_in_point(in);
  transport->set_out_point(out);
  transport->set_retrigger(static_cast<bh::data::Media_TransportProperties::RetriggerSetting>(retrigger));
  return entry;
}

PlaybackMarker Marker(int id, double time) {
  PlaybackMarker marker;
  marker.mutable_uuid()->set_string(Id(id));
  marker.set_time(time);
  marker.add_actions()->set_type(Action::ACTION_TYPE_STAGE_LAYOUT);
  return marker;
}

SequenceTriggerOptions At(double time) {
  SequenceTriggerOptions options;
  options.time = time;
  return options;
}

// A cue at `time` followed by `next`, prerolled at `prerolledAt` and reported ready.
std::shared_ptr<SequenceItem> PrerolledCue(test::FakeInternalTriggering& engine, int id, double time,
                                           const SequenceItem& next, double prerolledAt) {
  auto item = SequenceItem::Create(CueEntry(id, time));
  item->SetNextItem(&next);
  item->Update(&engine, At(prerolledAt));
  engine.Report(engine.LastHandle(), kOperationReady);
  return item;
}

// ---------------------------------------------------------------------------------------------
// Items

TEST(SequenceItems, AreMadeByKind) {
  test::ReportRecorder reports;
  EXPECT_EQ(SequenceItem::Create(CueEntry(1, 1))->GetType(), SequenceItemType::Cue);
  EXPECT_EQ(SequenceItem::Create(ActionEntry(1, 1))->GetType(), SequenceItemType::Action);
  EXPECT_EQ(SequenceItem::Create(VideoEntry(1, 1, 0, 5))->GetType(), SequenceItemType::Media);
  auto audio = VideoEntry(1, 1, 0, 5);
  audio.mutable_action()->mutable_media()->mutable_element()->mutable_audio();
  EXPECT_EQ(SequenceItem::Create(audio)->GetType(), SequenceItemType::Audio);
  EXPECT_EQ(SequenceItem::CreateFromMarker(Marker(1, 1))->GetType(), SequenceItemType::Playback);
  SequenceEntry empty;
  empty.mutable_identifier()->set_string(Id(1));
  EXPECT_EQ(SequenceItem::Create(empty), nullptr);
  EXPECT_TRUE(reports.SawHandledException("Neither action nor cue specified for a sequence item"));
  SequenceEntry badId = CueEntry(1, 1);
  badId.mutable_identifier()->set_string("not a uuid");
  EXPECT_EQ(SequenceItem::Create(badId)->Identifier(), uuid::Null());
  EXPECT_TRUE(reports.SawHandledException("SequenceItem should have a valid UUID"));
}

TEST(SequenceItems, PrerollOnlyWithinTheirWindows) {
  // A cue at 10 followed by one at 12: preroll in [8, 11.5), start in [10, 11.5).
  struct Case {
    double time;
    bool preroll;
  };
  for (const Case c : {Case{7.9, false}, Case{8.0, true}, Case{11.4, true}, Case{11.5, false}}) {
    SCOPED_TRACE(c.time);
    test::FakeInternalTriggering engine;
    auto item = SequenceItem::Create(CueEntry(1, 10));
    auto next = SequenceItem::Create(CueEntry(2, 12));
    item->SetNextItem(next.get());
    EXPECT_DOUBLE_EQ(item->EffectiveEnd(), 12);
    item->Update(&engine, At(c.time));
    EXPECT_EQ(engine.prerolls.size(), c.preroll ? 1u : 0u);
  }
  // Within 0.5 s of its end a cue still has 20 ms after its preroll time.
  test::FakeInternalTriggering engine;
  auto late = SequenceItem::Create(CueEntry(1, 10));
  auto close = SequenceItem::Create(CueEntry(2, 8.3));
  late->SetNextItem(close.get());
  EXPECT_FALSE(late->ShouldPreroll(7.99));
  EXPECT_TRUE(late->ShouldPreroll(8.01));
  EXPECT_FALSE(late->ShouldPreroll(8.03));
}

TEST(SequenceItems, PrerollStartAndFollowTheirOperation) {
  test::FakeInternalTriggering engine;
  AnalyticsSink sink;
  std::vector<bh::analytics::Event> events;
  sink = [&](const bh::analytics::Event& event) { events.push_back(event); };
  auto item = SequenceItem::Create(CueEntry(1, 1.5));
  EXPECT_DOUBLE_EQ(item->PrerollTime(), 0);
  auto options = At(0);
  options.keeperKind = 1;
  options.analytics = &sink;
  item->Update(&engine, options);  // reset, then prerolled in the same pass
  ASSERT_EQ(engine.prerolls.size(), 1u);
  EXPECT_EQ(item->State(), State::Prerolling);
  EXPECT_EQ(engine.submitted, std::vector<uint64_t>{engine.LastHandle()});
  EXPECT_TRUE(engine.prerolls[0].options.from_timeline());
  engine.Report(engine.LastHandle() + 1, kOperationReady);  // not its handle
  EXPECT_EQ(item->State(), State::Prerolling);
  engine.Report(engine.LastHandle(), kOperationReady);
  EXPECT_EQ(item->State(), State::Prerolled);
  options.time = 1.0;
  item->Update(&engine, options);
  EXPECT_TRUE(engine.activated.empty()) << "not before its time";
  options.time = 1.5;
  item->Update(&engine, options);
  EXPECT_EQ(engine.activated, std::vector<uint64_t>{engine.LastHandle()});
  EXPECT_TRUE(engine.forced);
  EXPECT_EQ(item->State(), State::Started);
  engine.Report(engine.LastHandle(), kOperationActive);
  EXPECT_EQ(item->State(), State::Active);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].timeline_cue_trigger().trigger_type(), bh::analytics::timeline::CueTrigger::SLIDE);
  EXPECT_EQ(events[0].timeline_cue_trigger().timing_source(), bh::analytics::timeline::CueTrigger::INTERNAL);
  // Passing the end leaves an active cue alone.
  auto next = SequenceItem::Create(CueEntry(2, 12));
  item->SetNextItem(next.get());
  options.time = 12.1;
  item->Update(&engine, options);
  EXPECT_EQ(item->State(), State::Active);
  EXPECT_TRUE(engine.cancelled.empty());
}

// A cue still on its way at its end goes on late while the clock runs on, and is given up two seconds
// past its end, or at once when a jump passed its end.
TEST(SequenceItems, PendingCuesAreResetPastTheirEnd) {
  test::FakeInternalTriggering engine;
  auto next = SequenceItem::Create(CueEntry(2, 12));
  auto item = PrerolledCue(engine, 1, 10, *next, 8);
  item->Update(&engine, At(10));
  EXPECT_EQ(item->State(), State::Started);
  item->Update(&engine, At(12.1));
  EXPECT_EQ(item->State(), State::Started) << "late, not given up";
  item->Update(&engine, At(13.9));
  EXPECT_EQ(item->State(), State::Started);
  item->Update(&engine, At(14.1));
  EXPECT_EQ(item->State(), State::Idle);
  EXPECT_EQ(engine.cancelled, std::vector<uint64_t>{engine.LastHandle()});

  auto jumped = SequenceItem::Create(CueEntry(3, 10));
  jumped->SetNextItem(next.get());
  jumped->Update(&engine, At(8));
  auto options = At(12.1);
  options.jumped = true;
  jumped->Update(&engine, options);
  EXPECT_EQ(jumped->State(), State::Idle) << "a jump past its end gives it up";
}

// Prerolled in time, the clock next seen past its window (a loop that woke late): it starts late, up
// to two seconds past its end; after a jump it keeps its window.
TEST(SequenceItems, APrerolledCueMissedByALateTickStartsLate) {
  struct Case {
    double time;
    bool jumped;
    bool starts;
  };
  // Its end is 10.5: late it may start until 12.5.
  for (const Case c : {Case{10.3, false, true}, Case{12.4, false, true}, Case{12.6, false, false},
                       Case{10.01, true, true}, Case{10.3, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.time << (c.jumped ? " jumped" : ""));
    test::FakeInternalTriggering engine;
    auto next = SequenceItem::Create(CueEntry(2, 10.5));
    auto item = PrerolledCue(engine, 1, 10, *next, 8.6);
    auto options = At(c.time);
    options.jumped = c.jumped;
    item->Update(&engine, options);
    EXPECT_EQ(engine.activated.size(), c.starts ? 1u : 0u);
  }
}

TEST(SequenceItems, ActionsFireOnceAndNotWhenJumpedOver) {
  // First met after its time: fires once.
  test::FakeInternalTriggering engine;
  auto item = SequenceItem::Create(ActionEntry(1, 20));
  item->Update(&engine, At(30));
  EXPECT_EQ(engine.prerolls.size(), 1u);
  engine.Report(engine.LastHandle(), kOperationReady);
  EXPECT_EQ(engine.activated.size(), 0u);
  item->Update(&engine, At(30.016));
  EXPECT_EQ(engine.activated.size(), 1u);
  engine.Report(engine.LastHandle(), kOperationActive);
  engine.Report(engine.LastHandle(), kOperationCompleted);
  item->Update(&engine, At(30.032));
  EXPECT_EQ(engine.prerolls.size(), 1u);

  // Jumped over from 10 to 30: passed, not fired; a jump back makes it idle again.
  test::FakeInternalTriggering other;
  auto jumped = SequenceItem::Create(ActionEntry(2, 20));
  jumped->Update(&other, At(10));
  jumped->Seek(30 - 20, false);
  EXPECT_EQ(jumped->State(), State::Cancelled);
  jumped->Update(&other, At(30));
  EXPECT_TRUE(other.prerolls.empty());
  jumped->Seek(5 - 20, false);
  EXPECT_EQ(jumped->State(), State::Idle);
  jumped->Update(&other, At(18));
  EXPECT_EQ(other.prerolls.size(), 1u);
}

TEST(SequenceItems, JumpIntoAnActiveCueReprerollsWithoutMedia) {
  test::FakeInternalTriggering engine;
  auto entry = CueEntry(1, 10);
  auto* media = entry.mutable_cue()->add_actions();
  media->set_type(Action::ACTION_TYPE_MEDIA);
  media->mutable_media()->mutable_element()->mutable_video();
  auto item = SequenceItem::Create(entry);
  item->Update(&engine, At(8));
  ASSERT_EQ(engine.prerolls.back().cue.actions_size(), 2);
  const uint64_t first = engine.LastHandle();
  engine.Report(first, kOperationReady);
  item->Update(&engine, At(10));
  engine.Report(first, kOperationActive);
  item->Seek(3, false);
  EXPECT_EQ(item->State(), State::Idle);
  EXPECT_TRUE(item->SeekedInto());
  item->Update(&engine, At(13));
  ASSERT_EQ(engine.prerolls.size(), 2u);
  EXPECT_EQ(engine.prerolls.back().cue.actions_size(), 1) << "media left out";
  item->Reset(&engine);
  EXPECT_EQ(engine.cancelled, (std::vector<uint64_t>{first, engine.LastHandle()}))
      << "the operation on screen before the jump goes too";
}

TEST(SequenceItems, RecordTimelineTriggersForInternalAndTimecodeClocksOnly) {
  using CueTrigger = bh::analytics::timeline::CueTrigger;
  struct Case {
    const char* name;
    std::shared_ptr<SequenceItem> item;
    int32_t keeperKind;
    int32_t type;    // -1: no record
    int32_t source;
  };
  const Case cases[] = {
      {"cue, internal", SequenceItem::Create(CueEntry(1, 0)), 1, CueTrigger::SLIDE, CueTrigger::INTERNAL},
      {"action, timecode", SequenceItem::Create(ActionEntry(1, 0)), 3, CueTrigger::ACTION, CueTrigger::SMPTE},
      {"video, internal", SequenceItem::Create(VideoEntry(1, 0, 0, 5)), 1, CueTrigger::MEDIA, CueTrigger::INTERNAL},
      {"marker, timecode", SequenceItem::CreateFromMarker(Marker(1, 0)), 3, 2147483647, CueTrigger::SMPTE},
      {"cue, media clock", SequenceItem::Create(CueEntry(1, 0)), 2, -1, 0},
      {"marker, media clock", SequenceItem::CreateFromMarker(Marker(1, 0)), 2, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bh::analytics::Event> events;
    const AnalyticsSink sink = [&](const bh::analytics::Event& event) { events.push_back(event); };
    test::FakeInternalTriggering engine;
    auto options = At(0);
    options.keeperKind = c.keeperKind;
    options.analytics = &sink;
    c.item->Update(&engine, options);
    engine.Report(engine.LastHandle(), kOperationReady);
    options.time = 0.5;  // still at 0 it would be reset and prerolled again
    c.item->Update(&engine, options);
    ASSERT_EQ(engine.activated.size(), 1u);
    if (c.type < 0) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].has_timeline_cue_trigger());
    EXPECT_EQ(events[0].timeline_cue_trigger().trigger_type(), c.type);
    EXPECT_EQ(events[0].timeline_cue_trigger().timing_source(), c.source);
  }
}

class MediaItems : public ::testing::Test {
 protected:
  MediaItems() { InterfaceRegistry::Current().Set<rendering::IRenderTransport>(transport); }
  ~MediaItems() override {
    InterfaceRegistry::Current().Set<rendering::IRenderTransport>(std::weak_ptr<rendering::IRenderTransport>());
  }
  std::shared_ptr<SequenceItem> Active(const SequenceEntry& entry) {
    auto item = SequenceItem::Create(entry);
    item->SetNextItem(nullptr);
    item->Update(&engine, At(entry.time()));
    engine.Report(engine.LastHandle(), kOperationReady);
    item->Update(&engine, At(entry.time()));
    engine.Report(engine.LastHandle(), kOperationActive);
    transport->commands.clear();
    return item;
  }
  test::FakeInternalTriggering engine;
  std::shared_ptr<test::FakeTransport> transport = std::make_shared<test::FakeTransport>();
};

TEST_F(MediaItems, SeekThroughTheTransport) {
  using Commands = std::vector<std::pair<int32_t, std::string>>;
  auto item = Active(VideoEntry(1, 5, 2, 12));  // 10 s long: effective end 15
  EXPECT_DOUBLE_EQ(item->EffectiveEnd(), 15);
  item->Seek(3, false);
  EXPECT_EQ(transport->commands, (Commands{{2, "jump 3.000000"}, {2, "play"}}));
  transport->commands.clear();
  item->Pause();
  item->Seek(3, false);
  EXPECT_EQ(transport->commands, (Commands{{2, "pause"}, {2, "jump 3.000000"}}));
  transport->commands.clear();
  item->Play();
  item->Seek(20, false);
  EXPECT_EQ(transport->commands, (Commands{{2, "play"}, {2, "jump 10.000000"}})) << "clamped, no play";
}

// A foreground video always retriggers, whatever its transport says; a background one as it says.
TEST_F(MediaItems, LoopedJumpsFollowTheRetriggerSetting) {
  struct Case {
    Action::LayerType layer;
    int retrigger;
    bool moved;
  };
  for (const Case c : {Case{Action::LAYER_TYPE_BACKGROUND, 3, false}, Case{Action::LAYER_TYPE_BACKGROUND, 1, true},
                       Case{Action::LAYER_TYPE_BACKGROUND, 2, false}, Case{Action::LAYER_TYPE_FOREGROUND, 3, true},
                       Case{Action::LAYER_TYPE_FOREGROUND, 2, true}}) {
    SCOPED_TRACE(testing::Message() << "layer type " << c.layer << ", retrigger " << c.retrigger);
    auto item = Active(VideoEntry(1, 5, 0, 10, c.retrigger, c.layer));
    EXPECT_EQ(static_cast<const SeekableSequenceItem&>(*item).Retrigger(), c.moved ? 1 : c.retrigger);
    item->Seek(1, true);
    EXPECT_EQ(!transport->commands.empty(), c.moved);
  }
}

TEST_F(MediaItems, LoopForCountLimitsTheEnd) {
  auto entry = VideoEntry(1, 5, 2, 12);
  auto* transport = entry.mutable_action()->mutable_media()->mutable_element()->mutable_video()->mutable_transport();
  transport->set_playback_behavior(bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_LOOP_FOR_COUNT);
  transport->set_times_to_loop(3);
  auto item = SequenceItem::Create(entry);
  auto next = SequenceItem::Create(CueEntry(2, 100));
  item->SetNextItem(next.get());
  EXPECT_DOUBLE_EQ(item->EffectiveEnd(), 35);
}

// ---------------------------------------------------------------------------------------------
// Handlers

bh::data::TimedPlayback_Update Play() {
  bh::data::TimedPlayback_Update update;
  update.mutable_play();
  return update;
}
bh::data::TimedPlayback_Update Pause() {
  bh::data::TimedPlayback_Update update;
  update.mutable_pause();
  return update;
}
bh::data::TimedPlayback_Update JumpTo(double time) {
  bh::data::TimedPlayback_Update update;
  update.mutable_jump_to_time()->set_time(time);
  return update;
}

class Handlers : public ::testing::Test {
 protected:
  std::unique_ptr<TimedSequenceHandler> Session(uint64_t id, std::vector<SequenceEntry> entries,
                                                 int destination = 0) {
    auto playback = std::make_unique<bh::data::TimedPlayback>();
    for (auto& entry : entries) *playback->mutable_sequence()->add_sequence() = entry;
    playback->mutable_sequence()->set_content_destination(static_cast<Action::ContentDestination>(destination));
    return std::make_unique<TimedSequenceHandler>(std::make_shared<TimedPlaybackInternalTimeKeeper>(0, false, clock),
                                                  id, std::move(playback), nullptr, nullptr);
  }
  void Tick(TimedSequenceHandler& handler, int64_t ns = 16'000'000) {
    clock->Advance(ns);
    handler.Update(&engine);
  }
  test::ReportRecorder reports;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  test::FakeInternalTriggering engine;
};

TEST_F(Handlers, ATimelineStartingLateFiresAPassedActionOnce) {
  auto handler = Session(1, {ActionEntry(1, 20)});
  handler->ApplyUpdate(JumpTo(30), &engine);
  handler->ApplyUpdate(Play(), &engine);
  for (int i = 0; i < 5; ++i) Tick(*handler);
  EXPECT_EQ(engine.prerolls.size(), 1u);
}

TEST_F(Handlers, JumpsOverAndBack) {
  auto handler = Session(1, {ActionEntry(1, 20)});
  handler->ApplyUpdate(JumpTo(10), &engine);
  handler->ApplyUpdate(Play(), &engine);
  Tick(*handler);
  handler->ApplyUpdate(JumpTo(30), &engine);
  Tick(*handler);
  EXPECT_TRUE(engine.prerolls.empty());
  EXPECT_EQ(handler->Items(SequenceItemType::Action)[0]->State(), State::Cancelled);
  handler->ApplyUpdate(JumpTo(5), &engine);
  EXPECT_EQ(handler->Items(SequenceItemType::Action)[0]->State(), State::Idle);
  Tick(*handler, 13 * kSecond);  // now at 18: its preroll time
  EXPECT_EQ(engine.prerolls.size(), 1u);
}

// Cues half a second apart while the loop wakes only every 300 ms: each goes on air, late, in order;
// the next prerolls once the one before is on air.
TEST_F(Handlers, CuesMissedByLateTicksGoOnAirLateInOrder) {
  auto handler = Session(1, {CueEntry(1, 1.0), CueEntry(2, 1.5), CueEntry(3, 2.0)});
  handler->ApplyUpdate(Play(), &engine);
  size_t ready = 0, active = 0;
  for (int tick = 0; tick < 12; ++tick) {
    Tick(*handler, 300'000'000);
    // The engine answers at once: each new preroll is ready, each new activation active.
    for (; ready < engine.submitted.size(); ++ready) engine.Report(engine.submitted[ready], kOperationReady);
    for (; active < engine.activated.size(); ++active) engine.Report(engine.activated[active], kOperationActive);
  }
  EXPECT_EQ(engine.prerolls.size(), 3u);
  EXPECT_EQ(engine.activated, engine.submitted) << "every cue on air, in order";
}

TEST_F(Handlers, PassesOnlyWhenSomethingChanged) {
  auto handler = Session(1, {CueEntry(1, 1)});
  Tick(*handler);  // the first pass always runs: the cue at 1 s prerolls at 0
  EXPECT_EQ(engine.prerolls.size(), 1u);
  engine.Report(engine.LastHandle(), kOperationEnded);  // back to idle
  Tick(*handler);
  EXPECT_EQ(engine.prerolls.size(), 1u) << "paused, nothing changed: no pass";
  handler->ApplyUpdate(Play(), &engine);
  Tick(*handler);
  EXPECT_EQ(engine.prerolls.size(), 2u);
}

TEST_F(Handlers, ScrubPausesAndResumes) {
  bh::data::TimedPlayback_Update start;
  start.mutable_start_scrub()->set_time(3);
  bh::data::TimedPlayback_Update end;
  end.mutable_end_scrub()->set_time(4);
  auto handler = Session(1, {});
  handler->ApplyUpdate(Play(), &engine);
  handler->ApplyUpdate(start, &engine);
  EXPECT_EQ(handler->Keeper().GetTime().state, 0);
  handler->ApplyUpdate(end, &engine);
  EXPECT_EQ(handler->Keeper().GetTime().state, 1);
  EXPECT_DOUBLE_EQ(handler->Keeper().GetTime().time, 4);
  // Started while paused, a scrub leaves it paused.
  handler->ApplyUpdate(Pause(), &engine);
  handler->ApplyUpdate(start, &engine);
  handler->ApplyUpdate(end, &engine);
  EXPECT_EQ(handler->Keeper().GetTime().state, 0);
}

TEST_F(Handlers, ReplacingTheSequenceKeepsCancelsAndAdds) {
  auto handler = Session(1, {CueEntry(1, 1), CueEntry(2, 5)});
  Tick(*handler);
  const uint64_t first = engine.LastHandle();
  bh::data::TimedPlayback_Update update;
  auto* sequence = update.mutable_update_sequence();
  *sequence->add_sequence() = CueEntry(1, 1.2);
  *sequence->add_sequence() = CueEntry(3, 8);
  handler->ApplyUpdate(update, &engine);
  const auto& cues = handler->Items(SequenceItemType::Cue);
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_DOUBLE_EQ(cues[0]->Time(), 1.2);
  EXPECT_EQ(cues[0]->State(), State::Prerolling) << "kept, with its operation";
  EXPECT_EQ(cues[0]->Handles(), std::vector<uint64_t>{first});
  EXPECT_DOUBLE_EQ(cues[1]->Time(), 8);
  EXPECT_DOUBLE_EQ(cues[0]->EffectiveEnd(), 8);
  EXPECT_TRUE(engine.cancelled.empty()) << "the removed cue had nothing to cancel";
  // Added while recording: disarmed.
  bh::data::TimedPlayback_Update record;
  record.mutable_record()->set_is_recording(true);
  handler->ApplyUpdate(record, &engine);
  *sequence->add_sequence() = CueEntry(4, 9);
  handler->ApplyUpdate(update, &engine);
  EXPECT_FALSE(handler->Items(SequenceItemType::Cue)[2]->Enabled());
  EXPECT_TRUE(handler->Items(SequenceItemType::Cue)[0]->Enabled());
}

TEST_F(Handlers, MarkersMergeWithinOneTickAndStayInTheirWindow) {
  struct Case {
    double second;
    size_t items;
  };
  for (const Case c : {Case{10.010, 1}, Case{10.020, 2}}) {
    SCOPED_TRACE(c.second);
    Action media = VideoEntry(9, 0, 0, 0).action();
    *media.mutable_media()->add_markers() = Marker(1, 10.0);
    *media.mutable_media()->add_markers() = Marker(2, c.second);
    TimedSequenceHandler handler(std::make_shared<TimedPlaybackMediaTimeKeeper>(), 7, 2, media.media());
    const auto& markers = handler.Items(SequenceItemType::Playback);
    ASSERT_EQ(markers.size(), c.items);
    EXPECT_EQ(std::get<std::vector<Action>>(markers[0]->GetContent()).size(), 3 - c.items);
  }
  Action media = VideoEntry(9, 0, 2, 12).action();
  for (auto [id, time] : {std::pair{1, 1.0}, {2, 2.0}, {3, 7.0}, {4, 12.5}})
    *media.mutable_media()->add_markers() = Marker(id, time);
  TimedSequenceHandler handler(std::make_shared<TimedPlaybackMediaTimeKeeper>(), 7, 2, media.media());
  const auto& markers = handler.Items(SequenceItemType::Playback);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_DOUBLE_EQ(markers[0]->Time(), 0) << "the in point is time 0";
  EXPECT_DOUBLE_EQ(markers[1]->Time(), 5);
  EXPECT_FALSE(handler.IsActive());
  // A rebuild with an engine reports the media again.
  handler.BuildItemsFromMarkers(media.media().markers(), &engine);
  EXPECT_EQ(engine.mediaReports, (std::vector<std::pair<uint64_t, int32_t>>{{7, 2}}));
}

TEST_F(Handlers, AnItemThatThrowsDoesNotStopTheOthers) {
  auto handler = Session(1, {CueEntry(1, 1), ActionEntry(2, 1)});
  engine.failNextPreroll = true;  // the cue's, whose group goes first
  Tick(*handler);
  EXPECT_TRUE(reports.SawHandledException("preroll failed"));
  ASSERT_EQ(engine.prerolls.size(), 1u);
  EXPECT_EQ(engine.prerolls[0].actions.size(), 1u) << "the action still prerolled";
}

// ---------------------------------------------------------------------------------------------
// The engine

class Engine : public ::testing::Test {
 protected:
  Engine() { sequences.Startup(nullptr); }
  static std::unique_ptr<bh::data::TimedPlayback> Internal(int destination = 0) {
    auto playback = std::make_unique<bh::data::TimedPlayback>();
    playback->mutable_timing()->mutable_internal()->set_duration(100);
    playback->mutable_sequence()->set_content_destination(static_cast<Action::ContentDestination>(destination));
    return playback;
  }
  static std::unique_ptr<bh::data::TimedPlayback> Smpte(double offset) {
    auto playback = std::make_unique<bh::data::TimedPlayback>();
    auto* timing = playback->mutable_timing()->mutable_smpte_timecode();
    timing->set_device_identifier("deck");
    timing->set_format(bh::data::TimedPlayback_Timing_SMPTETimecode::FORMAT_25_FPS);
    timing->set_offset(offset);
    return playback;
  }
  test::ReportRecorder reports;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  test::FakeInternalTriggering engine;
  TriggerSequenceEngine sequences{&engine, clock};
};

TEST_F(Engine, AddingAnIdTwiceKeepsTheFirst) {
  testing::internal::CaptureStdout();
  auto first = Internal();
  first->mutable_timing()->mutable_internal()->set_duration(5);
  sequences.AddSequenceHandler(9, std::move(first));
  sequences.AddSequenceHandler(9, Internal());
  sequences.RemoveSequenceHandler(9, kSessionLayer);
  sequences.RemoveSequenceHandler(9, kSessionLayer);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Added Sequence Handler: 9\nAdded Sequence Handler: 9\nRemoved Sequence Handler: 9\n");
}

TEST_F(Engine, KeepsTheFirstOfTwoAdds) {
  auto first = Internal();
  first->mutable_timing()->mutable_internal()->set_duration(5);
  first->mutable_timing()->mutable_internal()->set_should_loop(true);
  sequences.AddSequenceHandler(9, std::move(first));
  sequences.AddSequenceHandler(9, Internal());
  EXPECT_EQ(sequences.HandlerCount(), 1u);
  auto& keeper = dynamic_cast<TimedPlaybackInternalTimeKeeper&>(sequences.Find(9, kSessionLayer)->Keeper());
  EXPECT_DOUBLE_EQ(keeper.Duration(), 5);
}

TEST_F(Engine, UnknownSourcesRunOnAMinuteOfInternalClock) {
  auto playback = std::make_unique<bh::data::TimedPlayback>();
  playback->mutable_timing()->mutable_layer_transport()->set_layer(5);
  sequences.AddSequenceHandler(1, std::move(playback));
  EXPECT_TRUE(reports.SawHandledException("Invalid/Unknown timing source specified"));
  auto& keeper = dynamic_cast<TimedPlaybackInternalTimeKeeper&>(sequences.Find(1, kSessionLayer)->Keeper());
  EXPECT_DOUBLE_EQ(keeper.Duration(), 60);
  auto media = std::make_unique<bh::data::TimedPlayback>();
  media->mutable_timing()->mutable_layer_transport()->set_layer(7);
  sequences.AddSequenceHandler(2, std::move(media));
  EXPECT_EQ(sequences.Find(2, kSessionLayer)->SharedKeeper(), sequences.MediaClock(7));
}

TEST_F(Engine, SharesTheTimecodeClockWhileTheSettingsMatch) {
  auto face = std::make_shared<test::FakeTimecode>();
  InterfaceRegistry::Current().Set<rendering::IRenderTimecode>(face);
  sequences.AddSequenceHandler(1, Smpte(0.0));
  sequences.AddSequenceHandler(2, Smpte(0.0004));
  EXPECT_EQ(sequences.Find(1, kSessionLayer)->SharedKeeper(), sequences.Find(2, kSessionLayer)->SharedKeeper());
  sequences.AddSequenceHandler(3, Smpte(0.002));
  EXPECT_NE(sequences.Find(3, kSessionLayer)->SharedKeeper(), sequences.Find(2, kSessionLayer)->SharedKeeper());
  EXPECT_EQ(sequences.SmpteClock(), sequences.Find(3, kSessionLayer)->SharedKeeper());
  bh::data::TriggerTransferRenderState_TimecodeState state;
  state.set_time(3);
  RuntimeStateStore::Instance().timecode.Set(state);
  sequences.RemoveSequenceHandler(3, kSessionLayer);
  EXPECT_EQ(sequences.SmpteClock(), nullptr);
  EXPECT_FLOAT_EQ(RuntimeStateStore::Instance().timecode.Get().time(), 0);
  sequences.RemoveSequenceHandler(1, kSessionLayer);
  sequences.RemoveSequenceHandler(2, kSessionLayer);
  EXPECT_EQ(face->destroyed, 2);
  InterfaceRegistry::Current().Set<rendering::IRenderTimecode>(std::weak_ptr<rendering::IRenderTimecode>());
}

TEST_F(Engine, PlayingPausesOthersOnTheSameDestinationOnly) {
  sequences.AddSequenceHandler(1, Internal(0));
  sequences.AddSequenceHandler(2, Internal(0));
  sequences.AddSequenceHandler(3, Internal(1));
  sequences.AddSequenceHandler(4, Smpte(0));
  sequences.UpdateTimedPlayback(1, Play());
  sequences.UpdateTimedPlayback(3, Play());
  sequences.UpdateTimedPlayback(4, Play());
  sequences.UpdateTimedPlayback(2, Play());
  EXPECT_EQ(sequences.GetTimedPlaybackStatus(1).state, 0);
  EXPECT_EQ(sequences.GetTimedPlaybackStatus(2).state, 1);
  EXPECT_EQ(sequences.GetTimedPlaybackStatus(3).state, 1);
  sequences.PauseDestination(1);
  EXPECT_EQ(sequences.GetTimedPlaybackStatus(3).state, 0);
  EXPECT_EQ(sequences.GetTimedPlaybackStatus(2).state, 1);
  EXPECT_EQ(sequences.GetTimedPlaybackStatus(99).state, 0);
  sequences.Shutdown();
  EXPECT_EQ(sequences.HandlerCount(), 0u);
}

TEST_F(Engine, StatusFollowsTheClock) {
  sequences.AddSequenceHandler(1, Internal());
  sequences.UpdateTimedPlayback(1, Play());
  clock->Advance(2 * kSecond);
  sequences.Update();
  const TimedPlaybackTime status = sequences.GetTimedPlaybackStatus(1);
  EXPECT_DOUBLE_EQ(status.time, 2);
  EXPECT_EQ(status.state, 1);
  EXPECT_DOUBLE_EQ(status.frameRate, 60);
  sequences.UpdateMediaTime(5, {1, 1, 30, 0, 1});  // no media clock there: ignored
  sequences.UpdateMediaTime(1, {4, 1, 30, 0, 1});
  EXPECT_DOUBLE_EQ(sequences.MediaClock(1)->Published().time, 4);
}

TEST_F(Engine, MarkerSequencesRunOnceActivated) {
  Action media = VideoEntry(9, 0, 0, 20).action();
  *media.mutable_media()->add_markers() = Marker(1, 1.0);
  sequences.AddPlaybackMarkerSequence(5, 2, media.media());
  ASSERT_NE(sequences.Find(5, 2), nullptr);
  sequences.UpdateMediaTime(2, {1.0, 1, 30, 0, 1});
  sequences.Update();
  EXPECT_TRUE(engine.prerolls.empty());
  sequences.ActivateSequence(5, 2);
  sequences.Update();
  EXPECT_EQ(engine.prerolls.size(), 1u);
  EXPECT_FALSE(engine.prerolls[0].options.from_timeline());
  sequences.AddPlaybackMarkerSequence(6, 9, media.media());
  EXPECT_TRUE(reports.SawHandledException("Invalid/Unknown playback marker layer"));
  sequences.RemoveSequenceHandler(5, 2);
  EXPECT_TRUE(engine.cancelled.empty()) << "a marker's actions are never cancelled";
}

}  // namespace
}  // namespace tav::triggering
