#pragma once
// One OpenGL context and device of 1920x1080 for a whole benchmark run, current on the benchmark
// thread, and the description of a frame texture of that size.
#include <memory>

#include "zeapi/gfx/device/textureDesc.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

namespace bench {

constexpr int kW = 1920, kH = 1080;
constexpr int64_t kFrameBytes = int64_t{kW} * kH * 4;

inline textureDesc Frame(int32_t access, uint8_t* pixels) {
  textureDesc desc;
  desc.width = kW;
  desc.height = kH;
  desc.pitch = kW * 4;
  desc.size = kW * kH * 4;
  desc.uploadFormat = desc.format = texturePixelFormatBGRA;
  desc.access = access;
  desc.buffer = pixels;
  desc.canCache = 0;
  return desc;
}

struct GL {
  zeGLContextObj* context = nullptr;
  std::unique_ptr<zeGfxDevice> device;
  GL() {
    zeGLContextObj* base = CreateBaseContext();
    if (!base) return;
    context = CloneContext(base);
    MakeContextCurrent(context);
    device.reset(
        zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, kW, kH, context));
  }
};

// An RGBA render target of the given size.
inline std::unique_ptr<zeRenderTexture> RenderTarget(zeGfxDevice* device, int width, int height) {
  renderTextureDesc record;
  record.desc.width = width;
  record.desc.height = height;
  record.desc.pitch = width * 4;
  record.desc.size = width * 4 * height;
  record.desc.format = record.desc.uploadFormat = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.desc.canCache = 0;
  return std::unique_ptr<zeRenderTexture>(zeRenderTexture::Alloc(device, &record, "bench", 1));
}

inline GL& Shared() {
  static GL gl;
  return gl;
}

}  // namespace bench
