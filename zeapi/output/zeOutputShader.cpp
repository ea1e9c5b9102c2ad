#include "zeapi/output/zeOutputShader.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/shader/zeShader.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

namespace {

// The OpenGL program of each number.
// 9 and 10 are the base class's.
const char* const kGLNames[zeOutputShader::kCopyPlacedMask + 1] = {
    "pixCopyN",        "pixCopyN", "edgeBlend",     "edgeBlendHorizontal", "edgeBlendVertical", "pixCopyColorAdj",
    "pQuad",           "SoftLoopBlend", "pixCopyNMask", nullptr,           nullptr,             "pixCopyMask"};
const char* const kUniformNames[2][zeOutputShaderGL::kUniformCount] = {
    {"uIntensity", "uRedLevel", "uGreenLevel", "uBlueLevel", "uAlphaLevel", "uBlackLevel", "uGamma", "uStart",
     "uScale", "uOffset", "uBlendValue", "uType"},
    {"uIntensity", "uRedLevel", "uGreenLevel", "uBlueLevel", "uAlphaLevel", "uBlackLevel", "uInvGamma", "uStart",
     "uScale", "uOffset", "uBlendValue", "uType"}};

void SetSampler(GLuint program, const char* name, int unit) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glProgramUniform1i(program, location, unit);
}

}  // namespace

zeOutputShader* zeOutputShader::Alloc(zeGfxDevice* device) {
  if (dynamic_cast<zeGfxDeviceGL*>(device) != nullptr) return new zeOutputShaderGL(device);
  return nullptr;
}

zeOutputShader::~zeOutputShader() {
  delete downsample_;
  delete drawBlack_;
}

bool zeOutputShader::UseProgram(int program, int blendMode) {
  zeShader*& slot = program == kDrawBlack ? drawBlack_ : downsample_;
  if (slot == nullptr) {
    slot = zeShader::Alloc(device, "Sources\\gfx\\zeOutputShader", __LINE__);
    if (slot == nullptr) return false;
    slot->Load(program == kDrawBlack ? "drawBlack" : "downsampleN", blendMode, false, zePrimitive::kVertexPosTex,
               nullptr);
  }
  slot->SetBlendMode(blendMode);
  slot->Bind();
  return true;
}

zeOutputShaderGL::zeOutputShaderGL(zeGfxDevice* owner) : zeOutputShader(owner) {
  programs_.fill(kNoProgram);
  for (auto& row : locations_) std::fill(std::begin(row), std::end(row), -1);
}

int zeOutputShaderGL::CurrentIndex(int program) const {
  if (program == kColorAdjust) return 0;
  if (program == kPerspectiveQuad) return 1;
  return program;  // 2, 3, 4
}

bool zeOutputShaderGL::Build(int program) {
  auto* gl = static_cast<zeGfxDeviceGL*>(device);
  zeDefineList defines;
  // Program 0 carries an opacity that program 1 must not share: its own cache entry.
  if (program == kCopyOpacity) defines.Add("OPACITY");
  if (program == kPerspectiveQuad && preMultiplied) defines.Add("PRE_MULT");
  uint32_t id = 0;
  if (gl->LoadCachedShader(&id, kGLNames[program], std::nullopt, &defines, false) != 0) return false;
  programs_[program] = id;
  glUseProgram(id);
  if (program == kSoftLoopBlend) {
    SetSampler(id, "inputTex0", 0);
    SetSampler(id, "inputTex1", 1);
    loopAlphaLocation_ = glGetUniformLocation(id, "alpha");
  } else {
    SetSampler(id, "inputTex", 0);
  }
  if (program == kCopyMask) SetSampler(id, "maskTex", 1);
  if (program == kCopyPlacedMask) SetSampler(id, "inputTex1", 1);
  if (program == kCopyOpacity) {
    opacityAlphaLocation_ = glGetUniformLocation(id, "alpha");
    opacityTexCoordLocation_ = glGetUniformLocation(id, "texCoordSet");
  }
  if (program == kColorAdjust || program == kPerspectiveQuad || (program >= kEdgeBlend && program <= kEdgeBlendVertical)) {
    const bool edge = program >= kEdgeBlend && program <= kEdgeBlendVertical;
    const int column = CurrentIndex(program);
    for (int row = 0; row < kUniformCount; ++row) {
      locations_[row][column] = glGetUniformLocation(id, kUniformNames[edge ? 1 : 0][row]);
    }
  }
  return true;
}

