// The sending side of the link: the messages each kind of local action makes, the hold of a
// two-step trigger until the members answer (or a second passes), the agreed render time and the
// activation message, on the fakes of LinkFakes.h.
#include <gtest/gtest.h>

#include <variant>

#include "action.pb.h"
#include "macros.pb.h"
#include "playlist.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/triggering/link/LinkFakes.h"

namespace tav::test {
namespace {

using Component = std::variant<int, std::string>;
using Clear = bh::data::Action_ClearType;
using Timer = bh::data::Action_TimerType;

bh::data::NetworkIdentifier Path(std::initializer_list<Component> components) {
  bh::data::NetworkIdentifier identifier;
  for (const Component& c : components) {
    auto* entry = identifier.add_identifiers();
    if (std::holds_alternative<int>(c))
      entry->set_index(std::get<int>(c));
    else
      entry->set_name(std::get<std::string>(c));
  }
  return identifier;
}

bh::data::TriggerOptions Options(std::optional<bh::data::NetworkIdentifier> identifier,
                                 bool fromPlaylist = false, bool fromLibrary = false) {
  bh::data::TriggerOptions options;
  if (identifier) *options.mutable_network_identifier() = *identifier;
  if (fromPlaylist) options.mutable_trigger_source()->mutable_playlist_location();
  if (fromLibrary) options.mutable_trigger_source()->mutable_library_location();
  return options;
}

bh::data::Action Typed(bh::data::Action::ActionType type) {
  bh::data::Action action;
  action.set_type(type);
  action.set_isenabled(true);
  return action;
}

bh::data::Action Media(int kind) {
  auto action = Typed(bh::data::Action::ACTION_TYPE_MEDIA);
  auto& media = *action.mutable_media();
  if (kind == 0) media.mutable_image();
  if (kind == 1) media.mutable_video();
  if (kind == 2) media.mutable_audio();
  if (kind == 3) media.mutable_live_video();
  return action;
}

bh::data::Action TimerAction(Timer::TimerAction kind) {
  auto action = Typed(bh::data::Action::ACTION_TYPE_TIMER);
  action.mutable_timer()->set_action_type(kind);
  return action;
}

bh::data::Action ClearAction(Clear::ClearTargetLayer target, bool announcements = false) {
  auto action = Typed(bh::data::Action::ACTION_TYPE_CLEAR);
  action.mutable_clear()->set_target_layer(target);
  if (announcements)
    action.mutable_clear()->set_content_destination(bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS);
  return action;
}

bh::data::Action Message() {
  auto action = Typed(bh::data::Action::ACTION_TYPE_MESSAGE);
  action.mutable_message()->add_content()->set_token_name("Name");
  return action;
}

constexpr uint64_t kHandle = 7;

struct Forwarded {
  bool held = false;
  std::vector<std::string> atPreroll;
  std::vector<std::string> atActivation;
};

// The link on, clock offset 1,000 ns; the action is forwarded, then its operation activates at 2.5 s.
Forwarded Forward(const bh::data::Action& action, const bh::data::TriggerOptions& options,
                  bool linkOn = true) {
  LinkBench bench;
  bench.controller->SetLinkEnabled(linkOn);
  bench.controller->UpdateClockSync(0, 0.0, 1000);
  Forwarded result;
  result.held = bench.controller->ForwardAction(kHandle, action, options);
  result.atPreroll = bench.hub->sent.Take();
  bench.controller->OperationActivated(kHandle, 2.5);
  result.atActivation = bench.hub->sent.Take();
  return result;
}

using Lines = std::vector<std::string>;

TEST(LinkSending, EachKindOfActionMakesItsMessages) {
  // A macro is sent as its place in its collection.
  bh::data::MacrosDocument macros;
  macros.add_macros()->set_name("Other");
  auto* intro = macros.add_macros();
  intro->set_name("Intro");
  intro->mutable_uuid()->set_string("0d0d0d0d-0000-4000-8000-000000000001");
  auto* group = macros.add_macro_collections();
  group->set_name("Service");
  group->add_items()->mutable_macro_id()->set_string("0d0d0d0d-0000-4000-8000-000000000002");
  *group->add_items()->mutable_macro_id() = intro->uuid();
  DocumentStateStore::Instance().macros_document.Set(macros);
  const auto two = Path({0, 2});
  const std::string presentation =
      "presentation { playlist_index_path { index_path_components { index: 0 } index_path_components { "
      "index: 2 } } }";
  struct Row {
    const char* name;
    bh::data::Action action;
    bh::data::TriggerOptions options;
    bool held;
    Lines atPreroll;
    Lines atActivation;
  };
  const Row rows[] = {
      {"slide from a playlist",
       Typed(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE),
       Options(two, true),
       true,
       {"two_step_trigger { id: 1 " + presentation + " }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 " + presentation +
        " }"}},
      {"slide from a library",
       Typed(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE),
       Options(Path({"Songs", "Amazing", 4}), false, true),
       true,
       {"two_step_trigger { id: 1 presentation { library_index_path { library_component { name: \"Songs\" } "
        "presentation_component { name: \"Amazing\" } cue_component { index: 4 } } } }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 presentation { "
        "library_index_path { library_component { name: \"Songs\" } presentation_component { name: "
        "\"Amazing\" } "
        "cue_component { index: 4 } } } }"}},
      {"slide from a library with two components",
       Typed(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE),
       Options(two, false, true),
       false,
       {},
       {}},
      {"video from a playlist presentation",
       Media(1),
       Options(two, true),
       true,
       {"two_step_trigger { id: 1 " + presentation + " }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 " + presentation +
        " }"}},
      {"image",
       Media(0),
       Options(Path({1, 3})),
       true,
       {"two_step_trigger { id: 1 media { index_path_components { index: 1 } index_path_components { index: "
        "3 } } }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 media { "
        "index_path_components { index: 1 } index_path_components { index: 3 } } }"}},
      {"audio",
       Media(2),
       Options(Path({"Walk in"})),
       true,
       {"two_step_trigger { id: 1 audio { index_path_components { name: \"Walk in\" } } }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 audio { "
        "index_path_components { name: \"Walk in\" } } }"}},
      {"live video not in the live-video playlist",
       Media(3),
       Options(Path({2})),
       true,
       {"two_step_trigger { id: 1 media { index_path_components { index: 2 } } }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 media { "
        "index_path_components { index: 2 } } }"}},
      {"media of no kind", Media(9), Options(two), false, {}, {}},
      {"media without identifier", Media(0), Options(std::nullopt), false, {}, {}},
      {"message",
       Message(),
       Options(Path({"Doors"})),
       true,
       {"two_step_trigger { id: 1 message { identifier { name: \"Doors\" } token_values { token_name: "
        "\"Name\" } } }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 message { identifier "
        "{ "
        "name: \"Doors\" } token_values { token_name: \"Name\" } } }"}},
      {"message without identifier", Message(), Options(std::nullopt), false, {}, {}},
      {"prop",
       Typed(bh::data::Action::ACTION_TYPE_PROP),
       Options(Path({0, 1})),
       true,
       {"two_step_trigger { id: 1 prop { identifier { index: 0 } index_path_components { index: 0 } "
        "index_path_components { index: 1 } } }"},
       {"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE render_time: 2500001000 prop { identifier { "
        "index: 0 "
        "} index_path_components { index: 0 } index_path_components { index: 1 } } }"}},
      {"prop without identifier",
       Typed(bh::data::Action::ACTION_TYPE_PROP_SLIDE),
       Options(std::nullopt),
       false,
       {},
       {}},
      {"timer start",
       TimerAction(Timer::ACTION_START),
       Options(Path({"Countdown"})),
       false,
       {},
       {"timer { start { identifier { name: \"Countdown\" } } }"}},
      {"timer stop",
       TimerAction(Timer::ACTION_STOP),
       Options(Path({1})),
       false,
       {},
       {"timer { stop { identifier { index: 1 } } }"}},
      {"timer reset",
       TimerAction(Timer::ACTION_RESET),
       Options(Path({1})),
       false,
       {},
       {"timer { reset { identifier { index: 1 } } }"}},
      {"timer reset and start: reset now, start at activation",
       TimerAction(Timer::ACTION_RESET_AND_START),
       Options(Path({1})),
       false,
       {"timer { reset { identifier { index: 1 } } }"},
       {"timer { start { identifier { index: 1 } } }"}},
      {"timer stop and reset: stop now, reset at activation",
       TimerAction(Timer::ACTION_STOP_AND_RESET),
       Options(Path({1})),
       false,
       {"timer { stop { identifier { index: 1 } } }"},
       {"timer { reset { identifier { index: 1 } } }"}},
      {"timer increment",
       TimerAction(Timer::ACTION_INCREMENT),
       Options(Path({1})),
       false,
       {},
       {"timer { configure { identifier { index: 1 } configuration { } } }"}},
      {"timer without identifier", TimerAction(Timer::ACTION_START), Options(std::nullopt), false, {}, {}},
      {"look",
       Typed(bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK),
       Options(Path({"Wide"})),
       false,
       {},
       {"look { identifier { name: \"Wide\" } }"}},
      {"look without identifier",
       Typed(bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK),
       Options(std::nullopt),
       false,
       {},
       {}},
      {"macro",
       Typed(bh::data::Action::ACTION_TYPE_MACRO),
       Options(Path({"Intro"})),
       false,
       {},
       {"macro { identifier { name: \"Intro\" } index_path_components { index: 0 } index_path_components { "
        "index: 1 } }"}},
      {"macro without identifier",
       Typed(bh::data::Action::ACTION_TYPE_MACRO),
       Options(std::nullopt),
       false,
       {},
       {}},
      {"clear group",
       Typed(bh::data::Action::ACTION_TYPE_CLEAR_GROUP),
       Options(Path({"Everything"})),
       false,
       {},
       {"clear { group_identifier { name: \"Everything\" } }"}},
      {"stage layout", Typed(bh::data::Action::ACTION_TYPE_STAGE_LAYOUT), Options(two), false, {}, {}},
  };
  for (const auto& row : rows) {
    const Forwarded got = Forward(row.action, row.options);
    EXPECT_EQ(got.held, row.held) << row.name;
    EXPECT_EQ(got.atPreroll, row.atPreroll) << row.name;
    EXPECT_EQ(got.atActivation, row.atActivation) << row.name;
  }
}

TEST(LinkSending, ClearsNameTheirLayer) {
  struct Row {
    Clear::ClearTargetLayer target;
    bool announcements;
    const char* sent;  // empty: not forwarded
  };
  const Row rows[] = {
      {Clear::CLEAR_TARGET_LAYER_ALL, true, "clear { layer: LAYER_ANNOUNCEMENT }"},
      {Clear::CLEAR_TARGET_LAYER_ALL, false, "clear { layer: LAYER_UNKNOWN }"},
      {Clear::CLEAR_TARGET_LAYER_AUDIO, false, "clear { layer: LAYER_AUDIO }"},
      {Clear::CLEAR_TARGET_LAYER_AUDIO_EFFECTS, true, "clear { layer: LAYER_AUDIO }"},
      {Clear::CLEAR_TARGET_LAYER_BACKGROUND, false, "clear { layer: LAYER_MEDIA }"},
      {Clear::CLEAR_TARGET_LAYER_LIVE_VIDEO, false, "clear { layer: LAYER_VIDEO_INPUT }"},
      {Clear::CLEAR_TARGET_LAYER_PROP, false, "clear { layer: LAYER_PROP }"},
      {Clear::CLEAR_TARGET_LAYER_SLIDE, false, "clear { layer: LAYER_PRESENTATION }"},
      {Clear::CLEAR_TARGET_LAYER_SLIDE, true, ""},
      {Clear::CLEAR_TARGET_LAYER_LOGO, false, ""},
      {Clear::CLEAR_TARGET_LAYER_MESSAGES, true, "clear { layer: LAYER_MESSAGE }"},
  };
  for (const auto& row : rows) {
    const Forwarded got = Forward(ClearAction(row.target, row.announcements), Options(std::nullopt));
    const Lines expected = *row.sent ? Lines{row.sent} : Lines{};
    EXPECT_FALSE(got.held);
    EXPECT_TRUE(got.atPreroll.empty());
    EXPECT_EQ(got.atActivation, expected)
        << Clear::ClearTargetLayer_Name(row.target) << " " << row.announcements;
  }
}

TEST(LinkSending, AnOffLinkForwardsNothingButClearsOfPropsAndMessages) {
  const Forwarded off =
      Forward(Typed(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE), Options(Path({0}), true), false);
  EXPECT_FALSE(off.held);
  EXPECT_TRUE(off.atPreroll.empty());
  EXPECT_TRUE(off.atActivation.empty());

  LinkBench bench;
  bench.controller->ForwardClear(6, Path({"Doors"}));
  bench.controller->ForwardClear(5, Path({0, 1}));
  bench.controller->ForwardClear(2, Path({0, 1}));
  bench.controller->ForwardClear(6, Path({}));
  EXPECT_EQ(bench.hub->sent.Take(),
            (Lines{"message_ { clear { identifier { name: \"Doors\" } } }",
                   "prop { clear { identifier { index: 0 } index_path_components { index: 0 } "
                   "index_path_components { index: 1 } } }"}));
  bench.controller->ForwardPresentationTrigger(Options(Path({3}), true));
  EXPECT_TRUE(bench.hub->sent.Take().empty()) << "a build advance goes out only while the link is on";
  bench.controller->SetLinkEnabled(true);
  bench.controller->ForwardPresentationTrigger(Options(Path({3}), true));
  EXPECT_EQ(bench.hub->sent.Take(),
            Lines{"trigger { presentation { playlist_index_path { index_path_components { index: 3 } } } }"});
}

TEST(LinkSending, LinkIdsStartAtOneAndNeverRepeat) {
  LinkBench bench;
  bench.controller->SetLinkEnabled(true);
  const auto slide = Typed(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  EXPECT_TRUE(bench.controller->ForwardAction(1, slide, Options(Path({0}), true)));
  EXPECT_FALSE(bench.controller->ForwardAction(2, slide, Options(Path({0}))));  // takes id 2, sends nothing
  EXPECT_TRUE(bench.controller->ForwardAction(3, slide, Options(Path({0}), true)));
  const Lines sent = bench.hub->sent.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("two_step_trigger { id: 1 ", 0), 0u) << sent[0];
  EXPECT_EQ(sent[1].rfind("two_step_trigger { id: 3 ", 0), 0u) << sent[1];
}

TEST(LinkSending, AnAnswerThatArrivesBeforeTheSendReturnsReleases) {
  LinkBench bench;
  bench.controller->SetLinkEnabled(true);
  bench.hub->onSend = [&](const bh::data::NetworkAPI_Action& sent) {
    if (!sent.has_two_step_trigger()) return;
    bh::data::NetworkAPI_Action answer;
    answer.mutable_preroll_complete()->set_id(sent.two_step_trigger().id());
    bench.controller->LinkMessageReceived(answer);
  };
  EXPECT_TRUE(bench.controller->ForwardAction(kHandle, Typed(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE),
                                              Options(Path({0}), true)));
  ASSERT_TRUE(bench.engine->calls.WaitFor(1));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"release 7 at 0.010"});
}

