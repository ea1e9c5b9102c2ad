// The trigger engine's media services: transport reports to the host, the media of a layer, the
// options of an operation and the cue that last went on air.
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/triggering/engine/MediaResource.h"
#include "tavcore/triggering/engine/SequenceTriggering.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

void TriggerEngine::ReportTransportStatus(const std::shared_ptr<TriggerableResource>& resource, const void* status) {
  CheckThread();
  if (!resource || !status) return;
  const ResourceHostRecord& record = *resource->GetHostRecord();
  host_->TransportStatusChanged(record, status);
  if (auto sequences = sequences_.lock()) {
    const auto& transport = *static_cast<const rendering::TavTransportStatus*>(status);
    // Trigger handles only grow: the operation's handle is the counter that changes with the medium.
    sequences->UpdateMediaTime(record.layer, {transport.currentTime, transport.isPlaying, transport.frameRate,
                                              transport.isScrubbing, static_cast<int32_t>(record.owner.triggerHandle)});
  }
}

std::shared_ptr<triggering::resources::MediaResource> TriggerEngine::ResolveMediaHandle(int64_t handle) {
  auto resource = ResolveHandle(handle);
  if (!resource || resource->Kind() != triggering::resources::ResourceKind::Media) return nullptr;
  return std::static_pointer_cast<triggering::resources::MediaResource>(resource);
}

bool TriggerEngine::IsMediaActiveOnLayer(int32_t layer, const TavUUID* owner) {
  CheckThread();
  if (layer < 0 || layer >= kLayerCount) return false;
  for (const auto& slot : slots_[static_cast<size_t>(layer)]) {
    if (!slot->active || slot->active->Kind() != triggering::resources::ResourceKind::Media) continue;
    const auto& media = static_cast<const triggering::resources::MediaResource&>(*slot->active);
    if (!media.RenderMedia()) return false;
    return media.PlaysFor(owner ? *owner : TavUUID{});
  }
  return false;
}

const bh::data::TriggerOptions* TriggerEngine::GetTriggerOptions(uint64_t handle) {
  CheckThread();
  auto operation = FindOperationById(handle);
  return operation ? &operation->options : nullptr;
}

const ResourceHostRecord* TriggerEngine::GetCurrentCueIdentity() const {
  CheckThread();
  return currentCue_.owner.cueId == TavUUID{} ? nullptr : &currentCue_;
}

void TriggerEngine::RecordCurrentCue(const TriggerOperation& operation) {
  if (operation.context.cueId == TavUUID{}) return;
  ResourceHostRecord cue;
  cue.resource = operation.context.cueId;
  cue.owner = operation.context;
  currentCue_ = cue;
}

}  // namespace tav
