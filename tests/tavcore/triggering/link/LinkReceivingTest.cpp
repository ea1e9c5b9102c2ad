// The receiving side of the link: each command executed here (host asked, item built from the
// documents, engine called) or declined to the host, the two-step trigger's answer and activation,
// the advance of a showing presentation and clears by network identifier, on LinkFakes.h.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <variant>

#include "macros.pb.h"
#include "messages.pb.h"
#include "platform/clock/Clock.h"
#include "propDocument.pb.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/triggering/link/LinkFakes.h"
#include "timers.pb.h"

namespace tav::test {
namespace {

using Lines = std::vector<std::string>;
using LinkAction = bh::data::NetworkAPI_Action;
using TwoStep = bh::data::NetworkAPI_Action_API_TwoStepTrigger;

LinkAction Parse(const std::string& text) {
  LinkAction action;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &action)) << text;
  return action;
}

std::string Decode(const std::string& type, const std::string& bytes) {
  const tavtest::ScratchDir dir;
  const std::string path = dir.Write("message.bin", bytes).string();
  const std::string proto = std::string(TAV_SOURCE_DIR) + "/proto";
  std::string text = tavtest::RunCommand("protoc --decode=" + type + " -I " + proto + " " + proto +
                                         "/tavApi.proto < " + path + " 2>&1")
                         .output;
  std::string folded;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (space && (folded.empty() || folded.back() == ' ')) continue;
    folded += space ? ' ' : c;
  }
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  return folded;
}

bh::data::UUID Uid(int n) {
  bh::data::UUID id;
  id.set_string("0c0c0c0c-0000-4000-8000-0000000000" + std::to_string(10 + n));
  return id;
}

// Stored things the received commands name.
void FillDocuments() {
  auto& store = DocumentStateStore::Instance();
  bh::data::PropDocument props;
  auto* prop = props.add_cues();
  *prop->mutable_uuid() = Uid(1);
  prop->set_name("Logo");
  *prop->add_actions()->mutable_uuid() = Uid(2);
  auto* bare = props.add_cues();
  *bare->mutable_uuid() = Uid(3);
  bare->set_name("Bare");
  store.prop_document.Set(props);
  bh::data::MessageDocument messages;
  auto* message = messages.add_messages();
  *message->mutable_uuid() = Uid(4);
  message->set_title("Doors");
  store.message_document.Set(messages);
  bh::data::MacrosDocument macros;
  auto* macro = macros.add_macros();
  *macro->mutable_uuid() = Uid(5);
  macro->set_name("Intro");
  store.macros_document.Set(macros);
  bh::data::TimersDocument timers;
  auto* timer = timers.add_timers();
  *timer->mutable_uuid() = Uid(6);
  timer->set_name("Countdown");
  store.timers_document.Set(timers);
}

class LinkReceiving : public ::testing::Test {
 protected:
  LinkReceiving() { FillDocuments(); }
  // Whether the message was declined, and what it led to once the loop ran it.
  bool Receive(const std::string& text) {
    const bool declined = bench.controller->LinkMessageReceived(Parse(text));
    bench.Settle();
    return declined;
  }

  LinkBench bench;
};

