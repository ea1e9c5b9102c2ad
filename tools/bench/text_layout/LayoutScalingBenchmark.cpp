// Arrangement time against the size of two documents that once took time growing with the square of
// their size: a chord over every paragraph of a long text (read from stored slide text, shown with
// chords), and many runs of alternating fonts in a box one pixel wide. Each grows by doubling; the
// time per paragraph or per run stays flat when the arrangement is linear. The references of the same
// sizes: the plain document without chords, and the runs in a slide-sized box.
#include <benchmark/benchmark.h>

#include <string>

#include "graphicsData.pb.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/layout/ArrangedText.h"
#include "tavcore/text/model/GraphicsText.h"

namespace {

using namespace bhtext;

void LoadFonts() {
  static const bool loaded = [] {
    FontLibrary::Initialize<AvailableFonts>("/nonexistent");
    FontLibrary::Instance();
    return true;
  }();
  (void)loaded;
}

// Stored slide text of `paragraphs` short lines; with a chord attribute over all of it when asked.
bh::data::Graphics_Text StoredText(int paragraphs, bool chord) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Liberation Sans;}\\f0\\fs48 ";
  for (int p = 0; p < paragraphs; ++p) rtf += "Amazing grace how sweet\\par ";
  rtf += "}";
  bh::data::Graphics_Text text;
  text.set_rtf_data(rtf);
  if (chord) {
    auto* attribute = text.mutable_attributes()->add_custom_attributes();
    attribute->mutable_range()->set_start(0);
    attribute->mutable_range()->set_end(paragraphs * 24);
    attribute->set_chord("G");
  }
  return text;
}

void Arrange(std::shared_ptr<TextDocument> document, bool chords, double width, double height) {
  ArrangedText arranged;
  arranged.SetDocument(std::move(document));
  arranged.SetShowChords(chords);
  arranged.SetSize(width, height);
  arranged.EnsureArranged();
  benchmark::DoNotOptimize(arranged.GetLines().size());
}

void ParagraphsBenchmark(benchmark::State& state, bool chord) {
  LoadFonts();
  const int paragraphs = static_cast<int>(state.range(0));
  const bh::data::Graphics_Text stored = StoredText(paragraphs, chord);
  for (auto _ : state) {
    std::shared_ptr<TextDocument> document = ProtoReader().Read(stored);
    Arrange(std::move(document), chord, 1920, 1080);
  }
  state.SetItemsProcessed(state.iterations() * paragraphs);
}

void BM_ChordOverEveryParagraph(benchmark::State& state) { ParagraphsBenchmark(state, true); }
void BM_PlainParagraphs(benchmark::State& state) { ParagraphsBenchmark(state, false); }

// Runs of three fonts in turn in one paragraph, laid out in a box one pixel wide and high (every
// character a line of its own), against the same runs in a slide-sized box.
void FontRunsBenchmark(benchmark::State& state, double width, double height) {
  LoadFonts();
  const int runs = static_cast<int>(state.range(0));
  const char16_t* families[] = {u"Liberation Sans", u"Liberation Serif", u"Liberation Mono"};
  auto document = std::make_shared<TextDocument>(false);
  auto paragraph = std::make_shared<Paragraph>(ParagraphSettings{});
  document->AppendParagraph(paragraph);
  for (int r = 0; r < runs; ++r) {
    RunSettings settings;
    settings.SetFont(FontDescriptor(families[r % 3], u"Regular", u"", 400, 5, false, 0))
        .SetFontSize(20 + r % 5);
    paragraph->AppendRun(std::make_shared<PlainTextRun>(u"ab ", settings));
  }
  for (auto _ : state) Arrange(document, false, width, height);
  state.SetItemsProcessed(state.iterations() * runs);
}

void BM_FontRunsInAOnePixelBox(benchmark::State& state) { FontRunsBenchmark(state, 1, 1); }
void BM_FontRunsInASlideBox(benchmark::State& state) { FontRunsBenchmark(state, 1920, 1080); }

}  // namespace

BENCHMARK(BM_PlainParagraphs)->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChordOverEveryParagraph)->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontRunsInASlideBox)->RangeMultiplier(2)->Range(500, 8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontRunsInAOnePixelBox)->RangeMultiplier(2)->Range(500, 8000)->Unit(benchmark::kMillisecond);
