#include "tavcore/render2d/raster/Surface.h"

#include <cairo.h>

namespace bh2d::raster {

std::unique_ptr<Surface> Surface::Make(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  std::unique_ptr<Surface> s(new Surface);
  if (!s->pixels_.Allocate(width, height)) return nullptr;
  s->surface_ = cairo_image_surface_create_for_data(s->pixels_.data.data(), CAIRO_FORMAT_ARGB32, width, height,
                                                    static_cast<int>(s->pixels_.stride));
  if (cairo_surface_status(s->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  s->canvas_ = std::make_unique<Canvas>(s->surface_);
  return s;
}

Surface::~Surface() {
  canvas_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

const PixelBuffer& Surface::pixels() {
  cairo_surface_flush(surface_);
  return pixels_;
}

PixelBuffer& Surface::mutablePixels() {
  cairo_surface_flush(surface_);
  // Cairo may cache what it last read of the pixels.
  cairo_surface_mark_dirty(surface_);
  return pixels_;
}

std::shared_ptr<Image> Surface::makeImageSnapshot() { return Image::Make(pixels()); }

}  // namespace bh2d::raster
