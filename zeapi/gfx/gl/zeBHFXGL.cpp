#include "zeapi/gfx/gl/zeBHFXGL.h"

#include <epoxy/gl.h>

#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeQuadGeometry.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"

namespace {

// The background definition whose second variable at 0 samples a quarter-size background.
constexpr const char* kQuarterBackgroundUuid = "F8907C4C-D768-41C1-8EBF-5B6AC07A4517";

void SetFloat(int32_t location, float value) {
  if (location != -1) glUniform1f(location, value);
}

void SetInt(int32_t location, int value) {
  if (location != -1) glUniform1i(location, value);
}

void SetVec2(int32_t location, float x, float y) {
  if (location != -1) glUniform2f(location, x, y);
}

}  // namespace

zeBHFXGL::zeBHFXGL(zeGfxDevice* owner) : zeBHFX(owner), deviceGL(static_cast<zeGfxDeviceGL*>(owner)) {}

zeBHFXGL::~zeBHFXGL() {
  if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
  if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
}

int zeBHFXGL::DirectionIndex(float flag) {
  switch (static_cast<int>(flag)) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    case 64: return 6;
    case 128: return 7;
    case 256: return 8;
    default: return 0;
  }
}

int32_t zeBHFXGL::LoadShader(bool ab, bool useMaskDefine, bool preMultiplied, bool opacityMask) {
  if (!definition) return -1;
  if (definition->program != -1) return 0;
  for (int32_t* location : {&uPass, &uGlobalTime, &uLocalTime, &uRandom, &uRandomOnce, &inputTex, &inputTex1,
                            &maskTex, &uBlendValue, &transitionStateLoc, &worldViewProjLoc, &transitionProgressLoc,
                            &transitionProgressLinearLoc, &lastTransitionProgressLoc, &transitionAlphaLoc, &timerLoc,
                            &baseAlphaLoc, &verticalDirectionFlipLoc, &windowSizeLoc, &uvScaleLoc, &uvOffsetLoc}) {
    *location = -1;
  }
  std::string name = definition->shaderFile;
  if (ab) name += "AB";
  zeDefineList defines;
  if (preMultiplied) defines.Add("PRE_MULT");
  if (useMaskDefine) defines.Add("USE_MASK");
  if (opacityMask) defines.Add("OPACITY_MASK");
  if (subFX) defines.Add("HAS_BACKGROUND_EFFECT");
  std::optional<std::filesystem::path> subroutine;
  if (subFX && subFX->definition) {
    subroutine = ze::ParseFilePath(subFX->definition->shaderFile);
    if (!subroutine) return -1;
  }
  uint32_t linked = 0;
  const int result = deviceGL->LoadCachedShader(&linked, name, subroutine, &defines, false);
  if (result != 0) return result;
  const GLuint program = linked;
  definition->program = static_cast<int32_t>(program);
  for (auto& variable : definition->variables) variable.location = glGetUniformLocation(program, variable.name.c_str());
  if (subFX && subFX->definition) {
    for (auto& variable : subFX->definition->variables) {
      variable.location = glGetUniformLocation(program, variable.name.c_str());
    }
  }
  uPass = glGetUniformLocation(program, "uPass");
  uGlobalTime = glGetUniformLocation(program, "uGlobalTime");
  uLocalTime = glGetUniformLocation(program, "uLocalTime");
  uRandom = glGetUniformLocation(program, "uRandom");
  uRandomOnce = glGetUniformLocation(program, "uRandomOnce");
  inputTex = glGetUniformLocation(program, "inputTex");
  inputTex1 = glGetUniformLocation(program, "inputTex1");
  maskTex = glGetUniformLocation(program, "maskTex");
  uBlendValue = glGetUniformLocation(program, "uBlendValue");
  if (definition->type == zeFXEffectType::kTransition) {
    transitionStateLoc = glGetUniformLocation(program, "transitionState");
    worldViewProjLoc = glGetUniformLocation(program, "worldViewProj");
    transitionProgressLoc = glGetUniformLocation(program, "transitionProgress");
    transitionProgressLinearLoc = glGetUniformLocation(program, "transitionProgressLinear");
    lastTransitionProgressLoc = glGetUniformLocation(program, "lastTransitionProgress");
    transitionAlphaLoc = glGetUniformLocation(program, "transitionAlpha");
    timerLoc = glGetUniformLocation(program, "timer");
    baseAlphaLoc = glGetUniformLocation(program, "baseAlpha");
    verticalDirectionFlipLoc = glGetUniformLocation(program, "verticalDirectionFlip");
  }
  windowSizeLoc = glGetUniformLocation(program, "windowSize");
  uvScaleLoc = glGetUniformLocation(program, "uvScale");
  uvOffsetLoc = glGetUniformLocation(program, "uvOffset");
  return 0;
}

void zeBHFXGL::Enable() {
  if (!definition) return;
  if (definition->program == -1) LoadShader(false, false, true, false);
  if (definition->program != -1) glUseProgram(static_cast<GLuint>(definition->program));
}

