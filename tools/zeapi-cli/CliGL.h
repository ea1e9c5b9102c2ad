#pragma once
// An OpenGL device for a command: a context of the engine's share group on EGL, current on the
// calling thread while the session lives.
#include <memory>
#include <string>

#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

class CliGL {
 public:
  // Throws std::runtime_error when no OpenGL 3.2 core context can be made.
  CliGL(const std::string& glslDir, int width = 64, int height = 64);
  ~CliGL();
  CliGL(const CliGL&) = delete;
  CliGL& operator=(const CliGL&) = delete;

  zeGfxDeviceGL* device() const { return device_.get(); }
  zeGLContextObj* context() const { return context_; }

 private:
  zeGLContextObj* context_ = nullptr;
  std::unique_ptr<zeGfxDeviceGL> device_;
};
