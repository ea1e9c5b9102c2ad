#pragma once
// The catalogue of action handlers: the handler of each action type the engine runs, the trigger
// controller's to hand to the engine it makes.
#include <cstdint>
#include <memory>

#include "tavcore/triggering/engine/ActionHandler.h"

namespace tav {

// The handler of an action type: the catalogue's entry, or UnknownActionHandler.
std::unique_ptr<ActionHandler> MakeActionHandler(int32_t actionType);

}  // namespace tav
