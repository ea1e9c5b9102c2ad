#include "zeapi/gfx/device/zeGfxObjectFactory.h"

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/base/zeMessage.h"

zeGfxObjectFactory* zeGfxObjectFactory::GetFactory(zeGfxDeviceType type) {
  switch (type) {
    case kGfxDeviceBase: {
      // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
      // engine's) may reach it.
      static zeGfxObjectFactoryBase* const factory = new zeGfxObjectFactoryBase;
      return factory;
    }
    case kGfxDeviceOpenGL:
      return zeGetGLObjectFactory();
    case kGfxDeviceNone:
      return nullptr;
    case kGfxDeviceDirect3D11:
      return nullptr;  // Linux has no Direct3D: an engine asking for it runs on OpenGL
  }
  ZE_ASSERT(false, "Invalid zeGfxDeviceType");
  return nullptr;
}

zeGfxDevice* zeGfxObjectFactoryBase::CreateDevice(const std::filesystem::path& installPath, uint16_t width,
                                                  uint16_t height, void* nativeContext) {
  auto* device = new zeGfxDevice(this, "Base", installPath);
  device->Initialize(width, height, 32, nativeContext);
  return device;
}
