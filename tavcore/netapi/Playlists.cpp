#include "action.pb.h"
#include "graphicsData.pb.h"
#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/MemoryMonitor.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace ipc_v1::playlist {

using SlideState = std::optional<bh::data::TriggerTransferRenderState_SlideState>;
using Response = bh::data::API_v1_Playlist_Response;

namespace {

auto& Tree() { return DocumentStateStore::Instance().library_playlist; }

FoundPlaylist Resolve(const std::string& id) {
  return Tree().Read([&](const bh::data::Playlist& root) { return FindPlaylistByPath(id, ChildrenOf(root)); });
}

void RequestPlaylistFocus(const std::string& uuid) {
  AskHostFocus([&](bh::data::SendDataResponse& r) { r.mutable_library_playlist_focus_uuid()->set_string(uuid); });
}

void RequestItemFocus(const std::string& uuid) {
  AskHostFocus([&](bh::data::SendDataResponse& r) { r.mutable_library_playlist_item_focus_uuid()->set_string(uuid); });
}

void FillItem(const bh::data::PlaylistItem& item, int index, bh::data::API_v1_PlaylistItem& out) {
  FillIdentifier(out.mutable_id(), item.uuid().string(), index, item.name());
  out.set_is_hidden(item.is_hidden());
  switch (item.ItemType_case()) {
    case bh::data::PlaylistItem::kHeader: {
      out.set_type(bh::data::API_v1_PlaylistItem::header);
      const auto& color = item.header().color();
      out.mutable_header_color()->set_red(color.red());
      out.mutable_header_color()->set_green(color.green());
      out.mutable_header_color()->set_blue(color.blue());
      out.mutable_header_color()->set_alpha(color.alpha());
      break;
    }
    case bh::data::PlaylistItem::kPresentation:
      out.set_type(bh::data::API_v1_PlaylistItem::presentation);
      out.mutable_presentation_info()->set_presentation_uuid(item.uuid().string());
      break;
    case bh::data::PlaylistItem::kPlaceholder:
      out.set_type(bh::data::API_v1_PlaylistItem::placeholder);
      break;
    case bh::data::PlaylistItem::kCue: {
      if (item.cue().actions_size() == 0 || !item.cue().actions(0).has_media()) break;
      const bh::data::Media& media = item.cue().actions(0).media().element();
      if (media.has_image()) {
        out.set_type(bh::data::API_v1_PlaylistItem::media);
      } else if (media.has_video()) {
        out.set_type(bh::data::API_v1_PlaylistItem::media);
        const auto& t = media.video().transport();
        out.mutable_duration()->set_value(ClampedDuration(t.out_point() - t.in_point()));
      } else if (media.has_audio()) {
        out.set_type(bh::data::API_v1_PlaylistItem::audio);
        const auto& t = media.audio().transport();
        out.mutable_duration()->set_value(ClampedDuration(t.out_point() - t.in_point()));
      } else if (media.has_live_video()) {
        out.set_type(bh::data::API_v1_PlaylistItem::livevideo);
      }
      break;
    }
    default:
      break;
  }
}

// Filled while the tree is read: a long playlist is not copied first.
void FillGetPlaylist(const bh::data::Playlist& root, const std::string& id,
                     bh::data::NetworkAPI_v1_Action& response) {
  const PlaylistRef found = LocatePlaylistByPath(id, ChildrenOf(root));
  if (!found) {
    SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
    return;
  }
  auto& out = *response.mutable_playlist_response()->mutable_get_playlist();
  FillIdentifier(out.mutable_id(), found.playlist->uuid().string(), found.index, found.playlist->name());
  const auto& items = found.playlist->items().items();
  out.mutable_items()->Reserve(items.size());
  for (int i = 0; i < items.size(); ++i) FillItem(items[i], i, *out.add_items());
}

void MoveFocus(int32_t direction) {
  const auto next = Tree().Read([&](const bh::data::Playlist& root) {
    const std::string focus = RuntimeStateStore::Instance().library_playlist_focus_uuid.Get().string();
    return AdjacentPlaylistId(root, focus, direction);
  });
  if (next) RequestPlaylistFocus(*next);
}

}  // namespace

void Playlists_Helper(bh::data::NetworkAPI_v1_Action& action) {
  Tree().Read([&](const bh::data::Playlist& root) {
    GetPlaylist(root, [&] { return action.mutable_playlist_response()->mutable_playlists()->add_playlists(); });
  });
  SetUpdateIdentifier(action, "/v1/playlists");
}

