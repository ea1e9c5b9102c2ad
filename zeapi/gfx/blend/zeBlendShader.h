#pragma once
// Writes the GLSL program that draws one blend group (inputs 0 to N, bottom to top) in a single
// pass: every input combined with its blend mode or matte and opacity over the screen colour. Only
// the OpenGL back end compiles it (zeBlendShaderGL); the base writes nothing that touches a GPU.
#include <cstdint>
#include <string>

#include "zeapi/public/zeCOLOR.h"

class zeGfxDevice;

// 0-26 blend modes (the layer schema's numbering), 27 unused, 28-32 mattes that cut the input below.
using zeBlendMode = int32_t;

class zeBlendShader {
 public:
  static constexpr int kMaxInputIndex = 32;
  static constexpr int kTrackedKind = 5;
  static constexpr int kFirstMatte = 28;

  // The device's blend shader (null when its back end makes none), tracked as a blend group.
  static zeBlendShader* Alloc(zeGfxDevice* device, const zeCOLOR* screenColor, const char* file, int line);

  zeBlendShader(zeGfxDevice* owner, const zeCOLOR* colour);
  virtual ~zeBlendShader();
  zeBlendShader(const zeBlendShader&) = delete;
  zeBlendShader& operator=(const zeBlendShader&) = delete;

  // A matte at input 0, or right above another matte, draws as normal; then Build. With
  // `exactTexels` every input is read by fetching the texel under the sampling point (clamped to the
  // texture), which equals filtering where each input texel lands on one target pixel.
  void Configure(int count, const zeBlendMode* modes, const float* values, bool exactTexels = false);

  // In slot order.
  virtual void UseProgram() {}
  virtual void SetOpacity(int, float) {}
  virtual void SetScreenColor(const float*) {}
  virtual void WriteFragmentHeader() {}
  virtual void WriteInputColor(int) {}
  virtual void WriteTextureFetch(int, int, int) {}
  void WriteDissolve(const std::string& target, const std::string& lower, const std::string& current, int step);
  void WriteLumaBlendMatte(int input);
  void WriteLumaMatte(int input, bool inverted);
  void WriteAlphaMatte(int input, bool inverted);
  void WriteMatteColor(int step, int function);
  virtual void WriteFragmentProgram() {}
  virtual void WriteVertexProgram() {}
  virtual void Build(int, const zeBlendMode*, const float*) {}

  // The text written since the buffer was last emptied.
  std::string Source() const { return source.substr(0, static_cast<size_t>(sourceLength)); }

 protected:
  // One line: the level's tabs, the formatted text, CR LF.
  void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Blank() { WriteLine("%s", ""); }
  // A helper file "<name>.frag" of the install folder, verbatim as one line; nothing when missing.
  void WriteHelper(const char* name);
  void ResetSource();
  void WriteMatteFunction(int input, const char* const* body, int lines);
  // The colour of input `texture` at coordinate set `coordinate`.
  std::string FetchExpression(int texture, int coordinate) const;

 public:
  zeGfxDevice* device;
  int32_t sourceLength = 0;
  int32_t sourceCapacity = 4096;
  std::string source;
  int32_t inputCount = 1;
  zeBlendMode modes[kMaxInputIndex + 1] = {};
  float values[kMaxInputIndex + 1] = {};
  int32_t indent = 0;
  float screenColor[4] = {};
  int32_t matteInputsUsed = 0;
  int32_t matteFunctionCount = 0;
  bool exactTexels = false;
};
