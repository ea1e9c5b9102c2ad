#include "tavcore/render2d/TextureWrapperFrame.h"

namespace bh2d {

TextureWrapper::ContextAndSurface TextureWrapperFrame::CreateSurface(void*, void*, int32_t width, int32_t height) {
  return {nullptr, raster::Surface::Make(width, height)};
}

void TextureWrapperFrame::EndDraw() {
  if (!surface_) return;
  const raster::PixelBuffer& pixels = surface_->pixels();  // flushes Cairo's drawing
  frame_.pixels = pixels.data.data();
  frame_.width = pixels.width;
  frame_.height = pixels.height;
  frame_.stride = static_cast<int32_t>(pixels.stride);
  frame_.premultiplied = 1;
  frame_.serial = contentSerial_ ? contentSerial_ : NextSerial();
}

Texture* TextureWrapperFrame::GetNativeTexture() {
  return frame_.serial ? reinterpret_cast<Texture*>(&frame_) : nullptr;
}

}  // namespace bh2d
