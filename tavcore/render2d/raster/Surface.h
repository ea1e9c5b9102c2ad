#pragma once
// A drawing target: premultiplied BGRA pixels in memory and the canvas that draws on them.
#include <memory>

#include "tavcore/render2d/raster/Canvas.h"

namespace bh2d::raster {

class Surface {
 public:
  // Null for sizes below 1 or above the layer's pixel limit.
  static std::unique_ptr<Surface> Make(int32_t width, int32_t height);
  ~Surface();

  int32_t width() const { return pixels_.width; }
  int32_t height() const { return pixels_.height; }
  Canvas& getCanvas() { return *canvas_; }
  // The pixels as they are now (drawing is flushed first); later drawing does not change it.
  std::shared_ptr<Image> makeImageSnapshot();
  // A new surface of the same kind at another size.
  std::unique_ptr<Surface> makeSurface(int32_t width, int32_t height) const { return Make(width, height); }
  const PixelBuffer& pixels();
  PixelBuffer& mutablePixels();

 private:
  Surface() = default;
  PixelBuffer pixels_;
  cairo_surface_t* surface_ = nullptr;
  std::unique_ptr<Canvas> canvas_;
};

}  // namespace bh2d::raster
