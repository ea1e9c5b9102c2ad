#include "zeapi/gfx/gl/zeGfxObjectFactoryGL.h"

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/gl/zePrimitiveGL.h"
#include "zeapi/gfx/gl/zeRenderTextureGL.h"
#include "zeapi/gfx/gl/zeRenderTexturePlanarGL.h"
#include "zeapi/gfx/gl/zeBHFXGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

zeGfxObjectFactory* zeGetGLObjectFactory() {
  static zeGfxObjectFactoryGL factory;
  return &factory;
}

zeGfxDevice* zeGfxObjectFactoryGL::CreateDevice(const std::filesystem::path& installPath, uint16_t width,
                                                uint16_t height, void* nativeContext) {
  auto* device = new zeGfxDeviceGL(this, static_cast<zeGLContextObj*>(nativeContext), installPath);
  device->Initialize(width, height, 32, nullptr);
  return device;
}

zeRenderTexture* zeGfxObjectFactoryGL::CreateRenderTexture(zeGfxDevice* device) {
  return new zeRenderTextureGL(device);
}

zeRenderTexturePlanar* zeGfxObjectFactoryGL::CreateRenderTexturePlanar(zeGfxDevice* device) {
  return new zeRenderTexturePlanarGL(device);
}

zeTexture* zeGfxObjectFactoryGL::CreateTexture(zeGfxDevice* device) { return new zeTextureGL(device); }

// An effect is handed out as its base, the pointer Alloc casts back.
void* zeGfxObjectFactoryGL::CreateBHFX(zeGfxDevice* device) { return static_cast<zeBHFX*>(new zeBHFXGL(device)); }

zePrimitive* zeGfxObjectFactoryGL::CreatePrimitive(zeGfxDevice* device, int kind) {
  return new zePrimitiveGL(device, kind);
}
