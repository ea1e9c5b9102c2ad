#pragma once
// The outline of a slide element (shapes and custom Bezier outlines in slide coordinates), the
// rotation and mirror about a rectangle's centre, and the clip that keeps a fill to the lines of
// the element's text.
#include "tavcore/render2d/raster/Path.h"
#include "tavcore/render2d/raster/Pixels.h"

namespace bh::data {
class Color;
class Graphics_Element;
class Graphics_Path;
class Graphics_Rect;
class Media;
class Media_DrawingProperties;
class RenderLayer;
class Slide_Element;
}  // namespace bh::data

namespace bhtext {
class ArrangedText;
}

namespace bh2d::renderer {

inline constexpr float kPi = 3.1415927f;

raster::Color4f ToColor(const bh::data::Color& color);

// The drawing properties of an image, video or live video; the defaults for any other media.
const bh::data::Media_DrawingProperties& DrawingOf(const bh::data::Media& media);

// (origin, origin + size) as floats.
raster::Rect ElementRect(const bh::data::Graphics_Rect& bounds);

raster::Path ShapePath(const bh::data::Graphics_Path& path, const raster::Rect& rect);
raster::Path ElementPath(const bh::data::Graphics_Path& path, const bh::data::Graphics_Rect& bounds);

// Rotation by `degrees` (negated when asked) and the flip, both about the centre of `rect`,
// post-concatenated onto the given matrices; with one matrix for both the flip comes last.
void CentreTransforms(double degrees, int flipMode, raster::Matrix* rotation, raster::Matrix* mirror,
                      const raster::Rect& rect, bool negate);
void ElementTransforms(const bh::data::Graphics_Element& element, raster::Matrix* rotation, raster::Matrix* mirror,
                       const raster::Rect& rect, bool negate);
void LayerTransforms(const bh::data::RenderLayer& layer, raster::Matrix* rotation, raster::Matrix* mirror,
                     const raster::Rect& rect, bool negate);

// The rectangles of the text's lines that hold a visible character, shaped by the element's line
// mask, in slide coordinates. Vertically scrolling text is aligned within the element's own span.
raster::Path LinesOnlyClipPath(const bh::data::Slide_Element& element, bhtext::ArrangedText* text);

}  // namespace bh2d::renderer
