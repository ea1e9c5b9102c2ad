#include "zeapi/devices/ndi/zeNDIInputFinder.h"

#include <utility>

#include "zeapi/input/zeBaseInput.h"

namespace NDI {

InputFinder::InputFinder(std::weak_ptr<zeNDIHelper::FindInstance> search, IInputFinder* finder)
    : search_(std::move(search)), finder_(finder) {
  if (const auto shared = search_.lock()) listening_ = shared->SetDeviceChangeHandler(this);
}

InputFinder::~InputFinder() {
  // Only its own registration: another finder may be the one listening.
  if (!listening_) return;
  if (const auto shared = search_.lock()) shared->ClearDeviceChangeHandler();
}

void InputFinder::Find() {
  const auto shared = search_.lock();
  if (!shared) return;
  for (const zeNDIHelper::Source& source : shared->GetCurrentSources()) {
    if (!source.name.empty()) EnsureInput(source.name);
  }
}

void InputFinder::HandleDeviceChange(const std::vector<zeNDIHelper::DeviceChange>& changes) {
  for (const zeNDIHelper::DeviceChange& change : changes) {
    if (change.kind == 0) {
      EnsureInput(change.name);
    } else if (change.kind == 1) {
      if (zeBaseInput* listed = finder_->FindInput(change.name)) finder_->RemoveInput(listed);
    }
  }
}

void InputFinder::EnsureInput(const std::string& name) {
  zeBaseInput* listed = finder_->FindInput(name);
  if (listed == nullptr) {
    auto* descriptor = new zeBaseInput(kInputNDI);
    descriptor->SetUUID(name);
    descriptor->SetName(name);
    descriptor->SetAudioDescription(16, descriptor->GetAudioFormat(0));
    if (!finder_->AddInput(descriptor, false)) delete descriptor;
    return;
  }
  if (!listed->IsAvailable()) finder_->AddInput(listed, false);
}

}  // namespace NDI
