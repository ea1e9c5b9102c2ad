#pragma once
// The renderers the library instance makes, each defined in the folder of its renderer (the
// instance's own files include none of those folders).
#include <cstdint>
#include <memory>
#include <vector>

#include "tavcore/render2d/BH2D.h"

namespace bh2d::renderer {

// A test pattern composite with the settings applied.
std::unique_ptr<IRenderer> MakeTestPattern(IBH2DInternal* instance, const bh::data::TestPatternRenderSettings& settings);
std::vector<bh::data::TestPatternDefinition> MakeTestPatternDefinitionList();
// PNG bytes of a thumbnail twice the size asked; empty when the settings select no pattern.
std::vector<uint8_t> MakeTestPatternThumbnail(IBH2DInternal* instance,
                                              const bh::data::TestPatternRenderSettings& settings, uint32_t width,
                                              uint32_t height);

// The identification overlays of a screen and of a layer, with the record applied.
std::unique_ptr<IRenderer> MakeIdentificationOverlay(IBH2DInternal* instance,
                                                     const bh::data::IdentificationOverlay& settings);
std::unique_ptr<IRenderer> MakeLayerIdentificationOverlay(IBH2DInternal* instance,
                                                          const bh::data::LayerIdentificationOverlay& settings);

}  // namespace bh2d::renderer
