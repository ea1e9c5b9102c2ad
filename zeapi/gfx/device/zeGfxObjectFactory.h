#pragma once
// One factory per device kind makes the back end's variant of every GPU object; code holding a
// device reaches the right one through device->factory. The singletons live until process exit.
#include <cstdint>
#include <filesystem>

#include "zeapi/base/zeEnums.h"

class zeGfxDevice;
class zeTexture;
class zeRenderTexture;
class zeRenderTexturePlanar;
class zePrimitive;
class zeShader;
class zeInputShader;
struct zeCOLOR;

class zeGfxObjectFactory {
 public:
  // Base (0) and OpenGL (1); 2 gives null; others null after an assertion.
  static zeGfxObjectFactory* GetFactory(zeGfxDeviceType type);

  virtual ~zeGfxObjectFactory() = default;
  virtual zeGfxDeviceType GetDeviceType() = 0;
  // The device, already initialised at the given size.
  virtual zeGfxDevice* CreateDevice(const std::filesystem::path& installPath, uint16_t width, uint16_t height,
                                    void* nativeContext) = 0;
  virtual void* CreateBlendShader(zeGfxDevice*, const zeCOLOR*) { return nullptr; }
  virtual zeInputShader* CreateInputShader(zeGfxDevice*) { return nullptr; }
  virtual void* CreateOutputShader(zeGfxDevice*) { return nullptr; }
  virtual zeRenderTexture* CreateRenderTexture(zeGfxDevice*) { return nullptr; }
  virtual zeRenderTexturePlanar* CreateRenderTexturePlanar(zeGfxDevice*) { return nullptr; }
  virtual void* CreateBHFX(zeGfxDevice*) { return nullptr; }
  virtual zeShader* CreateShader(zeGfxDevice*) { return nullptr; }
  virtual zeTexture* CreateTexture(zeGfxDevice*) { return nullptr; }
  virtual zePrimitive* CreatePrimitive(zeGfxDevice*, int) { return nullptr; }
  virtual void* CreateDVIOutput() { return nullptr; }
};

// Makes nothing but "Base" devices.
class zeGfxObjectFactoryBase final : public zeGfxObjectFactory {
 public:
  zeGfxDeviceType GetDeviceType() override { return kGfxDeviceBase; }
  zeGfxDevice* CreateDevice(const std::filesystem::path& installPath, uint16_t width, uint16_t height,
                            void* nativeContext) override;
};

// Defined with the OpenGL back end.
zeGfxObjectFactory* zeGetGLObjectFactory();
