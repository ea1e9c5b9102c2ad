#include "zeapi/devices/ndi/zeNDIModule.h"

#include <memory>
#include <mutex>

#include "platform/ndi/NdiRuntime.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/devices/ndi/zeNDIInput.h"
#include "zeapi/devices/ndi/zeNDIInputFinder.h"
#include "zeapi/output/zeOutputFinder.h"

void zeRegisterNDIModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    zeInputFinder::RegisterVideoFinder([](zeInputFinder& finder) -> std::unique_ptr<IDeviceFinder> {
      return std::make_unique<NDI::InputFinder>(finder.NdiSearch(), &finder);
    });
    zeInputFinder::RegisterDeviceMaker(kInputNDI,
                                       [](zeBaseInput&, const std::string& id, const zeInputFinder& video) {
                                         return new zeNDIInput(id, video.NdiSearch());
                                       });
    zeOutputFinder::HardwareFamily runtime;
    runtime.made = [] { zeMessage(kMessageTypeDebug, "Using %s", NDIlib_version()); };
    zeOutputFinder::RegisterHardwareFamily(std::move(runtime));
  });
}
