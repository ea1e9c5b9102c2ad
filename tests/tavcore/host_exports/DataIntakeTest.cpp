// tavSendData: pairing with pending requests, then the dispatch of each kind.
#include <gtest/gtest.h>

#include "tavcore/host/DataIntake.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/host_exports/ControllerDoubles.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/HostRecorder.h"
#include "tavcore/triggering/ITriggerController.h"

namespace {

// A property of the state stores, as store writes name it.
template <typename Store, typename T>
const void* Property(tav_data::DataWrapper<T> Store::*member) {
  return &(Store::Instance().*member);
}
using Doc = DocumentStateStore;
using Run = RuntimeStateStore;

// A write compiles only when the message is the property's own type.
template <typename Member, typename Message>
concept Settable = requires(tav::host::StoreFace& stores, Member member, const Message& value) {
  stores.Set(member, value);
};
static_assert(Settable<decltype(&Doc::timers_document), bh::data::TimersDocument>);
static_assert(Settable<decltype(&Run::test_pattern_state), bh::data::TestPatternState>);
static_assert(!Settable<decltype(&Doc::timers_document), bh::data::Stage_Document>);
static_assert(!Settable<decltype(&Doc::global_audio_transition), bh::data::Playlist>);
static_assert(!Settable<decltype(&Run::pco_data), bh::data::UUID>);
using Services = tav::test::Doubles<>;
using testing::_;
using testing::DoAll;
using testing::Invoke;
using testing::Return;
using testing::SaveArg;
namespace trig = tav::triggering;

class DataIntake : public ::testing::Test {
 protected:
  void SetUp() override { tav::host::ResetFirstWorkspace(); }

  TavResult Send(const bh::data::SendData& message) {
    const std::string bytes = message.SerializeAsString();
    return tavSendData(s.Handle(), reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<int32_t>(bytes.size()));
  }

  // The test-pattern answers the host received.
  std::vector<bh::data::SendDataResponse> Responses() {
    std::vector<bh::data::SendDataResponse> out;
    for (const std::string& bytes : host.Messages()) {
      bh::data::SendDataResponse r;
      if (r.ParseFromString(bytes) && r.has_test_pattern()) out.push_back(r);
    }
    return out;
  }

