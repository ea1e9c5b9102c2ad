// Operations built from cues and action lists for callers that follow them (timed sequences): what
// the host is asked on the way, the clears a bin playlist makes redundant, and the paired operations
// through which a trigger starts a bin playlist's cue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "action.pb.h"
#include "cue.pb.h"
#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "macros.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/EventLoop.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/triggering/actions/HandlerCatalogue.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/TriggerEngine.h"
#include "timedPlayback.pb.h"

namespace tav {
namespace {

using A = bh::data::Action;
using Clear = bh::data::Action_ClearType;
using Transport = bh::data::Media_TransportProperties;
using triggering::ActionTransfer;
using triggering::ClientContextTransfer;
using triggering::EffectiveTransitionTransfer;
using triggering::PlaylistItemCueTransfer;

constexpr const char* kPlaylist = "6A8C0F2E-1B3D-4E5F-8A9B-0C1D2E3F4A5B";

A ClearOf(Clear::ClearTargetLayer layer, const std::string& name = "") {
  A action;
  action.set_type(A::ACTION_TYPE_CLEAR);
  action.set_isenabled(true);
  action.set_name(name);
  action.mutable_clear()->set_target_layer(layer);
  return action;
}

A Playlist(A::ActionType type, const char* uuid, bool alwaysRetrigger) {
  A action;
  action.set_type(type);
  action.set_isenabled(true);
  action.mutable_playlist_item()->mutable_playlist_uuid()->set_string(uuid);
  action.mutable_playlist_item()->set_playlist_name("Walk-in");
  action.mutable_playlist_item()->set_always_retrigger(alwaysRetrigger);
  return action;
}

bh::data::Cue CueOf(const std::vector<A>& actions) {
  bh::data::Cue cue;
  cue.set_name("cue");
  for (const auto& action : actions) *cue.add_actions() = action;
  return cue;
}

// What the host was asked, in order, and what it answers.
struct HostLog {
  std::vector<std::string> asked;
  std::vector<A> told;  // request 16
  std::vector<int32_t> playlistKinds;
  uint64_t clientData = 0;
  bh::data::Transition transition;  // given when not empty
  bool givesCue = true;
  bh::data::Cue playlistCue;
  uint64_t playlistClientData = 0;
  std::string actionAsked;
  std::string sourceAsked;
  double timeAsked = 0;
};

void* Copy(const std::string& bytes) {
  void* block = std::malloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

class CueBuildTest : public ::testing::Test {
 protected:
  CueBuildTest() {
    factory->mediaAsked = [this](const bh::data::Media& media) {
      retriggers.push_back(media.video().transport().retrigger());
    };
    RenderFaces faces;
    faces.factory = factory;
    engine.SetRenderFaces(faces);
    engine.Startup(loop);
    host->transfer = [this](const ClientContext&, void* record) {
      switch (*static_cast<int32_t*>(record)) {
        case 19: {
          auto* request = static_cast<ClientContextTransfer*>(record);
          log.asked.push_back("19");
          log.actionAsked.assign(static_cast<const char*>(request->action), request->actionLength);
          log.sourceAsked.assign(static_cast<const char*>(request->source), request->sourceLength);
          log.timeAsked = request->value;
          request->clientData = log.clientData;
          break;
        }
        case 4: {
          auto* request = static_cast<EffectiveTransitionTransfer*>(record);
          log.asked.push_back("4 layer " + std::to_string(request->layer));
          if (log.transition.ByteSizeLong() == 0) break;
          const std::string bytes = log.transition.SerializeAsString();
          request->reply = Copy(bytes);
          request->replyLength = static_cast<uint32_t>(bytes.size());
          break;
        }
        case 16: {
          auto* request = static_cast<ActionTransfer*>(record);
          log.asked.push_back("16");
          A action;
          action.ParseFromArray(request->bytes, static_cast<int>(request->length));
          log.told.push_back(action);
          break;
        }
        case 14: {
          auto* request = static_cast<PlaylistItemCueTransfer*>(record);
          log.asked.push_back("14");
          log.playlistKinds.push_back(request->flag);
          if (!log.givesCue) break;
          const std::string bytes = log.playlistCue.SerializeAsString();
          request->reply = Copy(bytes);
          request->replyLength = static_cast<uint32_t>(bytes.size());
          request->clientData = log.playlistClientData;
          break;
        }
        default:
          log.asked.push_back(std::to_string(*static_cast<int32_t*>(record)));
      }
    };
    // The bin playlist's cue as the host gives it: a video whose retrigger the build sets.
    auto* video = log.playlistCue.add_actions();
    video->set_type(A::ACTION_TYPE_MEDIA);
    video->set_isenabled(true);
    video->mutable_media()->mutable_element()->mutable_video()->mutable_transport()->set_retrigger(
        Transport::RETRIGGER_SETTING_NEVER);
    log.playlistCue.set_name("playlist item");
  }
  ~CueBuildTest() override { DocumentStateStore::Instance().macros_document.Set({}); }
  // A fresh log that keeps the playlist's cue.
  void Renew(uint64_t playlistClientData) {
    bh::data::Cue cue = log.playlistCue;
    log = HostLog();
    log.playlistCue = std::move(cue);
    log.playlistClientData = playlistClientData;
  }

  test::ReportRecorder reports;
  test::Journal journal;
  std::shared_ptr<test::FakeRenderFactory> factory = std::make_shared<test::FakeRenderFactory>(journal);
  std::vector<int32_t> retriggers;  // of the media the build asked the renderer for
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<event_loop::EventLoop> loop = std::make_shared<event_loop::EventLoop>(clock);
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerEngine engine{MakeActionHandler, [] {}, host, clock};
  HostLog log;
};

TEST_F(CueBuildTest, APrerolledCueAsksTheHostForItsContextAndTransitionAndTellsItTheOtherActions) {
  log.clientData = 77;
  log.transition.set_duration(2.5);
  bh::data::TriggerSource source;
  source.mutable_library_location()->set_path("Sunday.pro");
  auto triggerCue = std::make_shared<bh::data::TriggerCue>();
  triggerCue->mutable_presentation()->set_cue_index(3);
  const auto cue = CueOf({ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE, "first"),
                          ClearOf(Clear::CLEAR_TARGET_LAYER_MESSAGES, "second"),
                          ClearOf(Clear::CLEAR_TARGET_LAYER_PROP, "third")});
  int states = 0;
  auto operations = engine.PrerollCue(
      cue, source, 12.5, {}, [&](uint64_t, int32_t) { ++states; }, triggerCue, 0, 0);

  ASSERT_EQ(operations.size(), 1u);
  const auto& operation = *operations.front();
  EXPECT_EQ(log.asked, (std::vector<std::string>{"19", "4 layer 2", "16", "16"}));
  A first;
  ASSERT_TRUE(first.ParseFromString(log.actionAsked));
  EXPECT_EQ(first.name(), "first");
  EXPECT_EQ(log.sourceAsked, source.SerializeAsString());
  EXPECT_EQ(log.timeAsked, 12.5);
  ASSERT_EQ(log.told.size(), 2u);
  EXPECT_EQ(log.told[0].name(), "second");
  EXPECT_EQ(log.told[1].name(), "third");
  // The host's client data is the operation's, from its first notice on.
  EXPECT_EQ(operation.context.clientData, 77u);
  EXPECT_EQ(operation.stepCount, 3);
  EXPECT_TRUE(operation.managedByCaller);
  ASSERT_TRUE(operation.stateCallback);
  ASSERT_TRUE(operation.triggerCue);
  EXPECT_EQ(operation.triggerCue->presentation().presentation().transition().duration(), 2.5);
  EXPECT_EQ(operation.triggerCue->presentation().cue_index(), 3);
  // The caller's trigger cue is left as it was.
  EXPECT_FALSE(triggerCue->presentation().presentation().has_transition());
}

TEST_F(CueBuildTest, WithoutAnAnswerThePresentationKeepsHavingNoTransition) {
  auto triggerCue = std::make_shared<bh::data::TriggerCue>();
  auto operations =
      engine.PrerollCue(CueOf({ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE)}), {}, 0, {}, {}, triggerCue, 0, 0);
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_FALSE(operations.front()->triggerCue->presentation().presentation().has_transition());
  EXPECT_EQ(log.asked, (std::vector<std::string>{"19", "4 layer 2"}));
  // A cue without actions asks nothing.
  log.asked.clear();
  EXPECT_TRUE(engine.PrerollCue(bh::data::Cue(), {}, 0, {}, {}, nullptr, 0, 0).empty());
  EXPECT_TRUE(log.asked.empty());
}

TEST_F(CueBuildTest, ABinPlaylistStartsItsCueAsAPairedOperation) {
  struct Case {
    const char* what;
    std::vector<A> actions;
    bool clearsLayer;  // the clear becomes the paired cue's
    Transport::RetriggerSetting retrigger;
    int32_t kind;  // 1 audio, 0 media
  };
  const Case cases[] = {
      {"media playlist with a clear of the background",
       {ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE),
        Playlist(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, kPlaylist, false),
        ClearOf(Clear::CLEAR_TARGET_LAYER_BACKGROUND)},
       true,
       Transport::RETRIGGER_SETTING_ALWAYS,
       0},
      {"media playlist alone",
       {ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE),
        Playlist(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, kPlaylist, false)},
       false,
       Transport::RETRIGGER_SETTING_AUTOMATIC,
       0},
      {"media playlist that always retriggers",
       {ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE),
        Playlist(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, kPlaylist, true)},
       false,
       Transport::RETRIGGER_SETTING_ALWAYS,
       0},
      {"audio playlist with a clear of the audio",
       {ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE), ClearOf(Clear::CLEAR_TARGET_LAYER_AUDIO),
        Playlist(A::ACTION_TYPE_AUDIO_BIN_PLAYLIST, kPlaylist, false)},
       true,
       Transport::RETRIGGER_SETTING_ALWAYS,
       1},
      {"audio playlist beside a clear of the background",
       {ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE), ClearOf(Clear::CLEAR_TARGET_LAYER_BACKGROUND),
        Playlist(A::ACTION_TYPE_AUDIO_BIN_PLAYLIST, kPlaylist, false)},
       false,
       Transport::RETRIGGER_SETTING_AUTOMATIC,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew(91);
    auto operations =
        engine.CreateCueOperations(engine.AcquireTriggerHandle(), CueOf(c.actions), {}, 5, nullptr);
    ASSERT_EQ(operations.size(), 2u);
    const auto& main = operations[0];
    const auto& paired = operations[1];
    EXPECT_EQ(log.playlistKinds, std::vector<int32_t>{c.kind});
    // The main cue keeps the slide clear; a clear of the playlist's layer moves to the playlist's cue.
    const bool otherClearStays = c.actions.size() == 3 && !c.clearsLayer;
    EXPECT_EQ(main->stepCount, otherClearStays ? 2 : 1);
    EXPECT_EQ(paired->mainOperation.lock(), main);
    ASSERT_EQ(main->pairedOperations.size(), 1u);
    EXPECT_EQ(main->pairedOperations[0].lock(), paired);
    EXPECT_EQ(paired->creationTime, main->creationTime);
    EXPECT_EQ(paired->context.clientData, 91u);
    EXPECT_NE(paired->Handle(), main->Handle());
    // The video gets no step here (the fake renderer makes no media), but it was asked for as built.
    EXPECT_EQ(retriggers, std::vector<int32_t>{c.retrigger});
    retriggers.clear();
    ASSERT_EQ(paired->steps.size(), c.clearsLayer ? 1u : 0u);
    if (c.clearsLayer) {
      EXPECT_EQ(paired->steps[0]->action->clear().target_layer(),
                c.kind == 1 ? Clear::CLEAR_TARGET_LAYER_AUDIO : Clear::CLEAR_TARGET_LAYER_BACKGROUND);
    }
  }
}

