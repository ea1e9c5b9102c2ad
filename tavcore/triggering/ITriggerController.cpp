#include "tavcore/triggering/ITriggerController.h"

#include "tavcore/runtime/Log.h"

namespace tav::triggering {

namespace {
constexpr int32_t kInspectorLayerIndex = 11;
}  // namespace

TavResult ITriggerController::ClearLayer(int32_t layer, const TavUUID& item, int32_t contentDestination) {
  if (layer == kInspectorLayerIndex) ReportHandledException("should use RenderEngineController::ClearInspector()");
  Clear request;
  request.handle = AcquireTriggerHandle();
  request.layer = layer;
  request.item = item;
  request.contentDestination = contentDestination;
  EnqueueRequest(std::make_unique<TriggerRequest>(TriggerRequest{request}));
  return kOk;
}

TavResult ITriggerController::SendStageMessage(const char* text) {
  StageMessage request;
  if (text != nullptr) request.text = text;
  request.show = !request.text.empty();
  EnqueueRequest(std::make_unique<TriggerRequest>(TriggerRequest{std::move(request)}));
  return kOk;
}

TavResult ITriggerController::HideStageMessage() {
  EnqueueRequest(std::make_unique<TriggerRequest>(TriggerRequest{StageMessage{}}));
  return kOk;
}

TavResult ITriggerController::TriggerPrerollAction(uint64_t handle, const uint8_t* action, int32_t actionLength,
                                                   const uint8_t* options, int32_t optionsLength,
                                                   uint64_t clientData) {
  PrerollAction request;
  if (action == nullptr || actionLength < 0 || !request.action.ParseFromArray(action, actionLength)) return -1;
  if (!request.action.isenabled()) return 2;
  if (options != nullptr && optionsLength > 0) (void)request.options.ParseFromArray(options, optionsLength);
  request.handle = handle;
  request.clientContext = clientData;
  EnqueueRequest(std::make_unique<TriggerRequest>(TriggerRequest{std::move(request)}));
  return kOk;
}

}  // namespace tav::triggering
