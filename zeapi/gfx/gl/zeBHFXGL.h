#pragma once
// The effect instance of the OpenGL device: links the definition's GLSL program through the device's
// shader cache, finds its uniforms by name and sets them before every pass.
#include <cstdint>

#include "zeapi/gfx/fx/zeBHFX.h"

class zeGfxDeviceGL;

class zeBHFXGL : public zeBHFX {
 public:
  explicit zeBHFXGL(zeGfxDevice* owner);
  ~zeBHFXGL() override;

  // 0, -1 when the sub-effect's shader name is not a path, or the device's result when the program
  // cannot be built (the next Enable tries again).
  int32_t LoadShader(bool ab, bool useMask, bool preMultiplied, bool opacityMask) override;
  bool DrawsAnewEachTime() const override { return subFX != nullptr || uRandom != -1; }
  void Enable() override;
  void UpdateTransitionVars() override;
  void PrepareToRender() override;
  void UpdateVars() override;
  void UpdateVars(const zeFXEffectType& record);
  int Render(int width, int height, zeTexture* input, zeRenderTexture* target, int bufferIndex,
             int passOffset) override;
  void Init(int width, int height, int orientation) override;

  // The index a direction flag selects in the shaders (0 for an unknown flag).
  static int DirectionIndex(float flag);

  uint32_t vertexArray = 0;
  uint32_t vertexBuffer = 0;
  zeGfxDeviceGL* deviceGL;
  int32_t uPass = -1, uGlobalTime = -1, uLocalTime = -1, uRandom = -1, uRandomOnce = -1;
  int32_t inputTex = -1, inputTex1 = -1, maskTex = -1, uBlendValue = -1;
  int32_t transitionStateLoc = -1, worldViewProjLoc = -1, transitionProgressLoc = -1;
  int32_t transitionProgressLinearLoc = -1, lastTransitionProgressLoc = -1, transitionAlphaLoc = -1;
  int32_t timerLoc = -1, baseAlphaLoc = -1, verticalDirectionFlipLoc = -1;
  int32_t windowSizeLoc = -1, uvScaleLoc = -1, uvOffsetLoc = -1;
  int width = 0, height = 0;
};
