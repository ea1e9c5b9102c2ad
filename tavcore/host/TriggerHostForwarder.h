#pragma once
// The trigger engine's states go to the host's callbacks of the creation record.
#include <memory>

#include "tavcore/triggering/engine/TriggerHost.h"

namespace tav::host {

std::shared_ptr<triggering::ITriggerHost> MakeTriggerHostForwarder();

}  // namespace tav::host
