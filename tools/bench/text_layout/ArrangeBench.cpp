// A typical slide: a four-paragraph song verse at 1920x1080, arranged as the renderer does after
// every change, with and without font fitting; and Pango laying out the same text with the same
// font in the same run.
#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <string>

#include "tavcore/text/layout/ArrangedText.h"

namespace {

const char16_t* const kVerse[] = {
    u"Amazing grace! How sweet the sound that saved a wretch like me!",
    u"I once was lost, but now am found; was blind, but now I see.",
    u"'Twas grace that taught my heart to fear, and grace my fears relieved;",
    u"How precious did that grace appear the hour I first believed.",
};
constexpr double kSize = 60;

std::shared_ptr<bhtext::TextDocument> Verse(int scaleBehavior) {
  static bool loaded = [] {
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>("/nonexistent");
    return bhtext::FontLibrary::Instance() != nullptr;
  }();
  (void)loaded;
  auto doc = std::make_shared<bhtext::TextDocument>(false);
  doc->GetSettings().scaleBehavior = scaleBehavior;
  bhtext::RunSettings run;
  run.SetFont(bhtext::FontDescriptor(u"Liberation Sans", u"Regular", u"LiberationSans")).SetFontSize(kSize);
  for (const char16_t* line : kVerse) {
    bhtext::ParagraphSettings centred;
    centred.alignment = bhtext::kAlignCenter;
    auto paragraph = std::make_shared<bhtext::Paragraph>(centred);
    paragraph->AppendRun(std::make_shared<bhtext::PlainTextRun>(line, run));
    doc->AppendParagraph(paragraph);
  }
  return doc;
}

void Arrange(benchmark::State& state, int scaleBehavior) {
  auto doc = Verse(scaleBehavior);
  size_t lines = 0;
  int64_t arrangements = 0, shapings = 0;
  for (auto _ : state) {
    auto text = std::make_shared<bhtext::ArrangedText>();
    text->SetDocument(doc);
    text->SetSize(1920, 1080);
    lines = text->GetLines().size();
    arrangements = text->GetArrangeCount();
    shapings = text->GetShapingCount();
    benchmark::DoNotOptimize(text);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["arrangements"] = static_cast<double>(arrangements);
  state.counters["shapings"] = static_cast<double>(shapings);
}

void BM_ArrangeVerse(benchmark::State& state) { Arrange(state, 0); }
BENCHMARK(BM_ArrangeVerse)->Unit(benchmark::kMicrosecond);

void BM_ArrangeVerseFitting(benchmark::State& state) { Arrange(state, 4); }
BENCHMARK(BM_ArrangeVerseFitting)->Unit(benchmark::kMicrosecond);

// Font fitting of the same verse into frames of other sizes and shapes: some fill the accepted band
// at once, others end on the search's bracket; the counter is the mean over the frames.
void BM_ArrangeVerseFittingFrames(benchmark::State& state) {
  auto doc = Verse(4);
  const std::pair<double, double> frames[] = {{1920, 1080}, {1280, 720}, {800, 600}, {640, 360}, {300, 1000}};
  int64_t arrangements = 0, fittings = 0;
  for (auto _ : state) {
    arrangements = fittings = 0;
    for (auto [width, height] : frames) {
      auto text = std::make_shared<bhtext::ArrangedText>();
      text->SetDocument(doc);
      text->SetSize(width, height);
      benchmark::DoNotOptimize(text->GetLines().size());
      arrangements += text->GetArrangeCount();
      ++fittings;
    }
  }
  state.counters["arrangements_per_fitting"] = static_cast<double>(arrangements) / static_cast<double>(fittings);
}
BENCHMARK(BM_ArrangeVerseFittingFrames)->Unit(benchmark::kMicrosecond);

void BM_PangoVerse(benchmark::State& state) {
  PangoFontMap* map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 60");
  std::string text;
  for (const char16_t* line : kVerse) {
    std::string utf8;
    icu::UnicodeString(line).toUTF8String(utf8);
    text += (text.empty() ? "" : "\n") + utf8;
  }
  int lines = 0;
  for (auto _ : state) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, 1920 * PANGO_SCALE);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, text.c_str(), -1);
    lines = pango_layout_get_line_count(layout);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    benchmark::DoNotOptimize(logical);
    g_object_unref(layout);
  }
  state.counters["lines"] = lines;
  pango_font_description_free(font);
  g_object_unref(context);
  g_object_unref(map);
}
BENCHMARK(BM_PangoVerse)->Unit(benchmark::kMicrosecond);

}  // namespace
