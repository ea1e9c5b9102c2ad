#pragma once
// What the families share: identifiers, playlist trees as the API shows them, playlists and items
// found by identifier paths, neighbours, the trigger of a playlist item, and timers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playlist.pb.h"
#include "tavApiV1Identifier.pb.h"
#include "tavCore.pb.h"

namespace bh::data {
class API_v1_Error_Response;
class API_v1_MediaPlaylistItem;
class Media;
class SendDataResponse;
class API_v1_Playlist;
class API_v1_Timer;
class API_v1_TimerFormat;
class API_v1_Timer_API_v1_Timer_Countdown;
class API_v1_Timer_API_v1_Timer_CountdownToTime;
class API_v1_Timer_API_v1_Timer_Elapsed;
class NetworkAPI_v1_Action;
class Timer;
class Timer_Configuration_TimerTypeCountdown;
class Timer_Configuration_TimerTypeCountdownToTime;
class Timer_Configuration_TimerTypeElapsedTime;
class Timer_Format;
class TriggerCue;
}  // namespace bh::data

namespace ipc_v1 {

inline constexpr int32_t kPrevious = 0;
inline constexpr int32_t kSame = 1;
inline constexpr int32_t kNext = 2;
inline constexpr uint32_t kNoIndex = 4294967295u;

// Replaces whatever the action's response held with an error.
void SetError(bh::data::NetworkAPI_v1_Action& action, int error);
void SetUpdateIdentifier(bh::data::NetworkAPI_v1_Action& action, const std::string& text);

void FillIdentifier(bh::data::API_v1_Identifier* identifier, const std::string& uuid, int64_t index,
                    const std::string& name);

struct FoundPlaylist {
  bh::data::Playlist playlist;
  int32_t index = 0;
  bool found = false;
};

// A playlist inside a tree: valid while the tree is read.
struct PlaylistRef {
  const bh::data::Playlist* playlist = nullptr;
  int32_t index = 0;
  explicit operator bool() const { return playlist != nullptr; }
};

struct FoundPlaylistAndItem {
  bh::data::API_v1_Identifier playlist;
  bh::data::API_v1_Identifier item;
  bool found = false;
};

using PlaylistList = google::protobuf::RepeatedPtrField<bh::data::Playlist>;

// Path components as a Windows path splits: "/" and "\" separate, a run counts once, a leading drive
// and a leading separator are components of their own, a trailing separator adds an empty one.
std::vector<std::string> SplitIdentifierPath(const std::string& id);

void GetPlaylist(const bh::data::Playlist& playlist, const std::function<bh::data::API_v1_Playlist*()>& add);
FoundPlaylist FindPlaylist(const std::string& id, const bh::data::Playlist& root);
FoundPlaylist FindPlaylistByPath(const std::string& id, const PlaylistList& list);
PlaylistRef LocatePlaylistByPath(const std::string& id, const PlaylistList& list);
FoundPlaylist FindPlaylistByUuid(const std::string& uuid, const PlaylistList& list);
FoundPlaylist FindPlaylistByName(const std::string& name, const PlaylistList& list);
// The root's children, none when it is no folder.
const PlaylistList& ChildrenOf(const bh::data::Playlist& playlist);
std::optional<bh::data::API_v1_Identifier> FindPlaylistIdentifier(const bh::data::Playlist& root,
                                                                  const bh::data::UUID& uuid);
void CollectPlaylistUuids(const bh::data::Playlist& playlist, std::vector<std::string>& uuids);
std::optional<std::string> AdjacentPlaylistId(const bh::data::Playlist& root, const std::string& current,
                                              int32_t direction);
std::optional<bh::data::PlaylistItem> AdjacentPlaylistItem(const bh::data::Playlist& playlist, const std::string& key,
                                                           int32_t direction);
FoundPlaylistAndItem FindPlaylistAndItem(const bh::data::Playlist& playlist, const std::string& key, int32_t index,
                                         bool cueUuid);
std::optional<bh::data::NetworkIdentifier> FindItemNetworkIdentifier(const bh::data::Playlist& playlist,
                                                                     const std::string& itemUuid,
                                                                     const bh::data::NetworkIdentifier& start);
// 2 when the trigger controller took the cue, 1 otherwise.
int32_t TriggerPlaylistItem(const bh::data::PlaylistItem& item, const std::shared_ptr<bh::data::TriggerCue>& request);

// The element of the cue's first action when that is a media action; an empty media otherwise.
const bh::data::Media& FirstActionMedia(const bh::data::Cue& cue);
// Sends the host a focus request built by `set` on a fresh SendDataResponse.
void AskHostFocus(const std::function<void(bh::data::SendDataResponse&)>& set);

// A cue item with at least one action.
bool IsTriggerableCue(const bh::data::PlaylistItem& item);
// One page of a media or audio playlist: its identifier and, from `start`, up to 100 triggerable cues.
// An audio playlist reads its items' audio first (type, duration), a media playlist their video.
void FillMediaPlaylistPage(const FoundPlaylist& found, int64_t start, bool audio, bh::data::API_v1_Identifier* id,
                           const std::function<bh::data::API_v1_MediaPlaylistItem*()>& add);
// out_point - in_point cut toward zero, held in 0..2^32-1.
uint32_t ClampedDuration(double seconds);

void ToApiTimer(bh::data::API_v1_Timer& out, const bh::data::Timer& timer, int64_t index);
void ToApiCountdown(bh::data::API_v1_Timer_API_v1_Timer_Countdown& out,
                    const bh::data::Timer_Configuration_TimerTypeCountdown& in);
void ToApiCountdownToTime(bh::data::API_v1_Timer_API_v1_Timer_CountdownToTime& out,
                          const bh::data::Timer_Configuration_TimerTypeCountdownToTime& in);
void ToApiElapsed(bh::data::API_v1_Timer_API_v1_Timer_Elapsed& out,
                  const bh::data::Timer_Configuration_TimerTypeElapsedTime& in);
void ToApiTimerFormat(bh::data::API_v1_TimerFormat& out, const bh::data::Timer_Format& in);
int64_t TimerIndex(const bh::data::Timer& timer);

}  // namespace ipc_v1
