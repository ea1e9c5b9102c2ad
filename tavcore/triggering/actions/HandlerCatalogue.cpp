#include "tavcore/triggering/actions/HandlerCatalogue.h"

#include "tavcore/triggering/actions/AudienceLookActionHandler.h"
#include "tavcore/triggering/actions/AudioInputActionHandler.h"
#include "tavcore/triggering/actions/CaptureActionHandler.h"
#include "tavcore/triggering/actions/ClearActionHandler.h"
#include "tavcore/triggering/actions/CommunicationActionHandler.h"
#include "tavcore/triggering/actions/MacroActionHandler.h"
#include "tavcore/triggering/actions/MediaActionHandler.h"
#include "tavcore/triggering/actions/MessageActionHandler.h"
#include "tavcore/triggering/actions/PropActionHandler.h"
#include "tavcore/triggering/actions/SlideActionHandler.h"
#include "tavcore/triggering/actions/SlideDestinationActionHandler.h"
#include "tavcore/triggering/actions/StageLayoutActionHandler.h"
#include "tavcore/triggering/actions/TimerActionHandler.h"
#include "tavcore/runtime/Log.h"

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
    case 12:  // the foreground and background media actions of older documents
    case 13:
      // The host is told, so that a client still writing these types hears it should migrate them.
      ReportHandledException("executing deprecated action type -- ensure client is migrating data");
      return std::make_unique<MediaActionHandler>();
    case bh::data::Action::ACTION_TYPE_MEDIA:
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
