#pragma once
// The version 1 dispatcher and the family handlers: each answers into the response action and returns
// true, or returns false for what the host answers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tavcore/network/NetworkApiMonitors.h"
#include "tavcore/netapi/AnswerCache.h"

namespace bh::data {
class API_v1_Audio_Request;
class API_v1_Looks_Request;
class API_v1_Macro_Request;
class API_v1_Masks_Request;
class API_v1_Media_Request;
class API_v1_Message_Request;
class API_v1_Playlist_Request;
class API_v1_Presentation_Request;
class API_v1_Prop_Request;
class API_v1_Stage_Request;
class API_v1_Timer_Request;
class API_v1_Trigger_Request;
class API_v1_Video_Inputs_Request;
class NetworkAPI_v1_Action;
class TavApiIn;
class TavApiOut;
}  // namespace bh::data

namespace ipc_v1 {

bool Dispatch(bh::data::TavApiIn& request, bh::data::TavApiOut& answer);

// The bytes of an answer built on an arena this thread keeps; null when `fill` leaves it to the host.
AnswerBytes BuildAnswer(const std::function<bool(bh::data::TavApiOut&)>& fill);

// What listener 7 finds in the interface registry.
class Dispatcher final : public tav::INetworkApiDispatcher {
 public:
  bool Dispatch(bh::data::TavApiIn& request, bh::data::TavApiOut& answer) override;
  AnswerBytes Answer(bh::data::TavApiIn& request) override;

 private:
  AnswerCache playlists_;
};

namespace audio {
bool HandleRequest(const bh::data::API_v1_Audio_Request& request, bh::data::NetworkAPI_v1_Action& response);
// Starts the playlist's first item when it is a cue with actions; true when the trigger controller took it.
bool TriggerPlaylist(const std::string& id);
// Steps from the playing item; writes NOT_FOUND or INTERNAL_ERROR into the answer.
void TriggerActiveNeighbour(int32_t direction, bh::data::NetworkAPI_v1_Action& answer);
}
namespace looks {
bool HandleRequest(const bh::data::API_v1_Looks_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace macro {
bool HandleRequest(bh::data::API_v1_Macro_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace masks {
bool HandleRequest(const bh::data::API_v1_Masks_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace media {
bool HandleRequest(const bh::data::API_v1_Media_Request& request, bh::data::NetworkAPI_v1_Action& response);
bool StartPlaylist(const std::string& id);
void TriggerActiveStep(int32_t direction, bh::data::NetworkAPI_v1_Action& answer);
}
namespace messages {
bool HandleRequest(const bh::data::API_v1_Message_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace playlist {
bool HandleRequest(const bh::data::API_v1_Playlist_Request& request, bh::data::NetworkAPI_v1_Action& response);
// The answer to a `get_playlist` request (the action holding it): from `cache` while the library tree is
// the version the kept bytes were built from.
AnswerBytes GetPlaylistAnswer(const bh::data::NetworkAPI_v1_Action& request, AnswerCache& cache);
}
namespace presentation {
bool HandleRequest(const bh::data::API_v1_Presentation_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace prop {
bool HandleRequest(bh::data::API_v1_Prop_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace stage {
bool HandleRequest(const bh::data::API_v1_Stage_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace timer {
bool HandleRequest(const bh::data::API_v1_Timer_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace trigger {
bool HandleRequest(const bh::data::API_v1_Trigger_Request& request, bh::data::NetworkAPI_v1_Action& response);
}
namespace video_inputs {
bool HandleRequest(const bh::data::API_v1_Video_Inputs_Request& request, bh::data::NetworkAPI_v1_Action& response);
}

}  // namespace ipc_v1
