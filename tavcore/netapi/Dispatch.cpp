#include <google/protobuf/arena.h>

#include <vector>

#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavcore/netapi/Handlers.h"

namespace ipc_v1 {

bool Dispatch(bh::data::TavApiIn& request, bh::data::TavApiOut& answer) {
  if (!request.has_network_api_v1() || !request.network_api_v1().has_action()) return false;
  bh::data::NetworkAPI_v1_Action& in = *request.mutable_network_api_v1()->mutable_action();
  bh::data::NetworkAPI_v1_Action& out = *answer.mutable_network_api_v1()->mutable_action();
  using Action = bh::data::NetworkAPI_v1_Action;
  switch (in.Request_case()) {
    case Action::kAudioRequest: return audio::HandleRequest(in.audio_request(), out);
    case Action::kLooksRequest: return looks::HandleRequest(in.looks_request(), out);
    case Action::kMacroRequest: return macro::HandleRequest(*in.mutable_macro_request(), out);
    case Action::kMasksRequest: return masks::HandleRequest(in.masks_request(), out);
    case Action::kMediaRequest: return media::HandleRequest(in.media_request(), out);
    case Action::kMessageRequest: return messages::HandleRequest(in.message_request(), out);
    case Action::kPlaylistRequest: return playlist::HandleRequest(in.playlist_request(), out);
    case Action::kPresentationRequest: return presentation::HandleRequest(in.presentation_request(), out);
    case Action::kPropRequest: return prop::HandleRequest(*in.mutable_prop_request(), out);
    case Action::kStageRequest: return stage::HandleRequest(in.stage_request(), out);
    case Action::kTimerRequest: return timer::HandleRequest(in.timer_request(), out);
    case Action::kTriggerRequest: return trigger::HandleRequest(in.trigger_request(), out);
    case Action::kVideoInputsRequest: return video_inputs::HandleRequest(in.video_inputs_request(), out);
    default: return false;
  }
}

AnswerBytes BuildAnswer(const std::function<bool(bh::data::TavApiOut&)>& fill) {
  // An answer can list hundreds of items: an arena on a block this thread keeps, instead of an
  // allocation per field (fresh blocks would be mapped and unmapped per answer).
  thread_local std::vector<char> block(256 * 1024);
  google::protobuf::ArenaOptions options;
  options.initial_block = block.data();
  options.initial_block_size = block.size();
  google::protobuf::Arena arena(options);
  auto& answer = *google::protobuf::Arena::CreateMessage<bh::data::TavApiOut>(&arena);
  if (!fill(answer)) return nullptr;
  return std::make_shared<const std::string>(answer.SerializeAsString());
}

bool Dispatcher::Dispatch(bh::data::TavApiIn& request, bh::data::TavApiOut& answer) {
  return ipc_v1::Dispatch(request, answer);
}

AnswerBytes Dispatcher::Answer(bh::data::TavApiIn& request) {
  if (request.has_network_api_v1() && request.network_api_v1().has_action()) {
    const auto& action = request.network_api_v1().action();
    if (action.has_playlist_request() && action.playlist_request().has_get_playlist())
      return playlist::GetPlaylistAnswer(action, playlists_);
  }
  return BuildAnswer([&](bh::data::TavApiOut& answer) { return ipc_v1::Dispatch(request, answer); });
}

}  // namespace ipc_v1
