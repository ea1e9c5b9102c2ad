#pragma once
// The OpenGL render target: a framebuffer (made at the first bind) with the target texture on
// colour attachment 0 and an optional depth texture; a fence on the target when a pass ends.
#include <cstdint>

#include "zeapi/gfx/device/zeRenderTexture.h"

class zeGfxDeviceGL;

class zeRenderTextureGL : public zeRenderTexture {
 public:
  explicit zeRenderTextureGL(zeGfxDevice* owner);
  ~zeRenderTextureGL() override;

  int Create(const renderTextureDesc& record) override;
  bool BeginTarget(zeTexture* texture, const float colour[4], bool clear, const char* label) override;
  bool BeginTargetIndex(int index, const float colour[4], bool clear, int tag, const char* label) override;
  void EndTarget(bool finish) override;
  void ClearTarget(const float colour[4]) override;
  void SetViewport(int x, int y, int width, int height) override;
  // The colour textures as the base makes them, and the depth texture at the new size.
  void Resize(int width, int height) override;
  void RebindTarget(bool withDepth) override;
  void DrawQuad() override;

  bool HasFramebuffer() const { return framebuffer != 0xFFFFFFFFu; }

 private:
  void MakeFramebuffer();
  // Storage of the depth texture at the target's size.
  void SizeDepthTexture();
  void AttachAndClear(zeTexture* texture, const float colour[4], bool clear);
  // The bound framebuffer's colour (and depth) cleared.
  void ClearBound(const float colour[4]);

  uint32_t glDepthTexture = 0xFFFFFFFFu;
  uint32_t framebuffer = 0xFFFFFFFFu;
  zeGfxDeviceGL* glDevice;
};
