#include "tavcore/triggering/link/NetworkIdentifiers.h"

#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/engine/TimerActions.h"

namespace tav::triggering {

namespace {

using CoreComponent = bh::data::NetworkIdentifier_IndexOrName;

// Either form of a component into either form; false when it has neither member.
template <typename From, typename To>
bool ConvertComponent(const From& from, To& to) {
  if (from.has_index()) {
    to.set_index(from.index());
    return true;
  }
  if (!from.has_name()) return false;
  to.set_name(from.name());
  return true;
}

// The name always, the UUID only when the found object has one.
void SetCollectionElement(bh::data::CollectionElementType& element, const std::string& name,
                          const bh::data::UUID& uuid) {
  element.set_parameter_name(name);
  if (!uuid.string().empty()) *element.mutable_parameter_uuid() = uuid;
}

}  // namespace

std::optional<bh::data::NetworkIdentifier> ToNetworkIdentifier(const LinkPath& path) {
  bh::data::NetworkIdentifier identifier;
  for (const auto& component : path)
    if (!ConvertComponent(component, *identifier.add_identifiers())) return std::nullopt;
  return identifier;
}

std::optional<bh::data::NetworkIdentifier> ToNetworkIdentifier(const LinkComponent& component) {
  bh::data::NetworkIdentifier identifier;
  if (!ConvertComponent(component, *identifier.add_identifiers())) return std::nullopt;
  return identifier;
}

bool CopyIdentifierComponent(const std::optional<bh::data::NetworkIdentifier>& identifier, LinkComponent& out,
                             int index) {
  if (!identifier || index < 0 || index >= identifier->identifiers_size()) return false;
  LinkComponent copy;
  if (!ConvertComponent(identifier->identifiers(index), copy)) return false;
  out = std::move(copy);
  return true;
}

bool AppendIdentifierComponents(const std::optional<bh::data::NetworkIdentifier>& identifier, LinkPath& out) {
  if (!identifier) return false;
  for (const auto& component : identifier->identifiers()) {
    if (component.Component_case() == CoreComponent::kIndex)
      out.Add()->set_index(component.index());
    else
      out.Add()->set_name(component.name());
  }
  return true;
}

bool FillPresentationPath(const bh::data::TriggerOptions& options,
                          bh::data::NetworkAPI_Action_API_Trigger_Presentation& out) {
  if (&options == &bh::data::TriggerOptions::default_instance() || !options.has_trigger_source())
    return false;
  std::optional<bh::data::NetworkIdentifier> identifier;
  if (options.has_network_identifier()) identifier = options.network_identifier();
  switch (options.trigger_source().Location_case()) {
    case bh::data::TriggerSource::kPlaylistLocation:
      return AppendIdentifierComponents(identifier,
                                        *out.mutable_playlist_index_path()->mutable_index_path_components());
    case bh::data::TriggerSource::kLibraryLocation: {
      auto& library = *out.mutable_library_index_path();
      return CopyIdentifierComponent(identifier, *library.mutable_library_component(), 0) &&
             CopyIdentifierComponent(identifier, *library.mutable_presentation_component(), 1) &&
             CopyIdentifierComponent(identifier, *library.mutable_cue_component(), 2);
    }
    default:
      return false;
  }
}

bool ComponentsEqual(const CoreComponent& a, const CoreComponent& b) {
  if (a.Component_case() != b.Component_case()) return false;
  switch (a.Component_case()) {
    case CoreComponent::kIndex:
      return a.index() == b.index();
    case CoreComponent::kName:
      return a.name() == b.name();
    default:
      return true;
  }
}

bool IdentifiersEqual(const bh::data::NetworkIdentifier& a, const bh::data::NetworkIdentifier& b) {
  if (a.identifiers_size() != b.identifiers_size()) return false;
  for (int i = 0; i < a.identifiers_size(); ++i)
    if (!ComponentsEqual(a.identifiers(i), b.identifiers(i))) return false;
  return true;
}

bh::data::NetworkTriggerDataItem MakeLocalTriggerDataItem(const bh::data::NetworkIdentifier& identifier,
                                                          TavTriggerDataRequestType type) {
  bh::data::NetworkTriggerDataItem item;
  *item.mutable_trigger_options()->mutable_network_identifier() = identifier;
  bh::data::Action::ActionType actionType{};
  switch (type) {
    case TavTriggerDataRequestType::Macro:
      actionType = bh::data::Action::ACTION_TYPE_MACRO;
      break;
    case TavTriggerDataRequestType::Media:
      actionType = bh::data::Action::ACTION_TYPE_MEDIA;
      break;
    case TavTriggerDataRequestType::Message:
      actionType = bh::data::Action::ACTION_TYPE_MESSAGE;
      break;
    case TavTriggerDataRequestType::Prop:
      actionType = bh::data::Action::ACTION_TYPE_PROP;
      break;
    case TavTriggerDataRequestType::Timer:
      actionType = bh::data::Action::ACTION_TYPE_TIMER;
      break;
    default:
      ReportHandledException("Unknown request type");
      return item;
  }
  item.mutable_action()->set_type(actionType);
  return item;
}

void ResolveCue(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier,
                CuePlaylist playlist) {
  auto& store = DocumentStateStore::Instance();
  auto& property = playlist == CuePlaylist::Media       ? store.media_playlist
                   : playlist == CuePlaylist::LiveVideo ? store.live_video_playlist
                                                        : store.audio_playlist;
  const auto found =
      property.Read([&](const bh::data::Playlist& root) { return tav::FindPlaylistCue(root, identifier); });
  if (!found) return;
  *item.mutable_cue() = found->first;
  *item.mutable_trigger_cue()->mutable_cue() = found->first;
  *item.mutable_trigger_cue()->mutable_playlist() = found->second;
}

void FillAudienceLookItem(bh::data::NetworkTriggerDataItem& item, const LinkComponent& look) {
  const auto identifier = ToNetworkIdentifier(look);
  if (!identifier) return;
  const auto found = tav::FindAudienceLookByIdentifier(*identifier);
  if (!found) return;
  SetCollectionElement(*item.mutable_action()->mutable_audience_look()->mutable_identification(),
                       found->name(), found->uuid());
}

bool MakePropTrigger(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier) {
  const auto cue = tav::FindPropCueByIdentifier(identifier);
  if (!cue || cue->actions().empty()) return false;
  bh::data::NetworkTriggerDataItem made;
  auto& action = *made.mutable_action();
  action.set_type(bh::data::Action::ACTION_TYPE_PROP);
  action.set_isenabled(true);
  auto& trigger = *action.mutable_prop()->mutable_trigger();
  trigger.set_auto_clear_enabled(true);
  trigger.set_auto_clear_follows_prop_duration(true);
  SetCollectionElement(*action.mutable_prop()->mutable_identification(), cue->name(), cue->uuid());
  made.mutable_trigger_options();
  item = std::move(made);
  return true;
}

bool FillMessage(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier,
                 const google::protobuf::RepeatedPtrField<bh::data::Message_TokenValue>& tokens) {
  const auto message = tav::FindMessageByIdentifier(identifier);
  if (!message) return false;
  auto& action = *item.mutable_action()->mutable_message();
  SetCollectionElement(*action.mutable_message_identificaton(), message->title(), message->uuid());
  *action.mutable_content() = tokens;
  return true;
}

bool FillMacroItem(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier) {
  const auto macro = tav::FindMacroByIdentifier(identifier);
  if (!macro) return false;
  SetCollectionElement(*item.mutable_action()->mutable_macro()->mutable_identification(), macro->name(),
                       macro->uuid());
  return true;
}

bool FillTimerItem(bh::data::NetworkTriggerDataItem& item, const bh::data::NetworkIdentifier& identifier,
                   bh::data::Action_TimerType_TimerAction action) {
  const auto timer = tav::FindStoredTimerByIdentifier(identifier);
  if (!timer) return false;
  auto& type = *item.mutable_action()->mutable_timer();
  SetCollectionElement(*type.mutable_timer_identification(), timer->name(), timer->uuid());
  type.set_action_type(action);
  if (timer->has_configuration()) *type.mutable_timer_configuration() = timer->configuration();
  return true;
}

}  // namespace tav::triggering