TEST_F(LinkReceiving, EachCommandIsExecutedHereOrDeclined) {
  struct Row {
    const char* message;
    bool declined;
    Lines engine;
    Lines host;
  };
  const Row rows[] = {
      {"clear { group_identifier { name: \"All\" } }",
       false,
       {},
       {"request 2 for 500 identifiers { name: \"All\" }"}},
      {"trigger { presentation { playlist_index_path { index_path_components { index: 0 } "
       "index_path_components { name: \"Opening\" } } } }",
       false,
       {},
       {"request 7 for 500 identifiers { index: 0 } identifiers { name: \"Opening\" }"}},
      {"trigger { presentation { library_index_path { library_component { name: \"Songs\" } "
       "presentation_component "
       "{ index: 2 } cue_component { index: 5 } } } }",
       false,
       {},
       {"request 6 for 500 identifiers { name: \"Songs\" } identifiers { index: 2 } identifiers { index: 5 "
        "}"}},
      {"trigger { presentation { } }", false, {}, {}},
      {"trigger { media { index_path_components { index: 1 } } }",
       false,
       {},
       {"request 4 for 500 identifiers { index: 1 }"}},
      {"trigger { video_input { video_input_id { name: \"Camera\" } } }",
       false,
       {},
       {"request 10 for 500 identifiers { name: \"Camera\" }"}},
      {"trigger { audio { index_path_components { index: 0 } index_path_components { index: 4 } } }",
       false,
       {},
       {"request 1 for 500 identifiers { index: 0 } identifiers { index: 4 }"}},
      {"look { identifier { name: \"Wide\" } }",
       false,
       {},
       {"request 0 for 500 identifiers { name: \"Wide\" }"}},
      {"prop { trigger { identifier { name: \"Logo\" } } }",
       false,
       {"preroll 500 action isEnabled: true type: ACTION_TYPE_PROP prop { identification { parameter_uuid { "
        "string: "
        "\"0c0c0c0c-0000-4000-8000-000000000011\" } parameter_name: \"Logo\" } trigger { auto_clear_enabled: "
        "true "
        "auto_clear_follows_prop_duration: true } } id identifiers { name: \"Logo\" }",
        "start 500", "activate 500 at 0.000 forced"},
       {}},
      {"prop { trigger { identifier { name: \"Bare\" } } }", false, {}, {}},  // a prop without action
      {"prop { trigger { identifier { name: \"Nobody\" } } }", false, {}, {}},
      {"prop { trigger { identifier { } } }", false, {}, {}},
      {"prop { trigger { index_path_components { index: 0 } index_path_components { } } }", false, {}, {}},
      {"timer { start { identifier { name: \"Countdown\" } } }",
       false,
       {"preroll 500 action type: ACTION_TYPE_TIMER timer { timer_identification { parameter_uuid { string: "
        "\"0c0c0c0c-0000-4000-8000-000000000016\" } parameter_name: \"Countdown\" } } id identifiers { name: "
        "\"Countdown\" }",
        "start 500", "activate 500 at 0.000 forced"},
       {}},
      {"timer { reset { identifier { index: 0 } } }",
       false,
       {"preroll 500 action type: ACTION_TYPE_TIMER timer { action_type: ACTION_STOP_AND_RESET "
        "timer_identification "
        "{ parameter_uuid { string: \"0c0c0c0c-0000-4000-8000-000000000016\" } parameter_name: \"Countdown\" "
        "} } id "
        "identifiers { index: 0 }",
        "start 500", "activate 500 at 0.000 forced"},
       {}},
      {"timer { stop { identifier { index: 3 } } }", false, {}, {}},  // index out of range
      {"message_ { trigger { identifier { name: \"Doors\" } token_values { token_name: \"Row\" } } }",
       false,
       {"preroll 500 action type: ACTION_TYPE_MESSAGE message { message_identificaton { parameter_uuid { "
        "string: "
        "\"0c0c0c0c-0000-4000-8000-000000000014\" } parameter_name: \"Doors\" } content { token_name: "
        "\"Row\" } } id "
        "identifiers { name: \"Doors\" }",
        "start 500", "activate 500 at 0.000 forced"},
       {}},
      {"macro { identifier { name: \"Intro\" } }",
       false,
       {"preroll 500 action type: ACTION_TYPE_MACRO macro { identification { parameter_uuid { string: "
        "\"0c0c0c0c-0000-4000-8000-000000000015\" } parameter_name: \"Intro\" } } id identifiers { name: "
        "\"Intro\" }",
        "start 500", "activate 500 at 0.000 forced"},
       {}},
      {"macro { identifier { name: \"Outro\" } }", false, {}, {}},
      {"preroll_complete { id: 77 }", false, {}, {}},
      {"two_step_trigger { id: 77 operation: OPERATION_ACTIVATE render_time: 5 }", false, {}, {}},
      {"trigger { }", true, {}, {}},
      {"prop { }", true, {}, {}},
      {"timer { }", true, {}, {}},
      {"message_ { }", true, {}, {}},
      {"transport { play { } }", true, {}, {}},
      {"stage { message { hide_message { } } }", true, {}, {}},
      {"status { }", true, {}, {}},
      {"status_response { }", true, {}, {}},
      {"", true, {}, {}},
  };
  for (const auto& row : rows) {
    LinkBench fresh;
    EXPECT_EQ(fresh.controller->LinkMessageReceived(Parse(row.message)), row.declined) << row.message;
    fresh.Settle();
    EXPECT_EQ(fresh.engine->calls.Take(), row.engine) << row.message;
    EXPECT_EQ(fresh.host->requests.Take(), row.host) << row.message;
    EXPECT_TRUE(fresh.hub->sent.Take().empty()) << row.message;
  }
}

