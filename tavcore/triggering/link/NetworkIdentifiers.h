#pragma once
// Linked machines name content by paths of indexes and names. These convert between the link
// protocol's form and the core's, build a presentation path from trigger options, and complete the
// items that the network trigger controller prerolls from the local documents.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavApi.pb.h"
#include "tavCore.pb.h"

namespace tav::triggering {

// The kind of data asked of the host (or built here) for a received link command.
enum class TavTriggerDataRequestType : int32_t {
  Look = 0,
  Audio = 1,
  ClearGroup = 2,
  Macro = 3,
  Media = 4,
  Message = 5,
  LibraryPresentation = 6,
  PlaylistPresentation = 7,
  Prop = 8,
  Timer = 9,
  VideoInput = 10,
};

using LinkComponent = bh::data::NetworkAPI_IndexOrNameIdentifier;
using LinkPath = google::protobuf::RepeatedPtrField<LinkComponent>;

// Empty when a component has neither member; an empty path gives an identifier without components.
std::optional<bh::data::NetworkIdentifier> ToNetworkIdentifier(const LinkPath& path);
// Empty for a component with neither member.
std::optional<bh::data::NetworkIdentifier> ToNetworkIdentifier(const LinkComponent& component);
bool CopyIdentifierComponent(const std::optional<bh::data::NetworkIdentifier>& identifier, LinkComponent& out,
                             int index);
bool AppendIdentifierComponents(const std::optional<bh::data::NetworkIdentifier>& identifier, LinkPath& out);
bool FillPresentationPath(const bh::data::TriggerOptions& options,
                          bh::data::NetworkAPI_Action_API_Trigger_Presentation& out);
// Same member set and value; two components without member are equal.
bool ComponentsEqual(const bh::data::NetworkIdentifier_IndexOrName& a,
                     const bh::data::NetworkIdentifier_IndexOrName& b);
bool IdentifiersEqual(const bh::data::NetworkIdentifier& a, const bh::data::NetworkIdentifier& b);
bh::data::NetworkTriggerDataItem MakeLocalTriggerDataItem(const bh::data::NetworkIdentifier& identifier,
                                                          TavTriggerDataRequestType type);

// Fillers of host items (completed from a playlist of the document store).
enum class CuePlaylist { Media, LiveVideo, Audio };
void ResolveCue(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier,
                CuePlaylist playlist);
void FillAudienceLookItem(bh::data::NetworkTriggerDataItem& item, const LinkComponent& look);
// Fillers of locally built items: whether the object named was found.
bool MakePropTrigger(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier);
bool FillMessage(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier,
                 const google::protobuf::RepeatedPtrField<bh::data::Message_TokenValue>& tokens);
bool FillMacroItem(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier);
bool FillTimerItem(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier,
                   bh::data::Action_TimerType_TimerAction action);

}  // namespace tav::triggering
