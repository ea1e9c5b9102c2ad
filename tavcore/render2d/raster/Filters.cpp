#include "tavcore/render2d/raster/Filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tavcore/render2d/raster/Surface.h"

namespace bh2d::raster {
namespace {

void ExactPass(const uint8_t* in, uint8_t* out, int n, const std::vector<float>& kernel) {
  const int radius = static_cast<int>(kernel.size() / 2);
  for (int x = 0; x < n; ++x) {
    float acc[4] = {0, 0, 0, 0};
    const int k0 = std::max(-radius, -x), k1 = std::min(radius, n - 1 - x);
    for (int k = k0; k <= k1; ++k) {
      const float w = kernel[k + radius];
      const uint8_t* p = in + 4 * (x + k);
      acc[0] += w * p[0];
      acc[1] += w * p[1];
      acc[2] += w * p[2];
      acc[3] += w * p[3];
    }
    uint8_t* o = out + 4 * x;
    const float a = std::min(255.0f, acc[3] + 0.5f);
    o[3] = static_cast<uint8_t>(a);
    // Colour never exceeds alpha in premultiplied pixels.
    for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::min(a, acc[c] + 0.5f));
  }
}

// One channel, the same arithmetic as the four-channel pass.
void ExactPassPlane(const uint8_t* in, uint8_t* out, int n, const std::vector<float>& kernel) {
  const int radius = static_cast<int>(kernel.size() / 2);
  for (int x = 0; x < n; ++x) {
    float acc = 0;
    const int k0 = std::max(-radius, -x), k1 = std::min(radius, n - 1 - x);
    for (int k = k0; k <= k1; ++k) acc += kernel[k + radius] * in[x + k];
    out[x] = static_cast<uint8_t>(std::min(255.0f, acc + 0.5f));
  }
}

std::vector<float> Kernel(float sigma) {
  const int radius = static_cast<int>(std::ceil(sigma * 3));
  std::vector<float> kernel(2 * radius + 1);
  float total = 0;
  for (int k = -radius; k <= radius; ++k) total += kernel[k + radius] = std::exp(-(k * k) / (2.0f * sigma * sigma));
  for (float& w : kernel) w /= total;
  return kernel;
}

void BlurLines(uint8_t* data, int width, int height, size_t stride, float sigma) {
  if (sigma <= 0 || width <= 0) return;
  std::vector<uint8_t> line(static_cast<size_t>(width) * 4);
  const std::vector<float> kernel = Kernel(sigma);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = data + stride * y;
    std::copy_n(row, line.size(), line.data());
    ExactPass(line.data(), row, width, kernel);
  }
}

void Transpose(const PixelBuffer& in, PixelBuffer& out) {
  out.Allocate(in.height, in.width);
  constexpr int kTile = 32;
  for (int y0 = 0; y0 < in.height; y0 += kTile)
    for (int x0 = 0; x0 < in.width; x0 += kTile)
      for (int y = y0; y < std::min(in.height, y0 + kTile); ++y) {
        const Pixel* row = in.Row(y);
        for (int x = x0; x < std::min(in.width, x0 + kTile); ++x) out.Row(x)[y] = row[x];
      }
}

}  // namespace

PixelBuffer GaussianBlur(const PixelBuffer& source, float sigmaX, float sigmaY) {
  PixelBuffer work = source;
  BlurLines(work.data.data(), work.width, work.height, work.stride, sigmaX);
  if (sigmaY > 0) {
    PixelBuffer turned;
    Transpose(work, turned);
    BlurLines(turned.data.data(), turned.width, turned.height, turned.stride, sigmaY);
    Transpose(turned, work);
  }
  return work;
}

