// A typical slide's elements at 1920x1080 through the slide element renderer: a four-paragraph
// text with stroke and shadow, a shape with gradient fill, dashed stroke and feather, and an
// image fill; each drawn afresh and as a cached frame, beside the same content in plain Cairo
// calls (no shadow, no feather) and a copy of one 1080p frame.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/elements/SlideElementRenderer.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "tavcore/render2d/raster/Surface.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace element_bench {

using namespace bh2d;
using bh2d::renderer::SlideElementRenderer;

void SetColor(bh::data::Color* c, float r, float g, float b, float a = 1) {
  c->set_red(r);
  c->set_green(g);
  c->set_blue(b);
  c->set_alpha(a);
}

void SetBounds(bh::data::Graphics_Element* e, float x, float y, float w, float h) {
  e->mutable_bounds()->mutable_origin()->set_x(x);
  e->mutable_bounds()->mutable_origin()->set_y(y);
  e->mutable_bounds()->mutable_size()->set_width(w);
  e->mutable_bounds()->mutable_size()->set_height(h);
  e->mutable_path()->set_closed(true);
  e->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
}

const char* kVerse =
    "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil Liberation Sans;}{\\colortbl;\\red255\\green255\\blue255;}\\f0\\fs112\\cf1 "
    "Amazing grace, how sweet the sound\\par That saved a wretch like me\\par "
    "I once was lost, but now am found\\par Was blind, but now I see}";

std::string PhotoFile() {
  const auto path = std::filesystem::temp_directory_path() / "tav-element-bench-photo.png";
  raster::PixelBuffer pixels;
  pixels.Allocate(1280, 720);
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      pixels.Row(y)[x] = {uint8_t(128 + 100 * std::sin(x * 0.05)), uint8_t((x * 255) / 1280), uint8_t((y * 255) / 720),
                          255};
  raster::WritePng(pixels, path.string());
  return path.string();
}

std::vector<bh::data::SlideElement> Elements() {
  std::vector<bh::data::SlideElement> out(3);
  {
    auto* e = out[0].mutable_element()->mutable_element();
    SetBounds(e, 160, 560, 1600, 460);
    e->mutable_text()->set_rtf_data(kVerse);
    auto* shadow = e->mutable_text()->mutable_shadow();
    shadow->set_enable(true);
    shadow->set_angle(315);
    shadow->set_offset(6);
    shadow->set_radius(6);
    shadow->set_opacity(0.8);
    SetColor(shadow->mutable_color(), 0, 0, 0);
  }
  {
    auto* e = out[1].mutable_element()->mutable_element();
    SetBounds(e, 120, 80, 1680, 440);
    e->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_ROUNDED_RECTANGLE);
    e->mutable_path()->mutable_shape()->mutable_rounded_rectangle()->set_roundness(0.2);
    e->mutable_fill()->set_enable(true);
    auto* g = e->mutable_fill()->mutable_gradient();
    g->set_angle(30);
    SetColor(g->add_stops()->mutable_color(), 0.1f, 0.2f, 0.6f);
    auto* last = g->add_stops();
    last->set_position(1);
    SetColor(last->mutable_color(), 0.6f, 0.1f, 0.4f);
    e->mutable_stroke()->set_enable(true);
    e->mutable_stroke()->set_width(8);
    e->mutable_stroke()->set_style(bh::data::Graphics_Stroke::STYLE_SHORT_DASH);
    SetColor(e->mutable_stroke()->mutable_color(), 1, 1, 1);
    e->mutable_feather()->set_enable(true);
    e->mutable_feather()->set_radius(0.1);
  }
  {
    auto* e = out[2].mutable_element()->mutable_element();
    SetBounds(e, 1300, 120, 480, 270);
    e->mutable_fill()->set_enable(true);
    e->mutable_fill()->mutable_media()->mutable_image()->mutable_file()->mutable_local_url()->set_absolute_string(
        PhotoFile());
  }
  return out;
}

