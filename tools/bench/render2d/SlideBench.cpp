// A typical slide at 1920x1080 through the drawing layer, beside the same drawing in plain Cairo
// calls, and the Gaussian blur alone.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <memory>

#include "tavcore/render2d/raster/Filters.h"
#include "tavcore/render2d/raster/Surface.h"
#include "tavcore/text/fonts/Glyph.h"
#include "tavcore/text/fonts/Typeface.h"
#include "tavcore/text/fonts/TypefaceLibrary.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace slide_bench {

using namespace bh2d::raster;

constexpr int kWidth = 1920, kHeight = 1080;
const Rect kCard{160, 120, 1760, 960};
const Rect kPhoto{400, 200, 1520, 830};

// Four lines of text as glyph outlines of the text engine, laid out once.
std::vector<Path> TextLines() {
  auto library = std::make_shared<bhtext::TypefaceLibrary>();
  bhtext::Typeface typeface(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, 1033);
  const char* lines[] = {"Amazing grace, how sweet the sound", "That saved a wretch like me",
                         "I once was lost, but now am found", "Was blind, but now I see"};
  std::vector<Path> paths;
  typeface.Lock();
  FT_Face face = typeface.GetFace();
  const float scale = 64.0f / face->units_per_EM;
  for (int l = 0; l < 4; ++l) {
    Path path;
    float x = 240;
    const float top = 700 + l * 72.0f;
    for (const char* c = lines[l]; *c; ++c) {
      const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(*c));
      FT_Fixed advance = 0;
      FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance);
      if (auto info = typeface.GetOutline(glyph)) {
        const bhtext::Glyph g = bhtext::Glyph::FromOutline(*info);
        const Matrix m(scale, 0, x, 0, scale, top);
        for (const auto& contour : g.GetContours()) {
          const Point s = m.mapPoint({float(contour.start.x), float(contour.start.y)});
          path.moveTo(s.x, s.y);
          for (const auto& seg : contour.segments) {
            const Point a = m.mapPoint({float(seg.control1.x), float(seg.control1.y)});
            const Point b = m.mapPoint({float(seg.control2.x), float(seg.control2.y)});
            const Point e = m.mapPoint({float(seg.end.x), float(seg.end.y)});
            path.cubicTo(a.x, a.y, b.x, b.y, e.x, e.y);
          }
          path.close();
        }
      }
      x += advance * scale;
    }
    paths.push_back(std::move(path));
  }
  typeface.Unlock();
  return paths;
}

std::shared_ptr<Image> Photo() {
  PixelBuffer pixels;
  pixels.Allocate(1280, 720);
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) {
      const double v = 0.5 + 0.25 * std::sin(x * 0.05) + 0.25 * std::cos(y * 0.031 + x * 0.002);
      pixels.Row(y)[x] = {uint8_t(255 * v), uint8_t((x * 255) / 1280), uint8_t((y * 255) / 720), 255};
    }
  return Image::Make(std::move(pixels));
}

struct Scene {
  std::vector<Path> text = TextLines();
  std::shared_ptr<Image> photo = Photo();
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void DrawWithLayer(Canvas& canvas, const Scene& scene) {
  canvas.clear({0, 0, 0, 1});
  Paint card;
  card.shader = MakeLinearGradient({kCard.left, kCard.top}, {kCard.right, kCard.bottom},
                                   MakeStops({{0.1f, 0.2f, 0.6f, 1}, {0.6f, 0.1f, 0.4f, 0.8f}}, {}));
  canvas.drawRoundRect(kCard, 40, 40, card);
  Paint dash;
  dash.style = PaintStyle::Stroke;
  dash.strokeWidth = 8;
  dash.color = {1, 1, 1, 1};
  dash.dashIntervals = {24, 12};
  canvas.drawRoundRect(kCard, 40, 40, dash);
  canvas.drawImageRect(scene.photo, scene.photo->bounds(), kPhoto, Sampling::Mitchell);
  Paint text;
  text.color = {1, 1, 1, 1};
  for (const Path& line : scene.text) canvas.drawPath(line, text);
}

void RoundRect(cairo_t* cr, const Rect& r, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right - radius, r.top + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, r.left + radius, r.bottom - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, r.left + radius, r.top + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void DrawWithCairo(cairo_t* cr, const Scene& scene) {
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(kCard.left, kCard.top, kCard.right, kCard.bottom);
  cairo_pattern_add_color_stop_rgba(gradient, 0, 0.1, 0.2, 0.6, 1);
  cairo_pattern_add_color_stop_rgba(gradient, 1, 0.6, 0.1, 0.4, 0.8);
  RoundRect(cr, kCard, 40);
  cairo_set_source(cr, gradient);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(gradient);
  const double dashes[] = {24, 12};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_width(cr, 8);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_save(cr);
  cairo_rectangle(cr, kPhoto.left, kPhoto.top, kPhoto.width(), kPhoto.height());
  cairo_clip(cr);
  cairo_translate(cr, kPhoto.left, kPhoto.top);
  cairo_scale(cr, kPhoto.width() / scene.photo->width(), kPhoto.height() / scene.photo->height());
  cairo_set_source_surface(cr, scene.photo->CairoSurface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  for (const Path& line : scene.text) {
    line.AppendTo(cr);
    cairo_fill(cr);
  }
}

void BM_SlideThroughLayer(benchmark::State& state) {
  const Scene& scene = TheScene();
  auto surface = Surface::Make(kWidth, kHeight);
  for (auto _ : state) {
    DrawWithLayer(surface->getCanvas(), scene);
    benchmark::DoNotOptimize(surface->pixels().data.data());
  }
}
BENCHMARK(BM_SlideThroughLayer)->Unit(benchmark::kMillisecond);

void BM_SlidePlainCairo(benchmark::State& state) {
  const Scene& scene = TheScene();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    DrawWithCairo(cr, scene);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_SlidePlainCairo)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur1080p(benchmark::State& state) {
  const float sigma = static_cast<float>(state.range(0)) / 10;
  auto surface = Surface::Make(kWidth, kHeight);
  Paint white;
  white.color = {1, 1, 1, 1};
  surface->getCanvas().drawRoundRect(kCard, 60, 60, white);
  const PixelBuffer& mask = surface->pixels();
  for (auto _ : state) {
    PixelBuffer blurred = GaussianBlur(mask, sigma, sigma);
    benchmark::DoNotOptimize(blurred.data.data());
  }
}
BENCHMARK(BM_GaussianBlur1080p)->Arg(34)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace slide_bench
