#pragma once
// Picture filters of the renderers: Gaussian blur with transparent surroundings, the drop shadow
// chain and erosion. Each returns a new picture of the source's size.
#include <memory>
#include <vector>

#include "tavcore/render2d/raster/Pixels.h"

namespace bh2d::raster {

// The exact kernel, 3 sigma each side, in two passes. Box-pass approximations were tried and
// stray too far from a true Gaussian at large sigmas for shadows to match other renderers.
PixelBuffer GaussianBlur(const PixelBuffer& source, float sigmaX, float sigmaY);
std::shared_ptr<Image> GaussianBlur(const Image& source, float sigmaX, float sigmaY);
// The blurred alpha channel alone (row after row, width bytes each), for masks and shadows.
std::vector<uint8_t> GaussianBlurAlpha(const PixelBuffer& source, float sigmaX, float sigmaY);

// Blur, tint (colour in, alpha of the blur), offset, then the source over it unless the shadow
// is wanted alone.
std::shared_ptr<Image> DropShadow(const std::shared_ptr<Image>& source, float dx, float dy, float sigmaX,
                                  float sigmaY, const Color4f& color, bool shadowOnly = false);

// Each channel becomes the least value within radius pixels (a rectangle of 2r+1).
std::shared_ptr<Image> Erode(const Image& source, int radiusX, int radiusY);

}  // namespace bh2d::raster
