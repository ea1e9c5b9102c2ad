#pragma once
// The capture-device finder of the video-input list: lists the capture devices at every refresh and
// watches the device folder, rescanning once for a new video node and marking a listed node that
// goes away unavailable.
#include <memory>
#include <string>

#include "zeapi/input/zeInputFinder.h"

namespace tavplatform::capture {
class FolderWatcher;
}

namespace DirectShow {

class InputFinder : public IDeviceFinder {
 public:
  // Starts watching the device folder at once.
  explicit InputFinder(IInputFinder* finder);
  // Returns once the watching has stopped: no notice arrives after it.
  ~InputFinder() override;

  void Find() override;

 private:
  void OnNodeChange(const std::string& name, bool created);

  IInputFinder* finder_;
  std::string folder_;
  std::unique_ptr<tavplatform::capture::FolderWatcher> watcher_;
};

}  // namespace DirectShow