void FillPlaylistAndItem(const SlideState& state, bh::data::API_v1_PlaylistAndItem& target) {
  if (!state) return;
  Tree().Read([&](const bh::data::Playlist& root) {
    const auto identifier = FindPlaylistIdentifier(root, state->playlist().uuid());
    if (!identifier) return;
    *target.mutable_playlist() = *identifier;
    const int index = state->current_playlist_index();
    const bool hasItems = state->playlist().ChildrenType_case() == bh::data::Playlist::kItems;
    // An index outside the items names no item: the item is left unset.
    if (!hasItems || index < 0 || index >= state->playlist().items().items_size()) return;
    const std::string key = state->playlist().items().items(index).uuid().string();
    std::string name;
    int64_t position = index;
    const FoundPlaylist current = FindPlaylist(identifier->uuid(), root);
    if (current.found && current.playlist.ChildrenType_case() == bh::data::Playlist::kItems) {
      const auto& items = current.playlist.items().items();
      for (int i = 0; i < items.size(); ++i)
        if (items[i].uuid().string() == key) {
          name = items[i].name();
          position = i;
          break;
        }
    }
    FillIdentifier(target.mutable_item(), key, position, name);
  });
}

void FillActivePlaylist(bh::data::NetworkAPI_v1_Action& action) {
  SetUpdateIdentifier(action, "/v1/playlist/active");
  auto& answer = *action.mutable_playlist_response()->mutable_get_active_playlist();
  auto& runtime = RuntimeStateStore::Instance();
  runtime.presentation.Read([&](const SlideState& state) { FillPlaylistAndItem(state, *answer.mutable_presentation()); });
  runtime.announcement.Read([&](const SlideState& state) { FillPlaylistAndItem(state, *answer.mutable_announcements()); });
}

void FillFocused(bh::data::NetworkAPI_v1_Action& action) {
  SetUpdateIdentifier(action, "/v1/playlist/focused");
  auto& runtime = RuntimeStateStore::Instance();
  Tree().Read([&](const bh::data::Playlist& root) {
    if (const auto playlist = FindPlaylistIdentifier(root, runtime.library_playlist_focus_uuid.Get()))
      *action.mutable_playlist_response()->mutable_focused()->mutable_playlist()->mutable_playlist() = *playlist;
    const auto item = FindPlaylistAndItem(root, runtime.library_playlist_item_focus_uuid.Get().string(), -1, false);
    if (item.found) *action.mutable_playlist_response()->mutable_focused()->mutable_playlist()->mutable_item() = item.item;
  });
}

namespace {

using memory_monitor::SourceMonitor;

class PlaylistsMonitor final : public SourceMonitor {
 public:
  PlaylistsMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry, const bh::data::NetworkAPI_v1_Action& initial)
      : SourceMonitor(registry, initial, kQuietPeriod, 100) {
    Watch(Tree().changed);
  }
  ~PlaylistsMonitor() override { Unwatch(); }

 protected:
  void Fill(bh::data::NetworkAPI_v1_Action& action) override { Playlists_Helper(action); }
};

class ActivePlaylistMonitor final : public SourceMonitor {
 public:
  ActivePlaylistMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry,
                        const bh::data::NetworkAPI_v1_Action& initial)
      : SourceMonitor(registry, initial, kQuietPeriod, 100) {
    Watch(RuntimeStateStore::Instance().presentation.changed);
    Watch(RuntimeStateStore::Instance().announcement.changed);
    Watch(Tree().changed);
  }
  ~ActivePlaylistMonitor() override { Unwatch(); }

 protected:
  void Fill(bh::data::NetworkAPI_v1_Action& action) override { FillActivePlaylist(action); }
};

class FocusedMonitor final : public SourceMonitor {
 public:
  FocusedMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry, const bh::data::NetworkAPI_v1_Action& initial)
      : SourceMonitor(registry, initial, kQuietPeriod, 100) {
    Watch(Tree().changed);
    Watch(RuntimeStateStore::Instance().library_playlist_item_focus_uuid.changed);
    Watch(RuntimeStateStore::Instance().library_playlist_focus_uuid.changed);
  }
  ~FocusedMonitor() override { Unwatch(); }

 protected:
  void Fill(bh::data::NetworkAPI_v1_Action& action) override { FillFocused(action); }
};

// Watched playlists, looked at again 100 ms after the last change of the tree.
class IdUpdatesMonitor final : public memory_monitor::DelayedSend {
 public:
  explicit IdUpdatesMonitor(const std::shared_ptr<tav::NetworkApiMonitors>& registry)
      : DelayedSend(registry), subscription_(Tree().changed.Add([this](const bh::data::Playlist&) { SetTimer(100); })) {}
  ~IdUpdatesMonitor() override {
    subscription_.Remove();
    CloseGate();
  }

  void Watch(const FoundPlaylist& found) {
    std::lock_guard lock(mutex_);
    for (const auto& [copy, position] : watched_)
      if (tav::uuid::Equals(copy.uuid(), found.playlist.uuid())) return;
    watched_.emplace_back(found.playlist, found.index);
  }

