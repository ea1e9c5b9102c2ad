// Stage requests and their update streams.
#include "ApiFixture.h"
#include "stage.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavscreen.pb.h"

namespace tav::test {
namespace {

const std::string kA = "aaaaaaaa-0000-0000-0000-00000000000a";
const std::string kB = "bbbbbbbb-0000-0000-0000-00000000000b";
const std::string kC = "cccccccc-0000-0000-0000-00000000000c";
const std::string kLyrics = "dddddddd-0000-0000-0000-00000000000d";
const std::string kClock = "eeeeeeee-0000-0000-0000-00000000000e";


std::vector<bh::data::TavimoScreen> Screens(const std::string& stageColour = "") {
  return ListFromTexts<bh::data::TavimoScreen>(
      {"name: 'Main' screen_type: SCREEN_TYPE_AUDIENCE uuid { string: '" + kA + "' }",
       "name: 'Stage 1' screen_type: SCREEN_TYPE_STAGE uuid { string: '" + kB + "' } " + stageColour,
       "name: 'Stage 2' screen_type: SCREEN_TYPE_STAGE uuid { string: '" + kC + "' }"});
}

bh::data::Stage_ScreenAssignment Assign(const std::string& screen, const std::string& screenName,
                                        const std::string& layout) {
  return FromText<bh::data::Stage_ScreenAssignment>("screen { parameter_uuid { string: '" + screen +
                                                    "' } parameter_name: '" + screenName +
                                                    "' } layout { parameter_uuid { string: '" + layout + "' } }");
}

void StageDocuments() {
  auto& store = DocumentStateStore::Instance();
  store.tav_screens.Set(Screens());
  store.stage_document.Set(FromText<bh::data::Stage_Document>("layouts { name: 'Lyrics' uuid { string: '" + kLyrics +
                                                              "' } } layouts { name: 'Clock' uuid { string: '" +
                                                              kClock + "' } }"));
  store.stage_layout_mappings.Set({Assign(kA, "Main", kClock), Assign(kB, "Stage 1", Upper(kLyrics)),
                                   Assign(kC, "Stage 2", kClock)});
}

std::string Id(const std::string& uuid, const std::string& name, uint32_t index) {
  return "{ uuid: \"" + uuid + "\"" + (name.empty() ? "" : " name: \"" + name + "\"") +
         (index ? " index: " + std::to_string(index) : "") + " }";
}

const std::string kMap = "entries { screen " + Id(kA, "Main", 4294967295u) + " layout " + Id(kClock, "Clock", 1) +
                         " } entries { screen " + Id(kB, "Stage 1", 0) + " layout " + Id(Upper(kLyrics), "Lyrics", 0) +
                         " } entries { screen " + Id(kC, "Stage 2", 1) + " layout " + Id(kClock, "Clock", 1) + " }";

class StageTest : public ApiTest {};

TEST_F(StageTest, Requests) {
  const std::string none = "network_api_v1 { action { error_response { } } }";
  RunRows({
      {"no assignments: no map", nullptr, "stage_request { get_layout_map {} }",
       "network_api_v1 { action { stage_response { get_layout_map { } } update_identifier: \"/v1/stage/layout_map\" } }"},
      {"the map: an audience screen has no stage index; layouts by UUID in any case", StageDocuments,
       "stage_request { get_layout_map {} }",
       "network_api_v1 { action { stage_response { get_layout_map { map { " + kMap +
           " } } } update_identifier: \"/v1/stage/layout_map\" } }"},
      {"\"1\": the second assignment, whose layout text differs in case", StageDocuments,
       "stage_request { get_screen_layout { id: '1' } }",
       "network_api_v1 { action { error_response { error: INTERNAL_ERROR } } }"},
      {"by screen name", StageDocuments, "stage_request { get_screen_layout { id: 'Stage 2' } }",
       "network_api_v1 { action { stage_response { get_screen_layout { id " + Id(kClock, "Clock", 1) + " } } } }"},
      {"by screen UUID in upper case", StageDocuments,
       "stage_request { get_screen_layout { id: '" + Upper(kA) + "' } }",
       "network_api_v1 { action { stage_response { get_screen_layout { id " + Id(kClock, "Clock", 1) + " } } } }"},
      {"\"01\" is no position", StageDocuments, "stage_request { get_screen_layout { id: '01' } }", none},
      {"the position at the end", StageDocuments, "stage_request { get_screen_layout { id: '3' } }", none},
      {"stage screens only", StageDocuments, "stage_request { get_screens {} }",
       "network_api_v1 { action { stage_response { get_screens { screens " + Id(kB, "Stage 1", 0) + " screens " +
           Id(kC, "Stage 2", 1) + " } } update_identifier: \"/v1/stage/screens\" } }"},
      {"layouts", StageDocuments, "stage_request { get_layouts {} }",
       "network_api_v1 { action { stage_response { get_layouts { layouts { id " + Id(kLyrics, "Lyrics", 0) +
           " } layouts { id " + Id(kClock, "Clock", 1) + " } } } update_identifier: \"/v1/stage/layouts\" } }"},
      {"no message", nullptr, "stage_request { get_message {} }",
       "network_api_v1 { action { stage_response { get_message { } } update_identifier: \"/v1/stage/message\" } }"},
      {"changing the map goes to the host", StageDocuments, "stage_request { set_layout_map {} }", "host"},
      {"layout thumbnails go to the host", StageDocuments, "stage_request { get_layout_thumbnail { id: '0' } }", "host"},
  });
}

TEST_F(StageTest, MessagesAreQueuedAndTheHostIsTold) {
  EXPECT_EQ(Answer("stage_request { put_message { message: 'Hello' } }"),
            "network_api_v1 { action { stage_response { put_message { } } } }");
  EXPECT_EQ(Answer("stage_request { put_message { message: '' } }"),
            "network_api_v1 { action { stage_response { put_message { } } } }");
  EXPECT_EQ(Answer("stage_request { delete_message {} }"),
            "network_api_v1 { action { stage_response { delete_message { } } } }");
  ASSERT_EQ(trigger->requests.size(), 3u);
  const auto message = [&](size_t i) {
    const auto* m = trigger->requests[i]->As<triggering::StageMessage>();
    return m ? m->text + (m->show ? " shown" : " hidden") : std::string("other");
  };
  EXPECT_EQ(message(0), "Hello shown");
  EXPECT_EQ(message(1), " hidden");
  EXPECT_EQ(message(2), " hidden");
  EXPECT_EQ(HostMessages(), (std::vector<std::string>{"show_message { message: \"Hello\" }", "show_message { }",
                                                      "hide_message { }"}));
  trigger.reset();
  EXPECT_EQ(Answer("stage_request { put_message { message: 'x' } }"),
            "network_api_v1 { action { error_response { error: INTERNAL_ERROR } } }");
  EXPECT_EQ(HostMessages().size(), 3u);
}

TEST_F(StageTest, StreamsOfScreensLayoutsAndMessage) {
  StageDocuments();
  auto& store = DocumentStateStore::Instance();
  const auto settle = [&] {
    store.tav_screens.changed.WaitForPendingRaise();
    store.stage_document.changed.WaitForPendingRaise();
    RuntimeStateStore::Instance().stage_message.changed.WaitForPendingRaise();
  };
  settle();
  Answer("stage_request { get_screens {} }");
  Answer("stage_request { get_layouts {} }");
  Answer("stage_request { get_message {} }");
  // The first screens event sends the stage screens though they equal the answer given.
  auto screens = Screens();
  screens[0].set_name("Main renamed");
  store.tav_screens.Set(screens);
  settle();
  ASSERT_EQ(hub->Pushes().size(), 1u);
  store.tav_screens.Set(Screens());  // only the audience screen's name: nothing
  settle();
  EXPECT_EQ(hub->Pushes().size(), 1u);
  store.tav_screens.Set(Screens("background_color_enabled: true"));  // a stage screen's property: same identifiers
  settle();
  ASSERT_EQ(hub->Pushes().size(), 2u);
  EXPECT_EQ(Decoded(hub->Pushes()[1]), "network_api_v1 { action { stage_response { get_screens { screens " +
                                           Id(kB, "Stage 1", 0) + " screens " + Id(kC, "Stage 2", 1) +
                                           " } } update_identifier: \"/v1/stage/screens\" } }");
  store.stage_document.Set(FromText<bh::data::Stage_Document>("layouts { name: 'Words' uuid { string: '" + kLyrics + "' } }"));
  settle();
  ASSERT_EQ(hub->Pushes().size(), 3u);
  EXPECT_EQ(Decoded(hub->Pushes()[2]), "network_api_v1 { action { stage_response { get_layouts { layouts { id " +
                                           Id(kLyrics, "Words", 0) + " } } } update_identifier: \"/v1/stage/layouts\" } }");
  RuntimeStateStore::Instance().stage_message.Set("Now");
  settle();
  RuntimeStateStore::Instance().stage_message.Set("");
  settle();
  ASSERT_EQ(hub->Pushes().size(), 5u);
  EXPECT_EQ(Decoded(hub->Pushes()[3]), "network_api_v1 { action { stage_response { get_message { message: \"Now\" } } "
                                       "update_identifier: \"/v1/stage/message\" } }");
  EXPECT_EQ(Decoded(hub->Pushes()[4]), "network_api_v1 { action { stage_response { get_message { } } "
                                       "update_identifier: \"/v1/stage/message\" } }");
}

TEST_F(StageTest, LayoutMapChangesGoOutOnceAHundredMillisecondsAfterTheLast) {
  StageDocuments();
  auto& store = DocumentStateStore::Instance();
  store.stage_layout_mappings.changed.WaitForPendingRaise();
  Answer("stage_request { get_layout_map {} }");
  store.stage_layout_mappings.Set({Assign(kB, "Stage 1", kClock)});
  store.stage_layout_mappings.changed.WaitForPendingRaise();
  clock->Advance(50 * kMs);
  store.stage_layout_mappings.Set({Assign(kC, "Stage 2", kLyrics)});
  store.stage_layout_mappings.changed.WaitForPendingRaise();
  clock->Advance(100 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(1));
  EXPECT_EQ(Decoded(hub->Pushes()[0]), "network_api_v1 { action { stage_response { get_layout_map { map { entries { "
                                       "screen " + Id(kC, "Stage 2", 1) + " layout " + Id(kLyrics, "Lyrics", 0) +
                                       " } } } } update_identifier: \"/v1/stage/layout_map\" } }");
  // A layout renamed that the map names: pushed with the new name; a screen change that leaves the map: nothing.
  store.tav_screens.Set(Screens("background_color_enabled: true"));
  store.tav_screens.changed.WaitForPendingRaise();
  store.stage_document.Set(FromText<bh::data::Stage_Document>("layouts { name: 'Words' uuid { string: '" + kLyrics + "' } }"));
  store.stage_document.changed.WaitForPendingRaise();
  clock->Advance(100 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(2));
  EXPECT_EQ(Decoded(hub->Pushes()[1]), "network_api_v1 { action { stage_response { get_layout_map { map { entries { "
                                       "screen " + Id(kC, "Stage 2", 1) + " layout " + Id(kLyrics, "Words", 0) +
                                       " } } } } update_identifier: \"/v1/stage/layout_map\" } }");
}

}  // namespace
}  // namespace tav::test
