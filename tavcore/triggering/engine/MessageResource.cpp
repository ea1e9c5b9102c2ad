#include "tavcore/triggering/engine/MessageResource.h"

#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering::resources {

MessageResource::MessageResource(const TavUUID& message, ResourceHandle slide, bh::data::Message data,
                                 const ClientContext& owner)
    : TriggerableResource(ResourceKind::Message, ResourceHostRecord{message, kHostType, kLayer, message, owner}),
      slide_(slide),
      data_(std::move(data)) {}

bool MessageResource::Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) {
  auto shown = engine.FindResource(TavLayerIndexMessages, MessageId(), nullptr);
  if (!shown) return false;
  size_t running = 0;
  for (const TimerEntry& entry : timers_)
    if (engine.FindResource(TavLayerIndexTimers, entry.id, &entry.name)) ++running;
  bool clear = false;
  if (clearRule_ == bh::data::Message::CLEAR_TYPE_AFTER_TIME) clear = engine.GetCurrentTime() >= clearTime_;
  if (clearRule_ == bh::data::Message::CLEAR_TYPE_AFTER_TIMERS) clear = !timers_.empty() && running == 0;
  if (!clear) return false;
  ClearShownSlide(engine, renderer, shown);
  engine.DeactivateResource(shared_from_this());
  return false;
}

}  // namespace tav::triggering::resources