  void Send() override {
    std::lock_guard lock(mutex_);
    for (auto& [copy, position] : watched_) {
      const FoundPlaylist found = Resolve(copy.uuid().string());
      if (!found.found) continue;
      if (found.index == position && tav_data::MessagesEqual(found.playlist, copy)) continue;
      copy = found.playlist;
      position = found.index;
      bh::data::TavApiOut out;
      auto& action = *out.mutable_network_api_v1()->mutable_action();
      action.mutable_playlist_response()->mutable_id_updates();
      SetUpdateIdentifier(action, "/v1/playlist/" + copy.uuid().string() + "/updates");
      memory_monitor::SendUpdate(out);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<bh::data::Playlist, int32_t>> watched_;
  tav_data::EventId subscription_;
};

}  // namespace

bool HandleRequest(const bh::data::API_v1_Playlist_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  if (!DocumentStateStore::Instance().feature_flags.Get().core_networkapi_playlist()) return false;
  using Request = bh::data::API_v1_Playlist_Request;
  auto& runtime = RuntimeStateStore::Instance();
  auto& answer = *response.mutable_playlist_response();
  switch (request.Request_case()) {
    case Request::kPlaylists:
      response.clear_Response();
      Playlists_Helper(response);
      memory_monitor::EnsureSourceMonitor<PlaylistsMonitor>(response);
      return true;
    case Request::kGetPlaylist:
      Tree().Read([&](const bh::data::Playlist& root) {
        FillGetPlaylist(root, request.get_playlist().id(), response);
      });
      return true;
    case Request::kGetActivePlaylist:
      answer.mutable_get_active_playlist()->mutable_presentation();
      answer.mutable_get_active_playlist()->mutable_announcements();
      FillActivePlaylist(response);
      memory_monitor::EnsureSourceMonitor<ActivePlaylistMonitor>(response);
      return true;
    case Request::kFocused:
      answer.mutable_focused();
      FillFocused(response);
      memory_monitor::EnsureSourceMonitor<FocusedMonitor>(response);
      return true;
    case Request::kNextFocus: {
      answer.mutable_next_focus();
      if (!runtime.library_playlist_focus_uuid.Get().string().empty()) {
        MoveFocus(kNext);
        return true;
      }
      std::vector<std::string> uuids;
      Tree().Read([&](const bh::data::Playlist& root) { CollectPlaylistUuids(root, uuids); });
      if (!uuids.empty()) RequestPlaylistFocus(uuids.front());
      return true;
    }
    case Request::kPreviousFocus:
      answer.mutable_previous_focus();
      MoveFocus(kPrevious);
      return true;
    case Request::kActivePresentationFocus:
    case Request::kActiveAnnouncementFocus: {
      const bool presentation = request.Request_case() == Request::kActivePresentationFocus;
      auto& property = presentation ? runtime.presentation : runtime.announcement;
      const auto uuid = property.Read([](const SlideState& state) {
        return state ? std::optional(state->presentation().uuid().string()) : std::nullopt;
      });
      if (uuid) RequestItemFocus(*uuid);
      if (presentation)
        answer.mutable_active_presentation_focus();
      else
        answer.mutable_active_announcement_focus();
      return true;
    }
    case Request::kIdFocus: {
      const FoundPlaylist found = Resolve(request.id_focus().id());
      if (!found.found) {
        SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
        return true;
      }
      RequestPlaylistFocus(found.playlist.uuid().string());
      answer.mutable_id_focus();
      return true;
    }
    case Request::kIdUpdates: {
      const auto monitor = memory_monitor::EnsureMonitor<IdUpdatesMonitor>(
          [](const std::shared_ptr<tav::NetworkApiMonitors>& registry) { return std::make_shared<IdUpdatesMonitor>(registry); });
      const FoundPlaylist found = Resolve(request.id_updates().id());
      if (!found.found) {
        SetError(response, bh::data::API_v1_Error_Response::NOT_FOUND);
        return true;
      }
      answer.mutable_id_updates();
      SetUpdateIdentifier(response, "/v1/playlist/" + found.playlist.uuid().string() + "/updates");
      if (monitor) monitor->Watch(found);
      return true;
    }
    default:
      response.clear_Response();
      return false;
  }
}

AnswerBytes GetPlaylistAnswer(const bh::data::NetworkAPI_v1_Action& request, AnswerCache& cache) {
  if (!DocumentStateStore::Instance().feature_flags.Get().core_networkapi_playlist()) return nullptr;
  // The whole request is the key: requests that differ in anything never share an answer.
  const std::string key = request.SerializeAsString();
  return Tree().ReadVersioned([&](const bh::data::Playlist& root, uint64_t version) {
    if (AnswerBytes kept = cache.Find(key, version)) return kept;
    AnswerBytes built = BuildAnswer([&](bh::data::TavApiOut& answer) {
      FillGetPlaylist(root, request.playlist_request().get_playlist().id(),
                      *answer.mutable_network_api_v1()->mutable_action());
      return true;
    });
    cache.Store(key, version, built);
    return built;
  });
}

}  // namespace ipc_v1::playlist
