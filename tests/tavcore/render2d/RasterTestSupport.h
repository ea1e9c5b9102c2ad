#pragma once
// Pictures in and out of ImageMagick, and how close two pictures are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Command.h"
#include "tavcore/render2d/raster/PngEncoder.h"

namespace render2dtest {

// Unpremultiplied RGBA bytes of a picture file as ImageMagick reads it.
inline std::vector<uint8_t> ReadRgba(const std::filesystem::path& file, int width, int height,
                                     const std::string& options = "") {
  auto result = tavtest::RunCommand("convert '" + file.string() + "' " + options + " -depth 8 rgba:- 2>/dev/null");
  EXPECT_EQ(result.output.size(), static_cast<size_t>(width) * height * 4) << file;
  return {result.output.begin(), result.output.end()};
}

// Our pixels as unpremultiplied RGBA bytes.
inline std::vector<uint8_t> ToRgba(const bh2d::raster::PixelBuffer& pixels) {
  std::vector<uint8_t> out;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) {
      const auto p = bh2d::raster::Unpremultiply(pixels.At(x, y));
      out.insert(out.end(), {p.r, p.g, p.b, p.a});
    }
  return out;
}

// PSNR over the chosen channels (bit 0 red ... bit 3 alpha) of pixels inside the margin.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                   int channels = 0xF, int margin = 0) {
  double sum = 0;
  size_t count = 0;
  for (int y = margin; y < height - margin; ++y)
    for (int x = margin; x < width - margin; ++x)
      for (int c = 0; c < 4; ++c) {
        if (!(channels & (1 << c))) continue;
        const size_t i = (static_cast<size_t>(y) * width + x) * 4 + c;
        const double d = double(a.at(i)) - double(b.at(i));
        sum += d * d;
        ++count;
      }
  if (count == 0 || sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / count));
}

}  // namespace render2dtest
