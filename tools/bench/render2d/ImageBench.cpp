// A 1920x1080 picture drawn with the Mitchell filter into a 1280x720 frame, as a picture fill draws it:
// reading its own edge pixels past its edge (`/1`, how a picture is drawn) against reading
// transparency there (`/0`, the reference: how it was drawn before).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tavcore/render2d/raster/Shader.h"
#include "tavcore/render2d/raster/Surface.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace image_bench {

using namespace bh2d::raster;

constexpr int kWidth = 1920, kHeight = 1080;

std::shared_ptr<Image> Picture() {
  static const std::shared_ptr<Image> picture = [] {
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y),
        p[3] = 255;
      }
    return Image::FromUnpremultiplied(rgba.data(), kWidth, kHeight, kWidth * 4, true);
  }();
  return picture;
}

void BM_PictureDrawnScaled(benchmark::State& state) {
  const TileMode mode = state.range(0) ? TileMode::Clamp : TileMode::Decal;
  auto surface = Surface::Make(1280, 720);
  Paint fill;
  fill.shader = MakeImageShader(Picture(), mode, mode, Sampling::Mitchell, Matrix::Scale(2.0f / 3, 2.0f / 3));
  for (auto _ : state) {
    surface->getCanvas().drawRect(Rect::MakeWH(1280, 720), fill);
    benchmark::DoNotOptimize(surface->pixels().data.data());
  }
}
BENCHMARK(BM_PictureDrawnScaled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace image_bench