std::vector<uint8_t> GaussianBlurAlpha(const PixelBuffer& source, float sigmaX, float sigmaY) {
  const int w = source.width, h = source.height;
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h), line(w);
  for (int y = 0; y < h; ++y) {
    const Pixel* row = source.Row(y);
    for (int x = 0; x < w; ++x) plane[size_t(y) * w + x] = row[x].a;
  }
  if (sigmaX > 0) {
    const std::vector<float> kernel = Kernel(sigmaX);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = plane.data() + size_t(y) * w;
      std::copy_n(row, w, line.data());
      ExactPassPlane(line.data(), row, w, kernel);
    }
  }
  if (sigmaY > 0) {
    // Whole rows at a time: the same sums as a pass down each column, in memory order.
    const std::vector<float> kernel = Kernel(sigmaY);
    const int radius = static_cast<int>(kernel.size() / 2);
    std::vector<uint8_t> out(plane.size());
    std::vector<float> acc(w);
    for (int y = 0; y < h; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const int k0 = std::max(-radius, -y), k1 = std::min(radius, h - 1 - y);
      for (int k = k0; k <= k1; ++k) {
        const float weight = kernel[k + radius];
        const uint8_t* in = plane.data() + size_t(y + k) * w;
        for (int x = 0; x < w; ++x) acc[x] += weight * in[x];
      }
      uint8_t* row = out.data() + size_t(y) * w;
      for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(std::min(255.0f, acc[x] + 0.5f));
    }
    plane.swap(out);
  }
  return plane;
}

std::shared_ptr<Image> GaussianBlur(const Image& source, float sigmaX, float sigmaY) {
  return Image::Make(GaussianBlur(source.pixels(), sigmaX, sigmaY));
}

std::shared_ptr<Image> DropShadow(const std::shared_ptr<Image>& source, float dx, float dy, float sigmaX,
                                  float sigmaY, const Color4f& color, bool shadowOnly) {
  if (!source) return nullptr;
  // The tint reads the blurred alpha alone, so only alpha is blurred.
  const std::vector<uint8_t> alpha = GaussianBlurAlpha(source->pixels(), sigmaX, sigmaY);
  PixelBuffer shadow;
  if (!shadow.Allocate(source->width(), source->height())) return nullptr;
  const Pixel tint = Premultiply(color);
  for (int32_t y = 0; y < shadow.height; ++y) {
    Pixel* row = shadow.Row(y);
    for (int32_t x = 0; x < shadow.width; ++x) {
      const uint32_t a = alpha[size_t(y) * shadow.width + x];
      auto scale = [a](uint8_t v) { return static_cast<uint8_t>((v * a + 127) / 255); };
      row[x] = {scale(tint.b), scale(tint.g), scale(tint.r), scale(tint.a)};
    }
  }
  auto surface = Surface::Make(source->width(), source->height());
  if (!surface) return nullptr;
  Canvas& canvas = surface->getCanvas();
  const bool whole = dx == std::round(dx) && dy == std::round(dy);
  canvas.drawImage(Image::Make(std::move(shadow)), dx, dy, whole ? Sampling::Nearest : Sampling::Linear);
  if (!shadowOnly) canvas.drawImage(source, 0, 0, Sampling::Nearest);
  return surface->makeImageSnapshot();
}

std::shared_ptr<Image> Erode(const Image& source, int radiusX, int radiusY) {
  PixelBuffer work = source.pixels();
  auto pass = [](PixelBuffer& buffer, int radius) {
    if (radius <= 0) return;
    std::vector<Pixel> line(buffer.width);
    for (int32_t y = 0; y < buffer.height; ++y) {
      Pixel* row = buffer.Row(y);
      std::copy_n(row, buffer.width, line.data());
      for (int32_t x = 0; x < buffer.width; ++x) {
        Pixel m = line[x];
        const int32_t k0 = std::max(0, x - radius), k1 = std::min(buffer.width - 1, x + radius);
        for (int32_t k = k0; k <= k1; ++k) {
          m.b = std::min(m.b, line[k].b);
          m.g = std::min(m.g, line[k].g);
          m.r = std::min(m.r, line[k].r);
          m.a = std::min(m.a, line[k].a);
        }
        row[x] = m;
      }
    }
  };
  pass(work, radiusX);
  if (radiusY > 0) {
    PixelBuffer turned;
    Transpose(work, turned);
    pass(turned, radiusY);
    Transpose(turned, work);
  }
  return Image::Make(std::move(work));
}

}  // namespace bh2d::raster
