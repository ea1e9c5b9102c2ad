#pragma once
// The slide renderers the library's factories hand out, made in `elements/` (declared here so
// that the library does not include the folder that builds on it).
#include <memory>

#include "tavcore/render2d/BH2D.h"

namespace bh2d::renderer {

std::unique_ptr<ISlideElementRenderer> MakeSlideElementRenderer(IBH2DInternal* library,
                                                                const bh::data::SlideElement& element);
std::unique_ptr<IRenderer> MakeSlidePreviewRenderer(IBH2DInternal* library, const bh::data::SlidePreview& preview);

}  // namespace bh2d::renderer
