#pragma once
// tavSendData's work once the instance checks passed: the pairing with pending host requests and
// the dispatch of each kind of SendData into the state stores and the controllers. Also the
// workspace update shared with tavTriggerWorkspace.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tavcore/host/ExportServices.h"

namespace bh::data {
class SendData;
class TavimoWorkspace;
}  // namespace bh::data

namespace tav::host {

struct TransparentStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Output render id to its video delay.
using DelayTable = std::unordered_map<std::string, int32_t, TransparentStringHash, std::equal_to<>>;

// Fills `delays` from the workspace's outputs and stores the workspace. True on the first call of
// the process, else whether the screens changed in anything other than output delays. A workspace the
// engine's device refuses is neither stored nor given delays, and answers true: its operation is to fail.
bool UpdateWorkspace(ExportServices& services, const bh::data::TavimoWorkspace& workspace, DelayTable& delays);

// Handles one parsed message for tavSendData; the message's parts may be moved out.
TavResult HandleSendData(ExportServices& services, bh::data::SendData& message);

// Makes the next workspace count as the first again; creation calls it, so that a re-created
// instance in the same process gets its first workspace triggered like the first instance did.
void ResetFirstWorkspace();

}  // namespace tav::host