void zeBHFXGL::PrepareToRender() {
  zeBHFX::PrepareToRender();
  SetFloat(uRandomOnce, randomOnce);
  SetFloat(uRandom, random);
  SetFloat(uLocalTime, static_cast<float>(localTime));
  SetFloat(uGlobalTime, static_cast<float>(globalTime));
  if (worldViewProjLoc != -1) glUniformMatrix4fv(worldViewProjLoc, 1, GL_TRUE, worldViewProj.m);
  SetFloat(uPass, static_cast<float>(pass));
  SetFloat(uBlendValue, transitionProgress);
  SetInt(inputTex, 0);
  SetInt(inputTex1, 1);
  // Units 1 and 2 hold the background pair when a background sub-effect is drawn with this one.
  SetInt(maskTex, subFX ? 3 : 2);
  UpdateTransitionVars();
  if (!subFX) return;
  const size_t index = static_cast<size_t>(subFX->backgroundIndex);
  std::pair<zeTexture*, zeTexture*> pair{};
  if (index < device->backgroundTextures.size()) pair = device->backgroundTextures[index];
  if (subFX->definition && subFX->definition->uuid == kQuarterBackgroundUuid) {
    if (subFX->definition->variables.size() < 2) {
      ZE_ASSERT(false, "Expects at least 2 variables");
    } else {
      // The sharp composite is the output's size, the blurred one a quarter of it. Which one is shown
      // follows the device's blur, which stays 0 until the slide's fade begins while the element
      // already asks for its amount: the coordinates follow the composite shown.
      const bool sharpShown =
          pair.second ? pair.second == pair.first : subFX->definition->variables[1].value[0] == 0.0f;
      if (sharpShown) {
        SetVec2(uvScaleLoc, uvScale[0] * 4.0f, uvScale[1] * 4.0f);
        SetVec2(uvOffsetLoc, uvOffset[0] * 4.0f, uvOffset[1] * 4.0f);
      }
    }
  }
  for (const auto& [texture, unit] : {std::pair{pair.second, 1}, std::pair{pair.first, 2}}) {
    if (zeTexture* bound = texture ? texture : device->blankBackground) {
      device->BindTexture(bound, unit, textureShaderPath3);
    } else {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
  }
}

void zeBHFXGL::UpdateTransitionVars() {
  SetInt(transitionStateLoc, state);
  SetFloat(transitionProgressLinearLoc, transitionProgressLinear);
  SetFloat(transitionProgressLoc, transitionProgress);
  SetFloat(lastTransitionProgressLoc, lastTransitionProgress);
  SetFloat(transitionAlphaLoc, transitionAlpha);
  SetFloat(timerLoc, transitionProgressLinear);
  SetFloat(baseAlphaLoc, baseAlpha);
  if (windowSizeLoc != -1) glUniform2fv(windowSizeLoc, 1, windowSize.data());
  if (uvScaleLoc != -1) glUniform2fv(uvScaleLoc, 1, uvScale.data());
  if (uvOffsetLoc != -1) glUniform2fv(uvOffsetLoc, 1, uvOffset.data());
  SetFloat(verticalDirectionFlipLoc, verticalDirectionFlip);
  if (worldViewProjLoc != -1) glUniformMatrix4fv(worldViewProjLoc, 1, GL_TRUE, worldViewProj.m);
}

void zeBHFXGL::UpdateVars(const zeFXEffectType& record) {
  for (const auto& variable : record.variables) {
    if (variable.location == -1) continue;
    switch (variable.type) {
      case 0:
        glUniform1i(variable.location, static_cast<GLint>(variable.value[0]));
        break;
      case 1:
        glUniform1f(variable.location, variable.value[0]);
        break;
      case 2:
        glUniform4fv(variable.location, 1, variable.value.data());
        break;
      case 3:
        glUniform1i(variable.location, DirectionIndex(variable.value[0]));
        break;
      default:
        break;
    }
  }
}

void zeBHFXGL::UpdateVars() {
  if (definition) UpdateVars(*definition);
  if (subFX && subFX->definition) UpdateVars(*subFX->definition);
}

int zeBHFXGL::Render(int, int, zeTexture* input, zeRenderTexture* target, int bufferIndex, int passOffset) {
  static const float kTransparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int b = bufferIndex;
  const int passes = definition ? definition->numPasses : 0;
  for (int p = 0; p < passes; ++p) {
    target->BeginTargetIndex(b, kTransparent, p + passOffset < 2, 0, "Effect render pass");
    SetPass(p);
    if (input) input->Bind(device, 0, textureShaderPath3);
    if (useMask && mask) mask->Bind(device, subFX ? 3 : 2, textureShaderPath3);
    if (passes >= 2 && input) input->SetWrapMode(zeTextureWrapClamp);
    PrepareToRender();
    const bool exact = SamplesAtTarget() && target->normalizedCoords &&
                       ze::MapsWindowOntoViewport(target->GetQuadVertices(), target->GetQuadStride(), 4,
                                                  worldViewProjLoc != -1 ? worldViewProj.m : nullptr);
    if (exact) device->SampleTexelExact(2);
    if (target->quad) target->quad->Draw();
    if (exact) device->SampleTexelExact(0);
    target->EndTarget(false);
    if (passes >= 2 && input) input->SetWrapMode(0);
    input = target->GetTexture(b);
    b ^= 1;
  }
  return b ^ 1;
}

void zeBHFXGL::Init(int w, int h, int orientation) {
  width = w;
  height = h;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const bool flipV = orientation == 1 || orientation == 3;
  const bool flipU = orientation == 2 || orientation == 3;
  const float u0 = flipU ? fw : 0.0f, u1 = flipU ? 0.0f : fw;
  const float v0 = flipV ? fh : 0.0f, v1 = flipV ? 0.0f : fh;
  const float vertices[30] = {-1, -1, 0, u0, v0, 1,  -1, 0, u1, v0, 1,  1, 0, u1, v1,
                              1,  1,  0, u1, v1, -1, 1,  0, u0, v1, -1, -1, 0, u0, v0};
  if (!vertexArray) glGenVertexArrays(1, &vertexArray);
  if (!vertexBuffer) glGenBuffers(1, &vertexBuffer);
  glBindVertexArray(vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}