  tav::test::HostRecorder host;
  Services s;
};

TEST_F(DataIntake, AnAnswerToAPendingRequestIsConsumedWhateverItsKind) {
  tav::test::Doubles<testing::StrictMock> strict;  // nothing but the pairing is reached
  EXPECT_CALL(strict.process, ResolveHostRequest).WillOnce(Return(true));
  bh::data::SendData m;
  m.set_message_id(41);
  m.mutable_timers_document();
  const std::string bytes = m.SerializeAsString();
  EXPECT_EQ(tavSendData(strict.Handle(), reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<int32_t>(bytes.size())),
            0);
  EXPECT_TRUE(strict.stored.empty());
}

TEST_F(DataIntake, NoKindAndTheDebugDumpAreRefused) {
  bh::data::SendData m;
  m.set_message_id(3);
  EXPECT_EQ(Send(m), -1);
  m.mutable_debug_trigger_data_dump();
  EXPECT_EQ(Send(m), -1);
  EXPECT_TRUE(s.stored.empty());
}

TEST_F(DataIntake, DocumentsGoToTheirStoreProperties) {
  struct Case {
    std::function<void(bh::data::SendData&)> fill;
    const void* property;
  };
  const std::vector<Case> cases = {
      {[](auto& m) { m.mutable_stage_document(); }, Property(&Doc::stage_document)},
      {[](auto& m) { m.mutable_timers_document(); }, Property(&Doc::timers_document)},
      {[](auto& m) { m.mutable_digital_audio_setup(); }, Property(&Doc::digital_audio_setup)},
      {[](auto& m) { m.mutable_macros_document(); }, Property(&Doc::macros_document)},
      {[](auto& m) { m.mutable_prop_document(); }, Property(&Doc::prop_document)},
      {[](auto& m) { m.mutable_ccli_document(); }, Property(&Doc::ccli_document)},
      {[](auto& m) { m.mutable_audience_looks()->add_collection(); }, Property(&Doc::audience_looks)},
      {[](auto& m) { m.mutable_live_audience_look(); }, Property(&Doc::live_audience_look)},
      {[](auto& m) { m.mutable_masks(); }, Property(&Doc::masks)},
      {[](auto& m) { m.mutable_recording_settings_document(); }, Property(&Doc::record_settings)},
      {[](auto& m) { m.mutable_copyright_layout(); }, Property(&Doc::copyright_layout)},
      {[](auto& m) { m.mutable_global_background_transition(); },
       Property(&Doc::global_background_transition)},
      {[](auto& m) { m.mutable_global_messages_transition(); }, Property(&Doc::global_messages_transition)},
      {[](auto& m) { m.mutable_global_foreground_transition(); },
       Property(&Doc::global_foreground_transition)},
      {[](auto& m) { m.mutable_global_props_transition(); }, Property(&Doc::global_props_transition)},
      {[](auto& m) { m.mutable_global_audio_transition(); }, Property(&Doc::global_audio_transition)},
      {[](auto& m) { m.mutable_macro_icons(); }, Property(&Doc::macro_icons)},
      {[](auto& m) { m.mutable_audio_playlist_focus_uuid()->set_string("a"); },
       Property(&Run::audio_playlist_focus_uuid)},
      {[](auto& m) { m.mutable_media_playlist_focus_uuid(); }, Property(&Run::media_playlist_focus_uuid)},
      {[](auto& m) { m.mutable_library_playlist_focus_uuid(); }, Property(&Run::library_playlist_focus_uuid)},
      {[](auto& m) { m.mutable_library_playlist_item_focus_uuid(); },
       Property(&Run::library_playlist_item_focus_uuid)},
      {[](auto& m) { m.mutable_pco_data(); }, Property(&Run::pco_data)},
  };
  for (const Case& c : cases) {
    Services fresh;
    bh::data::SendData m;
    c.fill(m);
    const std::string bytes = m.SerializeAsString();
    SCOPED_TRACE(m.MessageType_case());
    EXPECT_EQ(tavSendData(fresh.Handle(), reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<int32_t>(bytes.size())),
              0);
    ASSERT_EQ(fresh.stored.size(), 1u);
    EXPECT_EQ(fresh.stored[0].first, c.property);
  }
}

TEST_F(DataIntake, MessageDocumentAlsoReachesTheNetworkClients) {
  bh::data::SendData m;
  m.mutable_message_document()->add_messages();
  std::string sent;
  EXPECT_CALL(s.hub, SetNetworkMessageData).WillOnce(Invoke([&](const uint8_t* data, int32_t length) {
    sent.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }));
  EXPECT_EQ(Send(m), 0);
  EXPECT_EQ(sent, m.message_document().SerializeAsString());
  EXPECT_EQ(s.stored.at(0).first, Property(&Doc::message_document));
}

TEST_F(DataIntake, PlaylistDocumentsMustMatchTheirKind) {
  bh::data::SendData m;
  m.mutable_visual_playlist_doc()->set_type(bh::data::PlaylistDocument::TYPE_AUDIO);
  m.mutable_visual_playlist_doc()->mutable_root_node();
  EXPECT_EQ(Send(m), 0);
  m.mutable_library_playlist_doc()->set_type(bh::data::PlaylistDocument::TYPE_PRESENTATION);
  EXPECT_EQ(Send(m), 0);  // no root node: nothing to store
  EXPECT_TRUE(s.stored.empty());

  m.mutable_visual_playlist_doc()->set_type(bh::data::PlaylistDocument::TYPE_MEDIA);
  m.mutable_visual_playlist_doc()->mutable_live_video_playlist();
  m.mutable_visual_playlist_doc()->mutable_root_node();
  EXPECT_EQ(Send(m), 0);
  m.mutable_audio_playlist_doc()->set_type(bh::data::PlaylistDocument::TYPE_AUDIO);
  m.mutable_audio_playlist_doc()->mutable_root_node();
  EXPECT_EQ(Send(m), 0);
  ASSERT_EQ(s.stored.size(), 3u);
  EXPECT_EQ(s.stored[0].first, Property(&Doc::live_video_playlist));
  EXPECT_EQ(s.stored[1].first, Property(&Doc::media_playlist));
  EXPECT_EQ(s.stored[2].first, Property(&Doc::audio_playlist));
}

TEST_F(DataIntake, ClientContextRequestOfTheHostIsReportedClearedAndTheCueStillTriggered) {
  bh::data::SendData m;
  m.mutable_trigger_cue()->mutable_trigger_options()->set_request_client_context(true);
  std::shared_ptr<bh::data::TriggerCue> cue;
  EXPECT_CALL(s.trigger, TriggerCue).WillOnce(DoAll(SaveArg<0>(&cue), Return(0)));
  EXPECT_EQ(Send(m), 0);
  ASSERT_NE(cue, nullptr);
  EXPECT_FALSE(cue->trigger_options().request_client_context());
  EXPECT_TRUE(host.SawHandledException("request_client_context is for internal use only"));
}

TEST_F(DataIntake, UnexpectedAnswersAreReportedAsHandledExceptions) {
  bh::data::SendData m;
  m.mutable_media_thumbnail();
  EXPECT_EQ(Send(m), 0);
  m.mutable_webfill_token_and_cookies();
  EXPECT_EQ(Send(m), 0);
  EXPECT_TRUE(
      host.SawHandledException("Received a media thumbnail that was not a response to a known request"));
  EXPECT_TRUE(host.SawHandledException("Received a web token that was not a response to a known request"));
}

TEST_F(DataIntake, ControllerKindsPassTheirResults) {
  bh::data::SendData m;
  m.set_message_id(12);
  EXPECT_CALL(s.engine, ValidateEncoder(_, 12)).WillOnce(Return(-1000000000));
  EXPECT_CALL(s.trigger, PauseProp(_, 12)).WillOnce(Return(-1));
  EXPECT_CALL(s.trigger, SetStartupComplete()).Times(1);
  EXPECT_CALL(s.process, CompleteCaptureActionRequest(12, _)).Times(1);
  EXPECT_CALL(s.process, LoadLocalizedStrings("de")).Times(1);
  m.mutable_validate_encoder_request();
  EXPECT_EQ(Send(m), -1000000000);
  m.mutable_prop_pause();
  EXPECT_EQ(Send(m), -1);
  m.mutable_startup_complete();
  EXPECT_EQ(Send(m), 0);
  m.mutable_kill_watchdog();
  EXPECT_EQ(Send(m), 0);  // no trigger controller registered: nothing to stop
  m.mutable_capture_action_response();
  EXPECT_EQ(Send(m), 0);
  m.mutable_preferences()->mutable_general()->set_language("de");
  EXPECT_EQ(Send(m), 0);
}

struct Watchdog : tav::triggering::ITriggerController {
  void KillWatchdog() override { ++kills; }
  void SuspendWatchdog() override {}
  void ResumeWatchdog() override {}
  int kills = 0;
};

TEST_F(DataIntake, KillWatchdogReachesTheRegisteredTriggerController) {
  auto watchdog = std::make_shared<Watchdog>();
  tav::InterfaceRegistry::Current().Set<tav::triggering::ITriggerController>(watchdog);
  bh::data::SendData m;
  m.mutable_kill_watchdog();
  EXPECT_EQ(Send(m), 0);
  EXPECT_EQ(watchdog->kills, 1);
  watchdog.reset();  // the entry expires with its object
  EXPECT_EQ(Send(m), 0);
}

TEST_F(DataIntake, WorkspaceAsksTheHostForAContextAndAlwaysSetsDelays) {
  bh::data::SendData m;
  auto* display = m.mutable_workspace()
                      ->add_tav_screens()
                      ->mutable_arrangement_edge_blend()
                      ->add_screens()
                      ->mutable_output_display();
  display->set_render_id("edge");
  display->set_video_delay(4);
  EXPECT_CALL(s.process, RequestClientContext).WillOnce(Return(77));
  EXPECT_EQ(Send(m), 0);
  ASSERT_EQ(s.queue.size(), 1u);
  EXPECT_EQ(s.queue[0]->As<trig::Workspace>()->clientContext, 77u);
  EXPECT_EQ(s.delays, (std::vector<std::pair<std::string, int32_t>>{{"edge", 4}}));
  EXPECT_EQ(Send(m), 0);  // unchanged: nothing queued, delays applied again
  EXPECT_EQ(s.queue.size(), 1u);
  EXPECT_EQ(s.delays.size(), 2u);
}

TEST_F(DataIntake, TestPatternRequests) {
  bh::data::TestPatternDefinition plain, standard;
  plain.set_name_localization_key("plain");
  standard.set_name_localization_key("bars");
  standard.set_is_default(true);
  standard.mutable_uuid()->set_string("u-1");
  ON_CALL(s.library, TestPatternDefinitions)
      .WillByDefault(Return(std::vector<bh::data::TestPatternDefinition>{plain, standard}));

  bh::data::SendData m;
  m.set_message_id(5);
  m.mutable_test_pattern();
  EXPECT_EQ(Send(m), -1);  // no request kind

  m.mutable_test_pattern()->mutable_get_current_state();
  EXPECT_EQ(Send(m), 0);
  m.mutable_test_pattern()->mutable_get_definitions();
  EXPECT_EQ(Send(m), 0);
  *m.mutable_test_pattern()->mutable_get_thumbnail()->mutable_pattern() = standard;
  EXPECT_EQ(Send(m), 0);
  m.mutable_test_pattern()->mutable_set_current_state()->mutable_pattern()->set_name_localization_key("set");
  EXPECT_EQ(Send(m), 0);

  const std::vector<bh::data::SendDataResponse> answers = Responses();
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& a : answers) EXPECT_EQ(a.message_id(), 5);
  EXPECT_EQ(answers[0].test_pattern().get_current_state().pattern().name_localization_key(), "bars");
  EXPECT_EQ(answers[1].test_pattern().get_definitions().patterns_size(), 2);
  EXPECT_EQ(answers[2].test_pattern().get_thumbnail().pattern().string(), "u-1");
  EXPECT_EQ(answers[2].test_pattern().get_thumbnail().image(), "PNG");
  ASSERT_EQ(s.stored.size(), 1u);  // only set_current_state writes the store
  EXPECT_EQ(s.stored[0].first, Property(&Run::test_pattern_state));

  s.hasLibrary = false;
  EXPECT_EQ(Send(m), -1000000000);
}

}  // namespace
