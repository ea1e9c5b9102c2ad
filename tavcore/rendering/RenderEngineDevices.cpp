// The engine's devices listed to the host: video outputs (with the workspace's custom outputs),
// audio outputs and audio inputs, one fixed record each.
#include <memory>
#include <vector>

#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {

TavResult RenderEngineController::EnumerateDevices(int32_t kind, TavDeviceFunction function, void* user) {
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  if (kind != 0 && kind != 1 && kind != 3) return -1;
  std::lock_guard device(deviceMutex_);
  auto record = std::make_unique<TavDeviceInfo>();
  const auto give = [&] {
    if (function) function(record.get(), user);
  };
  if (kind == 0) {
    engine->RefreshVideoOutputs();
    for (int i = 0;; ++i) {
      zeBaseOutput* output = engine->GetVideoOutput(i);
      if (!output) break;
      if (!zeDescribeOutput(output).available) continue;
      if (FillOutputRecord(*record, OutputRecord{}, output)) give();
    }
    const auto configuration = Configuration();
    for (const OutputRecord& entry : configuration->layouts.outputs) {
      if (entry.type == kCustomOutputType && FillOutputRecord(*record, entry, nullptr)) give();
    }
  } else if (kind == 1) {
    const int count = engine->FindAudioDevices(nullptr, 0);
    if (count > 0) {
      std::vector<_audioDeviceInfo> devices(static_cast<size_t>(count) + 1);
      const int listed = std::min(engine->FindAudioDevices(devices.data(), count), count);
      for (int i = 0; i < listed; ++i) {
        std::memset(record.get(), 0, sizeof(TavDeviceInfo));
        DeviceInfoFromAudioOutput(*record, devices[static_cast<size_t>(i)]);
        give();
      }
    }
  } else {
    const int count = engine->RefreshAudioInputs();
    for (int i = 0; i < count; ++i) {
      zeBaseInput* input = engine->GetAudioInput(i);
      if (!input) continue;
      std::memset(record.get(), 0, sizeof(TavDeviceInfo));
      DeviceInfoFromAudioInput(*record, input);
      give();
    }
  }
  return 0;
}

}  // namespace rendering
