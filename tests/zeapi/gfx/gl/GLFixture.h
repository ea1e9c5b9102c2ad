#pragma once
// A device on a context of its own for each test, cloned from the process's base context.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

inline zeGLContextObj* BaseContext() {
  static zeGLContextObj* base = CreateBaseContext();
  return base;
}

// A context of the share group, current on the calling thread while the object lives.
class ScopedGLContext {
 public:
  ScopedGLContext() : context_(CloneContext(BaseContext())) { MakeContextCurrent(context_); }
  ~ScopedGLContext() {
    MakeContextCurrent(nullptr);
    DestroyContext(context_);
  }
  zeGLContextObj* get() const { return context_; }

 private:
  zeGLContextObj* context_;
};

class GLTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BaseContext(), nullptr) << "no OpenGL 3.2 core context on EGL";
    context = std::make_unique<ScopedGLContext>();
    device.reset(static_cast<zeGfxDeviceGL*>(
        zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, 64, 64, context->get())));
  }
  void TearDown() override {
    device.reset();
    context.reset();
  }

  std::unique_ptr<ScopedGLContext> context;
  std::unique_ptr<zeGfxDeviceGL> device;
};

// A texture description of the given format and pixels (not copied).
inline textureDesc Describe(int width, int height, int32_t format, void* pixels = nullptr,
                            int32_t access = 2) {
  textureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.pitch = width * BytesPerPixel(format);
  desc.size = desc.pitch * height;
  desc.uploadFormat = format;
  desc.format = format;
  desc.access = access;
  desc.buffer = static_cast<uint8_t*>(pixels);
  return desc;
}