TEST_F(CueBuildTest, APlaylistWithoutAnIdOrACueStartsNothing) {
  const auto build = [&](const char* playlist) {
    return engine.CreateCueOperations(engine.AcquireTriggerHandle(),
                                      CueOf({ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE),
                                             Playlist(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, playlist, false)}),
                                      {}, 0, nullptr);
  };
  auto operations = build("not a uuid");
  EXPECT_EQ(operations.size(), 1u);
  EXPECT_TRUE(log.playlistKinds.empty());
  log.givesCue = false;
  operations = build(kPlaylist);
  EXPECT_EQ(operations.size(), 1u);
  EXPECT_EQ(log.playlistKinds.size(), 1u);
  EXPECT_TRUE(operations.front()->pairedOperations.empty());
}

TEST_F(CueBuildTest, PlaylistFlagsCountMacrosAndClears) {
  bh::data::MacrosDocument macros;
  auto* macro = macros.add_macros();
  macro->mutable_uuid()->set_string("0F1E2D3C-4B5A-4968-8776-655443322110");
  *macro->add_actions() = Playlist(A::ACTION_TYPE_AUDIO_BIN_PLAYLIST, kPlaylist, false);
  DocumentStateStore::Instance().macros_document.Set(macros);
  A viaMacro;
  viaMacro.set_type(A::ACTION_TYPE_MACRO);
  viaMacro.mutable_macro()->mutable_identification()->mutable_parameter_uuid()->set_string(
      "0F1E2D3C-4B5A-4968-8776-655443322110");
  const A media = Playlist(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, kPlaylist, false);
  const A audio = Playlist(A::ACTION_TYPE_AUDIO_BIN_PLAYLIST, kPlaylist, false);
  const A clearAudio = ClearOf(Clear::CLEAR_TARGET_LAYER_AUDIO);
  const A clearBackground = ClearOf(Clear::CLEAR_TARGET_LAYER_BACKGROUND);
  struct Case {
    const char* what;
    std::vector<const A*> actions;
    int32_t audio, media;
  };
  const Case cases[] = {
      {"nothing", {&clearAudio, &clearBackground}, 0, 0},
      {"a media playlist", {&media}, 0, 1},
      {"a media playlist and its clear, either order", {&clearBackground, &media}, 0, 2},
      {"an audio playlist and the other layer's clear", {&audio, &clearBackground}, 1, 0},
      {"an audio playlist in a macro, cleared", {&viaMacro, &clearAudio}, 2, 0},
  };
  for (const Case& c : cases) {
    const auto flags = TriggerEngine::ScanPlaylistActions(c.actions);
    EXPECT_EQ(flags.audio, c.audio) << c.what;
    EXPECT_EQ(flags.media, c.media) << c.what;
  }
}