TEST_F(LinkReceiving, AReceivedClearClearsItsLayer) {
  struct Row {
    const char* layer;
    const char* clear;
  };
  const Row rows[] = {
      {"clear { layer: LAYER_VIDEO_INPUT }", "target_layer: CLEAR_TARGET_LAYER_LIVE_VIDEO"},
      {"clear { layer: LAYER_MEDIA }", "target_layer: CLEAR_TARGET_LAYER_BACKGROUND"},
      {"clear { layer: LAYER_PRESENTATION }", "target_layer: CLEAR_TARGET_LAYER_SLIDE"},
      {"clear { layer: LAYER_ANNOUNCEMENT }", "content_destination: CONTENT_DESTINATION_ANNOUNCEMENTS"},
      {"clear { layer: LAYER_PROP }", "target_layer: CLEAR_TARGET_LAYER_PROP"},
      {"clear { layer: LAYER_MESSAGE }", "target_layer: CLEAR_TARGET_LAYER_MESSAGES"},
      {"clear { layer: LAYER_AUDIO }", "target_layer: CLEAR_TARGET_LAYER_AUDIO"},
      {"clear { layer: LAYER_UNKNOWN }", ""},
      {"clear { layer: 9 }", ""},
      {"clear { }", ""},
  };
  uint64_t handle = 500;
  for (const auto& row : rows) {
    EXPECT_FALSE(Receive(row.layer));
    const std::string h = std::to_string(handle++);
    const std::string clear = *row.clear ? std::string("clear { ") + row.clear + " }" : "clear { }";
    EXPECT_EQ(bench.engine->calls.Take(),
              (Lines{"preroll " + h + " action uuid { string: \"" + uuid::ToString(uuid::Null()) +
                         "\" } type: ACTION_TYPE_CLEAR " + clear,
                     "start " + h, "activate " + h + " at 0.000 forced"}))
        << row.layer;
  }
}

TEST_F(LinkReceiving, AHostAnswerIsPrerolledWithTheIdentifierAndTheHostsValue) {
  EXPECT_FALSE(Receive("trigger { media { index_path_components { index: 1 } } }"));
  ASSERT_TRUE(bench.host->requests.WaitFor(1));
  bh::data::NetworkTriggerDataItem item;
  item.mutable_cue()->set_name("Intro video");
  bench.host->Answer(&item, 42);
  bench.Settle();
  EXPECT_EQ(bench.engine->calls.Take(),
            (Lines{"preroll 500 cue Intro video id identifiers { index: 1 } data 42", "start 500",
                   "activate 500 at 0.000 forced"}));
  EXPECT_FALSE(Receive("look { identifier { index: 0 } }"));
  bench.host->Answer(nullptr);  // a failed answer ends a one-step request
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty());
}

TEST_F(LinkReceiving, ATimerConfigurationReachesTheDocumentAndTheHost) {
  std::vector<std::string> told;
  SetSendDataResponseSink(
      [&](const bh::data::SendDataResponse& response) { told.push_back(response.ShortDebugString()); });
  EXPECT_FALSE(
      Receive("timer { configure { identifier { name: \"Countdown\" } configuration { countdown { } } } }"));
  EXPECT_FALSE(Receive("timer { configure { identifier { name: \"Nobody\" } } }"));
  SetSendDataResponseSink(nullptr);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Countdown"), std::string::npos) << told[0];
  EXPECT_TRUE(DocumentStateStore::Instance().timers_document.Get().timers(0).configuration().has_countdown());
}

// The two-step trigger: prerolled, answered when every operation is ready, activated at the sent
// render time brought onto this machine's clock.
TEST_F(LinkReceiving, ATwoStepTriggerIsAnsweredAndActivatedOnThisClock) {
  bench.engine->holdReady = true;
  bench.controller->UpdateClockSync(0, 0.0, 1'000'000'000);
  EXPECT_FALSE(Receive("two_step_trigger { id: 9 message { identifier { name: \"Doors\" } } }"));
  const Lines prerolled = bench.engine->calls.Take();
  ASSERT_EQ(prerolled.size(), 2u);
  EXPECT_EQ(prerolled[1], "start 500");
  EXPECT_TRUE(bench.hub->sent.Take().empty()) << "no answer before the preroll completes";
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(500); });
  EXPECT_EQ(bench.hub->sent.Take(), Lines{"preroll_complete { id: 9 }"});
  EXPECT_FALSE(Receive("two_step_trigger { id: 9 operation: OPERATION_ACTIVATE render_time: 5000000000 }"));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"activate 500 at 4.000 forced"});
  EXPECT_FALSE(Receive("two_step_trigger { id: 9 operation: OPERATION_ACTIVATE render_time: 6000000000 }"));
  EXPECT_TRUE(bench.engine->calls.Take().empty()) << "activated once";

  // A render time below the offset would wrap to centuries ahead: at once.
  EXPECT_FALSE(Receive("two_step_trigger { id: 10 message { identifier { index: 0 } } }"));
  bench.engine->calls.Take();
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(501); });
  EXPECT_FALSE(Receive("two_step_trigger { id: 10 operation: OPERATION_ACTIVATE render_time: 500000000 }"));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"activate 501 at 0.000 forced"});
}

