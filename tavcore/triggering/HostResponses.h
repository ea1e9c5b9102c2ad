#pragma once
// Notices of resources that the host takes as SendDataResponse messages (a timer going on and off
// the air). The host layer installs the sink at creation, tests their own; without one they drop.
#include <functional>

namespace bh::data {
class SendDataResponse;
}

namespace tav::triggering {

using SendDataResponseSink = std::function<void(const bh::data::SendDataResponse&)>;
void SetSendDataResponseSink(SendDataResponseSink sink);
void SendDataResponseToHost(const bh::data::SendDataResponse& response);

}  // namespace tav::triggering
