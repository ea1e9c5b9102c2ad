#include "action.pb.h"
#include "graphicsData.pb.h"
#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavCore.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/MemoryMonitor.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace ipc_v1::audio {

using Error = bh::data::API_v1_Error_Response;

namespace {

auto& Tree() { return DocumentStateStore::Instance().audio_playlist; }
std::string Focus() { return RuntimeStateStore::Instance().audio_playlist_focus_uuid.Get().string(); }

FoundPlaylist Resolve(const std::string& id) {
  return Tree().Read([&](const bh::data::Playlist& root) { return FindPlaylistByPath(id, ChildrenOf(root)); });
}

void AskFocus(const std::string& uuid) {
  AskHostFocus([&](bh::data::SendDataResponse& r) { r.mutable_audio_playlist_focus_uuid()->set_string(uuid); });
}

bh::data::TavApiOut BuildUpdate(const bh::data::API_v1_Identifier& identifier) {
  bh::data::TavApiOut out;
  auto& action = *out.mutable_network_api_v1()->mutable_action();
  *action.mutable_audio_response()->mutable_update()->mutable_id() = identifier;
  SetUpdateIdentifier(action, "/v1/audio/playlist/" + identifier.uuid() + "/updates");
  return out;
}

class AudioPlaylists final : public memory_monitor::Playlists {
 public:
  AudioPlaylists() : Playlists(Tree(), &BuildUpdate) {}
};

// The empty answer member of the request's number.
void SetAnswer(bh::data::NetworkAPI_v1_Action& action, int number) {
  auto& response = *action.mutable_audio_response();
  const auto* field = response.GetDescriptor()->FindFieldByNumber(number);
  if (field != nullptr) response.GetReflection()->MutableMessage(&response, field);
}

bool TriggerFirst(const FoundPlaylist& found);

}  // namespace

std::optional<std::pair<bh::data::API_v1_Identifier, bh::data::API_v1_Identifier>> FindActive() {
  const std::string active = RuntimeStateStore::Instance().active_audio_item_uuid.Get().string();
  if (active.empty()) return std::nullopt;
  const auto found =
      Tree().Read([&](const bh::data::Playlist& root) { return FindPlaylistAndItem(root, active, -1, true); });
  if (!found.found) return std::nullopt;
  return std::pair(found.playlist, found.item);
}

void MoveFocus(int32_t direction) {
  const auto next = Tree().Read([&](const bh::data::Playlist& root) { return AdjacentPlaylistId(root, Focus(), direction); });
  if (next) AskFocus(*next);
}

int32_t TriggerItem(const bh::data::PlaylistItem& item) {
  if (!IsTriggerableCue(item)) return 1;
  auto request = std::make_shared<bh::data::TriggerCue>();
  *request->mutable_cue() = item.cue();
  const FoundPlaylist holder = Resolve(item.cue().uuid().string());
  if (holder.found) *request->mutable_playlist() = holder.playlist;
  Tree().Read([&](const bh::data::Playlist& root) {
    if (auto network = FindItemNetworkIdentifier(root, item.uuid().string(), {}))
      *request->mutable_trigger_options()->mutable_network_identifier() = *network;
  });
  auto& location = *request->mutable_trigger_options()->mutable_trigger_source()->mutable_audio_playlist_location();
  *location.mutable_identifier() = request->playlist().uuid();
  *location.mutable_item_identifier() = item.cue().uuid();
  return TriggerPlaylistItem(item, request);
}

namespace {

bool TriggerFirst(const FoundPlaylist& found) {
  if (!found.found || found.playlist.ChildrenType_case() != bh::data::Playlist::kItems) return false;
  const auto& items = found.playlist.items().items();
  return !items.empty() && IsTriggerableCue(items[0]) && TriggerItem(items[0]) == 2;
}

// The item keyed in the playlist, triggered; false when there is no such item.
bool TriggerKeyed(const FoundPlaylist& playlist, const std::string& key, int32_t mode,
                  bh::data::NetworkAPI_v1_Action& answer) {
  if (!playlist.found) return false;
  const auto item = AdjacentPlaylistItem(playlist.playlist, key, mode);
  if (!item) return false;
  if (TriggerItem(*item) != 2) SetError(answer, Error::INTERNAL_ERROR);
  return true;
}

void StepIn(const FoundPlaylist& playlist, int32_t direction, bh::data::NetworkAPI_v1_Action& answer) {
  const auto active = FindActive();
  if (active && active->first.uuid() == playlist.playlist.uuid().string()) {
    TriggerKeyed(playlist, active->second.uuid(), direction, answer);
    return;
  }
  (void)TriggerPlaylist(playlist.playlist.uuid().string());
}

}  // namespace

bool TriggerPlaylist(const std::string& id) { return TriggerFirst(Resolve(id)); }

void TriggerActiveNeighbour(int32_t direction, bh::data::NetworkAPI_v1_Action& answer) {
  const auto active = FindActive();
  if (!active || !TriggerKeyed(Resolve(active->first.uuid()), active->second.uuid(), direction, answer))
    SetError(answer, Error::NOT_FOUND);
}

void TriggerFocusedNeighbour(int32_t direction, bh::data::NetworkAPI_v1_Action& answer) {
  const FoundPlaylist focused = Resolve(Focus());
  if (focused.found) StepIn(focused, direction, answer);
}

void TriggerIdNeighbour(const std::string& id, int32_t direction, bh::data::NetworkAPI_v1_Action& answer) {
  const FoundPlaylist found = Resolve(id);
  if (!found.found) {
    SetError(answer, Error::NOT_FOUND);
    return;
  }
  StepIn(found, direction, answer);
}

