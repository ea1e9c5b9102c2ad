#include "tavcore/triggering/ActionHandler.h"

#include "tavcore/triggering/AudienceLookActionHandler.h"
#include "tavcore/triggering/AudioInputActionHandler.h"
#include "tavcore/triggering/CaptureActionHandler.h"
#include "tavcore/triggering/ClearActionHandler.h"
#include "tavcore/triggering/CommunicationActionHandler.h"
#include "tavcore/triggering/MacroActionHandler.h"
#include "tavcore/triggering/MediaActionHandler.h"
#include "tavcore/triggering/MessageActionHandler.h"
#include "tavcore/triggering/PropActionHandler.h"
#include "tavcore/triggering/SlideActionHandler.h"
#include "tavcore/triggering/SlideDestinationActionHandler.h"
#include "tavcore/triggering/StageLayoutActionHandler.h"
#include "tavcore/triggering/TimerActionHandler.h"

namespace tav {

std::unique_ptr<ActionHandler> MakeActionHandler(int32_t actionType) {
  switch (actionType) {
    case bh::data::Action::ACTION_TYPE_CLEAR:
      return std::make_unique<ClearActionHandler>();
    case bh::data::Action::ACTION_TYPE_CLEAR_GROUP:
      return std::make_unique<ClearGroupActionHandler>();
    case bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK:
      return std::make_unique<AudienceLookActionHandler>();
    case bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE:
      return std::make_unique<SlideActionHandler>();
    case bh::data::Action::ACTION_TYPE_MACRO:
      return std::make_unique<MacroActionHandler>();
    case bh::data::Action::ACTION_TYPE_MESSAGE:
      return std::make_unique<MessageActionHandler>();
    case bh::data::Action::ACTION_TYPE_TIMER:
      return std::make_unique<TimerActionHandler>();
    case bh::data::Action::ACTION_TYPE_PROP:
      return std::make_unique<PropActionHandler>();
    case bh::data::Action::ACTION_TYPE_PROP_SLIDE:
      return std::make_unique<PropSlideActionHandler>();
    case bh::data::Action::ACTION_TYPE_STAGE_LAYOUT:
      return std::make_unique<StageLayoutActionHandler>();
    case bh::data::Action::ACTION_TYPE_SLIDE_DESTINATION:
      return std::make_unique<SlideDestinationActionHandler>();
    case bh::data::Action::ACTION_TYPE_MEDIA:
    case 12:  // the foreground and background media actions of older documents
    case 13:
      return std::make_unique<MediaActionHandler>();
    case bh::data::Action::ACTION_TYPE_COMMUNICATION:
      return std::make_unique<CommunicationActionHandler>();
    case bh::data::Action::ACTION_TYPE_AUDIO_INPUT:
      return std::make_unique<AudioInputActionHandler>();
    case bh::data::Action::ACTION_TYPE_CAPTURE:
      return std::make_unique<CaptureActionHandler>();
    default:
      return std::make_unique<UnknownActionHandler>(actionType);
  }
}

}  // namespace tav
