#include "zeapi/devices/decklink/zeDecklinkInputFinder.h"

#include "zeapi/input/zeBaseInput.h"
#include "zeapi/devices/decklink/zeDecklinkHelper.h"

namespace dl = tavplatform::decklink;

namespace Decklink {

InputFinder::InputFinder(IInputFinder* finder) : finder_(finder) {
  token_ = dl::Discovery::Instance().Subscribe([this](dl::IDeckLink* device, bool arrived) {
    if (arrived) {
      DeviceArrived(device);
    } else {
      DeviceRemoved(device);
    }
  });
}

InputFinder::~InputFinder() { dl::Discovery::Instance().Unsubscribe(token_); }

std::string InputFinder::Identifier(dl::IDeckLink* device) {
  std::string name;
  if (device->GetDisplayName(&name) != 0 || name.empty()) name = "Unknown Decklink";
  if (device->HasAttributes()) {
    const std::string id = zeDecklinkHelper::GetDeviceID(device);
    if (!id.empty()) return id;
  }
  return name;
}

zeBaseInput* InputFinder::MakeDescriptor(dl::IDeckLink* device, const std::string& id) {
  dl::IDeckLinkInput* capture = device->Input();
  if (!capture) return nullptr;
  auto* descriptor = new zeBaseInput(kInputDeckLink);
  descriptor->SetCanDriveRenderClock(true);
  descriptor->SetAudioDescription(16, descriptor->GetAudioFormat(0));
  std::string name;
  descriptor->SetName(device->GetDisplayName(&name) == 0 && !name.empty() ? name : "Unknown Decklink");
  descriptor->SetUUID(id);
  bool detects = false;
  if (device->HasAttributes() && device->GetFlag(dl::kSupportsInputFormatDetection, &detects) == 0 && detects) {
    descriptor->SetFormatDetection(true);
  }
  for (const dl::DisplayMode& mode : capture->DisplayModes()) {
    const zeDecklinkModeInfo info = zeDecklinkHelper::GetModeInfo(&mode);
    descriptor->AddMode(info.width, info.height, info.rate, info.fieldDominance, "", kPixelUYVY);
  }
  if (descriptor->GetNumModes() == 0) {
    delete descriptor;
    return nullptr;
  }
  return descriptor;
}

void InputFinder::DeviceArrived(dl::IDeckLink* device) {
  const std::string id = Identifier(device);
  std::lock_guard lock(mapLock_);
  zeBaseInput* descriptor = finder_->FindInput(id);
  if (!descriptor) {
    descriptor = MakeDescriptor(device, id);
    if (!descriptor) return;
    if (!finder_->AddInput(descriptor, false)) {
      delete descriptor;
      descriptor = finder_->FindInput(id);
    }
  } else {
    finder_->AddInput(descriptor, false);
  }
  if (descriptor) devices_.try_emplace(device, descriptor);
}

void InputFinder::DeviceRemoved(dl::IDeckLink* device) {
  zeBaseInput* descriptor = nullptr;
  {
    std::lock_guard lock(mapLock_);
    const auto found = devices_.find(device);
    if (found == devices_.end()) return;
    descriptor = found->second;
    devices_.erase(found);
  }
  finder_->RemoveInput(descriptor);
}

}  // namespace Decklink