// The sending side's hold: released by the members' answer at the agreed time, or after a second.
class LinkHold : public ::testing::Test {
 protected:
  LinkHold() {
    bench.controller->SetLinkEnabled(true);
    bench.controller->UpdateClockSync(3'000'000, 100.0, 0);
    EXPECT_TRUE(bench.controller->ForwardAction(
        kHandle, Typed(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE), Options(Path({0, 1}), true)));
    bench.hub->sent.Take();
  }
  void Answer(uint64_t id, bool failed, uint64_t latency) {
    bh::data::NetworkAPI_Action action;
    auto& complete = *action.mutable_preroll_complete();
    complete.set_id(id);
    complete.set_failed(failed);
    complete.set_latency(latency);
    EXPECT_FALSE(bench.controller->LinkMessageReceived(action));
  }
  // Runs the local preroll's completion on the loop, as the engine does.
  void LocalPrerollComplete() {
    bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(kHandle); });
  }

  LinkBench bench;
};

TEST_F(LinkHold, WithoutAnAnswerTheHoldEndsAfterOneSecondWithoutATime) {
  LocalPrerollComplete();
  bench.clock->Advance(triggering::NetworkTriggerController::kLinkWait - 1);
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty()) << "still held a nanosecond before the second is up";
  bench.clock->Advance(1);
  ASSERT_TRUE(bench.engine->calls.WaitFor(1));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"release 7 at 0.000"});
  bench.controller->OperationActivated(kHandle, 0.0);
  EXPECT_EQ(
      bench.hub->sent.Take(),
      Lines{"two_step_trigger { id: 1 operation: OPERATION_ACTIVATE presentation { playlist_index_path { "
            "index_path_components { index: 0 } index_path_components { index: 1 } } } }"});
}

