#pragma once
// A fixed program of the engine's own (output conversion, audio meters, the scaled blur background):
// samplers on units 0 to 2, one block of variables named "vars" and a blend mode. The back end
// (zeShaderGL) builds the program from the shader files of its name.
#include <string>

#include "zeapi/gfx/device/zePrimitive.h"

class zeGfxDevice;
struct zeDefineList;

class zeShader {
 public:
  // The device's kind of shader, recorded in its tracker as a "Shader"; null when the device makes
  // none. The caller owns it.
  static zeShader* Alloc(zeGfxDevice* device, const char* file, int line);

  explicit zeShader(zeGfxDevice* owner) : device(owner) {}
  zeShader(const zeShader&) = delete;
  zeShader& operator=(const zeShader&) = delete;

  // 0, or -1 when no program results.
  virtual int CreateFromSource(const std::string& name, const std::string& source, int mode, bool flag,
                               zePrimitive::VertexType type);
  virtual int Load(const std::string& name, int mode, bool flag, zePrimitive::VertexType type,
                   const zeDefineList* defines);
  virtual ~zeShader();
  virtual void Bind() {}
  virtual void SetVars(const void*, int) {}
  virtual void SetBlendMode(int) {}

  zeGfxDevice* device;
  // 0 no blending, 1 alpha, 2 premultiplied alpha; other values leave the blend state alone.
  int blendMode = 0;
};
