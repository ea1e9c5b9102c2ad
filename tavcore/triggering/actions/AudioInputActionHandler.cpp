#include "tavcore/triggering/actions/AudioInputActionHandler.h"

#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

bool AudioInputActionHandler::Create(ActionContext& context) {
  if (!context.action || context.action->type() != bh::data::Action::ACTION_TYPE_AUDIO_INPUT) return false;
  input_ = context.action->audio_input();
  return true;
}

void AudioInputActionHandler::Execute(ActionContext& context) { context.engine.Host().AudioInputAction(input_); }

}  // namespace tav
