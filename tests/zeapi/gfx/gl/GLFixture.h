#pragma once
// A device on a context of its own for each test, cloned from the process's base context.
#include <epoxy/egl.h>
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

// A thread that draws with a context of its own (a host's, on a pixel buffer of its own, OpenGL ES or
// desktop OpenGL) around the engine's context operations.
class ThreadsOwnContext {
 public:
  explicit ThreadsOwnContext(EGLenum api) {
    display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    eglInitialize(display_, nullptr, nullptr);
    const EGLint renderable = api == EGL_OPENGL_ES_API ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_BIT;
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
    EGLint found = 0;
    eglChooseConfig(display_, wanted, &config_, 1, &found);
    const EGLint size[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config_, size);
    eglBindAPI(api);
    const EGLint es[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, api == EGL_OPENGL_ES_API ? es : nullptr);
    made_ = found == 1 && surface_ != EGL_NO_SURFACE && context_ != EGL_NO_CONTEXT &&
            eglMakeCurrent(display_, surface_, surface_, context_);
    api_ = api;
  }
  ~ThreadsOwnContext() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglDestroySurface(display_, surface_);
    eglBindAPI(EGL_OPENGL_API);
  }
  bool Made() const { return made_; }
  // Makes it current again on the calling thread, its API bound.
  bool MakeCurrent() const { return eglBindAPI(api_) && eglMakeCurrent(display_, surface_, surface_, context_); }
  // Whether EGL has exactly this thread's own binding current.
  ::testing::AssertionResult Current() const {
    const EGLenum api = eglQueryAPI();
    if (api == api_ && eglGetCurrentDisplay() == display_ && eglGetCurrentSurface(EGL_DRAW) == surface_ &&
        eglGetCurrentSurface(EGL_READ) == surface_ && eglGetCurrentContext() == context_)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "api 0x" << std::hex << api << " context " << eglGetCurrentContext()
                                         << " draw " << eglGetCurrentSurface(EGL_DRAW) << ", the thread's: api 0x"
                                         << api_ << " context " << context_ << " surface " << surface_;
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLConfig config_ = nullptr;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLenum api_ = EGL_NONE;
  bool made_ = false;
};
