#pragma once
// PNG out of the drawing layer: unpremultiplied RGBA, every row filter tried, zlib level 6.
#include <filesystem>
#include <string>

#include "tavcore/render2d/raster/Pixels.h"

namespace bh2d::raster {

// Empty on failure.
std::string EncodePng(const PixelBuffer& pixels);
bool WritePng(const PixelBuffer& pixels, const std::filesystem::path& path);

}  // namespace bh2d::raster
