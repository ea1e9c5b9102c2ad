#pragma once
// The stored things an action names, found in the document store: copies, taken under the shared
// side of each property's lock, so callers on any thread work on their own.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/runtime/Uuid.h"

namespace bh::data {
class Action_MessageType;
class CollectionElementType;
class Action_PropType;
class Cue;
class MacroIcons_MacroIcon;
class MacrosDocument_Macro;
class Playlist;
class PropDocument_PropCollection;
class Message;
class NetworkIdentifier;
class NetworkIdentifier_IndexOrName;
class TavAudienceLook;
class TavMask;
}  // namespace bh::data

namespace tav {

// The element one identifier component names: an index in range, else the first element whose name
// equals the name byte for byte; none for no component.
template <typename Container, typename NameOf>
const typename Container::value_type* SelectByIndexOrName(const Container& elements,
                                                          const bh::data::NetworkIdentifier_IndexOrName* component,
                                                          NameOf nameOf) {
  if (component == nullptr) return nullptr;
  if (component->Component_case() == bh::data::NetworkIdentifier_IndexOrName::kIndex) {
    const int64_t index = component->index();
    return index >= 0 && index < static_cast<int64_t>(elements.size()) ? &elements[static_cast<size_t>(index)]
                                                                        : nullptr;
  }
  for (const auto& element : elements)
    if (nameOf(element) == component->name()) return &element;
  return nullptr;
}

// The live look when the identification's UUID is its own, else the stored look with that UUID, else
// the live look by name, else the stored look by name. live gets the live look's UUID in every case.
std::optional<bh::data::TavAudienceLook> FindAudienceLook(const bh::data::CollectionElementType& identification,
                                                         TavUUID* live = nullptr);
std::optional<bh::data::TavAudienceLook> FindAudienceLookByIdentifier(const bh::data::NetworkIdentifier& identifier);
// The stored mask whose base slide has that UUID.
std::optional<bh::data::TavMask> FindMask(const std::string& uuid);
// The stored message the action names (UUID, else name); the action's token values, when it has
// any, replace the copy's.
std::optional<bh::data::Message> FindMessageForAction(const bh::data::Action_MessageType& action);
// The stored macro with that UUID, else that name.
std::optional<bh::data::MacrosDocument_Macro> FindMacro(const bh::data::CollectionElementType& identification);
std::optional<bh::data::Message> FindMessageByIdentifier(const bh::data::NetworkIdentifier& identifier);

// Props: stored cues of the prop document, grouped in collections.
std::optional<bh::data::Cue> FindPropCue(const bh::data::UUID& prop);
// One component: a prop; two: a collection and its item, each by index (a name counts as 0).
std::optional<bh::data::Cue> FindPropCueByIdentifier(const bh::data::NetworkIdentifier& identifier);
std::optional<bh::data::UUID> FindPropCueIdOfAction(const bh::data::UUID& action);
std::optional<bh::data::PropDocument_PropCollection> FindPropCollectionOfProp(const bh::data::UUID& prop);
// By the parent collection's UUID, else by its name.
std::optional<bh::data::PropDocument_PropCollection> FindPropCollection(const bh::data::CollectionElementType& parent);
// The action's parent collection (UUID, else name), else the collection holding its prop.
std::optional<bh::data::PropDocument_PropCollection> FindPropCollectionForAction(const bh::data::Action_PropType& action);
// A one-component identifier of a prop as [collection, item] of the first collection holding it.
bh::data::NetworkIdentifier ToPropCollectionIdentifier(const bh::data::NetworkIdentifier& identifier);
// One component: a macro; more: a collection, then its item by index or by its macro's name.
std::optional<bh::data::MacrosDocument_Macro> FindMacroByIdentifier(const bh::data::NetworkIdentifier& identifier);
// [collection, item] of the first collection holding the macro, else [its place in the macros].
bh::data::NetworkIdentifier ToMacroCollectionIdentifier(const bh::data::NetworkIdentifier& identifier);
std::optional<bh::data::MacroIcons_MacroIcon> FindMacroIcon(int32_t imageType);
// The cue item the identifier names, walking down child playlists; with the playlist holding it.
std::optional<std::pair<bh::data::Cue, bh::data::Playlist>> FindPlaylistCue(const bh::data::Playlist& playlist,
                                                                          const bh::data::NetworkIdentifier& identifier);

}  // namespace tav
