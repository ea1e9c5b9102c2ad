// The active presentation, its slide index and timeline status, and their streams.
#include "ApiFixture.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace tav::test {
namespace {

const std::string kPres = "abcdef00-0000-0000-0000-000000000001";
const std::string kCue1 = "abcdef00-0000-0000-0000-0000000000c1";
const std::string kCue2 = "abcdef00-0000-0000-0000-0000000000c2";

// As the host stores text: RTF with a font table.
std::string Rtf(const std::string& text) {
  return "{\\\\rtf1\\\\ansi\\\\ansicpg1252{\\\\fonttbl\\\\f0\\\\fswiss Helvetica;}\\\\f0\\\\fs24 " + text + "}";
}

std::string SlideState(const std::string& extra = "") {
  const std::string slide =
      "actions { label { text: 'Verse' } slide { presentation { notes { rtf_data: '" + Rtf("Sing") + "' } "
      "base_slide { elements { element { text { rtf_data: '" + Rtf("A") + "' } } } elements { element { } } "
      "elements { element { text { rtf_data: '" + Rtf("C") + "' } } } } } } }";
  return "presentation { uuid { string: '" + kPres + "' } name: 'Sunday' "
         "cues { uuid { string: '" + Upper(kCue1) + "' } isEnabled: true " + slide + " } "
         "cues { uuid { string: '" + kCue2 + "' } actions { label { text: 'Clip' } media { } } } "
         "cue_groups { group { name: 'Verse' color { red: 1 green: 0.5 alpha: 1 } } cue_identifiers { string: '" + kCue1 +
         "' } cue_identifiers { string: 'missing' } cue_identifiers { string: '" + kCue2 + "' } } "
         "cue_groups { group { name: 'Empty' } cue_identifiers { string: 'gone' } } } "
         "playlist { items { items { } items { presentation { document_path { absolute_string: 'file:///s.pro' } } } } } "
         "current_cue_index: 3 current_playlist_index: 1 " + extra;
}

void Live(const std::string& text) {
  RuntimeStateStore::Instance().presentation.Set(
      FromText<bh::data::TriggerTransferRenderState_SlideState>(text));
  RuntimeStateStore::Instance().presentation.changed.WaitForPendingRaise();
}

const std::string kActive =
    "network_api_v1 { action { presentation_response { active { presentation { id { uuid: \"" + kPres +
    "\" name: \"Sunday\" index: 1 } groups { name: \"Verse\" color { red: 1 green: 0.5 alpha: 1 } slides { enabled: "
    "true notes: \"Sing\" text: \"A\\r\\rC\" label: \"Verse\" } slides { label: \"Clip\" } } groups { name: \"Empty\" "
    "color { } } presentation_path: \"file:///s.pro\" } } } update_identifier: \"/v1/presentation/active\" } }";

class PresentationTest : public ApiTest {};

TEST_F(PresentationTest, Requests) {
  const auto live = [] { Live(SlideState()); };
  RunRows({
      {"nothing live", nullptr, "presentation_request { active {} }",
       "network_api_v1 { action { presentation_response { active { } } update_identifier: \"/v1/presentation/active\" "
       "} }"},
      {"nothing live: slide index", nullptr, "presentation_request { slide_index {} }",
       "network_api_v1 { action { presentation_response { slide_index { } } update_identifier: "
       "\"/v1/presentation/slide_index\" } }"},
      {"nothing live: timeline", nullptr, "presentation_request { active_presentation_timeline_status {} }",
       "network_api_v1 { action { error_response { } } }"},
      {"A CR CR C; a missing cue left out; a media slide keeps its label", live, "presentation_request { active {} }",
       kActive},
      {"the slide index", live, "presentation_request { slide_index {} }",
       "network_api_v1 { action { presentation_response { slide_index { presentation_index { index: 3 "
       "presentation_id { uuid: \"" + kPres + "\" name: \"Sunday\" index: 4294967295 } } } } update_identifier: "
       "\"/v1/presentation/slide_index\" } }"},
      {"a slide state without presentation", [] { Live("current_cue_index: 2"); },
       "presentation_request { slide_index {} }",
       "network_api_v1 { action { presentation_response { slide_index { presentation_index { index: 2 "
       "presentation_id { index: 4294967295 } } } } update_identifier: \"/v1/presentation/slide_index\" } }"},
      {"the timeline", [] { Live(SlideState("timeline_state { active: true current_time: 2.5 }")); },
       "presentation_request { active_presentation_timeline_status {} }",
       "network_api_v1 { action { presentation_response { active_presentation_timeline_status { is_running: true "
       "current_time: 2.5 } } update_identifier: \"/v1/presentation/active/timeline\" } }"},
      {"the focused presentation goes to the host", live, "presentation_request { focused {} }", "host"},
  });
}

TEST_F(PresentationTest, FlagOffLeavesEverythingToTheHostAndOpensNoStream) {
  auto flags = DocumentStateStore::Instance().feature_flags.Get();
  flags.set_core_networkapi_presentation(false);
  DocumentStateStore::Instance().feature_flags.Set(flags);
  std::string answer;
  EXPECT_FALSE(Ask("presentation_request { active {} }", &answer));
  Live(SlideState());
  clock->Advance(1000 * kMs);
  hub->ApiMonitors()->Loop().WaitEvent([] {});
  EXPECT_TRUE(hub->Pushes().empty());
}

TEST_F(PresentationTest, ActiveAndSlideIndexStreams) {
  Answer("presentation_request { active {} }");
  Answer("presentation_request { active {} }");  // one monitor serves both
  Answer("presentation_request { slide_index {} }");
  Live(SlideState());
  clock->Advance(100 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(2));
  hub->ApiMonitors()->Loop().WaitEvent([] {});
  const auto pushes = hub->Pushes();
  ASSERT_EQ(pushes.size(), 2u);
  std::vector<std::string> decoded{Decoded(pushes[0]), Decoded(pushes[1])};
  std::sort(decoded.begin(), decoded.end());
  EXPECT_EQ(decoded[0], kActive);
  EXPECT_EQ(decoded[1], "network_api_v1 { action { presentation_response { slide_index { presentation_index { index: 3 "
                        "presentation_id { uuid: \"" + kPres + "\" name: \"Sunday\" index: 4294967295 } } } } "
                        "update_identifier: \"/v1/presentation/slide_index\" } }");
  // Cleared: an empty active 100 ms later.
  RuntimeStateStore::Instance().presentation.Set(std::nullopt);
  RuntimeStateStore::Instance().presentation.changed.WaitForPendingRaise();
  clock->Advance(100 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(4));
}

TEST_F(PresentationTest, TimelineStatusAtMostOncePerSecondWithTheLatestState) {
  Live(SlideState("timeline_state { active: true current_time: 1 }"));
  Answer("presentation_request { active_presentation_timeline_status {} }");
  const auto at = [&](double time) {
    Live(SlideState("timeline_state { active: true current_time: " + std::to_string(time) + " }"));
  };
  at(1.2);  // a second has passed since nothing was sent: at once
  ASSERT_EQ(hub->Pushes().size(), 1u);
  for (double time : {1.4, 1.6, 1.8, 2.0}) {
    clock->Advance(200 * kMs);
    at(time);
  }
  hub->ApiMonitors()->Loop().WaitEvent([] {});
  EXPECT_EQ(hub->Pushes().size(), 1u);
  clock->Advance(200 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(2));
  EXPECT_EQ(Decoded(hub->Pushes()[1]),
            "network_api_v1 { action { presentation_response { active_presentation_timeline_status { is_running: true "
            "current_time: 2 } } update_identifier: \"/v1/presentation/active/timeline\" } }");
  RuntimeStateStore::Instance().presentation.Set(std::nullopt);  // cleared: the timeline stream says nothing
  RuntimeStateStore::Instance().presentation.changed.WaitForPendingRaise();
  clock->Advance(2000 * kMs);
  hub->ApiMonitors()->Loop().WaitEvent([] {});
  EXPECT_EQ(hub->Pushes().size(), 2u);
}

}  // namespace
}  // namespace tav::test