// A member whose preroll outlasts the leader's wait is activated before it is ready: it goes on air as
// soon as its preroll completes (late, logged), whether its operation existed at the activation or its
// host was still answering; the leader's answer goes out as before.
TEST_F(LinkReceiving, AnActivationBeforeThePrerollCompletedRunsOnceItHas) {
  LogRecorder log;
  bench.engine->holdReady = true;
  bench.controller->UpdateClockSync(0, 0.0, 1'000'000'000);
  EXPECT_FALSE(Receive("two_step_trigger { id: 11 message { identifier { name: \"Doors\" } } }"));
  bench.engine->calls.Take();
  EXPECT_FALSE(Receive("two_step_trigger { id: 11 operation: OPERATION_ACTIVATE render_time: 5000000000 }"));
  EXPECT_TRUE(bench.engine->calls.Take().empty()) << "an operation that is not ready is not activated";
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(500); });
  bench.Settle();
  EXPECT_EQ(bench.hub->sent.Take(), Lines{"preroll_complete { id: 11 }"});
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"activate 500 at 4.000 forced"});
  EXPECT_TRUE(log.Contains("Link trigger 11 goes on air")) << ::testing::PrintToString(log.Lines());
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(500); });
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty()) << "activated once";

  // The host answers only after the activation came: the operation made then goes on air once ready.
  EXPECT_FALSE(Receive("two_step_trigger { id: 12 media { index_path_components { index: 1 } } }"));
  ASSERT_TRUE(bench.host->requests.WaitFor(1));
  EXPECT_FALSE(Receive("two_step_trigger { id: 12 operation: OPERATION_ACTIVATE render_time: 6000000000 }"));
  bh::data::NetworkTriggerDataItem item;
  item.mutable_cue()->set_name("Intro video");
  bench.host->Answer(&item);
  bench.Settle();
  const Lines prerolled = bench.engine->calls.Take();
  ASSERT_EQ(prerolled.size(), 2u);
  EXPECT_EQ(prerolled[1], "start 501");
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(501); });
  bench.Settle();
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"activate 501 at 5.000 forced"});
  EXPECT_EQ(bench.hub->sent.Take(), Lines{"preroll_complete { id: 12 }"});

  // Cancelled before it was ready: nothing is activated, the leader hears of the failure.
  EXPECT_FALSE(Receive("two_step_trigger { id: 13 message { identifier { name: \"Doors\" } } }"));
  bench.engine->calls.Take();
  EXPECT_FALSE(Receive("two_step_trigger { id: 13 operation: OPERATION_ACTIVATE render_time: 5000000000 }"));
  bench.loop->WaitEvent([this] { bench.controller->OperationCanceled(502); });
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(502); });
  bench.Settle();
  EXPECT_TRUE(bench.engine->calls.Take().empty());
  EXPECT_EQ(bench.hub->sent.Take(), Lines{"preroll_complete { id: 13 failed: true }"});
}

// An activation that came while the host was still answering is kept a minute at most, by the engine's
// clock: the next one that comes early lets go of what is older. Kept exactly a minute, it still goes on
// air once its operation is ready; a second later it is gone and the late operation stays off air.
struct EarlyActivationAge {
  int64_t seconds;
  bool kept;
  friend void PrintTo(const EarlyActivationAge& age, std::ostream* out) {
    *out << age.seconds << " s, " << (age.kept ? "kept" : "dropped");
  }
};

class EarlyActivationKept : public ::testing::TestWithParam<EarlyActivationAge> {
 protected:
  EarlyActivationKept() { FillDocuments(); }
  bool Receive(const std::string& text) {
    const bool declined = bench.controller->LinkMessageReceived(Parse(text));
    bench.Settle();
    return declined;
  }

