#include "tavcore/triggering/engine/RemoteStageSlideData.h"

#include <algorithm>
#include <utility>

#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering {

ResourceHandle RequestRemoteStageSlideData(ActionContext& context, ResourceHandle slide) {
  TriggerEngine& engine = context.engine;
  auto resource = engine.ResolveSlideHandle(slide);
  if (!resource || resource->GetHostRecord()->layer != TavLayerIndexPresentation) return kNoResource;
  ResourceHostRecord record;
  record.layer = -1;
  record.owner = context.operation->context;
  // A presentation slide goes on air with no slot key, so stage clients are given the slide's own
  // UUID: it is what they name when they ask for the slide's picture. A host may still write another
  // one through the pointer it is given.
  TavUUID owner = resource->GetHostRecord()->slotKey;
  if (owner == uuid::Null())
    owner = uuid::ParseOptional(resource->SlideData().uuid().string()).value_or(uuid::Null());
  auto data = std::make_shared<resources::RemoteStageSlideData>(record, owner);
  if (!engine.AddPassiveResource(context.step, data)) return kNoResource;
  std::shared_ptr<ClientChannel> channel = engine.MakeChannel(*context.operation);
  // The worker alone writes the texts; the loop reads them once the step has settled.
  engine.QueueStepJob(context.step, [data, channel] {
    return channel->RequestRemoteStageSlideData(reinterpret_cast<uint64_t>(&data->Data().owner), data->Data());
  });
  return HandleValue(data->Handle());
}

void TriggerRemoteStageSlideData(ActionExecuteContext& context, ResourceHandle handle) {
  TriggerEngine& engine = context.Context().engine;
  auto data = engine.ResolveRemoteStageSlideDataHandle(handle);
  auto stage = engine.RemoteStage();
  if (!data || !stage) return;
  // The RTF notes go over to the service; the others stay with the resource.
  StageSlideData& held = data->Data();
  TavUUID next{};
  std::copy(held.value.begin(), held.value.end(), next.bytes);
  stage->SetSlides(held.owner, held.leading[0], held.leading[1], std::exchange(held.leading[2], {}), next,
                   held.trailing[0], held.trailing[1], std::exchange(held.trailing[2], {}));
}

void RefreshChordChart(ActionExecuteContext& context) {
  if (auto stage = context.Context().engine.RemoteStage()) stage->ChordChartChanged();
}

}  // namespace tav::triggering
