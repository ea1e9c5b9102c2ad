#include "tavcore/triggering/ActionHandler.h"

#include "tavcore/triggering/ClearActionHandler.h"

namespace tav {

std::unique_ptr<ActionHandler> MakeActionHandler(int32_t actionType) {
  switch (actionType) {
    case bh::data::Action::ACTION_TYPE_CLEAR:
      return std::make_unique<ClearActionHandler>();
    default:
      return std::make_unique<UnknownActionHandler>(actionType);
  }
}

}  // namespace tav