  tavplatform::clock::ScopedManualClock clock;  // before the bench: every stamp is taken on it
  LinkBench bench;
};

TEST_P(EarlyActivationKept, AMinuteAtMost) {
  bench.engine->holdReady = true;
  bench.controller->UpdateClockSync(0, 0.0, 1'000'000'000);
  EXPECT_FALSE(Receive("two_step_trigger { id: 20 media { index_path_components { index: 1 } } }"));
  ASSERT_TRUE(bench.host->requests.WaitFor(1));
  EXPECT_FALSE(Receive("two_step_trigger { id: 20 operation: OPERATION_ACTIVATE render_time: 6000000000 }"));
  clock->Advance(GetParam().seconds * 1'000'000'000);
  EXPECT_FALSE(Receive("two_step_trigger { id: 21 media { index_path_components { index: 2 } } }"));
  ASSERT_TRUE(bench.host->requests.WaitFor(2));
  EXPECT_FALSE(Receive("two_step_trigger { id: 21 operation: OPERATION_ACTIVATE render_time: 7000000000 }"));

  bh::data::NetworkTriggerDataItem item;
  item.mutable_cue()->set_name("Intro video");
  bench.host->Answer(&item);  // the first request: trigger 20
  bench.Settle();
  const Lines prerolled = bench.engine->calls.Take();
  ASSERT_EQ(prerolled.size(), 2u);
  EXPECT_EQ(prerolled[1], "start 500");
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(500); });
  bench.Settle();
  EXPECT_EQ(bench.engine->calls.Take(), GetParam().kept ? Lines{"activate 500 at 5.000 forced"} : Lines{})
      << GetParam().seconds << " s after its activation";
  EXPECT_EQ(bench.hub->sent.Take(), Lines{"preroll_complete { id: 20 }"});
}

INSTANTIATE_TEST_SUITE_P(LinkReceiving, EarlyActivationKept,
                         ::testing::Values(EarlyActivationAge{59, true}, EarlyActivationAge{60, true},
                                           EarlyActivationAge{61, false}),
                         [](const auto& info) { return std::to_string(info.param.seconds) + "s"; });

TEST_F(LinkReceiving, TwoStepFailuresAreAnsweredAndBadPathsAreNot) {
  bench.engine->holdReady = true;
  EXPECT_FALSE(Receive("two_step_trigger { id: 3 message { identifier { name: \"Nobody\" } } }"));
  EXPECT_FALSE(Receive("two_step_trigger { id: 4 prop { identifier { } } }"));
  EXPECT_FALSE(
      Receive("two_step_trigger { id: 5 presentation { playlist_index_path { index_path_components { "
              "index: 2 } } } }"));
  bench.host->Answer(nullptr);
  EXPECT_TRUE(Receive("two_step_trigger { id: 6 }"));
  EXPECT_TRUE(Receive("two_step_trigger { id: 6 presentation { } }"));
  EXPECT_EQ(bench.hub->sent.Take(),
            (Lines{"preroll_complete { id: 3 failed: true }", "preroll_complete { id: 5 failed: true }"}));
  EXPECT_TRUE(bench.engine->calls.Take().empty());

  EXPECT_FALSE(Receive("two_step_trigger { id: 7 prop { index_path_components { index: 0 } } }"));
  const Lines prerolled = bench.engine->calls.Take();
  ASSERT_EQ(prerolled.size(), 2u);
  const uint64_t handle = std::stoull(prerolled[0].substr(std::string("preroll ").size()));
  bench.loop->WaitEvent([&] { bench.controller->OperationCanceled(handle); });
  EXPECT_EQ(bench.hub->sent.Take(), Lines{"preroll_complete { id: 7 failed: true }"});
}

TEST_F(LinkReceiving, TheBytesOfTheLegacyProtocol) {
  bh::data::TavApiIn status;
  ASSERT_TRUE(status.ParseFromString(std::string("\x12\x04\x0A\x02\x52\x00", 6)));
  EXPECT_TRUE(bench.controller->LinkMessageReceived(status.network_api().action()))
      << "status goes to the host";
  bench.engine->holdReady = true;
  EXPECT_FALSE(Receive("two_step_trigger { id: 1 message { identifier { name: \"Doors\" } } }"));
  bench.loop->WaitEvent([this] { bench.controller->PrerollComplete(500); });
  const Lines raw = bench.hub->Raw();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0], std::string("\x1A\x06\x0A\x04\x6A\x02\x08\x01", 8));
  EXPECT_EQ(Decode("bh.data.TavApiOut", raw[0]), "network_api { action { preroll_complete { id: 1 } } }");
}

