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

namespace ipc_v1::media {

using Error = bh::data::API_v1_Error_Response;
using Trigger = bh::data::API_v1_Media_Request_TriggerMessage;

struct ActiveItem {
  bool found = false;
  bh::data::API_v1_Identifier playlist;
  bh::data::API_v1_Identifier item;
};

namespace {

auto& Tree() { return DocumentStateStore::Instance().media_playlist; }
auto& LiveVideo() { return DocumentStateStore::Instance().live_video_playlist; }
std::string Focus() { return RuntimeStateStore::Instance().media_playlist_focus_uuid.Get().string(); }

FoundPlaylist Resolve(const std::string& id) {
  return Tree().Read([&](const bh::data::Playlist& root) { return FindPlaylistByPath(id, ChildrenOf(root)); });
}

void AskFocus(const std::string& uuid) {
  AskHostFocus([&](bh::data::SendDataResponse& r) { r.mutable_media_playlist_focus_uuid()->set_string(uuid); });
}

}  // namespace

bh::data::TavApiOut BuildPlaylistUpdate(const bh::data::API_v1_Identifier& identifier) {
  bh::data::TavApiOut out;
  auto& action = *out.mutable_network_api_v1()->mutable_action();
  *action.mutable_media_response()->mutable_get_playlist_updates()->mutable_id() = identifier;
  SetUpdateIdentifier(action, "/v1/media/playlist/" + identifier.uuid() + "/updates");
  return out;
}

namespace {

class MediaPlaylists final : public memory_monitor::Playlists {
 public:
  MediaPlaylists() : Playlists(Tree(), &BuildPlaylistUpdate) {}
};

}  // namespace

ActiveItem FindActiveItem() {
  const std::string active = RuntimeStateStore::Instance().active_media_item_uuid.Get().string();
  if (active.empty()) return {};
  const auto found = Tree().Read([&](const bh::data::Playlist& root) { return FindPlaylistAndItem(root, active, -1, true); });
  return {found.found, found.playlist, found.item};
}

bool FocusNeighbour(int32_t direction) {
  const auto next = Tree().Read([&](const bh::data::Playlist& root) { return AdjacentPlaylistId(root, Focus(), direction); });
  if (next) AskFocus(*next);
  return next.has_value();
}

int32_t TriggerItem(const bh::data::PlaylistItem& item) {
  if (!IsTriggerableCue(item)) return 1;
  auto request = std::make_shared<bh::data::TriggerCue>();
  *request->mutable_cue() = item.cue();
  const FoundPlaylist holder = Resolve(item.cue().uuid().string());
  *request->mutable_playlist() = holder.found ? holder.playlist : LiveVideo().Get();
  auto& options = *request->mutable_trigger_options();
  auto network = Tree().Read([&](const bh::data::Playlist& root) { return FindItemNetworkIdentifier(root, item.uuid().string(), {}); });
  if (!network)
    network = LiveVideo().Read([&](const bh::data::Playlist& live) { return FindItemNetworkIdentifier(live, item.uuid().string(), {}); });
  if (network) *options.mutable_network_identifier() = *network;
  auto& location = *options.mutable_trigger_source()->mutable_media_playlist_location();
  *location.mutable_identifier() = request->playlist().uuid();
  *location.mutable_item_identifier() = item.cue().uuid();
  options.set_force_retrigger(true);
  return TriggerPlaylistItem(item, request);
}

namespace {

bool StartFirst(const FoundPlaylist& found) {
  if (!found.found || found.playlist.ChildrenType_case() != bh::data::Playlist::kItems) return false;
  const auto& items = found.playlist.items().items();
  return !items.empty() && IsTriggerableCue(items[0]) && TriggerItem(items[0]) == 2;
}

}  // namespace

bool StartPlaylist(const std::string& id) { return StartFirst(Resolve(id)); }

FoundPlaylist FindLiveVideoPlaylist(const std::string& id) {
  const int n = Tree().Read([](const bh::data::Playlist& root) { return ChildrenOf(root).size(); });
  return LiveVideo().Read([&](const bh::data::Playlist& live) {
    PlaylistList only;
    *only.Add() = live;
    FoundPlaylist found = FindPlaylistByPath(id, only);
    if (found.found || id == std::to_string(n)) return FoundPlaylist{live, n, true};
    return FoundPlaylist{};
  });
}

bool StartLiveVideoPlaylist(const std::string& id) { return StartFirst(FindLiveVideoPlaylist(id)); }

namespace {

void StepFromActive(int32_t direction, bh::data::NetworkAPI_v1_Action& answer, const FoundPlaylist& playlist,
                    const ActiveItem& active, bool (*start)(const std::string&)) {
  if (active.found && active.playlist.uuid() == playlist.playlist.uuid().string()) {
    const auto item = AdjacentPlaylistItem(playlist.playlist, active.item.uuid(), direction);
    if (item && TriggerItem(*item) != 2) SetError(answer, Error::INTERNAL_ERROR);
    return;
  }
  (void)start(playlist.playlist.uuid().string());
}

bool TriggerMediaIn(const FoundPlaylist& playlist, const std::string& mediaId, bh::data::NetworkAPI_v1_Action& answer) {
  if (!playlist.found) return false;
  const auto item = AdjacentPlaylistItem(playlist.playlist, mediaId, kSame);
  if (!item) return false;
  if (TriggerItem(*item) != 2) SetError(answer, Error::INTERNAL_ERROR);
  return true;
}

int32_t Direction(const Trigger& trigger) { return trigger.Item_case() == Trigger::kNext ? kNext : kPrevious; }

}  // namespace

void TriggerActiveStep(int32_t direction, bh::data::NetworkAPI_v1_Action& answer) {
  const ActiveItem active = FindActiveItem();
  const FoundPlaylist playlist = active.found ? Resolve(active.playlist.uuid()) : FoundPlaylist{};
  const auto item = playlist.found ? AdjacentPlaylistItem(playlist.playlist, active.item.uuid(), direction) : std::nullopt;
  if (!item)
    SetError(answer, Error::NOT_FOUND);
  else if (TriggerItem(*item) != 2)
    SetError(answer, Error::INTERNAL_ERROR);
}

namespace {

void HandleTrigger(const Trigger& trigger, bh::data::NetworkAPI_v1_Action& answer) {
  answer.mutable_media_response()->mutable_trigger();
  const bool start = trigger.Item_case() == Trigger::kStart;
  const bool step = trigger.Item_case() == Trigger::kNext || trigger.Item_case() == Trigger::kPrevious;
  switch (trigger.Playlist_case()) {
    case Trigger::kFocused: {
      const std::string focus = Focus();
      if (start) {
        if (!StartPlaylist(focus) && !StartLiveVideoPlaylist(focus)) SetError(answer, Error::NOT_FOUND);
      } else if (step) {
        const FoundPlaylist found = Resolve(focus);
        if (found.found) {
          StepFromActive(Direction(trigger), answer, found, FindActiveItem(), &StartPlaylist);
        } else if (const FoundPlaylist live = FindLiveVideoPlaylist(focus); live.found) {
          ActiveItem active;
          const std::string cue = RuntimeStateStore::Instance().active_live_video_item_uuid.Get().string();
          if (!cue.empty()) {
            const auto hit = FindPlaylistAndItem(live.playlist, cue, live.index, true);
            active = {hit.found, hit.playlist, hit.item};
          }
          StepFromActive(Direction(trigger), answer, live, active, &StartLiveVideoPlaylist);
        }
      } else if (!TriggerMediaIn(Resolve(focus), trigger.media_id().value(), answer) &&
                 !TriggerMediaIn(FindLiveVideoPlaylist(focus), trigger.media_id().value(), answer)) {
        SetError(answer, Error::NOT_FOUND);
      }
      return;
    }
    case Trigger::kActive: {
      const ActiveItem active = FindActiveItem();
      if (start) {
        if (!active.found || !StartPlaylist(active.playlist.uuid())) SetError(answer, Error::NOT_FOUND);
      } else if (step) {
        TriggerActiveStep(Direction(trigger), answer);
      } else if (!active.found || !TriggerMediaIn(Resolve(active.playlist.uuid()), trigger.media_id().value(), answer)) {
        SetError(answer, Error::NOT_FOUND);
      }
      return;
    }
    default: {
      const std::string& id = trigger.playlist_id().value();
      if (start) {
        const FoundPlaylist found = Resolve(id);
        if (found.found) {
          if (!StartPlaylist(found.playlist.uuid().string())) SetError(answer, Error::NOT_FOUND);
          return;
        }
        const size_t cut = id.find_last_of("/\\");
        const FoundPlaylist playlist = cut == std::string::npos ? FoundPlaylist{} : Resolve(id.substr(0, cut));
        if (!TriggerMediaIn(playlist, cut == std::string::npos ? id : id.substr(cut + 1), answer))
          SetError(answer, Error::NOT_FOUND);
      } else if (step) {
        const FoundPlaylist found = Resolve(id);
        if (!found.found) {
          SetError(answer, Error::NOT_FOUND);
          return;
        }
        const ActiveItem active = FindActiveItem();
        if (active.found && active.playlist.uuid() == found.playlist.uuid().string()) {
          if (const auto item = AdjacentPlaylistItem(found.playlist, active.item.uuid(), Direction(trigger)))
            (void)TriggerItem(*item);
        } else if (!StartPlaylist(found.playlist.uuid().string())) {
          SetError(answer, Error::NOT_FOUND);
        }
      } else {
        // One media item of a named playlist is not triggered by id: clients have always been told so.
        SetError(answer, Error::INTERNAL_ERROR);
      }
      return;
    }
  }
}

}  // namespace

bool HandleRequest(const bh::data::API_v1_Media_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Media_Request;
  switch (request.Request_case()) {
    case Request::kPlaylists:
      Tree().Read([&](const bh::data::Playlist& root) {
        GetPlaylist(root, [&] { return response.mutable_media_response()->mutable_playlists()->add_playlists(); });
      });
      SetUpdateIdentifier(response, "/v1/media/playlists");
      return true;
    case Request::kGetPlaylist: {
      const FoundPlaylist found = Resolve(request.get_playlist().id());
      if (!found.found) {
        SetError(response, Error::NOT_FOUND);
        return true;
      }
      auto& out = *response.mutable_media_response()->mutable_get_playlist();
      FillMediaPlaylistPage(found, request.get_playlist().start(), false, out.mutable_id(), [&] { return out.add_items(); });
      return true;
    }
    case Request::kGetPlaylistUpdates: {
      const auto monitor = memory_monitor::EnsureMonitor<MediaPlaylists>(
          [](const auto&) { return std::make_shared<MediaPlaylists>(); });
      const FoundPlaylist found = Resolve(request.get_playlist_updates().id());
      if (!found.found) {
        SetError(response, Error::NOT_FOUND);
        return true;
      }
      if (monitor) monitor->Track(found.playlist, found.index);
      response.mutable_media_response()->mutable_get_playlist_updates();
      SetUpdateIdentifier(response, "/v1/media/playlist/" + found.playlist.uuid().string() + "/updates");
      return true;
    }
    case Request::kPlaylistFocused: {
      bh::data::UUID focus;
      focus.set_string(Focus());
      auto identifier = Tree().Read([&](const bh::data::Playlist& root) { return FindPlaylistIdentifier(root, focus); });
      if (!identifier)
        identifier = LiveVideo().Read([&](const bh::data::Playlist& live) { return FindPlaylistIdentifier(live, focus); });
      auto& out = *response.mutable_media_response()->mutable_playlist_focused();
      if (identifier) *out.mutable_id() = *identifier;
      SetUpdateIdentifier(response, "/v1/media/playlist/focused");
      return true;
    }
    case Request::kPlaylistActive: {
      const ActiveItem active = FindActiveItem();
      response.mutable_media_response();
      if (active.found) {
        *response.mutable_media_response()->mutable_playlist_active()->mutable_playlist() = active.playlist;
        *response.mutable_media_response()->mutable_playlist_active()->mutable_item() = active.item;
      }
      SetUpdateIdentifier(response, "/v1/media/playlist/active");
      return true;
    }
    case Request::kFocus: {
      using Focus = bh::data::API_v1_Media_Request_FocusMessage;
      const auto& focus = request.focus();
      switch (focus.Playlist_case()) {
        case Focus::kNext:
        case Focus::kPrevious:
          response.mutable_media_response()->mutable_focus();
          if (!FocusNeighbour(focus.Playlist_case() == Focus::kNext ? kNext : kPrevious))
            SetError(response, Error::NOT_FOUND);
          return true;
        case Focus::kActive:
          if (const ActiveItem active = FindActiveItem(); active.found) AskFocus(active.playlist.uuid());
          response.mutable_media_response()->mutable_focus();
          return true;
        case Focus::kId: {
          const FoundPlaylist found = Resolve(focus.id().value());
          if (!found.found) {
            SetError(response, Error::NOT_FOUND);
            return true;
          }
          AskFocus(found.playlist.uuid().string());
          response.mutable_media_response()->mutable_focus();
          return true;
        }
        default:
          return false;
      }
    }
    case Request::kTrigger:
      if (request.trigger().Playlist_case() == Trigger::PLAYLIST_NOT_SET ||
          request.trigger().Item_case() == Trigger::ITEM_NOT_SET)
        return false;
      HandleTrigger(request.trigger(), response);
      return true;
    default:
      return false;
  }
}

}  // namespace ipc_v1::media
