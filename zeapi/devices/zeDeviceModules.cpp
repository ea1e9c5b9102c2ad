#include "zeapi/devices/zeDeviceModules.h"

#include "zeapi/devices/decklink/zeDecklinkModule.h"
#include "zeapi/devices/ndi/zeNDIModule.h"

void zeRegisterDeviceModules() {
  zeRegisterNDIModule();
  zeRegisterDecklinkModule();
}
