#pragma once
// The OpenGL back end of the graphics device: draws with core-profile calls on whatever thread its
// context (or another of the share group) is current; rectangle textures addressed in texels; GLSL
// programs loaded from the install folder and cached per context.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/gl/zeGLContext.h"

// What the GL object names here hold until the object is made (GL never hands it out).
inline constexpr uint32_t kGLNoName = 0xFFFFFFFFu;

// Points the sampler uniform NAME of PROGRAM, when the program has it, at texture unit UNIT.
void zeSetSamplerUnit(uint32_t program, const char* name, int32_t unit);

class zeCachedShaderGL : public zeGfxDevice::CachedShader {
 public:
  zeCachedShaderGL(std::string key, zeGLContextObj* linkedContext, uint32_t linkedProgram)
      : CachedShader(std::move(key)), context(linkedContext), program(linkedProgram) {}
  // Same key, and linked under the context current on the calling thread.
  bool Matches(const std::string& other) const override;

  zeGLContextObj* context;
  uint32_t program;
};

class zeGfxDeviceGL : public zeGfxDevice {
 public:
  // The context must be current on the calling thread (the limits are read from the driver).
  zeGfxDeviceGL(zeGfxObjectFactory* factory, zeGLContextObj* context,
                const std::filesystem::path& installPath);
  ~zeGfxDeviceGL() override;

  void ReleaseDecoderSurface(void*) override {}
  int GetMaxTextureSize() override { return maxTextureSize; }
  int GetMaxTextureUnits() override { return maxTextureUnits; }
  zeGfxDevice* Clone() override;
  void MakeCurrent() override { MakeContextCurrent(context); }
  int Clear(const float colour[4]) override;
  void Flush() override;
  void EnableDepthTest(bool on) override;
  void EnableCulling(bool on) override;
  void EnableScissor(bool on, int x, int y, int width, int height) override;
  void SetBlendMode(int mode) override;
  void SetMixBlend(float factor) override;
  bool CopyTexture(zeTexture* from, zeTexture* to) override;
  void RenderTexture(zeTexture* texture, int x, int y, int width, int height) override;
  void ReleaseTexture(zeTexture*) override {}
  void SetSize(int width, int height) override;
  int InitializeContext(void* nativeContext) override;
  int ReleaseContext() override { return 0; }
  void SetViewport(float x, float y, float width, float height) override;
  float GetYAxisSign() override { return 1.0f; }
  std::shared_ptr<zeFont> CreateFont() override;
  void SampleTexelExact(int units) override;

  // 0 with the program in *program; -1 (program unchanged) for an empty name, an unreadable source
  // or a program that does not compile or link (the compiler's text is logged).
  int LoadCachedShader(uint32_t* program, const std::string& name,
                       const std::optional<std::filesystem::path>& subroutine, const zeDefineList* defines,
                       bool noCache);
  // 0 with a new program owned by the caller; -1 when compiling or linking fails.
  int CompileProgram(uint32_t* program, const std::string& vertexSource, const std::string& fragmentSource);
  void GenFramebuffers(int count, uint32_t* ids, const char* file, int line);
  void DeleteFramebuffers(int count, uint32_t* ids);

  zeGLContextObj* GetContext() const { return context; }

 private:
  int maxTextureSize = 0;
  int maxTextureUnits = 0;
  zeGLContextObj* context;
  zeCriticalSection* shaderLock;
  uint32_t nearestSampler = 0;
  int exactUnits = 0;  // units [0, exactUnits) may hold the nearest sampler
};
