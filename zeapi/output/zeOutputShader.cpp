#include "zeapi/output/zeOutputShader.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "zeapi/gfx/device/zeQuadGeometry.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/gfx/gl/zePrimitiveGL.h"
#include "zeapi/gfx/shader/zeShader.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

namespace {

// The OpenGL program of each number.
// 9 and 10 are the base class's.
const char* const kGLNames[zeOutputShader::kCopyOpacityTexels + 1] = {
    "pixCopyN",        "pixCopyN", "edgeBlend",     "edgeBlendHorizontal", "edgeBlendVertical", "pixCopyColorAdj",
    "pQuad",           "SoftLoopBlend", "pixCopyNMask", nullptr,           nullptr,             "pixCopyMask",
    "pixCopyN"};

// The floats of one vertex of type 0 (xyz, then the two coordinate sets).
constexpr int kStripStride = 7;
// Where a layer's coordinates lie in its vertex: the second set (after xyz, uv) where program 0 reads
// it (texCoordSet 1), else the first.
int CoordinateOffset(int texCoordSet) { return texCoordSet == 1 ? 5 : 3; }
const char* const kUniformNames[2][zeOutputShaderGL::kUniformCount] = {
    {"uIntensity", "uRedLevel", "uGreenLevel", "uBlueLevel", "uAlphaLevel", "uBlackLevel", "uGamma", "uStart",
     "uScale", "uOffset", "uBlendValue", "uType"},
    {"uIntensity", "uRedLevel", "uGreenLevel", "uBlueLevel", "uAlphaLevel", "uBlackLevel", "uInvGamma", "uStart",
     "uScale", "uOffset", "uBlendValue", "uType"}};

void SetSampler(GLuint program, const char* name, int unit) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glProgramUniform1i(program, location, unit);
}

