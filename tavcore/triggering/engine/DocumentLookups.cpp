#include "tavcore/triggering/engine/DocumentLookups.h"

#include "action.pb.h"
#include "cue.pb.h"
#include "macros.pb.h"
#include "playlist.pb.h"
#include "propDocument.pb.h"
#include "messages.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Uuid.h"

namespace tav {

std::optional<bh::data::TavAudienceLook> FindAudienceLook(const bh::data::CollectionElementType& identification,
                                                         TavUUID* live) {
  auto& store = DocumentStateStore::Instance();
  // The live look's lock is taken before the list's.
  return store.live_audience_look.Read([&](const bh::data::TavAudienceLook& current) {
    if (live != nullptr) {
      *live = TavUUID{};
      (void)uuid::FromMessage(current.uuid(), live);
    }
    return store.audience_looks.Read(
        [&](const std::vector<bh::data::TavAudienceLook>& looks) -> std::optional<bh::data::TavAudienceLook> {
          const auto& id = identification.parameter_uuid();
          const auto& name = identification.parameter_name();
          if (uuid::Equals(id, current.uuid())) return current;
          for (const auto& look : looks)
            if (uuid::Equals(id, look.uuid())) return look;
          if (name == current.name()) return current;
          for (const auto& look : looks)
            if (look.name() == name) return look;
          return std::nullopt;
        });
  });
}

std::optional<bh::data::TavAudienceLook> FindAudienceLookByIdentifier(const bh::data::NetworkIdentifier& identifier) {
  const auto* first = identifier.identifiers().empty() ? nullptr : &identifier.identifiers(0);
  return DocumentStateStore::Instance().audience_looks.Read(
      [&](const std::vector<bh::data::TavAudienceLook>& looks) -> std::optional<bh::data::TavAudienceLook> {
        const auto* found =
            SelectByIndexOrName(looks, first, [](const bh::data::TavAudienceLook& look) { return look.name(); });
        if (found == nullptr) return std::nullopt;
        return *found;
      });
}

std::optional<bh::data::TavMask> FindMask(const std::string& text) {
  bh::data::UUID wanted;
  wanted.set_string(text);
  return DocumentStateStore::Instance().masks.Read(
      [&](const std::vector<bh::data::TavMask>& masks) -> std::optional<bh::data::TavMask> {
        for (const auto& mask : masks)
          if (uuid::Equals(mask.base_slide().uuid(), wanted)) return mask;
        return std::nullopt;
      });
}

std::optional<bh::data::Message> FindMessageForAction(const bh::data::Action_MessageType& action) {
  const auto& id = action.message_identificaton();
  auto found = DocumentStateStore::Instance().message_document.Read(
      [&](const bh::data::MessageDocument& document) -> std::optional<bh::data::Message> {
        for (const auto& message : document.messages())
          if (uuid::Equals(message.uuid(), id.parameter_uuid())) return message;
        for (const auto& message : document.messages())
          if (message.title() == id.parameter_name()) return message;
        return std::nullopt;
      });
  if (found && !action.content().empty()) *found->mutable_token_values() = action.content();
  return found;
}

std::optional<bh::data::Message> FindMessageByIdentifier(const bh::data::NetworkIdentifier& identifier) {
  const auto* first = identifier.identifiers().empty() ? nullptr : &identifier.identifiers(0);
  return DocumentStateStore::Instance().message_document.Read(
      [&](const bh::data::MessageDocument& document) -> std::optional<bh::data::Message> {
        const auto* found =
            SelectByIndexOrName(document.messages(), first, [](const bh::data::Message& m) { return m.title(); });
        if (found == nullptr) return std::nullopt;
        return *found;
      });
}

std::optional<bh::data::MacrosDocument_Macro> FindMacro(const bh::data::CollectionElementType& identification) {
  return DocumentStateStore::Instance().macros_document.Read(
      [&](const bh::data::MacrosDocument& document) -> std::optional<bh::data::MacrosDocument_Macro> {
        for (const auto& macro : document.macros())
          if (uuid::Equals(macro.uuid(), identification.parameter_uuid())) return macro;
        for (const auto& macro : document.macros())
          if (macro.name() == identification.parameter_name()) return macro;
        return std::nullopt;
      });
}

namespace {

bh::data::NetworkIdentifier IndexIdentifier(std::initializer_list<int32_t> indices) {
  bh::data::NetworkIdentifier identifier;
  for (int32_t index : indices) identifier.add_identifiers()->set_index(index);
  return identifier;
}

int32_t IndexOnly(const bh::data::NetworkIdentifier_IndexOrName& component) {
  return component.Component_case() == bh::data::NetworkIdentifier_IndexOrName::kIndex ? component.index() : 0;
}

const bh::data::Cue* PropWithId(const bh::data::PropDocument& document, const bh::data::UUID& id) {
  for (const auto& cue : document.cues())
    if (uuid::Equals(cue.uuid(), id)) return &cue;
  return nullptr;
}

}  // namespace

std::optional<bh::data::Cue> FindPropCue(const bh::data::UUID& prop) {
  return DocumentStateStore::Instance().prop_document.Read(
      [&](const bh::data::PropDocument& document) -> std::optional<bh::data::Cue> {
        const bh::data::Cue* found = PropWithId(document, prop);
        if (found == nullptr) return std::nullopt;
        return *found;
      });
}

std::optional<bh::data::Cue> FindPropCueByIdentifier(const bh::data::NetworkIdentifier& identifier) {
  const int count = identifier.identifiers_size();
  if (count == 0 || count > 2) return std::nullopt;
  return DocumentStateStore::Instance().prop_document.Read(
      [&](const bh::data::PropDocument& document) -> std::optional<bh::data::Cue> {
        if (count == 1) {
          const auto* found = SelectByIndexOrName(document.cues(), &identifier.identifiers(0),
                                                  [](const bh::data::Cue& cue) { return cue.name(); });
          if (found == nullptr) return std::nullopt;
          return *found;
        }
        const int32_t collection = IndexOnly(identifier.identifiers(0));
        const int32_t item = IndexOnly(identifier.identifiers(1));
        if (collection < 0 || collection >= document.prop_collections_size()) return std::nullopt;
        const auto& items = document.prop_collections(collection).items();
        if (item < 0 || item >= items.size()) return std::nullopt;
        const bh::data::Cue* found = PropWithId(document, items.Get(item).prop_cue_uuid());
        if (found == nullptr) return std::nullopt;
        return *found;
      });
}

std::optional<bh::data::UUID> FindPropCueIdOfAction(const bh::data::UUID& action) {
  return DocumentStateStore::Instance().prop_document.Read(
      [&](const bh::data::PropDocument& document) -> std::optional<bh::data::UUID> {
        for (const auto& cue : document.cues())
          for (const auto& held : cue.actions())
            if (uuid::Equals(held.uuid(), action)) return cue.uuid();
        return std::nullopt;
      });
}

std::optional<bh::data::PropDocument_PropCollection> FindPropCollectionOfProp(const bh::data::UUID& prop) {
  return DocumentStateStore::Instance().prop_document.Read(
      [&](const bh::data::PropDocument& document) -> std::optional<bh::data::PropDocument_PropCollection> {
        for (const auto& collection : document.prop_collections())
          for (const auto& item : collection.items())
            if (uuid::Equals(item.prop_cue_uuid(), prop)) return collection;
        return std::nullopt;
      });
}

std::optional<bh::data::PropDocument_PropCollection> FindPropCollection(const bh::data::CollectionElementType& parent) {
  return DocumentStateStore::Instance().prop_document.Read(
      [&](const bh::data::PropDocument& document) -> std::optional<bh::data::PropDocument_PropCollection> {
        for (const auto& collection : document.prop_collections())
          if (uuid::Equals(collection.uuid(), parent.parameter_uuid())) return collection;
        for (const auto& collection : document.prop_collections())
          if (collection.name() == parent.parameter_name()) return collection;
        return std::nullopt;
      });
}

std::optional<bh::data::PropDocument_PropCollection> FindPropCollectionForAction(
    const bh::data::Action_PropType& action) {
  const auto& identification = action.identification();
  if (identification.has_parent_collection())
    if (auto found = FindPropCollection(identification.parent_collection())) return found;
  return FindPropCollectionOfProp(identification.parameter_uuid());
}

bh::data::NetworkIdentifier ToPropCollectionIdentifier(const bh::data::NetworkIdentifier& identifier) {
  if (identifier.identifiers_size() != 1) return identifier;
  auto prop = FindPropCueByIdentifier(identifier);
  if (!prop) return identifier;
  return DocumentStateStore::Instance().prop_document.Read([&](const bh::data::PropDocument& document) {
    for (int32_t c = 0; c < document.prop_collections_size(); ++c) {
      const auto& items = document.prop_collections(c).items();
      for (int32_t i = 0; i < items.size(); ++i)
        if (uuid::Equals(items.Get(i).prop_cue_uuid(), prop->uuid())) return IndexIdentifier({c, i});
    }
    return identifier;
  });
}

std::optional<bh::data::MacrosDocument_Macro> FindMacroByIdentifier(const bh::data::NetworkIdentifier& identifier) {
  if (identifier.identifiers().empty()) return std::nullopt;
  return DocumentStateStore::Instance().macros_document.Read(
      [&](const bh::data::MacrosDocument& document) -> std::optional<bh::data::MacrosDocument_Macro> {
        const auto byName = [](const auto& element) { return element.name(); };
        const auto macroWithId = [&](const bh::data::UUID& id) -> const bh::data::MacrosDocument_Macro* {
          for (const auto& macro : document.macros())
            if (uuid::Equals(macro.uuid(), id)) return &macro;
          return nullptr;
        };
        if (identifier.identifiers_size() == 1) {
          const auto* found = SelectByIndexOrName(document.macros(), &identifier.identifiers(0), byName);
          if (found == nullptr) return std::nullopt;
          return *found;
        }
        const auto* collection = SelectByIndexOrName(document.macro_collections(), &identifier.identifiers(0), byName);
        if (collection == nullptr) return std::nullopt;
        const auto& second = identifier.identifiers(1);
        if (second.Component_case() == bh::data::NetworkIdentifier_IndexOrName::kIndex) {
          if (second.index() < 0 || second.index() >= collection->items_size()) return std::nullopt;
          const auto* macro = macroWithId(collection->items(second.index()).macro_id());
          if (macro == nullptr) return std::nullopt;
          return *macro;
        }
        for (const auto& item : collection->items())
          if (const auto* macro = macroWithId(item.macro_id()); macro && macro->name() == second.name()) return *macro;
        return std::nullopt;
      });
}

bh::data::NetworkIdentifier ToMacroCollectionIdentifier(const bh::data::NetworkIdentifier& identifier) {
  if (identifier.identifiers().empty()) return identifier;
  return DocumentStateStore::Instance().macros_document.Read([&](const bh::data::MacrosDocument& document) {
    const auto* macro = SelectByIndexOrName(document.macros(), &identifier.identifiers(0),
                                            [](const bh::data::MacrosDocument_Macro& m) { return m.name(); });
    if (macro == nullptr) return identifier;
    for (int32_t c = 0; c < document.macro_collections_size(); ++c) {
      const auto& items = document.macro_collections(c).items();
      for (int32_t i = 0; i < items.size(); ++i)
        if (uuid::Equals(items.Get(i).macro_id(), macro->uuid())) return IndexIdentifier({c, i});
    }
    int32_t place = 0;
    while (&document.macros(place) != macro) ++place;
    return IndexIdentifier({place});
  });
}

std::optional<bh::data::MacroIcons_MacroIcon> FindMacroIcon(int32_t imageType) {
  return DocumentStateStore::Instance().macro_icons.Read(
      [&](const bh::data::MacroIcons& icons) -> std::optional<bh::data::MacroIcons_MacroIcon> {
        for (const auto& icon : icons.icons())
          if (icon.image_type() == imageType) return icon;
        return std::nullopt;
      });
}

std::optional<std::pair<bh::data::Cue, bh::data::Playlist>> FindPlaylistCue(
    const bh::data::Playlist& playlist, const bh::data::NetworkIdentifier& identifier) {
  if (identifier.identifiers().empty()) return std::nullopt;
  const auto byName = [](const auto& element) { return element.name(); };
  if (playlist.has_playlists()) {
    const auto* child = SelectByIndexOrName(playlist.playlists().playlists(), &identifier.identifiers(0), byName);
    if (child == nullptr || identifier.identifiers_size() < 2) return std::nullopt;
    bh::data::NetworkIdentifier rest;
    rest.mutable_identifiers()->CopyFrom(identifier.identifiers());
    rest.mutable_identifiers()->erase(rest.mutable_identifiers()->begin());
    return FindPlaylistCue(*child, rest);
  }
  if (playlist.has_items()) {
    const auto* item = SelectByIndexOrName(playlist.items().items(), &identifier.identifiers(0), byName);
    if (item == nullptr || !item->has_cue()) return std::nullopt;
    return std::make_pair(item->cue(), playlist);
  }
  return std::nullopt;
}

}  // namespace tav
