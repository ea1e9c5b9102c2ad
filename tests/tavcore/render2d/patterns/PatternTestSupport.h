#pragma once
// Patterns drawn in memory and probed by pixel; a fonts folder holding Roboto as installations do.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "../LibraryTestSupport.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/patterns/Composite.h"
#include "tavcore/render2d/patterns/Definitions.h"
#include "tavcore/render2d/patterns/Patterns.h"
#include "tavcore/render2d/raster/Pixels.h"

namespace patterntest {

using namespace bh2d::renderer::test_pattern;
using bh2d::raster::Pixel;

inline const char* kRobotoFolder = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";

// A library whose fonts folder holds "Roboto-Regular.ttf" (and nothing else), as the host's does.
struct PatternLibrary {
  tavtest::ScratchDir fonts;
  std::unique_ptr<bh2d::IBH2DInternal> library;

  explicit PatternLibrary(bool withRoboto = true) {
    if (withRoboto)
      std::filesystem::create_symlink(std::filesystem::path(kRobotoFolder) / "Roboto-Regular.ttf",
                                      fonts / "Roboto-Regular.ttf");
    bh2d::CreateInfo info;
    info.fontsFolder = fonts.path().u16string();
    info.logCallbacks.exception = &render2dtest::Reports::Record;
    library.reset(static_cast<bh2d::IBH2DInternal*>(bh2d::Create(info)));
  }
  bh2d::IBH2DInternal* get() const { return library.get(); }
};

// The definition of a pattern class as the host would send it back.
inline bh::data::TestPatternRenderSettings SettingsOf(const bh::data::TestPatternDefinition& definition,
                                                      int width = 1920, int height = 1080) {
  bh::data::TestPatternRenderSettings settings;
  *settings.mutable_pattern() = definition;
  settings.set_render_width(width);
  settings.set_render_height(height);
  return settings;
}

// One frame drawn in memory on the calling thread; null when the pattern could not be set up.
inline std::shared_ptr<bh2d::raster::Image> DrawFrame(bh2d::IRenderer& renderer, int width, int height,
                                                      double time = 0) {
  if (!renderer.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, width, height, 0)) return nullptr;
  renderer.Render(time, 0, true, 0);
  auto image = renderer.GetRasterImage(0);
  renderer.ReleaseResources(0);
  return image;
}

inline std::shared_ptr<bh2d::raster::Image> DrawSettings(bh2d::IBH2DInternal* library,
                                                         const bh::data::TestPatternRenderSettings& settings,
                                                         int width, int height, double time = 0) {
  Composite composite(library);
  composite.ApplySettings(settings);
  return DrawFrame(composite, width, height, time);
}

// The unpremultiplied colour at a pixel as 0xAARRGGBB.
inline uint32_t Argb(const bh2d::raster::Image& image, int x, int y) {
  const Pixel p = bh2d::raster::Unpremultiply(image.pixels().At(x, y));
  return (uint32_t{p.a} << 24) | (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

// Each channel within `tolerance` levels.
inline ::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 1) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%08X, expected 0x%08X", actual, expected);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace patterntest
