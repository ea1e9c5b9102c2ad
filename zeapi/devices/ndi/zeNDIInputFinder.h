#pragma once
// The NDI finder of the video-input list: a descriptor (kind 6, named and identified by the source
// name) for every source the engine's source search lists, made available and unavailable as the
// search reports sources appearing and vanishing.
#include <memory>
#include <string>
#include <vector>

#include "zeapi/input/zeInputFinder.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"

namespace NDI {

class InputFinder : public IDeviceFinder, public zeNDIHelper::IHandleDeviceChange {
 public:
  // Listens to the search when no other handler does.
  InputFinder(std::weak_ptr<zeNDIHelper::FindInstance> search, IInputFinder* finder);
  // Returns once the search can no longer call it.
  ~InputFinder() override;

  void Find() override;
  void HandleDeviceChange(const std::vector<zeNDIHelper::DeviceChange>& changes) override;
  bool Listens() const { return listening_; }

 private:
  void EnsureInput(const std::string& name);

  std::weak_ptr<zeNDIHelper::FindInstance> search_;
  IInputFinder* finder_;
  bool listening_ = false;
};

}  // namespace NDI