TEST_F(LinkHold, AnAnswerReleasesAtTheLaterLatencyPastTheClockPlusTenMilliseconds) {
  LocalPrerollComplete();
  Answer(1, false, 5'000'000);
  ASSERT_TRUE(bench.engine->calls.WaitFor(1));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"release 7 at 100.015"});
  bench.clock->Advance(triggering::NetworkTriggerController::kLinkWait);
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty()) << "the answer stopped the one-second wait";
  Answer(1, false, 1'000'000);  // a second member: its own release, our own latency the later
  ASSERT_TRUE(bench.engine->calls.WaitFor(1));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"release 7 at 100.013"});
  Answer(2, false, 0);  // an id nobody sent
  Answer(1, true, 0);   // a failure releases at once, without a time
  ASSERT_TRUE(bench.engine->calls.WaitFor(1));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"release 7 at 0.000"});
}

// A member that answers after this machine went on air without it: the host's log names the late member.
TEST_F(LinkHold, AMembersAnswerAfterTheActivationIsToldToTheHost) {
  LogRecorder log;
  LocalPrerollComplete();
  bench.clock->Advance(triggering::NetworkTriggerController::kLinkWait);
  ASSERT_TRUE(bench.engine->calls.WaitFor(1));
  bench.engine->calls.Take();
  bench.controller->OperationActivated(kHandle, 0.0);
  bench.hub->sent.Take();
  EXPECT_FALSE(log.Contains("link trigger 1 ")) << "nothing late yet";
  Answer(1, false, 0);
  EXPECT_TRUE(log.Contains("A linked machine finished prerolling link trigger 1 "))
      << ::testing::PrintToString(log.Lines());
  const size_t told = log.Lines().size();
  Answer(1, false, 0);
  EXPECT_EQ(log.Lines().size(), told) << "told once";
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty()) << "the answer releases nothing any more";
}

TEST_F(LinkHold, AnAnswerBeforeTheLocalPrerollLeavesNoWaitBehind) {
  Answer(1, false, 0);
  ASSERT_TRUE(bench.engine->calls.WaitFor(1));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"release 7 at 100.013"});
  LocalPrerollComplete();
  bench.clock->Advance(2 * triggering::NetworkTriggerController::kLinkWait);
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty());
}

TEST_F(LinkHold, ACancelledOperationSendsNothingAndStopsItsWait) {
  LocalPrerollComplete();
  bench.controller->OperationCanceled(kHandle);
  bench.clock->Advance(triggering::NetworkTriggerController::kLinkWait);
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty());
  bench.controller->OperationActivated(kHandle, 1.0);
  EXPECT_TRUE(bench.hub->sent.Take().empty());
}

}  // namespace
}  // namespace tav::test
