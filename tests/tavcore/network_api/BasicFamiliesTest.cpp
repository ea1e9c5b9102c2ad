// Masks, looks, messages and video inputs, answered from the stores.
#include "ApiFixture.h"
#include "messages.pb.h"
#include "playlist.pb.h"
#include "tavAudienceLook.pb.h"
#include "tavMask.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "timers.pb.h"

namespace tav::test {
namespace {

constexpr const char* kU1 = "11111111-1111-1111-1111-111111111111";
constexpr const char* kU2 = "22222222-2222-2222-2222-222222222222";
constexpr const char* kU3 = "3333aaaa-3333-3333-3333-333333333333";

std::string Q(const std::string& text) { return "\"" + text + "\""; }

class BasicFamilies : public ApiTest {};

TEST_F(BasicFamilies, Masks) {
  const auto three = [] {
    DocumentStateStore::Instance().masks.Set(ListFromTexts<bh::data::TavMask>(
        {std::string("name: 'A' base_slide { uuid { string: '") + kU1 + "' } }", "name: 'A'",
         std::string("name: 'C' base_slide { uuid { string: '") + kU3 + "' } }"}));
  };
  const std::string a = std::string("uuid: ") + Q(kU1) + " name: \"A\"";
  RunRows({
      {"no masks: an empty list", nullptr, "masks_request { masks {} }",
       "network_api_v1 { action { masks_response { masks { } } } }"},
      {"the list; a mask without a slide has no uuid", three, "masks_request { masks {} }",
       "network_api_v1 { action { masks_response { masks { masks { " + a +
           " } masks { name: \"A\" index: 1 } masks { uuid: " + Q(kU3) + " name: \"C\" index: 2 } } } } }"},
      {"by upper-case UUID", three, "masks_request { get_mask { id: '3333AAAA-3333-3333-3333-333333333333' } }",
       "network_api_v1 { action { masks_response { get_mask { id { uuid: " + Q(kU3) + " name: \"C\" index: 2 } } } } }"},
      {"a name shared: the first", three, "masks_request { get_mask { id: 'A' } }",
       "network_api_v1 { action { masks_response { get_mask { id { " + a + " } } } } }"},
      {"a position", three, "masks_request { get_mask { id: '1' } }",
       "network_api_v1 { action { masks_response { get_mask { id { name: \"A\" index: 1 } } } } }"},
      {"the position at the end", three, "masks_request { get_mask { id: '3' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"a text with a slash", three, "masks_request { get_mask { id: 'A/0' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"thumbnails go to the host", three, "masks_request { get_thumbnail { id: 'A' } }", "host"},
      {"no member goes to the host", three, "masks_request { }", "host"},
  });
}

TEST_F(BasicFamilies, Looks) {
  const auto looks = [] {
    auto& store = DocumentStateStore::Instance();
    store.audience_looks.Set(ListFromTexts<bh::data::TavAudienceLook>(
        {std::string("uuid { string: '") + kU1 + "' } name: 'Plain'",
         "name: 'Video' screen_looks { live_video_enabled: true }",
         std::string("name: 'Full' screen_looks { presentation_background_enabled: true "
                     "presentation_foreground_enabled: true announcements_enabled: true props_layer_enabled: true "
                     "messages_layer_enabled: true template_slide_uuid { string: '") +
             kU2 + "' } mask_uuid { string: '" + kU3 + "' } }"}));
    store.live_audience_look.Set(FromText<bh::data::TavAudienceLook>(
        std::string("name: 'Live' screen_looks { presentation_background_enabled: true "
                    "presentation_foreground_enabled: true announcements_enabled: true props_layer_enabled: true "
                    "messages_layer_enabled: true template_slide_uuid { string: '") +
        kU2 + "' } mask_uuid { string: '" + kU3 + "' } }"));
  };
  const std::string full = "screens { media: true slide: true announcements: true props: true messages: true "
                           "presentation: " + Q(kU2) + " mask: " + Q(kU3) + " }";
  RunRows({
      {"no looks: an empty list", nullptr, "looks_request { looks {} }",
       "network_api_v1 { action { looks_response { looks { } } update_identifier: \"/v1/looks\" } }"},
      {"no looks: the current look has index 0", nullptr, "looks_request { get_current_look {} }",
       "network_api_v1 { action { looks_response { get_current_look { look { id { } } } } "
       "update_identifier: \"/v1/look/current\" } }"},
      {"the list", looks, "looks_request { looks {} }",
       "network_api_v1 { action { looks_response { looks { looks { id { uuid: " + Q(kU1) +
           " name: \"Plain\" } } looks { id { name: \"Video\" index: 1 } screens { video_input: true } } "
           "looks { id { name: \"Full\" index: 2 } " + full + " } } } update_identifier: \"/v1/looks\" } }"},
      {"the current look by equal screen looks: index 2 with its own name", looks,
       "looks_request { get_current_look {} }",
       "network_api_v1 { action { looks_response { get_current_look { look { id { name: \"Live\" index: 2 } " + full +
           " } } } update_identifier: \"/v1/look/current\" } }"},
      {"a look by name", looks, "looks_request { get_look { id: 'Video' } }",
       "network_api_v1 { action { looks_response { get_look { look { id { name: \"Video\" index: 1 } "
       "screens { video_input: true } } } } } }"},
      {"an unknown look", looks, "looks_request { get_look { id: 'Nope' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"triggering goes to the host", looks, "looks_request { trigger_look { id: 'Video' } }", "host"},
  });
}

TEST_F(BasicFamilies, LooksCurrentWithoutScreensMatchesTheFirstWithout) {
  auto& store = DocumentStateStore::Instance();
  store.audience_looks.Set(ListFromTexts<bh::data::TavAudienceLook>(
      {"name: 'V' screen_looks { live_video_enabled: true }", "name: 'Empty'"}));
  store.live_audience_look.Set(FromText<bh::data::TavAudienceLook>("name: 'Now'"));
  EXPECT_EQ(Answer("looks_request { get_current_look {} }"),
            "network_api_v1 { action { looks_response { get_current_look { look { id { name: \"Now\" index: 1 } } } } "
            "update_identifier: \"/v1/look/current\" } }");
}

const std::string kMessageWithTokens = std::string("uuid { string: '") + kU1 +
                                       "' } title: 'Welcome' message_text: 'Hi ${a} ${t} ${c}' visible_on_network: true "
                                       "template { slide_uuid { string: '" + kU2 + "' } slide_name: 'Theme' } "
                                       "tokens { uuid { string: 'tok-none' } text { name: 'none' } } "
                                       "tokens { uuid { string: 'tok-a' } text { name: 'a' } } "
                                       "tokens { uuid { string: 'tok-t' } timer { name: 'Run' timer_uuid { string: '" +
                                       kU3 + "' } } } "
                                       "tokens { uuid { string: 'tok-c' } clock { } } "
                                       "tokens { uuid { string: 'tok-x' } text { name: 'x' } } "
                                       "token_values { token_id { string: 'tok-a' } token_name: 'a' text { value: 'A' } } "
                                       "token_values { token_id { string: 'tok-t' } token_name: 't' timer { configuration "
                                       "{ countdown { duration: 90.9 } allows_overrun: true } format { minute: STYLE_LONG "
                                       "second: STYLE_LONG millisecond: 5 } } } "
                                       "token_values { token_id { string: 'tok-c' } token_name: 'c' clock { format { "
                                       "date_type: DATE_FORMATTER_STYLE_FULL military_time_enabled: true } } } "
                                       "token_values { token_id { string: 'tok-x' } token_name: 'x' clock { } }";

TEST_F(BasicFamilies, Messages) {
  const auto messages = [] {
    auto& store = DocumentStateStore::Instance();
    store.message_document.Set(FromText<bh::data::MessageDocument>(
        "messages { " + kMessageWithTokens + " } messages { title: 'Second' uuid { string: '" + kU2 + "' } }"));
    store.timers_document.Set(FromText<bh::data::TimersDocument>(
        std::string("timers { name: 'One' } timers { name: 'Two' } timers { name: 'Three' uuid { string: '") + kU3 +
        "' } }"));
  };
  const std::string welcome =
      "id { uuid: " + Q(kU1) + " name: \"Welcome\" } message: \"Hi ${a} ${t} ${c}\" "
      "tokens { name: \"a\" text { text: \"A\" } } "
      "tokens { name: \"Run\" timer { id { uuid: " + Q(kU3) + " name: \"Three\" index: 2 } allows_overrun: true "
      "countdown { duration: 90 } format { minute: long second: long } } } "
      "tokens { name: \"c\" clock { date: full is_24_hours: true } } "
      "tokens { name: \"x\" text { } } "
      "theme { uuid: " + Q(kU2) + " name: \"Theme\" } visible_on_network: true";
  RunRows({
      {"no messages", nullptr, "message_request { messages {} }",
       "network_api_v1 { action { message_response { messages { } } update_identifier: \"/v1/messages\" } }"},
      {"the list: a token without value left out, the timer named from the document", messages,
       "message_request { messages {} }",
       "network_api_v1 { action { message_response { messages { messages { " + welcome + " } messages { id { uuid: " +
           Q(kU2) + " name: \"Second\" index: 1 } theme { } } } } update_identifier: \"/v1/messages\" } }"},
      {"one by title", messages, "message_request { get_message { id: 'Second' } }",
       "network_api_v1 { action { message_response { get_message { message { id { uuid: " + Q(kU2) +
           " name: \"Second\" index: 1 } theme { } } } } } }"},
      {"an unknown message", messages, "message_request { get_message { id: 'x' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"clearing an unknown message", messages, "message_request { clear_message { id: 'x' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"showing goes to the host", messages, "message_request { trigger_message { id: 'Second' } }", "host"},
  });
}

TEST_F(BasicFamilies, MessageTimerTokenOfAnUnknownTimerHasNoIndex) {
  DocumentStateStore::Instance().message_document.Set(FromText<bh::data::MessageDocument>(
      "messages { title: 'M' tokens { uuid { string: 't' } timer { timer_uuid { string: '" + std::string(kU3) +
      "' } } } token_values { token_id { string: 't' } token_name: 'n' } }"));
  EXPECT_EQ(Answer("message_request { get_message { id: '0' } }"),
            "network_api_v1 { action { message_response { get_message { message { id { name: \"M\" } tokens { name: "
            "\"n\" timer { id { uuid: " + Q(kU3) + " index: 4294967295 } format { } } } theme { } } } } } }");
}

TEST_F(BasicFamilies, ClearMessageQueuesOneClearOfTheMessagesLayer) {
  DocumentStateStore::Instance().message_document.Set(
      FromText<bh::data::MessageDocument>("messages { " + kMessageWithTokens + " }"));
  EXPECT_EQ(Answer("message_request { clear_message { id: 'Welcome' } }"),
            "network_api_v1 { action { message_response { clear_message { } } } }");
  ASSERT_EQ(trigger->requests.size(), 1u);
  const auto* clear = trigger->requests[0]->As<triggering::Clear>();
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->layer, 6);
  EXPECT_EQ(uuid::ToString(clear->item), kU1);
  EXPECT_NE(clear->handle, 0u);
  trigger.reset();
  InterfaceRegistry::Current().Set<triggering::ITriggerController>(std::weak_ptr<triggering::ITriggerController>());
  EXPECT_EQ(Answer("message_request { clear_message { id: 'Welcome' } }"),
            "network_api_v1 { action { error_response { error: INTERNAL_ERROR } } }");
}

TEST_F(BasicFamilies, VideoInputs) {
  const auto inputs = [] {
    DocumentStateStore::Instance().live_video_playlist.Set(FromText<bh::data::Playlist>(
        std::string("items { items { name: 'Cam 1' uuid { string: '") + kU1 +
        "' } } items { name: 'Cam 2' } items { name: 'Cam 3' } }"));
  };
  RunRows({
      {"none", nullptr, "video_inputs_request { get_all {} }",
       "network_api_v1 { action { video_inputs_response { get_all { } } } }"},
      {"three", inputs, "video_inputs_request { get_all {} }",
       "network_api_v1 { action { video_inputs_response { get_all { inputs { uuid: " + Q(kU1) +
           " name: \"Cam 1\" } inputs { name: \"Cam 2\" index: 1 } inputs { name: \"Cam 3\" index: 2 } } } } }"},
      {"triggering goes to the host", inputs, "video_inputs_request { trigger { id: 'Cam 1' } }", "host"},
  });
}

}  // namespace
}  // namespace tav::test