bh::data::TriggerOptions ShownFrom(std::initializer_list<std::variant<int, std::string>> path,
                                   bool playlist = true) {
  bh::data::TriggerOptions options;
  if (playlist)
    options.mutable_trigger_source()->mutable_playlist_location();
  else
    options.mutable_trigger_source()->mutable_library_location();
  for (const auto& c : path) {
    auto* component = options.mutable_network_identifier()->add_identifiers();
    if (std::holds_alternative<int>(c))
      component->set_index(std::get<int>(c));
    else
      component->set_name(std::get<std::string>(c));
  }
  return options;
}

TEST_F(LinkReceiving, AShowingPresentationAdvancesInsteadOfAskingTheHost) {
  using triggering::resources::ResourceKind;
  bench.engine->Show(2, 0, std::make_shared<ShowingResource>(ResourceKind::Slide, 40, 0, 3),
                     ShownFrom({0, "Opening"}));
  bench.engine->Show(4, 0, std::make_shared<ShowingResource>(ResourceKind::Slide, 41, 2, 3),
                     ShownFrom({1, 1}));
  const char* playlist = "trigger { presentation { playlist_index_path { %s } } }";
  const auto path = [&](const std::string& components) {
    char text[256];
    std::snprintf(text, sizeof text, playlist, components.c_str());
    return std::string(text);
  };
  struct Row {
    std::string message;
    Lines engine;
    Lines host;
  };
  const Row rows[] = {
      {path("index_path_components { index: 0 } index_path_components { name: \"Opening\" }"),
       {"build 40 slide 40 to 1"},
       {}},
      {path("index_path_components { name: \"Opening\" }"), {"build 40 slide 40 to 1"}, {}},
      {path("index_path_components { index: 1 } index_path_components { index: 1 }"),
       {},
       {"request 7 for 500 identifiers { index: 1 } identifiers { index: 1 }"}},  // at its last build
      {path("index_path_components { index: 0 } index_path_components { name: \"opening\" }"),
       {},
       {"request 7 for 501 identifiers { index: 0 } identifiers { name: \"opening\" }"}},
      {"trigger { presentation { library_index_path { library_component { index: 0 } presentation_component "
       "{ name: "
       "\"Opening\" } cue_component { index: 0 } } } }",
       {},
       {"request 6 for 502 identifiers { index: 0 } identifiers { name: \"Opening\" } identifiers { index: 0 "
        "}"}},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(Receive(row.message)) << row.message;
    EXPECT_EQ(bench.engine->calls.Take(), row.engine) << row.message;
    EXPECT_EQ(bench.host->requests.Take(), row.host) << row.message;
  }
  // The two-step form answers at once when it advances.
  EXPECT_FALSE(
      Receive("two_step_trigger { id: 8 presentation { playlist_index_path { index_path_components { "
              "name: \"Opening\" } } } }"));
  EXPECT_EQ(bench.engine->calls.Take(), Lines{"build 40 slide 40 to 1"});
  EXPECT_EQ(bench.hub->sent.Take(), Lines{"preroll_complete { id: 8 }"});
}

TEST_F(LinkReceiving, PropsAndMessagesAreClearedByTheirIdentifier) {
  using triggering::resources::ResourceKind;
  bench.engine->Show(5, 11, std::make_shared<ShowingResource>(ResourceKind::Prop, 50, 0, 0),
                     ShownFrom({0, 1}));
  bench.engine->Show(6, 12, std::make_shared<ShowingResource>(ResourceKind::Message, 51, 0, 0),
                     ShownFrom({"Doors"}));
  bench.engine->Show(6, 13, std::make_shared<ShowingResource>(ResourceKind::Message, 52, 0, 0),
                     ShownFrom({"Exit"}));
  EXPECT_FALSE(
      Receive("prop { clear { index_path_components { index: 0 } index_path_components { index: 1 } } }"));
  EXPECT_FALSE(Receive("prop { clear { identifier { index: 0 } } }"));
  EXPECT_FALSE(Receive("message_ { clear { identifier { name: \"Exit\" } } }"));
  EXPECT_FALSE(Receive("message_ { clear { identifier { } } }"));
  EXPECT_EQ(bench.engine->calls.Take(), (Lines{"clear slot 5 key 11", "clear slot 6 key 13"}));
}

}  // namespace
}  // namespace tav::test