// Which actions of a cue get steps: later slides and macros merge into the first of their type (only
// actions with an id), and a trigger that suppresses the media background leaves out background and
// foreground videos, not sounds, not fills, and not when it also suppresses auto-start or is a preroll.
TEST_F(CueBuildTest, MergedAndSuppressedActionsGetNoStep) {
  const auto named = [](A::ActionType type, const std::string& name, bool withId = true) {
    A action;
    action.set_type(type);
    action.set_name(name);
    if (withId) action.mutable_uuid()->set_string("0F1E2D3C-4B5A-4968-8776-6554433221" + std::to_string(10 + name.size()));
    return action;
  };
  const auto media = [](const std::string& name, A::LayerType layer, bool audio) {
    A action;
    action.set_type(A::ACTION_TYPE_MEDIA);
    action.set_name(name);
    action.mutable_media()->set_layer_type(layer);
    if (audio) action.mutable_media()->mutable_element()->mutable_audio();
    else action.mutable_media()->mutable_element()->mutable_video();
    return action;
  };
  bh::data::TriggerOptions suppressing, alsoAutoStart;
  suppressing.set_suppress_media_background(true);
  alsoAutoStart = suppressing;
  alsoAutoStart.set_suppress_auto_start_video(true);
  const A slide1 = named(A::ACTION_TYPE_PRESENTATION_SLIDE, "s1"), slide2 = named(A::ACTION_TYPE_PRESENTATION_SLIDE, "s22");
  const A bare = named(A::ACTION_TYPE_PRESENTATION_SLIDE, "bare", false);
  const A macro1 = named(A::ACTION_TYPE_MACRO, "m1"), macro2 = named(A::ACTION_TYPE_MACRO, "m22");
  const A back = media("back", A::LAYER_TYPE_BACKGROUND, false), front = media("front", A::LAYER_TYPE_FOREGROUND, false);
  const A sound = media("sound", A::LAYER_TYPE_FOREGROUND, true), fill = media("fill", A::LAYER_TYPE_FILL, false);
  struct Case {
    const char* what;
    std::vector<const A*> actions;
    const bh::data::TriggerOptions* options;
    std::vector<std::string> stepped;
  };
  const Case cases[] = {
      {"two slides", {&slide1, &slide2}, nullptr, {"s1"}},
      {"a slide without an id stays", {&slide1, &bare}, nullptr, {"s1", "bare"}},
      {"macros merge, a slide between", {&macro1, &slide1, &macro2, &slide2}, nullptr, {"m1", "s1"}},
      {"media background suppressed", {&back, &front, &sound, &fill}, &suppressing, {"sound", "fill"}},
      {"auto-start suppressed too", {&back, &front}, &alsoAutoStart, {"back", "front"}},
      {"not asked", {&back, &front}, nullptr, {"back", "front"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> stepped;
    for (const A* action : TriggerEngine::CueActionsToStep(c.actions, c.options)) stepped.push_back(action->name());
    EXPECT_EQ(stepped, c.stepped) << c.what;
  }
}

TEST_F(CueBuildTest, BadCompletionValuesAreReportedAndTheDefaultsStay) {
  auto cue = CueOf({ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE)});
  cue.set_completion_target_type(static_cast<bh::data::Cue_CompletionTargetType>(7));
  cue.set_completion_action_type(static_cast<bh::data::Cue_CompletionActionType>(4));
  cue.set_completion_time(3);
  auto operations = engine.CreateCueOperations(engine.AcquireTriggerHandle(), cue, {}, 0, nullptr);
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0]->completionTargetType, TriggerOperation{}.completionTargetType);
  EXPECT_EQ(operations[0]->completionActionType, TriggerOperation{}.completionActionType);
  EXPECT_EQ(operations[0]->completionTime, 3);
  EXPECT_TRUE(reports.SawHandledException("Bad completion target"));
  EXPECT_TRUE(reports.SawHandledException("Bad completion action"));
}