// Whether the colour buffer drawn into holds 8-bit unsigned normalised levels: only there does
// the stack program round as blending does.
bool DrawsIntoEightBitLevels() {
  GLint buffer = GL_NONE, framebuffer = 0;
  glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  if (buffer == GL_NONE) return false;
  // The default framebuffer names its buffers by side.
  if (framebuffer == 0 && buffer == GL_BACK) buffer = GL_BACK_LEFT;
  if (framebuffer == 0 && buffer == GL_FRONT) buffer = GL_FRONT_LEFT;
  auto query = [&](GLenum name) {
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, static_cast<GLenum>(buffer), name, &value);
    return value;
  };
  const GLint alphaBits = query(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
  return query(GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) == GL_UNSIGNED_NORMALIZED &&
         query(GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING) == GL_LINEAR &&
         query(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == 8 && query(GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == 8 &&
         query(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == 8 && (alphaBits == 8 || alphaBits == 0);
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

zeOutputShaderGL::~zeOutputShaderGL() {
  // A vertex array belongs to one context; without one current there is none to delete it from.
  if (stackVertexArray_ != kNoProgram && zeGLGetCurContext()) glDeleteVertexArrays(1, &stackVertexArray_);
}

bool zeOutputShaderGL::LaysTexelsOnPixels(const zePrimitive* strip, int texCoordSet, const zeTexture* texture,
                                          const int viewport[4]) {
  if (!strip || !texture || strip->vertexType != zePrimitive::kVertexPosTex2) return false;
  return ze::TexelsOnPixels(strip->Vertices(), kStripStride, strip->m_NumVertices, CoordinateOffset(texCoordSet),
                            texture->desc.width, texture->desc.height, viewport[2], viewport[3]);
}

bool zeOutputShaderGL::LaysTexelsOnPixels(const zePrimitive* strip, int texCoordSet, const zeTexture* texture) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  return LaysTexelsOnPixels(strip, texCoordSet, texture, viewport);
}

bool zeOutputShaderGL::DrawStack(const StackLayer* layers, int count, const float* background, int* texelLayers) {
  if (!layers || count < 2 || count > kMaxStack || !background || !DrawsIntoEightBitLevels()) return false;
  zePrimitiveGL* strips[kMaxStack] = {};
  for (int k = 0; k < count; ++k) {
    strips[k] = dynamic_cast<zePrimitiveGL*>(layers[k].primitive);
    // The program takes the levels of a colour no brighter than its picture.
    const float opacity = layers[k].opacity;
    if (!strips[k] || !layers[k].texture || !(opacity >= 0.0f && opacity <= 1.0f) || strips[k]->vertexType != zePrimitive::kVertexPosTex2 ||
        strips[k]->m_NumVertices != strips[0]->m_NumVertices || strips[k]->kind != kPrimitiveTriangleStrip)
      return false;
  }
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  unsigned texels = 0;
  for (int k = 0; k < count; ++k) {
    if (LaysTexelsOnPixels(strips[k], layers[k].texCoordSet, layers[k].texture, viewport)) texels |= 1u << k;
  }
  StackProgram& stack = stacks_[{count, texels}];
  if (stack.id == kNoProgram) {
    auto* gl = static_cast<zeGfxDeviceGL*>(device);
    zeDefineList defines;
    defines.Add(("LAYERS " + std::to_string(count)).c_str());
    if (texels != 0) defines.Add(("TEXELS " + std::to_string(texels)).c_str());
    uint32_t id = 0;
    if (gl->LoadCachedShader(&id, "pixCopyStack", std::nullopt, &defines, false) != 0) return false;
    GLint units[kMaxStack];
    for (int k = 0; k < count; ++k) units[k] = k;
    const GLint samplers = glGetUniformLocation(id, "inputTex");
    if (samplers >= 0) glProgramUniform1iv(id, samplers, count, units);
    stack.alpha = glGetUniformLocation(id, "alpha");
    stack.straight = glGetUniformLocation(id, "straight");
    stack.keep = glGetUniformLocation(id, "keep");
    stack.background = glGetUniformLocation(id, "background");
    stack.id = id;
  }
  GLfloat alphas[kMaxStack], straight[kMaxStack], keep[kMaxStack];
  for (int k = 0; k < count; ++k) {
    alphas[k] = layers[k].opacity;
    straight[k] = layers[k].texCoordSet == 0 ? 0.0f : 1.0f;
    keep[k] = layers[k].replaces ? 0.0f : 1.0f;
  }
  glUseProgram(stack.id);
  if (stack.alpha >= 0) glUniform1fv(stack.alpha, count, alphas);
  if (stack.straight >= 0) glUniform1fv(stack.straight, count, straight);
  if (stack.keep >= 0) glUniform1fv(stack.keep, count, keep);
  if (stack.background >= 0) glUniform4fv(stack.background, 1, background);
  // Strips still to be made are made first: making one binds its own vertex array.
  GLuint buffers[kMaxStack];
  for (int k = 0; k < count; ++k) buffers[k] = strips[k]->VertexBuffer();
  if (stackVertexArray_ == kNoProgram) glGenVertexArrays(1, &stackVertexArray_);
  glBindVertexArray(stackVertexArray_);
  // The positions once, from the first strip; each layer's coordinates from its own.
  constexpr GLsizei kStride = kStripStride * sizeof(float);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
  for (int k = 0; k < count; ++k) {
    const GLuint location = static_cast<GLuint>(1 + k);
    const size_t offset = static_cast<size_t>(CoordinateOffset(layers[k].texCoordSet)) * sizeof(float);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[k]);
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(offset));
  }
  for (int k = count; k < kMaxStack; ++k) glDisableVertexAttribArray(static_cast<GLuint>(1 + k));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (int k = 0; k < count; ++k) device->BindTexture(layers[k].texture, k, textureShaderPath3);
  device->SetBlendMode(0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, strips[0]->m_NumVertices);
  glBindVertexArray(0);
  for (int k = count - 1; k > 0; --k) layers[k].texture->UnbindUnit(k);
  glActiveTexture(GL_TEXTURE0);
  if (texelLayers) *texelLayers = std::popcount(texels);
  return true;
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
  if (program == kCopyOpacity || program == kCopyOpacityTexels) defines.Add("OPACITY");
  if (program == kCopyOpacityTexels) defines.Add("TEXELS");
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
  if (program == kCopyOpacity || program == kCopyOpacityTexels) {
    const int which = program == kCopyOpacityTexels ? 1 : 0;
    opacityAlphaLocation_[which] = glGetUniformLocation(id, "alpha");
    opacityTexCoordLocation_[which] = glGetUniformLocation(id, "texCoordSet");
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
    if (program == kCopyOpacity || program == kCopyOpacityTexels) opacityProgram_ = program;
    if (program >= kEdgeBlend && program <= kEdgeBlendVertical) edgeIndex_ = program;
  }
  device->SetBlendMode(blendMode);
  return result;
}

void zeOutputShaderGL::SetOpacity(float alpha, int texCoordSet) {
  const uint32_t id = programs_[opacityProgram_];
  if (id == kNoProgram) return;
  const int which = opacityProgram_ == kCopyOpacityTexels ? 1 : 0;
  if (opacityAlphaLocation_[which] >= 0) glProgramUniform1f(id, opacityAlphaLocation_[which], alpha);
  if (opacityTexCoordLocation_[which] >= 0) glProgramUniform1i(id, opacityTexCoordLocation_[which], texCoordSet);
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
