#include "zeapi/input/zeDShowInputFinder.h"

#include <vector>

#include "platform/capture/VideoDevices.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeDShowDevices.h"

namespace DirectShow {

InputFinder::InputFinder(IInputFinder* finder) : finder_(finder), folder_(tavplatform::capture::DeviceFolder()) {
  watcher_ = std::make_unique<tavplatform::capture::FolderWatcher>(
      folder_, [this](const std::string& name, bool created) { OnNodeChange(name, created); });
}

InputFinder::~InputFinder() { watcher_.reset(); }

void InputFinder::Find() { AddFoundDevices(DeviceKind::Video, finder_); }

void InputFinder::OnNodeChange(const std::string& name, bool created) {
  if (!tavplatform::capture::IsVideoNodeName(name)) return;
  if (created) {
    Find();
    return;
  }
  zeBaseInput* listed = finder_->FindInput(folder_ + "/" + name);
  if (listed == nullptr) return;
  finder_->RemoveInput(listed);
  zeMessage(kMessageTypeWarning, "Video input '%s': DISABLED", listed->GetName().c_str());
}

}  // namespace DirectShow
