#pragma once
// The effects drawn around and over an element's outline: the stroke with dashes fitted to the
// outline's length, the drop shadow, the inside feather and the stage-message flash.
#include <memory>
#include <optional>

#include "tavcore/render2d/raster/Paint.h"
#include "tavcore/render2d/raster/Surface.h"

namespace bh::data {
class Graphics_Element;
class Graphics_Feather;
class Graphics_Shadow;
class Graphics_Stroke;
class Slide_Element;
class Slide_Element_DataLink_StageMessage;
}  // namespace bh::data

namespace bh2d::renderer {

raster::Paint StrokePaint(const bh::data::Graphics_Stroke& stroke, float pathLength);

struct ShadowParams {
  float dx = 0, dy = 0;
  float sigma = 0;
  raster::Color4f color;
};
// Angle in degrees (0 to the right, 90 up), offset, radius and colour times opacity.
ShadowParams MakeShadowParams(double angle, double offset, double radius, const raster::Color4f& color,
                              double opacity);

// The blurred, tinted and moved copy of `source`, alone or with the source over it.
std::shared_ptr<raster::Image> DropShadowImage(const std::shared_ptr<raster::Image>& source, const ShadowParams& p,
                                               bool shadowOnly);

// Replaces what the surface holds by its shadow (and the content over it unless shadow only).
void ApplyShadow(raster::Surface& surface, const bh::data::Graphics_Shadow& shadow, bool shadowOnly);

struct FeatherState {
  bool valid = false;
  raster::Path outline;
  raster::Rect rect;
  float width = 0;
};
FeatherState ComputeFeather(const bh::data::Graphics_Element& element, const raster::Path& outline);
// Keeps the surface's pixels where the outline, shrunk by the feather width and blurred, is opaque.
// `matrix` is the one the outline was drawn under on that surface.
void ApplyFeather(raster::Surface& surface, const bh::data::Graphics_Feather& feather, const FeatherState& state,
                  const raster::Matrix& matrix);

// The first stage-message link that flashes, if any.
const bh::data::Slide_Element_DataLink_StageMessage* FlashingMessage(const bh::data::Slide_Element& element);
// The flash's alpha `elapsed` seconds after its start, none once it is over.
std::optional<float> FlashAlpha(double elapsed);

}  // namespace bh2d::renderer
