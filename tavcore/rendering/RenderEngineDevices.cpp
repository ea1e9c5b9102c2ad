// The engine's devices listed to the host: video outputs (with the workspace's custom outputs),
// audio outputs and audio inputs, one fixed record each; and the changes of devices told to the host.
#include <cstring>
#include <memory>
#include <vector>

#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {
namespace {

constexpr uint32_t kArrived = 0x10;
constexpr uint32_t kRemoved = 0x20;
constexpr int32_t kNoticeChannels = 16;

// The callback list a change of this engine kind goes to.
int32_t CallbackKind(int32_t kind) { return kind >= 1 && kind <= 3 ? kind : 0; }

// The record of the device as the engine reports it now; none for a null device or an unknown kind.
std::shared_ptr<const TavDeviceInfo> ChangedDeviceRecord(int32_t kind, void* device) {
  if (!device || kind < 0 || kind > 3) return nullptr;
  auto record = std::make_shared<TavDeviceInfo>();
  std::memset(record.get(), 0, sizeof(TavDeviceInfo));
  switch (kind) {
    case 0: DeviceInfoFromVideoOutput(*record, static_cast<zeBaseOutput*>(device)); break;
    case 1: DeviceInfoFromAudioOutput(*record, *static_cast<const _audioDeviceInfo*>(device)); break;
    case 2: DeviceInfoFromVideoInput(*record, static_cast<zeBaseInput*>(device)); break;
    default: DeviceInfoFromAudioInput(*record, static_cast<zeBaseInput*>(device), kNoticeChannels); break;
  }
  return record;
}

}  // namespace

void RenderEngineController::DeviceChangedObserver(const void* controller, zeDeviceType kind, void* device,
                                                   zeDeviceChangeFlags flags) {
  if (!controller) return;
  // The engine keeps its observer's context const; the controller registered itself.
  const_cast<RenderEngineController*>(static_cast<const RenderEngineController*>(controller))
      ->OnDeviceChanged(kind, device, flags);
}

void RenderEngineController::OnDeviceChanged(int32_t kind, void* device, uint32_t flags) {
  PendingDevice change{kind, flags, ChangedDeviceRecord(kind, device)};
  std::optional<DeviceCallback> callback;
  {
    std::lock_guard lock(deviceMutex_);
    callback = FirstDeviceCallback(CallbackKind(kind));
    if (!callback) {
      pendingDevices_.push_back(std::move(change));
      return;
    }
  }
  DeliverDeviceChange(*callback, change);
}

void RenderEngineController::DeliverPendingDevices() {
  for (size_t entry = 0; entry < deviceCallbacks_.size() && !pendingDevices_.empty(); ++entry) {
    // Only the first callback of a kind hears its changes.
    const DeviceCallback callback = *FirstDeviceCallback(deviceCallbacks_[entry].kind);
    std::deque<PendingDevice> kept;
    std::deque<PendingDevice> due;
    for (PendingDevice& change : pendingDevices_)
      (CallbackKind(change.kind) == callback.kind ? due : kept).push_back(std::move(change));
    pendingDevices_ = std::move(kept);
    for (const PendingDevice& change : due) DeliverDeviceChange(callback, change);
  }
}

void RenderEngineController::DeliverDeviceChange(const DeviceCallback& callback, const PendingDevice& change) {
  if (!change.record || !callback.function) return;
  static const char* const kTexts[] = {"video output", "audio output", "video input", "audio input"};
  tav::LogInfo("Notifying client of %s device change. Name=\"%s\", UUID=\"%s\"", kTexts[change.kind],
               change.record->name, change.record->uniqueId);
  const int32_t code = (change.flags & kArrived) != 0 ? 0 : (change.flags & kRemoved) != 0 ? 1 : 2;
  const tav::HostCall call(tav::KeptDoor(callback.door));
  if (call) callback.function(change.record.get(), code, callback.user);
}

TavResult RenderEngineController::EnumerateDevices(int32_t kind, TavDeviceFunction function, void* user) {
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  if (kind != 0 && kind != 1 && kind != 3) return -1;
  // Taken before the device lock: the configuration lock comes first (a workspace being applied holds it
  // and then takes the device lock).
  const auto configuration = Configuration();
  std::lock_guard device(deviceMutex_);
  auto record = std::make_unique<TavDeviceInfo>();
  const auto give = [&] {
    const tav::HostCall call;
    if (call && function) function(record.get(), user);
  };
  if (kind == 0) {
    engine->RefreshVideoOutputs();
    for (int i = 0;; ++i) {
      zeBaseOutput* output = engine->GetVideoOutput(i);
      if (!output) break;
      if (!DescribeOutput(output).available) continue;
      if (FillOutputRecord(*record, OutputRecord{}, output)) give();
    }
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
