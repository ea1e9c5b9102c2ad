#include "tavApiV1.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace ipc_v1::trigger {

namespace {

std::string FocusedOrFirst(const tav_data::DataWrapper<bh::data::UUID>& focus,
                           const tav_data::DataWrapper<bh::data::Playlist>& document) {
  const std::string focused = focus.Get().string();
  if (!focused.empty()) return focused;
  return document.Read([](const bh::data::Playlist& root) {
    const auto& children = ChildrenOf(root);
    return children.empty() ? std::string() : children[0].uuid().string();
  });
}

}  // namespace

std::string FocusedAudioPlaylistId() {
  return FocusedOrFirst(RuntimeStateStore::Instance().audio_playlist_focus_uuid, DocumentStateStore::Instance().audio_playlist);
}

std::string FocusedMediaPlaylistId() {
  return FocusedOrFirst(RuntimeStateStore::Instance().media_playlist_focus_uuid, DocumentStateStore::Instance().media_playlist);
}

bool HandleRequest(const bh::data::API_v1_Trigger_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Trigger_Request;
  const auto number = static_cast<int>(request.Request_case());
  const auto setMember = [&] {
    auto& out = *response.mutable_trigger_response();
    out.GetReflection()->MutableMessage(&out, out.GetDescriptor()->FindFieldByNumber(number));
  };
  const bool isMedia = request.Request_case() == Request::kMediaNext || request.Request_case() == Request::kMediaPrevious;
  const bool isAudio = request.Request_case() == Request::kAudioNext || request.Request_case() == Request::kAudioPrevious;
  if (!isMedia && !isAudio) return false;
  const int32_t direction =
      request.Request_case() == Request::kMediaNext || request.Request_case() == Request::kAudioNext ? kNext : kPrevious;
  setMember();
  if (isMedia)
    media::TriggerActiveStep(direction, response);
  else
    audio::TriggerActiveNeighbour(direction, response);
  if (response.has_error_response()) {
    const bool started = isMedia ? media::StartPlaylist(FocusedMediaPlaylistId()) : audio::TriggerPlaylist(FocusedAudioPlaylistId());
    if (started) setMember();
  }
  return true;
}

}  // namespace ipc_v1::trigger
