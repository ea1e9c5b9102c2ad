#pragma once
// The OpenGL shader: a program of its own (never the device's cached one) whose "vars" block is
// backed by a buffer of the shader's, attached to a binding point no other live shader holds.
#include <cstdint>

#include "zeapi/gfx/shader/zeShader.h"

class zeGfxDeviceGL;

class zeShaderGL : public zeShader {
 public:
  explicit zeShaderGL(zeGfxDevice* owner);
  ~zeShaderGL() override;

  int CreateFromSource(const std::string& name, const std::string& source, int mode, bool flag,
                       zePrimitive::VertexType type) override;
  int Load(const std::string& name, int mode, bool flag, zePrimitive::VertexType type,
           const zeDefineList* defines) override;
  void Bind() override;
  void SetVars(const void* data, int size) override;
  void SetBlendMode(int mode) override;

  // Binding points held by loaded shaders of the process (they go back when a shader is deleted).
  static int BindingPointsInUse();

  uint32_t program = 0;
  uint32_t varsBlockIndex = 0xFFFFFFFFu;
  int32_t varsSize = 0;
  uint32_t varsBuffer = 0;
  int32_t bindingPoint = -1;
  zeGfxDeviceGL* glDevice;
};
