#pragma once
// Props: a prop action names a stored prop cue and shows or clears it; a prop slide action is the
// prop cue's own action, shown straight from the prop bin. Either way the prop's slide goes in
// layer 5 and the prop, which keeps its automatic clear, in layer 13.
#include <optional>
#include <string>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"

namespace bh::data {
class PropPauseRequest;
class PropSlide;
class SendDataResponse;
}  // namespace bh::data

namespace tav {

// The prop's slide on layer 5 (into slide), keyed by the slide action, then the prop on 13.
// kNoResource when the slide cannot be made.
ResourceHandle CreatePropResource(ActionContext& context, const TavUUID& slideAction, const TavUUID& prop,
                                  const TavUUID& collection, const bh::data::PropSlide& propSlide,
                                  std::optional<double> clearAfter, ResourceHandle* slideHandle);
// Puts the prop up. With single set, the other props of its collection go; a prop of the same
// collection already up stays and only takes the new clock.
void TriggerProp(ActionContext& context, ResourceHandle prop, const std::optional<zeTransition>& transition,
                 bool single);
// The name of the transition of the prop's slide on the air; "default" without one.
std::string PropTransitionName(TriggerEngine& engine, const TavUUID& prop);
// Pauses, resumes or reports the prop on the air; the status answer for the host, none otherwise
// (nor for a prop that is not on the air).
std::optional<bh::data::SendDataResponse> AnswerPropPause(TriggerEngine& engine,
                                                          const bh::data::PropPauseRequest& request,
                                                          int32_t messageId);

class PropActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 5; }
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  void OnCue(ActionContext& context);
  void PrerollShown(ActionContext& context);

  bool clear_ = false;
  TavUUID slideAction_{};
  TavUUID propId_{};
  TavUUID collectionId_{};
  std::string propName_;
  std::string collectionName_;
  ResourceHandle prop_ = kNoResource;
  ResourceHandle slide_ = kNoResource;
  std::optional<zeTransition> transition_;
  std::optional<double> clearAfter_;
  bool single_ = false;
  int32_t autoClearKind_ = 0;
};

class PropSlideActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 4; }
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  TavUUID slideId_{};
  ResourceHandle prop_ = kNoResource;
  ResourceHandle slide_ = kNoResource;
  std::optional<zeTransition> transition_;
  bool single_ = false;
  bool autoClear_ = false;
};

}  // namespace tav
