#include "CliGL.h"

#include <stdexcept>

#include "zeapi/gfx/device/zeGfxObjectFactory.h"

CliGL::CliGL(const std::string& glslDir, int width, int height) {
  static zeGLContextObj* base = CreateBaseContext();
  if (!base) throw std::runtime_error("no OpenGL 3.2 core context on EGL");
  context_ = CloneContext(base);
  if (!context_) throw std::runtime_error("could not make an OpenGL context");
  MakeContextCurrent(context_);
  device_.reset(static_cast<zeGfxDeviceGL*>(zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(
      glslDir, static_cast<uint16_t>(width), static_cast<uint16_t>(height), context_)));
  if (!device_) {
    MakeContextCurrent(nullptr);
    DestroyContext(context_);
    throw std::runtime_error("could not make an OpenGL device");
  }
}

CliGL::~CliGL() {
  device_.reset();
  MakeContextCurrent(nullptr);
  DestroyContext(context_);
}
