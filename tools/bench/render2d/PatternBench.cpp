// A frame of the moving test patterns and of the identification overlay at 1920x1080 on one
// thread, beside a plain Cairo fill and copy of a frame of the same size; a thumbnail's PNG beside
// Cairo's own PNG writer of the same picture.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bh2d.pb.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/RendererFactories.h"
#include "tavcore/render2d/patterns/Composite.h"
#include "tavcore/render2d/patterns/Definitions.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace pattern_bench {

using namespace bh2d::renderer::test_pattern;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr const char* kFonts = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";

bh2d::IBH2DInternal* Library() {
  static bh2d::IBH2DInternal* library = [] {
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>(kFonts);
    bhtext::FontLibrary::Instance();
    bh2d::CreateInfo info;
    info.fontsFolder = std::filesystem::path(kFonts).u16string();
    return static_cast<bh2d::IBH2DInternal*>(bh2d::Create(info));
  }();
  return library;
}

bh::data::TestPatternRenderSettings SettingsOf(int index) {
  bh::data::TestPatternRenderSettings settings;
  *settings.mutable_pattern() = MakeTestPatternDefinitions()[index];
  settings.set_render_width(kWidth);
  settings.set_render_height(kHeight);
  settings.add_outputs()->set_frame_rate(60);
  settings.set_enable_audio(true);
  return settings;
}

// Frames of a renderer at 60 per second, audio included, as a render thread draws them.
void RunFrames(benchmark::State& state, bh2d::IRenderer& renderer) {
  if (!renderer.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, kWidth, kHeight, 0)) {
    state.SkipWithError("no renderer");
    return;
  }
  const bh2d::AudioCallback sink = [](const double*, int, int) {};
  int frame = 0;
  for (auto _ : state) {
    const double time = frame++ / 60.0;
    renderer.Render(time, 0, true, 0);
    renderer.RenderAudio(time, 0, sink);
  }
  renderer.ReleaseResources(0);
}

void BM_PatternFrame(benchmark::State& state) {
  Composite composite(Library());
  composite.ApplySettings(SettingsOf(static_cast<int>(state.range(0))));
  RunFrames(state, composite);
}
// 5 lines, 7 radar, 6 bouncing logo, 0 audio/video sync.
BENCHMARK(BM_PatternFrame)->Arg(5)->Arg(7)->Arg(6)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_IdentificationOverlayFrame(benchmark::State& state) {
  bh::data::IdentificationOverlay record;
  record.set_screen_name("Main Screen");
  for (int i = 0; i < 2; ++i) {
    auto* output = record.add_outputs();
    output->set_x(960 * i);
    output->set_width(960);
    output->set_height(1080);
    output->set_name("Projector " + std::to_string(i + 1));
    output->set_frame_rate(59.94);
  }
  auto overlay = Library()->CreateIdentificationOverlay(record);
  RunFrames(state, *overlay);
}
BENCHMARK(BM_IdentificationOverlayFrame)->Unit(benchmark::kMillisecond);

// The reference: a full-frame fill in Cairo and a copy of the frame, the least a frame costs.
void BM_CairoFillAndCopy(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  std::vector<uint8_t> copy(static_cast<size_t>(cairo_image_surface_get_stride(surface)) * kHeight);
  int frame = 0;
  for (auto _ : state) {
    cairo_set_source_rgba(cr, (frame++ % 255) / 255.0, 0.5, 0.25, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_surface_flush(surface);
    std::memcpy(copy.data(), cairo_image_surface_get_data(surface), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFillAndCopy)->Unit(benchmark::kMillisecond);

// A 320x180 thumbnail of the radar (the busiest small picture) encoded by our PNG writer...
std::shared_ptr<bh2d::raster::Image> ThumbnailPicture() {
  static std::shared_ptr<bh2d::raster::Image> picture = [] {
    Composite composite(Library());
    composite.ApplySettings(SettingsOf(7));
    composite.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 320, 180, 0);
    composite.Render(0.46875, 0, true, 0);
    auto image = composite.GetRasterImage(0);
    composite.ReleaseResources(0);
    return image;
  }();
  return picture;
}

void BM_ThumbnailPng(benchmark::State& state) {
  auto picture = ThumbnailPicture();
  for (auto _ : state) benchmark::DoNotOptimize(bh2d::raster::EncodePng(picture->pixels()));
}
BENCHMARK(BM_ThumbnailPng)->Unit(benchmark::kMicrosecond);

// ...and by Cairo's own writer into memory.
void BM_CairoWriteToPng(benchmark::State& state) {
  auto picture = ThumbnailPicture();
  for (auto _ : state) {
    std::string out;
    cairo_surface_write_to_png_stream(
        picture->CairoSurface(),
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CairoWriteToPng)->Unit(benchmark::kMicrosecond);

}  // namespace pattern_bench
