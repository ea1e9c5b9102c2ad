#pragma once
// What fills an element: gradient shaders over the element's bounds and the placeholder that
// stands for content the 2D renderer cannot or may not draw.
#include <memory>

#include "tavcore/render2d/raster/Paint.h"

namespace bh::data {
class Graphics_Gradient;
class Graphics_Rect;
}  // namespace bh::data

namespace bh2d::renderer {

// Null for a gradient type it does not know.
std::shared_ptr<raster::Shader> MakeGradientShader(const bh::data::Graphics_Gradient& gradient,
                                                   const bh::data::Graphics_Rect& bounds);
// The stops the gradient's colours and blend points make, before the shader spreads them.
std::vector<raster::GradientStop> GradientStops(const bh::data::Graphics_Gradient& gradient);

// The dark-yellow hatch on black of preview mode (one per process) and its outline.
const raster::Paint& PlaceholderPaint();
raster::Paint PlaceholderOutlinePaint();

}  // namespace bh2d::renderer
