#include "tavcore/triggering/RemoteStageSlideData.h"

#include "tavcore/triggering/ClientChannel.h"
#include "tavcore/triggering/ExecuteContext.h"
#include "tavcore/triggering/SlideResource.h"
#include "tavcore/triggering/TriggerEngine.h"

namespace tav::triggering {

ResourceHandle RequestRemoteStageSlideData(ActionContext& context, ResourceHandle slide) {
  TriggerEngine& engine = context.engine;
  auto resource = engine.ResolveHandle(slide);
  if (!resource || resource->GetHostRecord()->layer != TavLayerIndexPresentation) return kNoResource;
  ResourceHostRecord record;
  record.layer = -1;
  record.owner = context.operation->context;
  auto data = std::make_shared<resources::RemoteStageSlideData>(record, resource->GetHostRecord()->slotKey);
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
  // The third text of each group goes over to the service; the others stay with the resource.
  StageSlideData& held = data->Data();
  StageSlideData handed = held;
  held.leading[2].clear();
  held.trailing[2].clear();
  stage->SetSlideData(std::move(handed));
}

void RefreshChordChart(ActionExecuteContext& context) {
  if (auto stage = context.Context().engine.RemoteStage()) stage->RefreshChordChart();
}

}  // namespace tav::triggering
