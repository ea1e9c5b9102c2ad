#pragma once
// Where the channel sockets live: one folder per user, mode 0700, created on first use.
// $TAV_HUB_DIR, else $XDG_RUNTIME_DIR/tav-hub, else /tmp/tav-hub-<uid>. A folder that belongs to
// another user or is open to others is refused: anyone who could write there could impersonate a
// channel's server.
#include <optional>
#include <string>

#include "hub/BHIPCCore.h"

namespace hub {

// The checked folder, or nothing (logged when `report`) when it cannot be made safe.
std::optional<std::string> PrepareHubFolder(bool report = true);

inline constexpr const char* kChannelPrefix = "mission.control";
std::string ChannelSocketName(endpoint_id_t channel);
// Held (flock) by the one server of the channel; its name must not look like a channel.
std::string ChannelLockName(endpoint_id_t channel);

}  // namespace hub
