#pragma once
// Shows a stored message: the host makes its slide, the action's token values go into the message,
// its text into the slide's text element, and its timer tokens start their timers, which the
// element then follows.
#include <optional>

#include "action.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"

namespace tav {

// The message's slide on layer 6 (into slide) and the message resource on 13; each timer token with
// a timer value resets and starts its stored timer in a job of the step. kNoResource when either
// cannot be made.
ResourceHandle CreateMessageResource(ActionContext& context, const bh::data::Slide& slide, const TavUUID& message,
                                     const bh::data::Message& data, ResourceHandle* slideHandle);
// The element at index follows the message's clock or its most precise timer token.
void PrepareMessageTokenUpdates(ActionContext& context, ResourceHandle message, int32_t element,
                                const bh::data::Message& data);
// Puts the message up in place of an earlier showing, with its slide and timers.
void TriggerMessage(ActionContext& context, ResourceHandle message, const std::optional<zeTransition>& transition);

class MessageActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 4; }
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  ResourceHandle Message() const { return message_; }

 private:
  void OnReply(ActionContext& context, const bh::data::Slide& slide);

  bh::data::Action_MessageType action_;
  ResourceHandle message_ = kNoResource;
  TavUUID messageId_{};
  ResourceHandle slide_ = kNoResource;
  std::optional<zeTransition> transition_;
};

}  // namespace tav
