#pragma once
// What remote stage clients are told of a slide on the presentation layer: the host fills the
// texts while the cue prerolls, the slide's execution hands them to the remote stage service.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "tavcore/network/IRemoteStage.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace tav {
class ActionExecuteContext;
}

namespace tav {

// What the host tells remote stage clients of the slide on air, in the host's order: the current
// slide's UUID (the owner, which the host may write through the pointer it is given), text, notes and
// RTF notes, then the next slide's UUID (16 bytes), text, notes and RTF notes.
struct StageSlideData {
  TavUUID owner{};
  std::array<std::string, 3> leading;
  std::array<uint8_t, 16> value{};
  std::array<std::string, 3> trailing;
};

}  // namespace tav

namespace tav::triggering::resources {

// Passive: it takes no slot, is never activated and the host never hears of it.
class RemoteStageSlideData final : public TriggerableResource {
 public:
  RemoteStageSlideData(const ResourceHostRecord& record, const TavUUID& owner)
      : TriggerableResource(ResourceKind::RemoteStageSlideData, record) {
    data_.owner = owner;
  }
  bool IsTriggerable() const override { return false; }
  StageSlideData& Data() { return data_; }

 private:
  StageSlideData data_;
};

}  // namespace tav::triggering::resources

namespace tav::triggering {

// Asks the host on a worker for the remote stage texts of a presentation slide (layer 2 only);
// the handle of the resource they go into, or kNoResource.
ResourceHandle RequestRemoteStageSlideData(ActionContext& context, ResourceHandle slide);
// Hands the texts to the remote stage service, when there is one.
void TriggerRemoteStageSlideData(ActionExecuteContext& context, ResourceHandle data);
// Remote stage clients fetch the chord chart again.
void RefreshChordChart(ActionExecuteContext& context);

}  // namespace tav::triggering
