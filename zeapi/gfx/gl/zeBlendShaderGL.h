#pragma once
// The blend-group program on OpenGL: writes the vertex and fragment text, links them and keeps the
// uniform locations the compositor sets per draw.
#include <cstdint>
#include <string>

#include "zeapi/gfx/blend/zeBlendShader.h"

class zeBlendShaderGL : public zeBlendShader {
 public:
  zeBlendShaderGL(zeGfxDevice* owner, const zeCOLOR* colour) : zeBlendShader(owner, colour), glDevice(owner) {}
  ~zeBlendShaderGL() override;

  void UseProgram() override;
  void SetOpacity(int index, float value) override;
  void SetScreenColor(const float* colour) override;
  void WriteFragmentHeader() override;
  void WriteInputColor(int step) override;
  void WriteTextureFetch(int colour, int texture, int coordinate) override;
  void WriteFragmentProgram() override;
  void WriteVertexProgram() override;
  // Nothing for N above 32; a program that does not link leaves `program` 0 (the device logs why).
  void Build(int count, const zeBlendMode* inputModes, const float* inputValues) override;

  // Stores the inputs and writes both texts without touching the GPU; false for N above 32.
  bool Generate(int count, const zeBlendMode* inputModes, const float* inputValues);

  std::string vertexSource;
  std::string fragmentSource;
  uint32_t program = 0;
  int32_t opacityLocations[kMaxInputIndex + 2] = {};
  int32_t screenColorLocation = -1;
  zeGfxDevice* glDevice;

 private:
  void WriteBlendStep(int step, zeBlendMode mode);
  void WriteModeLines(zeBlendMode mode, const std::string& target, const std::string& lower,
                      const std::string& current, int step);
  void WriteVividLight(const char* channel, const std::string& target, const std::string& lower,
                       const std::string& current);
  void WriteLinearLight(const char* channel, const std::string& target, const std::string& lower,
                        const std::string& current);
};
