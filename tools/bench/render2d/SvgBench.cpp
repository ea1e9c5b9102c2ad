// A CSS-heavy SVG drawn at 1920x1080 by the SVG image (style sheets inlined, parsed by librsvg,
// rendered) beside librsvg reading and rendering the original file with its own CSS; and the hand-off
// of a 1080p frame record with its OpenGL upload beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "../zeapi/BenchGL.h"
#include "tavcore/render2d/TextureWrapperFrame.h"
#include "tavcore/render2d/images/SvgImage.h"
#include "tavcore/render2d/svg/StyleInliner.h"
#include "zeapi/gfx/gl/zeExternalFrameGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

namespace {

// 60 rules of classes, ids, attributes, structural pseudo-classes and combinators over 24 x 14 groups;
// on lines of their own, as editors write them, every two elements have white-space text between them.
std::string CssHeavySvg(bool onLines) {
  const std::string gap = onLines ? "\n  " : "";
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080" viewBox="0 0 1920 1080"><style>)";
  for (int i = 0; i < 12; ++i) {
    const std::string hue = std::to_string(i * 30);
    svg += ".c" + std::to_string(i) + " rect { fill: hsl(" + hue + ", 70%, 50%) }\n";
    svg += "g.row" + std::to_string(i) + " > circle { fill: hsl(" + hue + ", 50%, 70%); stroke: #222 }\n";
    svg += "[data-k=\"k" + std::to_string(i) + "\"] { stroke-width: " + std::to_string(1 + i % 4) + " }\n";
    svg += "g:nth-child(" + std::to_string(i + 2) + ") rect:first-child { opacity: 0.8 }\n";
    svg += "#cell" + std::to_string(i * 7) + " ~ circle { stroke-dasharray: 4 2 }\n";
  }
  svg += "</style>";
  int id = 0;
  for (int row = 0; row < 14; ++row) {
    svg += gap + "<g class=\"row" + std::to_string(row % 12) + " c" + std::to_string((row * 5) % 12) + "\">";
    for (int col = 0; col < 24; ++col, ++id) {
      const int x = col * 80, y = row * 77;
      svg += gap + "<rect id=\"cell" + std::to_string(id) + "\" data-k=\"k" + std::to_string(id % 12) +
             "\" x=\"" + std::to_string(x + 4) + "\" y=\"" + std::to_string(y + 4) +
             "\" width=\"72\" height=\"69\" rx=\"8\"/>";
      svg += gap + "<circle data-k=\"k" + std::to_string((id + 3) % 12) + "\" cx=\"" +
             std::to_string(x + 40) + "\" cy=\"" + std::to_string(y + 38) + "\" r=\"22\"/>";
    }
    svg += gap + "</g>";
  }
  return svg + "</svg>";
}

// Written once per run, removed at exit.
struct TempSvg {
  std::filesystem::path path;
  explicit TempSvg(bool onLines)
      : path(std::filesystem::temp_directory_path() /
             ("bench_svg_" + std::to_string(getpid()) + (onLines ? "_lines" : "") + ".svg")) {
    std::ofstream(path, std::ios::binary) << CssHeavySvg(onLines);
  }
  ~TempSvg() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// Argument 1: the file on lines of their own.
const std::filesystem::path& SvgFile(int64_t onLines = 0) {
  static const TempSvg flat(false), lined(true);
  return (onLines ? lined : flat).path;
}

void BM_SvgImageLoadAndRasterise(benchmark::State& state) {
  for (auto _ : state) {
    bh2d::SvgImage image;
    if (!image.LoadFile(SvgFile())) state.SkipWithError("load failed");
    auto picture = image.MakeScaledImage(nullptr, 1, nullptr);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_SvgImageLoadAndRasterise)->Unit(benchmark::kMillisecond);

void BM_SvgInlineOnly(benchmark::State& state) {
  std::ifstream in(SvgFile(state.range(0)), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto provider = std::make_shared<bh2d::svg::FolderResourceProvider>(SvgFile().parent_path().string());
  for (auto _ : state) benchmark::DoNotOptimize(bh2d::svg::InlineStyles(bytes, provider));
}
BENCHMARK(BM_SvgInlineOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reference: librsvg reads the original file, CSS and all, and renders it at the same size.
void BM_LibrsvgDirect(benchmark::State& state) {
  for (auto _ : state) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(SvgFile(state.range(0)).c_str(), &error);
    if (!handle) {
      state.SkipWithError("librsvg failed");
      break;
    }
    rsvg_handle_set_dpi(handle, 90);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, 1920, 1080};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
    g_object_unref(handle);
  }
}
BENCHMARK(BM_LibrsvgDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A finished 1080p frame: its record published, uploaded into the engine's texture, GL finished.
void BM_FrameHandOffAndUpload(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  if (!gl.device) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  textureDesc desc = bench::Frame(2, nullptr);
  std::unique_ptr<zeTexture> texture(gl.device->CreateTexture(&desc, 0, "bench", 1));
  auto wrapper = bh2d::TextureWrapper::Create(bh2d::kRenderEngineOpenGL, nullptr, nullptr, bench::kW, bench::kH, nullptr);
  wrapper->GetCanvas()->clear({0.2f, 0.4f, 0.6f, 1});
  for (auto _ : state) {
    wrapper->BeginDraw();
    wrapper->EndDraw();
    const auto* record = reinterpret_cast<const zeExternalFrame*>(wrapper->GetNativeTexture());
    if (!UploadExternalFrame(static_cast<zeTextureGL&>(*texture), *record)) state.SkipWithError("upload refused");
    glFinish();
  }
  state.SetBytesProcessed(state.iterations() * bench::kFrameBytes);
  texture.reset();
  wrapper->Release();
}
BENCHMARK(BM_FrameHandOffAndUpload)->Unit(benchmark::kMillisecond);

void BM_FrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(bench::kFrameBytes, 7), to(bench::kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bench::kFrameBytes);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
