#include "zeapi/gfx/gl/zeGfxObjectFactoryGL.h"

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/gl/zePrimitiveGL.h"
#include "zeapi/gfx/gl/zeRenderTextureGL.h"
#include "zeapi/gfx/gl/zeRenderTexturePlanarGL.h"
#include "zeapi/gfx/gl/zeBHFXGL.h"
#include "zeapi/gfx/gl/zeBlendShaderGL.h"
#include "zeapi/gfx/gl/zeInputShaderGL.h"
#include "zeapi/gfx/gl/zeShaderGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

zeGfxObjectFactory* zeGetGLObjectFactory() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static zeGfxObjectFactoryGL* const factory = new zeGfxObjectFactoryGL;
  return factory;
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

// Blend shaders and effects are handed out as their bases, the pointers Alloc casts back.
void* zeGfxObjectFactoryGL::CreateBlendShader(zeGfxDevice* device, const zeCOLOR* screenColor) {
  return static_cast<zeBlendShader*>(new zeBlendShaderGL(device, screenColor));
}

void* zeGfxObjectFactoryGL::CreateBHFX(zeGfxDevice* device) { return static_cast<zeBHFX*>(new zeBHFXGL(device)); }

zePrimitive* zeGfxObjectFactoryGL::CreatePrimitive(zeGfxDevice* device, int kind) {
  return new zePrimitiveGL(device, kind);
}

zeShader* zeGfxObjectFactoryGL::CreateShader(zeGfxDevice* device) { return new zeShaderGL(device); }

zeInputShader* zeGfxObjectFactoryGL::CreateInputShader(zeGfxDevice* device) { return new zeInputShaderGL(device); }
