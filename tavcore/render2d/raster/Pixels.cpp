#include "tavcore/render2d/raster/Pixels.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bh2d::raster {

Pixel Premultiply(const Color4f& c) {
  const float a = std::clamp(c.a, 0.0f, 1.0f);
  auto level = [a](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * a * 255.0f)); };
  return {level(c.b), level(c.g), level(c.r), static_cast<uint8_t>(std::lround(a * 255.0f))};
}

Pixel Unpremultiply(Pixel p) {
  if (p.a == 0) return {};
  if (p.a == 255) return p;
  auto level = [a = p.a](uint8_t v) { return static_cast<uint8_t>(std::min(255, (v * 255 + a / 2) / a)); };
  return {level(p.b), level(p.g), level(p.r), p.a};
}

bool PixelBuffer::Allocate(int32_t w, int32_t h) {
  if (w < 0 || h < 0 || int64_t{w} * h > kMaxPixels) return false;
  width = w;
  height = h;
  stride = w > 0 ? static_cast<size_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w)) : 0;
  data.assign(stride * static_cast<size_t>(h), 0);
  return true;
}

Image::Image(PixelBuffer pixels) : pixels_(std::move(pixels)) {
  surface_ = cairo_image_surface_create_for_data(pixels_.data.data(), CAIRO_FORMAT_ARGB32, pixels_.width,
                                                 pixels_.height, static_cast<int>(pixels_.stride));
}

Image::~Image() { cairo_surface_destroy(surface_); }

std::shared_ptr<Image> Image::Make(PixelBuffer pixels) {
  if (pixels.width <= 0 || pixels.height <= 0) return nullptr;
  return std::shared_ptr<Image>(new Image(std::move(pixels)));
}

namespace {

// Reads four bytes before it writes them, so `in` may be `out`'s own row.
void PremultiplyRow(const uint8_t* in, Pixel* out, int32_t width, bool rgbaOrder) {
  for (int32_t x = 0; x < width; ++x, in += 4) {
    const uint8_t a = in[3];
    const uint8_t c0 = in[0], c1 = in[1], c2 = in[2];
    auto mul = [a](uint8_t v) { return static_cast<uint8_t>((v * a + 127) / 255); };
    out[x] = rgbaOrder ? Pixel{mul(c2), mul(c1), mul(c0), a} : Pixel{mul(c0), mul(c1), mul(c2), a};
  }
}

}  // namespace

std::shared_ptr<Image> Image::FromUnpremultiplied(const uint8_t* data, int32_t width, int32_t height,
                                                  size_t rowBytes, bool rgbaOrder) {
  PixelBuffer out;
  if (width <= 0 || height <= 0 || !out.Allocate(width, height)) return nullptr;
  for (int32_t y = 0; y < height; ++y) PremultiplyRow(data + rowBytes * y, out.Row(y), width, rgbaOrder);
  return Make(std::move(out));
}

std::shared_ptr<Image> Image::FromUnpremultiplied(PixelBuffer pixels, bool rgbaOrder) {
  for (int32_t y = 0; y < pixels.height; ++y)
    PremultiplyRow(reinterpret_cast<const uint8_t*>(pixels.Row(y)), pixels.Row(y), pixels.width, rgbaOrder);
  return Make(std::move(pixels));
}

std::shared_ptr<Image> Image::MakeSubset(const IRect& r) const {
  const IRect clipped{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width()), std::min(r.bottom, height())};
  if (clipped.isEmpty()) return nullptr;
  PixelBuffer out;
  out.Allocate(clipped.width(), clipped.height());
  for (int32_t y = 0; y < out.height; ++y)
    std::copy_n(pixels_.Row(clipped.top + y) + clipped.left, out.width, out.Row(y));
  return Make(std::move(out));
}

}  // namespace bh2d::raster
