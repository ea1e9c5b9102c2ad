#pragma once
// Render engine type 1 here: drawing goes into memory as with the software variant, and the native
// texture handed to the engine is a frame record (zeExternalFrame) over the finished pixels, which
// the engine uploads into its own OpenGL texture. No device or context is needed.
#include "tavcore/render2d/TextureWrapper.h"
#include "zeapi/public/zeExternalFrame.h"

namespace bh2d {

class TextureWrapperFrame final : public TextureWrapper {
 public:
  ContextAndSurface CreateSurface(void* device, void* context, int32_t width, int32_t height) override;
  std::unique_ptr<TextureWrapper> CreateSibling() override { return std::make_unique<TextureWrapperFrame>(); }
  // Publishes the drawn pixels in the frame record with a new serial.
  void EndDraw() override;
  // The frame record, or null before the first finished frame.
  Texture* GetNativeTexture() override;
  std::shared_ptr<raster::Image> GetRasterImage() override { return MakeSnapshot(); }

 private:
  zeExternalFrame frame_;
};

}  // namespace bh2d
