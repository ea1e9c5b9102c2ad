#pragma once
// Messages to the host for the layers below the host layer: round trips (the host layer pairs answers
// with requests by message id) and one-way notices (a timer going on and off the air). The host layer
// installs both at creation and removes them at destruction; tests install their own. Without one,
// a request gets no answer and a notice drops.
#include <cstdint>
#include <functional>
#include <optional>

namespace bh::data {
class SendData;
class SendDataResponse;
}  // namespace bh::data

namespace tav {

using HostAnswerHandler = std::function<void(const bh::data::SendData&)>;
// Sends the request (it gets its message id on the way) and calls the handler once with the answer.
using HostRequestSender = std::function<void(bh::data::SendDataResponse&, HostAnswerHandler)>;

void SetHostRequestSender(HostRequestSender sender);

// Sends the request and waits on the engine clock for the answer, at most `timeoutMs`; empty without
// a host or when the host did not answer in time (a late answer is dropped).
// Also empty once the instance is being destroyed (`tav_data::IsShuttingDown`): the host's answers
// are refused then, so nobody waits for one.
std::optional<bh::data::SendData> AskHost(bh::data::SendDataResponse& request, int64_t timeoutMs);
// Ends the waits for answers under way; the destruction calls it once the flag is raised.
void EndHostRequests();

using SendDataResponseSink = std::function<void(const bh::data::SendDataResponse&)>;
void SetSendDataResponseSink(SendDataResponseSink sink);
void SendDataResponseToHost(const bh::data::SendDataResponse& response);

}  // namespace tav
