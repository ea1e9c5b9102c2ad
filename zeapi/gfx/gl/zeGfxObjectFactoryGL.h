#pragma once
// Makes the OpenGL variant of every GPU object.
#include "zeapi/gfx/device/zeGfxObjectFactory.h"

class zeGfxObjectFactoryGL final : public zeGfxObjectFactory {
 public:
  zeGfxDeviceType GetDeviceType() override { return kGfxDeviceOpenGL; }
  // nativeContext: the zeGLContextObj to draw with, current on the calling thread.
  zeGfxDevice* CreateDevice(const std::filesystem::path& installPath, uint16_t width, uint16_t height,
                            void* nativeContext) override;
  zeRenderTexture* CreateRenderTexture(zeGfxDevice* device) override;
  zeRenderTexturePlanar* CreateRenderTexturePlanar(zeGfxDevice* device) override;
  zeTexture* CreateTexture(zeGfxDevice* device) override;
  void* CreateBHFX(zeGfxDevice* device) override;
  void* CreateBlendShader(zeGfxDevice* device, const zeCOLOR* screenColor) override;
  zeShader* CreateShader(zeGfxDevice* device) override;
  zeInputShader* CreateInputShader(zeGfxDevice* device) override;
  zePrimitive* CreatePrimitive(zeGfxDevice* device, int kind) override;
};
