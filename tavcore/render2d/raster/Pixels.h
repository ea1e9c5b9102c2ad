#pragma once
// Premultiplied BGRA pixels (Cairo's ARGB32 on a little-endian machine), the one pixel form of the
// drawing layer. Pixels are unpremultiplied only where they leave it (PNG, the engine's readers).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tavcore/render2d/raster/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace bh2d::raster {

// Unpremultiplied float colour, components 0 to 1.
struct Color4f {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color4f&) const = default;
};

// One premultiplied pixel as four bytes in memory order B, G, R, A.
struct Pixel {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Pixel&) const = default;
};

Pixel Premultiply(const Color4f& c);
// The unpremultiplied colour of a premultiplied pixel, rounded to the nearest level.
Pixel Unpremultiply(Pixel p);

// A writable block of pixels with Cairo's row alignment.
struct PixelBuffer {
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> data;

  // Refuses (returns false) sizes whose bytes would not fit the address space or exceed 2^28 pixels.
  bool Allocate(int32_t w, int32_t h);
  Pixel* Row(int32_t y) { return reinterpret_cast<Pixel*>(data.data() + stride * y); }
  const Pixel* Row(int32_t y) const { return reinterpret_cast<const Pixel*>(data.data() + stride * y); }
  Pixel At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

// The most pixels any picture of the layer may have; larger claims are refused before allocation.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

// An immutable picture shared between surfaces, shaders and caches.
class Image {
 public:
  static std::shared_ptr<Image> Make(PixelBuffer pixels);
  // From unpremultiplied 8-bit rows; order "rgba" or "bgra" names the byte order of one pixel.
  static std::shared_ptr<Image> FromUnpremultiplied(const uint8_t* data, int32_t width, int32_t height,
                                                    size_t rowBytes, bool rgbaOrder);
  // The same of rows a decoder wrote into the buffer itself, premultiplied where they lie: a large
  // picture is never held twice.
  static std::shared_ptr<Image> FromUnpremultiplied(PixelBuffer pixels, bool rgbaOrder);
  ~Image();

  int32_t width() const { return pixels_.width; }
  int32_t height() const { return pixels_.height; }
  Rect bounds() const { return Rect::MakeWH(static_cast<float>(width()), static_cast<float>(height())); }
  const PixelBuffer& pixels() const { return pixels_; }
  // The pixels inside r (clipped to the image), or null when nothing of it lies inside.
  std::shared_ptr<Image> MakeSubset(const IRect& r) const;
  // A Cairo surface over the pixels, to be used only as a source.
  cairo_surface_t* CairoSurface() const { return surface_; }

 private:
  explicit Image(PixelBuffer pixels);
  PixelBuffer pixels_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace bh2d::raster
