#include "tavcore/network/ipc_v1/Handlers.h"

namespace ipc_v1 {

namespace audio {
bool HandleRequest(const bh::data::API_v1_Audio_Request&, bh::data::NetworkAPI_v1_Action&) { return false; }
}
namespace media {
bool HandleRequest(const bh::data::API_v1_Media_Request&, bh::data::NetworkAPI_v1_Action&) { return false; }
}
namespace trigger {
bool HandleRequest(const bh::data::API_v1_Trigger_Request&, bh::data::NetworkAPI_v1_Action&) { return false; }
}

}  // namespace ipc_v1
