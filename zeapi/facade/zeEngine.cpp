#include "zeapi/public/zeEngine.h"

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/output/zeBaseOutput.h"

std::unique_ptr<IBHRender> zeCreateBHRender(const zeRenderCreateOptions& options) {
  return std::make_unique<zeBHRender>(options);
}

zeRenderAPIType zeRenderAPIAfterFallback(zeRenderAPIType requested) {
  return zeBHRender::RenderAPIAfterFallback(requested);
}

zeOutputDescription zeDescribeOutput(zeBaseOutput* output) {
  zeOutputDescription description;
  if (!output) return description;
  description.uuid = output->GetUUID();
  description.name = output->GetName();
  description.manufacturer = output->manufacturerName;
  description.modelName = output->modelName;
  description.type = output->GetOutputType();
  for (int i = 0; i < output->GetNumModes(); ++i) {
    if (const zeIOMode* mode = output->GetMode(i)) description.modes.push_back(*mode);
  }
  description.currentMode = output->GetCurrentModeIndex();
  description.primary = output->IsPrimary();
  description.active = output->IsActive();
  description.available = output->IsAvailable();
  description.windowX = output->GetWindowX();
  description.windowY = output->GetWindowY();
  description.width = output->Width();
  description.height = output->Height();
  description.deviceIndex = output->GetDeviceIndex();
  description.keyModes = output->supportedKeyModes;
  return description;
}

zeTransition zeEffectTransition(const zeBHFX* effect) { return effect ? effect->ToPublicTransition() : zeTransition{}; }

void zeDeleteEffect(zeBHFX* effect) { delete effect; }

namespace {

// Only the library's own engine shows objects; a stand-in shows none.
zeTexObjRenderer* ShownObjects(IBHRender& engine) {
  auto* facade = dynamic_cast<zeBHRender*>(&engine);
  return facade ? facade->Renderer() : nullptr;
}

}  // namespace

std::optional<zeShownObject> zeDescribeShownObject(IBHRender& engine, zeShownObjectKind kind) {
  zeTexObjRenderer* renderer = ShownObjects(engine);
  return renderer ? renderer->DescribeSpecial(static_cast<zeSpecialObjectType>(kind)) : std::nullopt;
}

bool zeSnapshotShownObject(IBHRender& engine, zeShownObjectKind kind, int32_t width, int32_t height, zeFlipMode flip,
                           int32_t rotation, const zeINSETSf* insets, void* pixels) {
  zeTexObjRenderer* renderer = ShownObjects(engine);
  const auto type = static_cast<zeSpecialObjectType>(kind);
  return renderer && renderer->SnapshotSpecial(type, width, height, flip, rotation, insets, pixels);
}

zeInputDescription zeDescribeInput(zeBaseInput* input) {
  zeInputDescription description;
  if (!input) return description;
  description.uuid = input->GetUUID();
  description.name = input->GetName();
  description.kind = input->GetType();
  description.channelCount = input->GetAudioChannelCount();
  for (int c = 0; c < zeBaseInput::kChannelNameSlots; ++c) description.channelNames.emplace_back(input->GetChannelName(c));
  for (int f = 0; f < std::min(input->GetAudioFormatCount(), static_cast<int>(zeBaseInput::kAudioFormatSlots)); ++f) {
    description.formats.push_back(input->GetAudioFormat(f));
  }
  for (int m = 0; m < input->GetNumModes(); ++m) description.modes.push_back(*input->GetMode(m));
  description.currentMode = input->GetCurrentModeIndex();
  description.available = input->IsAvailable();
  description.signal = input->HasSignal();
  description.detectsFormat = input->DetectsFormat();
  description.alpha = input->SupportsAlpha();
  return description;
}
