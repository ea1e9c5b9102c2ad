#include "playlist.pb.h"
#include "tavApiV1.pb.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/runtime/DocumentStateStore.h"

namespace ipc_v1::video_inputs {

bool HandleRequest(const bh::data::API_v1_Video_Inputs_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  if (request.Request_case() != bh::data::API_v1_Video_Inputs_Request::kGetAll) return false;
  auto& all = *response.mutable_video_inputs_response()->mutable_get_all();
  DocumentStateStore::Instance().live_video_playlist.Read([&](const bh::data::Playlist& playlist) {
    if (playlist.ChildrenType_case() != bh::data::Playlist::kItems) return;
    const auto& items = playlist.items().items();
    for (int i = 0; i < items.size(); ++i) FillIdentifier(all.add_inputs(), items[i].uuid().string(), i, items[i].name());
  });
  return true;
}

}  // namespace ipc_v1::video_inputs