bool zeOutputShaderGL::UseProgram(int program, int blendMode) {
  bool result = true;
  if (program == kDownsample || program == kDrawBlack) {
    zeOutputShader::UseProgram(program, blendMode);
  } else if (Built(program)) {
    if (programs_[program] != kNoProgram) {
      glUseProgram(programs_[program]);
    } else {
      result = Build(program);  // a failed build leaves the slot empty: the next use tries again
    }
    if (program == kColorAdjust || program == kPerspectiveQuad) colorIndex_ = CurrentIndex(program);
    if (program >= kEdgeBlend && program <= kEdgeBlendVertical) edgeIndex_ = program;
  }
  device->SetBlendMode(blendMode);
  return result;
}

void zeOutputShaderGL::SetOpacity(float alpha, int texCoordSet) {
  const uint32_t id = programs_[kCopyOpacity];
  if (id == kNoProgram) return;
  if (opacityAlphaLocation_ >= 0) glProgramUniform1f(id, opacityAlphaLocation_, alpha);
  if (opacityTexCoordLocation_ >= 0) glProgramUniform1i(id, opacityTexCoordLocation_, texCoordSet);
}

void zeOutputShaderGL::SetColorLevels(const zeColorLevels* levels) {
  const int program = colorIndex_ == 0 ? kColorAdjust : kPerspectiveQuad;
  const uint32_t id = programs_[program];
  if (levels == nullptr || id == kNoProgram) return;
  const float values[] = {levels->red, levels->green, levels->blue, levels->alpha, levels->black, levels->gamma};
  for (int i = 0; i < 6; ++i) {
    const int32_t location = locations_[kRed + i][colorIndex_];
    if (location >= 0) glProgramUniform1f(id, location, values[i]);
  }
}

void zeOutputShaderGL::SetEdgeBlendBlackLevel(float level) {
  if (edgeIndex_ < kEdgeBlend) return;
  const uint32_t id = programs_[edgeIndex_];
  const int32_t location = locations_[kBlack][edgeIndex_];
  if (id != kNoProgram && location >= 0) glProgramUniform1f(id, location, level);
}

void zeOutputShaderGL::SetEdgeBlendVars(BlendEdgeCurve curve, float radius, float intensity, float inverseGamma,
                                        float start, float scale, float offset) {
  if (edgeIndex_ < kEdgeBlend) return;
  const uint32_t id = programs_[edgeIndex_];
  if (id == kNoProgram) return;
  // A radius of 0 would give an infinite inverse: the ramp keeps a small positive width.
  radius = std::isnan(radius) ? 1.0f : std::clamp(radius, kMinBlendRadius, 1.0f);
  intensity = std::isnan(intensity) ? 1.0f : std::clamp(intensity, 0.0f, 1.0f);
  const std::pair<int, float> values[] = {{kType, static_cast<float>(curve) + 1.0f},
                                          {kBlendValue, 1.0f / radius},
                                          {kIntensity, intensity},
                                          {kGammaOrInvGamma, inverseGamma},
                                          {kStart, start},
                                          {kScale, scale},
                                          {kOffset, offset}};
  for (const auto& [row, value] : values) {
    const int32_t location = locations_[row][edgeIndex_];
    if (location >= 0) glProgramUniform1f(id, location, value);
  }
}

void zeOutputShaderGL::SetLoopBlend(float value) {
  const uint32_t id = programs_[kSoftLoopBlend];
  if (id != kNoProgram && loopAlphaLocation_ >= 0) glProgramUniform1f(id, loopAlphaLocation_, std::clamp(value, 0.0f, 1.0f));
}
