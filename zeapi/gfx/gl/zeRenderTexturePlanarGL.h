#pragma once
// The OpenGL planar target: the planes of one buffer on colour attachments 0 to n-1 of one
// framebuffer, drawn together.
#include <cstdint>

#include "zeapi/gfx/device/zeRenderTexturePlanar.h"

class zeGfxDeviceGL;

class zeRenderTexturePlanarGL : public zeRenderTexturePlanar {
 public:
  explicit zeRenderTexturePlanarGL(zeGfxDevice* owner);
  ~zeRenderTexturePlanarGL() override;

  int Create(const renderTexturePlanarDesc& record) override;
  bool BeginTarget(zeTexture* texture, const float colour[4], bool clear, const char* label) override;
  bool BeginTargetIndex(int buffer, const float colour[4], bool clear, int tag, const char* label) override;
  void EndTarget(bool finish) override;
  void RebindTarget(bool withDepth) override;
  void DrawQuad() override;
  void SetViewport(int x, int y, int width, int height) override;

 private:
  void Bind(zeTexture* const* textures, int count, const float colour[4], bool clear);
  void MakeFramebuffer();

  uint32_t framebuffer = 0xFFFFFFFFu;
  int attached = 0;
  uint32_t depthName = 0;
  zeGfxDeviceGL* glDevice;
};
