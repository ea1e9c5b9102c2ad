#pragma once
// Round trips to the host for the layers below the host layer: the host layer installs the sender
// at creation (it pairs answers with requests by message id) and removes it at destruction.
#include <cstdint>
#include <functional>
#include <optional>

#include "tavCore.pb.h"

namespace tav {

using HostAnswerHandler = std::function<void(const bh::data::SendData&)>;
// Sends the request (it gets its message id on the way) and calls the handler once with the answer.
using HostRequestSender = std::function<void(bh::data::SendDataResponse&, HostAnswerHandler)>;

void SetHostRequestSender(HostRequestSender sender);

// Sends the request and waits on the engine clock for the answer, at most `timeoutMs`; empty without
// a host or when the host did not answer in time (a late answer is dropped).
std::optional<bh::data::SendData> AskHost(bh::data::SendDataResponse& request, int64_t timeoutMs);

}  // namespace tav