// Built for a caller, a cue keeps the library flag of its options only with a trigger cue; a preroll
// keeps it as given.
TEST_F(CueBuildTest, TheLibraryFlagOfABuiltCueNeedsItsTriggerCue) {
  struct Case {
    const char* what;
    bool preroll;
    bool withTriggerCue;
    bool kept;
  };
  bh::data::TriggerOptions options;
  options.set_from_playlist_library(true);
  const auto triggerCue = std::make_shared<bh::data::TriggerCue>();
  for (const Case c : {Case{"built with its trigger cue", false, true, true}, Case{"built alone", false, false, false},
                       Case{"prerolled with its trigger cue", true, true, true},
                       Case{"prerolled alone", true, false, true}}) {
    const auto cue = CueOf({ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE)});
    const auto given = c.withTriggerCue ? triggerCue : nullptr;
    const auto operations = c.preroll ? engine.PrerollCue(cue, {}, 0, options, {}, given, 0, 0)
                                      : engine.CreateCueOperations(engine.AcquireTriggerHandle(), cue, options, 0, given);
    ASSERT_EQ(operations.size(), 1u) << c.what;
    EXPECT_EQ(operations[0]->options.from_playlist_library(), c.kept) << c.what;
  }
}

TEST_F(CueBuildTest, ActionListsAskForTheirContextAndOnlyListsApplyTheClearRule) {
  EXPECT_TRUE(engine.PrerollActions({}, {}, 0, {}, {}, 0, 0).empty());
  EXPECT_TRUE(log.asked.empty());

  log.clientData = 12;
  auto operations = engine.PrerollActions(
      {ClearOf(Clear::CLEAR_TARGET_LAYER_BACKGROUND, "first"),
       Playlist(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, kPlaylist, false),
       ClearOf(Clear::CLEAR_TARGET_LAYER_SLIDE, "third")},
      {}, 4, {}, [](uint64_t, int32_t) {}, 0, 0);
  // The other actions are told before the playlist's cue is asked for.
  EXPECT_EQ(log.asked, (std::vector<std::string>{"19", "16", "16", "14"}));
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0]->context.clientData, 12u);
  EXPECT_EQ(operations[0]->stepCount, 1);  // the background clear went to the playlist's cue
  EXPECT_TRUE(operations[1]->managedByCaller);
  EXPECT_FALSE(operations[1]->stateCallback);  // the list's operation hears the states
  ASSERT_EQ(operations[1]->steps.size(), 1u);  // the carried clear

  // One action: no flags, so no clear is carried; the playlist's operation is the caller's to follow.
  Renew(0);
  operations = engine.PrerollAction(
      Playlist(A::ACTION_TYPE_MEDIA_BIN_PLAYLIST, kPlaylist, false), {}, 0, {}, [](uint64_t, int32_t) {}, 0,
      0);
  EXPECT_EQ(log.asked, (std::vector<std::string>{"19", "14"}));
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_TRUE(operations[0]->managedByCaller);
  EXPECT_TRUE(operations[0]->stateCallback);
  EXPECT_TRUE(operations[0]->steps.empty());
}

}  // namespace
}  // namespace tav