struct Slide {
  std::unique_ptr<IBH2D> library;
  std::vector<bh::data::SlideElement> elements = Elements();
  std::vector<std::unique_ptr<ISlideElementRenderer>> renderers;

  Slide() {
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>("/nonexistent");
    library.reset(Create(CreateInfo{}));
    for (const auto& e : elements) {
      renderers.push_back(library->CreateSlideElementRenderer(e));
      const auto& layers = renderers.back()->GetRenderLayers();
      for (uint32_t i = 0; i < layers.size(); ++i)
        renderers.back()->ExternalInit(int(std::ceil(layers[i].bounds().size().width())),
                                       int(std::ceil(layers[i].bounds().size().height())), i);
    }
  }
  ~Slide() {
    for (auto& r : renderers)
      for (uint32_t i = 0; i < r->GetRenderLayers().size(); ++i) r->ExternalReleaseResources(i);
  }
  void Frame(double time) {
    for (auto& r : renderers)
      for (uint32_t i = 0; i < r->GetRenderLayers().size(); ++i) r->Render(time, 0, true, i);
  }
};

Slide& TheSlide() {
  static Slide slide;
  return slide;
}

void BM_ElementsFreshDraw(benchmark::State& state) {
  Slide& slide = TheSlide();
  int flip = 0;
  for (auto _ : state) {
    // A changed element makes every layer draw afresh (its text stays arranged).
    for (size_t i = 0; i < slide.elements.size(); ++i) {
      slide.elements[i].mutable_element()->mutable_element()->set_opacity(flip ? 1.0 : 0.5);
      slide.renderers[i]->ApplySettings(slide.elements[i]);
    }
    flip ^= 1;
    slide.Frame(1);
  }
}
BENCHMARK(BM_ElementsFreshDraw)->Unit(benchmark::kMillisecond);

void BM_ElementsCachedFrame(benchmark::State& state) {
  Slide& slide = TheSlide();
  for (auto _ : state) slide.Frame(1);
}
BENCHMARK(BM_ElementsCachedFrame)->Unit(benchmark::kMillisecond);

// The same content in plain Cairo: the text's own glyph paths, the gradient shape with its dashes,
// the photo; no shadow, no feather.
void BM_ElementsPlainCairo(benchmark::State& state) {
  Slide& slide = TheSlide();
  auto* text = dynamic_cast<SlideElementRenderer*>(slide.renderers[0].get());
  const auto photo = raster::Image::Make([] {
    raster::PixelBuffer p;
    p.Allocate(1280, 720);
    return p;
  }());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_pattern_t* g = cairo_pattern_create_linear(120, 520, 1800, 80);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.1, 0.2, 0.6, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.6, 0.1, 0.4, 1);
    cairo_new_path(cr);
    const double r = 44;
    cairo_arc(cr, 1800 - r, 80 + r, r, -M_PI / 2, 0);
    cairo_arc(cr, 1800 - r, 520 - r, r, 0, M_PI / 2);
    cairo_arc(cr, 120 + r, 520 - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, 120 + r, 80 + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    const double dashes[] = {16, 16.2};
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_width(cr, 8);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_save(cr);
    cairo_rectangle(cr, 1300, 120, 480, 270);
    cairo_clip(cr);
    cairo_translate(cr, 1300, 120);
    cairo_scale(cr, 480.0 / 1280, 270.0 / 720);
    cairo_set_source_surface(cr, photo->CairoSurface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, 160, 560);
    for (const auto& content : text->GetTextRenderer().GetContents())
      for (const auto& fill : content.fills) {
        fill.path.AppendTo(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_fill(cr);
      }
    cairo_restore(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ElementsPlainCairo)->Unit(benchmark::kMillisecond);

void BM_Memcpy1080pFrame(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(1920) * 1080 * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_Memcpy1080pFrame)->Unit(benchmark::kMillisecond);

}  // namespace element_bench
