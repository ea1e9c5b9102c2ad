// The stored props, macros, icons, messages and playlist cues that actions and linked machines name,
// by UUID, name and network identifier, against a document store filled here.
#include <gtest/gtest.h>

#include <variant>

#include "action.pb.h"
#include "cue.pb.h"
#include "macros.pb.h"
#include "messages.pb.h"
#include "playlist.pb.h"
#include "propDocument.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/engine/DocumentLookups.h"

namespace tav {
namespace {

using Component = std::variant<int, std::string>;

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

std::string Uid(int n) { return "0b0b0b0b-0000-4000-8000-0000000000" + std::to_string(10 + n); }

bh::data::UUID UidMessage(int n) {
  bh::data::UUID id;
  id.set_string(Uid(n));
  return id;
}

class DocumentLookupsTest : public ::testing::Test {
 protected:
  DocumentLookupsTest() {
    bh::data::PropDocument props;
    for (int i = 0; i < 3; ++i) {
      auto* cue = props.add_cues();
      *cue->mutable_uuid() = UidMessage(i);
      cue->set_name(std::string(1, static_cast<char>('A' + i)));
      *cue->add_actions()->mutable_uuid() = UidMessage(20 + i);
    }
    auto* collection = props.add_prop_collections();
    *collection->mutable_uuid() = UidMessage(40);
    collection->set_name("Lower thirds");
    *collection->add_items()->mutable_prop_cue_uuid() = UidMessage(2);
    *collection->add_items()->mutable_prop_cue_uuid() = UidMessage(1);
    DocumentStateStore::Instance().prop_document.Set(props);

    bh::data::MacrosDocument macros;
    for (int i = 0; i < 3; ++i) {
      auto* macro = macros.add_macros();
      *macro->mutable_uuid() = UidMessage(50 + i);
      macro->set_name("Macro " + std::to_string(i));
    }
    auto* group = macros.add_macro_collections();
    group->set_name("Service");
    *group->add_items()->mutable_macro_id() = UidMessage(52);
    *group->add_items()->mutable_macro_id() = UidMessage(50);
    DocumentStateStore::Instance().macros_document.Set(macros);

    bh::data::MacroIcons icons;
    icons.add_icons()->set_image_type(bh::data::MacrosDocument_Macro::ImageTypeBell);
    icons.mutable_icons(0)->set_image_data("bell");
    DocumentStateStore::Instance().macro_icons.Set(icons);

    bh::data::MessageDocument messages;
    auto* message = messages.add_messages();
    *message->mutable_uuid() = UidMessage(60);
    message->set_title("Doors");
    message->add_token_values()->mutable_text()->set_value("stored");
    DocumentStateStore::Instance().message_document.Set(messages);
  }
  ~DocumentLookupsTest() override {
    auto& store = DocumentStateStore::Instance();
    store.prop_document.Set({});
    store.macros_document.Set({});
    store.macro_icons.Set({});
    store.message_document.Set({});
  }
};

TEST_F(DocumentLookupsTest, PropsByIdentifierActionAndCollection) {
  struct Case {
    bh::data::NetworkIdentifier path;
    const char* prop;  // its name, "" for none
  };
  const Case cases[] = {
      {Path({1}), "B"},          {Path({"C"}), "C"},         {Path({3}), ""},
      {Path({0, 1}), "B"},       {Path({0, 0}), "C"},        {Path({"x", "y"}), "C"},  // names count as 0
      {Path({0, 2}), ""},        {Path({0, 0, 0}), ""},      {Path({}), ""},
  };
  for (const Case& c : cases) {
    auto found = FindPropCueByIdentifier(c.path);
    EXPECT_EQ(found ? found->name() : "", c.prop) << c.path.ShortDebugString();
  }
  EXPECT_EQ(FindPropCue(UidMessage(1))->name(), "B");
  EXPECT_EQ(FindPropCueIdOfAction(UidMessage(22))->string(), Uid(2));
  EXPECT_FALSE(FindPropCueIdOfAction(UidMessage(30)));
  EXPECT_EQ(FindPropCollectionOfProp(UidMessage(1))->name(), "Lower thirds");
  EXPECT_FALSE(FindPropCollectionOfProp(UidMessage(0)));

  bh::data::Action_PropType action;
  *action.mutable_identification()->mutable_parameter_uuid() = UidMessage(0);
  EXPECT_FALSE(FindPropCollectionForAction(action));
  action.mutable_identification()->mutable_parent_collection()->set_parameter_name("Lower thirds");
  EXPECT_EQ(FindPropCollectionForAction(action)->name(), "Lower thirds") << "the parent found by name";

  EXPECT_EQ(ToPropCollectionIdentifier(Path({"B"})).ShortDebugString(), Path({0, 1}).ShortDebugString());
  EXPECT_EQ(ToPropCollectionIdentifier(Path({"A"})).ShortDebugString(), Path({"A"}).ShortDebugString());
}

TEST_F(DocumentLookupsTest, MacrosAndIconsByIdentifier) {
  struct Case {
    bh::data::NetworkIdentifier path;
    const char* macro;
  };
  const Case cases[] = {
      {Path({"Macro 1"}), "Macro 1"}, {Path({2}), "Macro 2"},           {Path({"Service", 0}), "Macro 2"},
      {Path({0, 1}), "Macro 0"},      {Path({0, "Macro 0"}), "Macro 0"}, {Path({0, "Macro 1"}), ""},
      {Path({0, 2}), ""},             {Path({}), ""},
  };
  for (const Case& c : cases) {
    auto found = FindMacroByIdentifier(c.path);
    EXPECT_EQ(found ? found->name() : "", c.macro) << c.path.ShortDebugString();
  }
  EXPECT_EQ(ToMacroCollectionIdentifier(Path({"Macro 2"})).ShortDebugString(), Path({0, 0}).ShortDebugString());
  EXPECT_EQ(ToMacroCollectionIdentifier(Path({"Macro 1"})).ShortDebugString(), Path({1}).ShortDebugString())
      << "in no collection: its place among the macros";
  EXPECT_EQ(ToMacroCollectionIdentifier(Path({"None"})).ShortDebugString(), Path({"None"}).ShortDebugString());
  bh::data::CollectionElementType byName;
  byName.set_parameter_name("Macro 1");
  EXPECT_EQ(FindMacro(byName)->uuid().string(), Uid(51));
  EXPECT_EQ(FindMacroIcon(bh::data::MacrosDocument_Macro::ImageTypeBell)->image_data(), "bell");
  EXPECT_FALSE(FindMacroIcon(bh::data::MacrosDocument_Macro::ImageTypeHat));
}

TEST_F(DocumentLookupsTest, MessagesTakeTheActionsTokenValues) {
  bh::data::Action_MessageType action;
  action.mutable_message_identificaton()->set_parameter_name("Doors");
  EXPECT_EQ(FindMessageForAction(action)->token_values(0).text().value(), "stored");
  action.add_content()->mutable_text()->set_value("given");
  action.add_content()->mutable_clock();
  auto found = FindMessageForAction(action);
  ASSERT_EQ(found->token_values_size(), 2);
  EXPECT_EQ(found->token_values(0).text().value(), "given");
  EXPECT_EQ(FindMessageByIdentifier(Path({"Doors"}))->uuid().string(), Uid(60));
  EXPECT_FALSE(FindMessageByIdentifier(Path({1})));
}

TEST(PlaylistCueLookupTest, AnIdentifierWalksDownChildPlaylists) {
  bh::data::Playlist root;
  for (int c = 0; c < 3; ++c) {
    auto* child = root.mutable_playlists()->add_playlists();
    child->set_name("Child " + std::to_string(c));
    for (int i = 0; i < 2; ++i) {
      auto* item = child->mutable_items()->add_items();
      item->set_name("Item " + std::to_string(i));
      item->mutable_cue()->set_name(std::to_string(c) + "/" + std::to_string(i));
    }
  }
  auto found = FindPlaylistCue(root, Path({2, 0}));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.name(), "2/0");
  EXPECT_EQ(found->second.name(), "Child 2");
  EXPECT_EQ(FindPlaylistCue(root, Path({"Child 1", "Item 1"}))->first.name(), "1/1");
  EXPECT_FALSE(FindPlaylistCue(root, Path({1})));
  EXPECT_FALSE(FindPlaylistCue(root, Path({3, 0})));
}

}  // namespace
}  // namespace tav
