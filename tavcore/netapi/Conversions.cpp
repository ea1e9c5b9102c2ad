#include "tavcore/netapi/Conversions.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "action.pb.h"
#include "graphicsData.pb.h"
#include "tavApiV1.pb.h"
#include "tavApiV1MediaPlaylistItem.pb.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/netapi/ResourceLookup.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/StringHelpers.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/ITriggerController.h"
#include "timers.pb.h"

namespace ipc_v1 {

namespace conversions {
namespace {

bool IsFolder(const bh::data::Playlist& playlist) {
  return playlist.ChildrenType_case() == bh::data::Playlist::kPlaylists;
}
bool IsPlaylistProper(const bh::data::Playlist& playlist) {
  return playlist.ChildrenType_case() == bh::data::Playlist::kItems;
}
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

const google::protobuf::RepeatedPtrField<bh::data::PlaylistItem>& ItemsOf(const bh::data::Playlist& playlist) {
  static const google::protobuf::RepeatedPtrField<bh::data::PlaylistItem> none;
  return IsPlaylistProper(playlist) ? playlist.items().items() : none;
}

PlaylistRef LocateByUuid(const std::string& uuid, const PlaylistList& list);
PlaylistRef LocateByName(const std::string& name, const PlaylistList& list);

PlaylistRef LocateByComponents(const std::vector<std::string>& components, size_t next, const PlaylistList& list,
                               size_t& used) {
  if (next >= components.size()) return {};
  const std::string& component = components[next];
  PlaylistRef found = LocateByUuid(component, list);
  if (!found) found = LocateByName(component, list);
  if (!found) {
    const auto position = tav::ReadPositionText(component);
    if (position && *position >= 0 && *position < list.size())
      found = {&list[static_cast<int>(*position)], static_cast<int32_t>(*position)};
  }
  if (!found) return {};
  used = next + 1;
  if (!IsPlaylistProper(*found.playlist) && used < components.size())
    return LocateByComponents(components, used, ChildrenOf(*found.playlist), used);
  return found;
}

bool EqualsAsciiNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace
}  // namespace conversions

using namespace conversions;

void SetError(bh::data::NetworkAPI_v1_Action& action, int error) {
  action.mutable_error_response()->set_error(static_cast<bh::data::API_v1_Error_Response_API_v1_Error_Type>(error));
  action.clear_update_identifier();
}

void SetUpdateIdentifier(bh::data::NetworkAPI_v1_Action& action, const std::string& text) {
  action.set_update_identifier(text);
}

void FillIdentifier(bh::data::API_v1_Identifier* identifier, const std::string& uuid, int64_t index,
                    const std::string& name) {
  if (identifier == nullptr) return;
  identifier->set_uuid(uuid);
  identifier->set_name(name);
  identifier->set_index(static_cast<uint32_t>(index));
}

const PlaylistList& ChildrenOf(const bh::data::Playlist& playlist) {
  static const PlaylistList none;
  return IsFolder(playlist) ? playlist.playlists().playlists() : none;
}

std::vector<std::string> SplitIdentifierPath(const std::string& id) {
  std::vector<std::string> components;
  size_t i = 0;
  if (id.size() >= 2 && id[1] == ':' && std::isalpha(static_cast<unsigned char>(id[0]))) {
    components.push_back(id.substr(0, 2));
    i = 2;
  }
  if (i < id.size() && IsSeparator(id[i])) {
    components.emplace_back(1, id[i]);
    while (i < id.size() && IsSeparator(id[i])) ++i;
  }
  while (i < id.size()) {
    const size_t start = i;
    while (i < id.size() && !IsSeparator(id[i])) ++i;
    components.push_back(id.substr(start, i - start));
    if (i == id.size()) break;
    while (i < id.size() && IsSeparator(id[i])) ++i;
    if (i == id.size()) components.emplace_back();
  }
  return components;
}

void GetPlaylist(const bh::data::Playlist& playlist, const std::function<bh::data::API_v1_Playlist*()>& add) {
  const PlaylistList& children = ChildrenOf(playlist);
  for (int i = 0; i < children.size(); ++i) {
    const bh::data::Playlist& child = children[i];
    bh::data::API_v1_Playlist* element = add();
    FillIdentifier(element->mutable_id(), child.uuid().string(), i, child.name());
    if (IsPlaylistProper(child)) {
      element->set_type(bh::data::API_v1_Playlist::playlist);
    } else {
      element->set_type(bh::data::API_v1_Playlist::group);
      GetPlaylist(child, [element] { return element->add_children(); });
    }
  }
}

FoundPlaylist FindPlaylist(const std::string& id, const bh::data::Playlist& root) {
  if (id == root.name() || id == root.uuid().string() || id == "0") return {root, 0, true};
  return FindPlaylistByPath(id, ChildrenOf(root));
}

namespace conversions {
namespace {
FoundPlaylist Copied(PlaylistRef found) {
  if (!found) return {};
  return {*found.playlist, found.index, true};
}
}  // namespace
}  // namespace conversions

PlaylistRef LocatePlaylistByPath(const std::string& id, const PlaylistList& list) {
  const std::vector<std::string> components = SplitIdentifierPath(id);
  size_t used = 0;
  const PlaylistRef found = LocateByComponents(components, 0, list, used);
  if (!found || used != components.size() || !IsPlaylistProper(*found.playlist)) return {};
  return found;
}

FoundPlaylist FindPlaylistByPath(const std::string& id, const PlaylistList& list) {
  return Copied(LocatePlaylistByPath(id, list));
}

namespace conversions {
namespace {

PlaylistRef LocateByUuid(const std::string& uuid, const PlaylistList& list) {
  if (uuid.empty()) return {};
  for (int i = 0; i < list.size(); ++i) {
    const bh::data::Playlist& playlist = list[i];
    if (playlist.uuid().string() == uuid) return {&playlist, i};
    if (IsFolder(playlist)) {
      if (const PlaylistRef inner = LocateByUuid(uuid, ChildrenOf(playlist))) return inner;
    } else if (IsPlaylistProper(playlist)) {
      for (const auto& item : playlist.items().items())
        if (item.has_cue() && EqualsAsciiNoCase(item.cue().uuid().string(), uuid)) return {&playlist, i};
    }
  }
  return {};
}

PlaylistRef LocateByName(const std::string& name, const PlaylistList& list) {
  for (int i = 0; i < list.size(); ++i) {
    const bh::data::Playlist& playlist = list[i];
    if (playlist.name() == name) return {&playlist, i};
    if (IsFolder(playlist))
      if (const PlaylistRef inner = LocateByName(name, ChildrenOf(playlist))) return inner;
  }
  return {};
}

}  // namespace
}  // namespace conversions

FoundPlaylist FindPlaylistByUuid(const std::string& uuid, const PlaylistList& list) {
  return Copied(LocateByUuid(uuid, list));
}

FoundPlaylist FindPlaylistByName(const std::string& name, const PlaylistList& list) {
  return Copied(LocateByName(name, list));
}

std::optional<bh::data::API_v1_Identifier> FindPlaylistIdentifier(const bh::data::Playlist& root,
                                                                  const bh::data::UUID& uuid) {
  bh::data::API_v1_Identifier identifier;
  if (tav::uuid::Equals(root.uuid(), uuid)) {
    FillIdentifier(&identifier, root.uuid().string(), 0, root.name());
    return identifier;
  }
  const FoundPlaylist found = FindPlaylistByUuid(uuid.string(), ChildrenOf(root));
  if (!found.found) return std::nullopt;
  FillIdentifier(&identifier, found.playlist.uuid().string(), found.index, found.playlist.name());
  return identifier;
}

void CollectPlaylistUuids(const bh::data::Playlist& playlist, std::vector<std::string>& uuids) {
  if (IsPlaylistProper(playlist)) {
    uuids.push_back(playlist.uuid().string());
  } else if (IsFolder(playlist)) {
    for (const auto& child : ChildrenOf(playlist)) CollectPlaylistUuids(child, uuids);
  }
}

std::optional<std::string> AdjacentPlaylistId(const bh::data::Playlist& root, const std::string& current,
                                              int32_t direction) {
  std::vector<std::string> uuids;
  CollectPlaylistUuids(root, uuids);
  for (size_t i = 0; i < uuids.size(); ++i) {
    if (uuids[i] != current) continue;
    if (direction == kNext) return i + 1 < uuids.size() ? std::optional(uuids[i + 1]) : std::nullopt;
    if (direction == kSame) return uuids[i];
    if (direction == kPrevious) return i > 0 ? std::optional(uuids[i - 1]) : std::nullopt;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<bh::data::PlaylistItem> AdjacentPlaylistItem(const bh::data::Playlist& playlist, const std::string& key,
                                                           int32_t direction) {
  const auto& items = ItemsOf(playlist);
  for (int i = 0; i < items.size(); ++i) {
    const bh::data::PlaylistItem& item = items[i];
    if (!item.has_cue()) continue;
    if (key != item.cue().name() && key != item.cue().uuid().string() && key != std::to_string(i)) continue;
    if (direction == kNext) return items[i + 1 < items.size() ? i + 1 : 0];
    if (direction == kSame) return item;
    if (direction == kPrevious) return items[i > 0 ? i - 1 : 0];
    return std::nullopt;
  }
  return std::nullopt;
}

FoundPlaylistAndItem FindPlaylistAndItem(const bh::data::Playlist& playlist, const std::string& key, int32_t index,
                                         bool cueUuid) {
  FoundPlaylistAndItem result;
  if (IsFolder(playlist)) {
    const PlaylistList& children = ChildrenOf(playlist);
    for (int j = 0; j < children.size(); ++j) {
      result = FindPlaylistAndItem(children[j], key, j, cueUuid);
      if (result.found) return result;
    }
    return {};
  }
  const auto& items = ItemsOf(playlist);
  for (int i = 0; i < items.size(); ++i) {
    const bh::data::PlaylistItem& item = items[i];
    if (cueUuid) {
      if (!item.has_cue() || item.cue().uuid().string() != key) continue;
      FillIdentifier(&result.item, item.cue().uuid().string(), i, item.cue().name());
    } else {
      if (item.uuid().string() != key) continue;
      FillIdentifier(&result.item, item.uuid().string(), i, item.name());
    }
    FillIdentifier(&result.playlist, playlist.uuid().string(), index, playlist.name());
    result.found = true;
    return result;
  }
  return {};
}

std::optional<bh::data::NetworkIdentifier> FindItemNetworkIdentifier(const bh::data::Playlist& playlist,
                                                                     const std::string& itemUuid,
                                                                     const bh::data::NetworkIdentifier& start) {
  if (IsPlaylistProper(playlist)) {
    const auto& items = playlist.items().items();
    for (int i = 0; i < items.size(); ++i) {
      if (items[i].uuid().string() != itemUuid) continue;
      bh::data::NetworkIdentifier result = start;
      result.add_identifiers()->set_index(i);
      return result;
    }
    return std::nullopt;
  }
  const PlaylistList& children = ChildrenOf(playlist);
  for (int i = 0; i < children.size(); ++i) {
    bh::data::NetworkIdentifier extended = start;
    extended.add_identifiers()->set_index(i);
    if (auto found = FindItemNetworkIdentifier(children[i], itemUuid, extended)) return found;
  }
  return std::nullopt;
}

const bh::data::Media& FirstActionMedia(const bh::data::Cue& cue) {
  if (cue.actions_size() == 0 || !cue.actions(0).has_media()) return bh::data::Media::default_instance();
  return cue.actions(0).media().element();
}

void AskHostFocus(const std::function<void(bh::data::SendDataResponse&)>& set) {
  bh::data::SendDataResponse request;
  set(request);
  tav::SendDataResponseToHost(request);
}

bool IsTriggerableCue(const bh::data::PlaylistItem& item) { return item.has_cue() && item.cue().actions_size() > 0; }

uint32_t ClampedDuration(double seconds) {
  if (!(seconds > 0)) return 0;  // negative and not a number
  const double whole = std::trunc(seconds);
  return whole >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(whole);
}

void FillMediaPlaylistPage(const FoundPlaylist& found, int64_t start, bool audio, bh::data::API_v1_Identifier* id,
                           const std::function<bh::data::API_v1_MediaPlaylistItem*()>& add) {
  constexpr int64_t kPage = 100;
  using Item = bh::data::API_v1_MediaPlaylistItem;
  FillIdentifier(id, found.playlist.uuid().string(), found.index, found.playlist.name());
  const auto& items = found.playlist.items().items();
  for (int64_t i = start; i < items.size() && i < start + kPage; ++i) {
    const auto& item = items[static_cast<int>(i)];
    if (!IsTriggerableCue(item)) continue;
    Item& listed = *add();
    FillIdentifier(listed.mutable_id(), item.cue().uuid().string(), i, item.cue().name());
    const bh::data::Media& media = FirstActionMedia(item.cue());
    if (audio)
      listed.set_type(media.has_image() ? Item::image : media.has_video() ? Item::video : Item::audio);
    else
      listed.set_type(media.has_video() ? Item::video : media.has_image() ? Item::image : Item::audio);
    listed.set_artist(media.metadata().artist());
    if (audio && media.has_audio())
      listed.set_duration(ClampedDuration(media.audio().transport().out_point() - media.audio().transport().in_point()));
    else if (!audio && media.has_video())
      listed.set_duration(ClampedDuration(media.video().transport().out_point() - media.video().transport().in_point()));
  }
}

int32_t TriggerPlaylistItem(const bh::data::PlaylistItem& item, const std::shared_ptr<bh::data::TriggerCue>& request) {
  const auto controller = tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>();
  if (!controller) return 1;
  request->set_trigger_handle(controller->AcquireTriggerHandle());
  if (const auto host = controller->Host(); host && item.cue().actions_size() > 0) {
    tav::ClientContext context;
    (void)tav::uuid::FromMessage(item.cue().uuid(), &context.cueId);
    (void)tav::uuid::FromMessage(item.cue().actions(0).uuid(), &context.actionId);
    context.triggerHandle = request->trigger_handle();
    tav::triggering::ClientChannel channel(context, host);
    uint64_t clientData = 0;
    channel.RequestClientContext(request->trigger_handle(), item.cue().actions(0),
                                 request->trigger_options().trigger_source(), 0, &clientData);
    request->set_client_data(clientData);
  }
  return controller->TriggerCue(request) == 0 ? 2 : 1;
}

void ToApiCountdown(bh::data::API_v1_Timer_API_v1_Timer_Countdown& out,
                    const bh::data::Timer_Configuration_TimerTypeCountdown& in) {
  out.set_duration(static_cast<int32_t>(std::trunc(in.duration())));
}

void ToApiCountdownToTime(bh::data::API_v1_Timer_API_v1_Timer_CountdownToTime& out,
                          const bh::data::Timer_Configuration_TimerTypeCountdownToTime& in) {
  out.set_time_of_day(static_cast<int32_t>(std::trunc(in.time_of_day())));
  const int period = static_cast<int>(in.period());
  if (period >= 0 && period <= 2) out.set_period(static_cast<bh::data::API_v1_Timer_API_v1_TimePeriod>(period));
}

void ToApiElapsed(bh::data::API_v1_Timer_API_v1_Timer_Elapsed& out,
                  const bh::data::Timer_Configuration_TimerTypeElapsedTime& in) {
  out.set_start_time(static_cast<int32_t>(std::trunc(in.start_time())));
  out.set_end_time(static_cast<int32_t>(std::trunc(in.end_time())));
  out.set_has_end_time(in.has_end_time());
}

void ToApiTimerFormat(bh::data::API_v1_TimerFormat& out, const bh::data::Timer_Format& in) {
  using Unit = bh::data::API_v1_TimerFormat_API_v1_TimerUnitDisplayFormat;
  const auto convert = [](int style) { return static_cast<Unit>(style >= 1 && style <= 4 ? style : 0); };
  out.set_hour(convert(in.hour()));
  out.set_minute(convert(in.minute()));
  out.set_second(convert(in.second()));
  out.set_millisecond(convert(in.millisecond()));
}

int64_t TimerIndex(const bh::data::Timer& timer) {
  return DocumentStateStore::Instance().timers_document.Read([&](const bh::data::TimersDocument& document) -> int64_t {
    const bh::data::Timer* found = tav::FindTimer(document.timers(), timer.uuid(), timer.name());
    if (found == nullptr) return -1;
    for (int i = 0; i < document.timers_size(); ++i)
      if (&document.timers(i) == found) return i;
    return -1;
  });
}

void ToApiTimer(bh::data::API_v1_Timer& out, const bh::data::Timer& timer, int64_t index) {
  FillIdentifier(out.mutable_id(), timer.uuid().string(), index < 0 ? TimerIndex(timer) : index, timer.name());
  const auto& configuration = timer.configuration();
  out.set_allows_overrun(configuration.allows_overrun());
  switch (configuration.TimerType_case()) {
    case bh::data::Timer_Configuration::kCountdown:
      ToApiCountdown(*out.mutable_countdown(), configuration.countdown());
      break;
    case bh::data::Timer_Configuration::kCountdownToTime:
      ToApiCountdownToTime(*out.mutable_count_down_to_time(), configuration.countdown_to_time());
      break;
    case bh::data::Timer_Configuration::kElapsedTime:
      ToApiElapsed(*out.mutable_elapsed(), configuration.elapsed_time());
      break;
    default:
      break;
  }
}

}  // namespace ipc_v1