bool HandleRequest(const bh::data::API_v1_Audio_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Audio_Request;
  const int number = static_cast<int>(request.Request_case());
  if (number == 0) return false;
  switch (request.Request_case()) {
    case Request::kPlaylists:
      Tree().Read([&](const bh::data::Playlist& root) {
        GetPlaylist(root, [&] { return response.mutable_audio_response()->mutable_playlists()->add_playlists(); });
      });
      SetUpdateIdentifier(response, "/v1/audio/playlists");
      return true;
    case Request::kPlaylist: {
      const FoundPlaylist found = Resolve(request.playlist().id());
      if (!found.found) {
        SetError(response, Error::NOT_FOUND);
        return true;
      }
      auto& out = *response.mutable_audio_response()->mutable_playlist();
      FillMediaPlaylistPage(found, request.playlist().start(), true, out.mutable_id(), [&] { return out.add_items(); });
      return true;
    }
    case Request::kPlaylistUpdates: {
      const auto monitor = memory_monitor::EnsureMonitor<AudioPlaylists>(
          [](const auto&) { return std::make_shared<AudioPlaylists>(); });
      const FoundPlaylist found = Resolve(request.playlist_updates().id());
      if (!found.found) {
        SetError(response, Error::NOT_FOUND);
        return true;
      }
      if (monitor) monitor->Track(found.playlist, found.index);
      response.mutable_audio_response()->mutable_update();
      SetUpdateIdentifier(response, "/v1/audio/playlist/" + found.playlist.uuid().string() + "/updates");
      return true;
    }
    case Request::kPlaylistFocused: {
      bh::data::UUID focus;
      focus.set_string(Focus());
      const auto identifier = Tree().Read([&](const bh::data::Playlist& root) { return FindPlaylistIdentifier(root, focus); });
      auto& out = *response.mutable_audio_response()->mutable_playlist_focused();
      if (identifier) *out.mutable_id() = *identifier;
      SetUpdateIdentifier(response, "/v1/audio/playlist/focused");
      return true;
    }
    case Request::kPlaylistActive: {
      const auto active = FindActive();
      response.mutable_audio_response();
      if (active) {
        *response.mutable_audio_response()->mutable_playlist_active()->mutable_playlist() = active->first;
        *response.mutable_audio_response()->mutable_playlist_active()->mutable_item() = active->second;
      }
      SetUpdateIdentifier(response, "/v1/audio/playlist/active");
      return true;
    }
    case Request::kPlaylistNextFocus:
    case Request::kPlaylistPreviousFocus:
      SetAnswer(response, number);
      MoveFocus(request.Request_case() == Request::kPlaylistNextFocus ? kNext : kPrevious);
      return true;
    case Request::kPlaylistActiveFocus:
      if (const auto active = FindActive()) AskFocus(active->first.uuid());
      SetAnswer(response, number);
      return true;
    case Request::kPlaylistIdFocus: {
      const FoundPlaylist found = Resolve(request.playlist_id_focus().id());
      if (!found.found) {
        SetError(response, Error::NOT_FOUND);
        return true;
      }
      AskFocus(found.playlist.uuid().string());
      SetAnswer(response, number);
      return true;
    }
    default:
      break;
  }
  SetAnswer(response, number);
  switch (request.Request_case()) {
    case Request::kPlaylistFocusedTrigger:
      if (!TriggerPlaylist(Focus())) SetError(response, Error::NOT_FOUND);
      break;
    case Request::kPlaylistActiveTrigger: {
      const auto active = FindActive();
      if (!active || !TriggerPlaylist(active->first.uuid())) SetError(response, Error::NOT_FOUND);
      break;
    }
    case Request::kPlaylistIdTrigger: {
      const std::string& id = request.playlist_id_trigger().id();
      if (Resolve(id).found && TriggerPlaylist(id)) break;
      const size_t cut = id.find_last_of("/\\");
      const std::string key = cut == std::string::npos ? id : id.substr(cut + 1);
      const std::string path = cut == std::string::npos ? std::string() : id.substr(0, cut);
      const FoundPlaylist playlist = Resolve(path);
      const auto item = playlist.found ? AdjacentPlaylistItem(playlist.playlist, key, kSame) : std::nullopt;
      if (!item || TriggerItem(*item) != 2) SetError(response, Error::NOT_FOUND);
      break;
    }
    case Request::kPlaylistFocusedNextTrigger: TriggerFocusedNeighbour(kNext, response); break;
    case Request::kPlaylistFocusedPreviousTrigger: TriggerFocusedNeighbour(kPrevious, response); break;
    case Request::kPlaylistFocusedIdTrigger:
      if (!TriggerKeyed(Resolve(Focus()), request.playlist_focused_id_trigger().id(), kSame, response))
        SetError(response, Error::NOT_FOUND);
      break;
    case Request::kPlaylistActiveNextTrigger: TriggerActiveNeighbour(kNext, response); break;
    case Request::kPlaylistActivePreviousTrigger: TriggerActiveNeighbour(kPrevious, response); break;
    case Request::kPlaylistActiveIdTrigger: {
      const auto active = FindActive();
      if (!active || !TriggerKeyed(Resolve(active->first.uuid()), request.playlist_active_id_trigger().id(), kSame, response))
        SetError(response, Error::NOT_FOUND);
      break;
    }
    case Request::kPlaylistIdNextTrigger: TriggerIdNeighbour(request.playlist_id_next_trigger().id(), kNext, response); break;
    case Request::kPlaylistIdPreviousTrigger:
      TriggerIdNeighbour(request.playlist_id_previous_trigger().id(), kPrevious, response);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace ipc_v1::audio
