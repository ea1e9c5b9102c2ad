// Macros and props: lists, lookups by text, triggers, clears and pauses, and what goes to the host.
#include "ApiFixture.h"
#include "macros.pb.h"
#include "propDocument.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace tav::test {
namespace {

std::string U(int i) { return "aaaaaaaa-0000-0000-0000-00000000000" + std::to_string(i); }

// Macros 0..5: Intro, Song, 3, Outro, a/b, Msg (a message action); collections Worship and a/b.
void MacroDocument() {
  DocumentStateStore::Instance().macros_document.Set(FromText<bh::data::MacrosDocument>(
      "macros { uuid { string: '" + U(0) +
      "' } name: 'Intro' color { red: 1 green: 0.5 alpha: 1 } image_type: 62 "
      "image_data: 'own' } "
      "macros { uuid { string: '" +
      U(1) +
      "' } name: 'Song' image_type: 13 } "
      "macros { uuid { string: '" +
      U(2) +
      "' } name: '3' image_type: 70 } "
      "macros { uuid { string: '" +
      U(3) +
      "' } name: 'Outro' } "
      "macros { uuid { string: '" +
      U(4) +
      "' } name: 'a/b' } "
      "macros { uuid { string: '" +
      U(5) +
      "' } name: 'Msg' actions { type: ACTION_TYPE_TIMER } actions { type: "
      "ACTION_TYPE_MESSAGE } } "
      "macro_collections { uuid { string: '" +
      U(8) + "' } name: 'Worship' items { macro_id { string: '" + U(3) +
      "' } } items { macro_id { string: 'deleted' } } items { macro_id { string: '" + U(0) +
      "' } } } "
      "macro_collections { uuid { string: '" +
      U(9) + "' } name: 'a/b' items { macro_id { string: '" + U(1) + "' } } }"));
  DocumentStateStore::Instance().macro_icons.Set(FromText<bh::data::MacroIcons>(
      "icons { image_type: 13 image_data: 'bell' } icons { image_type: 13 image_data: 'second bell' } "
      "icons { image_type: 62 image_data: 'custom' }"));
}

std::string Macro(int i, const std::string& name, int index, const std::string& rest) {
  return "macro { id { uuid: \"" + U(i) + "\" name: \"" + name + "\"" +
         (index ? " index: " + std::to_string(index) : "") + " } " + rest + " }";
}

class MacrosProps : public ApiTest {};

TEST_F(MacrosProps, MacroLookupsByText) {
  const std::string found = "network_api_v1 { action { macro_response { get_macro { ";
  const std::string none = "network_api_v1 { action { error_response { } } }";
  const std::string color0 = "color { } image_type: \"Default\"";
  RunRows({
      {"no document", nullptr, "macro_request { macros {} }",
       "network_api_v1 { action { macro_response { macros { } } update_identifier: \"/v1/macros\" } }"},
      {"no document: a lookup", nullptr, "macro_request { get_macro { id: '0' } }", none},
      {"upper-case UUID", MacroDocument, "macro_request { get_macro { id: '" + Upper(U(3)) + "' } }",
       found + Macro(3, "Outro", 3, color0) + " } } } }"},
      {"a name that looks like a position comes first", MacroDocument,
       "macro_request { get_macro { id: '3' } }",
       found + Macro(2, "3", 2, "color { } image_type: \"70\"") + " } } } }"},
      {"digits alone are a position", MacroDocument, "macro_request { get_macro { id: '03' } }",
       found + Macro(3, "Outro", 3, color0) + " } } } }"},
      {"\" 3\" is no position", MacroDocument, "macro_request { get_macro { id: ' 3' } }", none},
      {"\"3x\" is no position", MacroDocument, "macro_request { get_macro { id: '3x' } }", none},
      // Digits and one other character, either side: no position. Read as a number digit by digit, "1+"
      // would be 5, the last macro.
      {"\"1\" is a position", MacroDocument, "macro_request { get_macro { id: '1' } }",
       found + Macro(1, "Song", 1, "color { } image_type: \"Bell\"") + " } } } }"},
      {"\"1+\" is no position", MacroDocument, "macro_request { get_macro { id: '1+' } }", none},
      {"\"+1\" is no position", MacroDocument, "macro_request { get_macro { id: '+1' } }", none},
      {"\"a1\" is no position", MacroDocument, "macro_request { get_macro { id: 'a1' } }", none},
      {"a UUID that names nothing is no position", MacroDocument,
       "macro_request { get_macro { id: '1a2b3c4d-0000-0000-0000-000000000000' } }", none},
      {"a position past 32 bits", MacroDocument, "macro_request { get_macro { id: '4294967296' } }", none},
      {"the position at the end", MacroDocument, "macro_request { get_macro { id: '6' } }", none},
      {"a negative position", MacroDocument, "macro_request { get_macro { id: '-1' } }", none},
      {"an empty text", MacroDocument, "macro_request { get_macro { id: '' } }", none},
      {"Worship/2: the collection's third item", MacroDocument,
       "macro_request { get_macro { id: 'Worship/2' } }",
       found + Macro(0, "Intro", 0, "color { red: 1 green: 0.5 alpha: 1 } image_type: \"Custom\"") +
           " } } } }"},
      {"a member by name inside the collection", MacroDocument,
       "macro_request { get_macro { id: 'Worship/Outro' } }",
       found + Macro(3, "Outro", 3, color0) + " } } } }"},
      {"a deleted member by position", MacroDocument, "macro_request { get_macro { id: 'Worship/1' } }",
       none},
      {"a%2Fb names the collection a/b", MacroDocument, "macro_request { get_macro { id: 'a%2Fb/0' } }",
       found + Macro(1, "Song", 1, "color { } image_type: \"Bell\"") + " } } } }"},
      {"no such collection: the whole text as a name", MacroDocument,
       "macro_request { get_macro { id: 'a/b' } }", found + Macro(4, "a/b", 4, color0) + " } } } }"},
      {"a custom icon is the macro's own", MacroDocument, "macro_request { macro_icon { id: 'Intro' } }",
       "network_api_v1 { action { macro_response { macro_icon { content_type: \"image/png\" icon: \"own\" } "
       "} } }"},
      {"the first icon of the type", MacroDocument, "macro_request { macro_icon { id: 'Song' } }",
       "network_api_v1 { action { macro_response { macro_icon { content_type: \"image/png\" icon: \"bell\" } "
       "} } }"},
      {"no icon bytes", MacroDocument, "macro_request { macro_icon { id: 'Outro' } }", none},
      {"changes go to the host", MacroDocument, "macro_request { put_macro { id: 'Intro' } }", "host"},
  });
}

TEST_F(MacrosProps, MacroCollectionsListADeletedMemberByItsIndexOnly) {
  MacroDocument();
  EXPECT_EQ(
      Answer("macro_request { get_macro_collection { id: 'Worship' } }"),
      "network_api_v1 { action { macro_response { get_macro_collection { macro_collection { id { uuid: \"" +
          U(8) + "\" name: \"Worship\" } macros { id { uuid: \"" + U(3) +
          "\" name: \"Outro\" } color { } image_type: "
          "\"Default\" } macros { id { index: 1 } } macros { id { uuid: \"" +
          U(0) +
          "\" name: \"Intro\" index: "
          "2 } color { red: 1 green: 0.5 alpha: 1 } image_type: \"Custom\" } } } } } }");
}

TEST_F(MacrosProps, MacroTriggers) {
  MacroDocument();
  EXPECT_EQ(Answer("macro_request { trigger_macro { id: 'Outro' } }"),
            "network_api_v1 { action { macro_response { trigger_macro { } } } }");
  EXPECT_EQ(QueuedAction(0),
            "name: \"Trigger Macro\" isEnabled: true type: ACTION_TYPE_MACRO macro { identification { "
            "parameter_uuid { string: \"" +
                U(3) +
                "\" } parameter_name: \"Outro\" } } | "
                "network_identifier { identifiers { index: 3 } } request_client_context: true");
  // A message action: the host triggers it, named by its UUID.
  bh::data::TavApiIn sent;
  EXPECT_FALSE(Ask("macro_request { trigger_macro { id: '5' } }", nullptr, &sent));
  EXPECT_EQ(sent.network_api_v1().action().macro_request().trigger_macro().id(), U(5));
  EXPECT_EQ(trigger->requests.size(), 1u);
  EXPECT_EQ(Answer("macro_request { trigger_macro { id: 'nothing' } }"),
            "network_api_v1 { action { error_response { } } }");
  trigger.reset();
  EXPECT_EQ(Answer("macro_request { trigger_macro { id: 'Outro' } }"),
            "network_api_v1 { action { error_response { error: INTERNAL_ERROR } } }");
}

void PropDocument() {
  DocumentStateStore::Instance().prop_document.Set(FromText<bh::data::PropDocument>(
      "cues { uuid { string: '" + U(0) + "' } name: 'Logo' actions { uuid { string: '" + U(7) +
      "' } slide { prop { auto_clear_enabled: true auto_clear_duration: 4.5 } } } } "
      "cues { uuid { string: '" +
      U(1) +
      "' } name: 'Lower third' actions { media { } } } "
      "cues { uuid { string: '" +
      U(2) +
      "' } name: 'Empty' } "
      "prop_collections { uuid { string: '" +
      U(8) +
      "' } name: 'Set' single_prop_enabled: true items { prop_cue_uuid "
      "{ string: '" +
      U(0) + "' } } items { prop_cue_uuid { string: 'gone' } } }"));
  RuntimeStateStore::Instance().active_props.Set(
      ListFromTexts<bh::data::UUID>({"string: '" + Upper(U(0)) + "'"}));
}

TEST_F(MacrosProps, Props) {
  const std::string logo = "id { uuid: \"" + U(0) +
                           "\" name: \"Logo\" } is_active: true auto_clear_enabled: true "
                           "auto_clear_duration: 4.5";
  RunRows({
      {"no document", nullptr, "prop_request { props {} }",
       "network_api_v1 { action { prop_response { props { } } update_identifier: \"/v1/props\" } }"},
      {"the list: a media first action has no auto clear", PropDocument, "prop_request { props {} }",
       "network_api_v1 { action { prop_response { props { props { " + logo + " } props { id { uuid: \"" +
           U(1) + "\" name: \"Lower third\" index: 1 } } props { id { uuid: \"" + U(2) +
           "\" name: \"Empty\" index: 2 } } } } update_identifier: \"/v1/props\" } }"},
      {"collections: a deleted prop by its index only", PropDocument,
       "prop_request { get_prop_collections {} }",
       "network_api_v1 { action { prop_response { get_prop_collections { prop_collections { collections { id "
       "{ uuid: "
       "\"" +
           U(8) + "\" name: \"Set\" } props { " + logo +
           " } props { id { index: 1 } } single_prop_enabled: true } "
           "} } } update_identifier: \"/v1/prop_collections\" } }"},
      {"a prop inside its collection", PropDocument, "prop_request { get_prop { id: 'Set/0' } }",
       "network_api_v1 { action { prop_response { get_prop { prop { " + logo + " } } } } }"},
      {"clearing a prop without actions", PropDocument, "prop_request { clear_prop { id: 'Empty' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"pausing an unknown prop", PropDocument, "prop_request { pause_prop { id: 'x' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"new collections go to the host", PropDocument, "prop_request { post_prop_collections { name: 'n' } }",
       "host"},
  });
}

TEST_F(MacrosProps, PropChangesOnScreenAreQueued) {
  PropDocument();
  EXPECT_EQ(Answer("prop_request { clear_prop { id: 'Logo' } }"),
            "network_api_v1 { action { prop_response { clear_prop { } } } }");
  ASSERT_EQ(trigger->requests.size(), 1u);
  const auto* clear = trigger->requests[0]->As<triggering::Clear>();
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->layer, 5);
  EXPECT_EQ(uuid::ToString(clear->item), U(7));
  EXPECT_EQ(Answer("prop_request { pause_prop { id: '1' } }"),
            "network_api_v1 { action { prop_response { pause_prop { } } } }");
  EXPECT_EQ(Answer("prop_request { resume_prop { id: 'Logo' } }"),
            "network_api_v1 { action { prop_response { resume_prop { } } } }");
  ASSERT_EQ(trigger->pauses.size(), 2u);
  EXPECT_EQ(DecodeAs("bh.data.PropPauseRequest", trigger->pauses[0]),
            "prop_id { string: \"" + U(1) + "\" } pause { }");
  EXPECT_EQ(DecodeAs("bh.data.PropPauseRequest", trigger->pauses[1]),
            "prop_id { string: \"" + U(0) + "\" } resume { }");
}

TEST_F(MacrosProps, PropRequestsOfTheHostCarryTheUuid) {
  PropDocument();
  bh::data::TavApiIn sent;
  EXPECT_FALSE(Ask("prop_request { trigger_prop { id: 'Lower third' } }", nullptr, &sent));
  EXPECT_EQ(sent.network_api_v1().action().prop_request().trigger_prop().id(), U(1));
  EXPECT_FALSE(Ask("prop_request { trigger_prop { id: 'unknown' } }", nullptr, &sent));
  EXPECT_EQ(sent.network_api_v1().action().prop_request().trigger_prop().id(), "unknown");
  EXPECT_FALSE(Ask("prop_request { delete_prop_collection { id: 'Set' } }", nullptr, &sent));
  EXPECT_EQ(sent.network_api_v1().action().prop_request().delete_prop_collection().id(), U(8));
  EXPECT_TRUE(trigger->requests.empty());
}

}  // namespace
}  // namespace tav::test
