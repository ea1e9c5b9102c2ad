// RTF read and write throughput on a large generated document: bytes of RTF per second through
// the parser alone, parser plus reader walk, and the writer. The UTF-8 decode of the same bytes
// runs beside them as the floor every read pays.
#include <benchmark/benchmark.h>

#include <string>

#include "tavcore/text/rtf/DocumentReader.h"
#include "tavcore/text/rtf/DocumentWriter.h"
#include "tavcore/text/rtf/GroupParser.h"

namespace {

using namespace bhtext::rtf;

// A slide-text-like document: many short paragraphs of styled runs, a list, accents and emoji.
void WriteDocument(DocumentWriter& w, int paragraphs) {
  w.BeginDocument();
  w.BeginList(0);
  w.AddListLevel(0, 2, 0, u"{0}.", false, 1);
  w.SetPaperWidth(1920);
  for (int p = 0; p < paragraphs; ++p) {
    w.BeginParagraph();
    w.ResetParagraph();
    if (p % 10 == 0) {
      w.SetList(0);
      w.SetListLevel(0);
      w.AddListText({1, 1, 1, 1}, 48, icu::UnicodeString::fromUTF8(std::to_string(p / 10 + 1) + "."));
    }
    w.SetAlignment(p % 4);
    w.SetLineSpacing(2, 1.2);
    for (int r = 0; r < 4; ++r) {
      w.SetFont(r % 2 ? u"Liberation Sans" : u"Liberation Serif");
      (r == 1) ? w.BoldOn() : w.BoldOff();
      w.SetFontSize(48 + r);
      w.SetTextColor({r * 0.25f, 1, 1, 1});
      w.ClearHighlightColor();
      w.ClearBackgroundColor();
      w.AddText(r == 3 ? u"Amazing grace, how sweet the sound \u00e9\u00e8 \U0001F600 "
                       : u"That saved a wretch like me; {braces} and \\ backslash ");
    }
  }
}

std::string Document() {
  static const std::string doc = [] {
    DocumentWriter w;
    WriteDocument(w, 20000);
    std::string s;
    w.EndDocument().toUTF8String(s);
    return s;
  }();
  return doc;
}

class CountingReader : public DocumentReader {
 public:
  int64_t units = 0;
  void OnText(const UnicodeString& t) override { units += t.length(); }
  void OnBold() override { ++units; }
  void OnFillColor(const bhtext::Color&) override { ++units; }
};

void BM_DecodeUtf8(benchmark::State& state) {
  const std::string doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(icu::UnicodeString::fromUTF8(doc));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_Parse(benchmark::State& state) {
  const std::string doc = Document();
  for (auto _ : state) benchmark::DoNotOptimize(ParseGroups(icu::UnicodeString::fromUTF8(doc)));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_Read(benchmark::State& state) {
  const std::string doc = Document();
  for (auto _ : state) {
    auto root = ParseGroups(icu::UnicodeString::fromUTF8(doc));
    CountingReader reader;
    reader.Read(root.get());
    benchmark::DoNotOptimize(reader.units);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_Write(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    DocumentWriter w;
    WriteDocument(w, 20000);
    icu::UnicodeString out = w.EndDocument();
    bytes += out.length();  // ASCII output: one byte per unit
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_DecodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

}  // namespace

#include "graphicsData.pb.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tavcore/text/model/TextDocumentReader.h"

namespace {

// The text engine's road: RTF to a document, and a document back to its stored form.
void BM_ReadDocument(benchmark::State& state) {
  const std::string doc = Document();
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(doc);
  for (auto _ : state) {
    bhtext::TextDocumentReader reader;
    benchmark::DoNotOptimize(reader.Read(text));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}

void BM_StoreDocument(benchmark::State& state) {
  const std::string doc = Document();
  bhtext::TextDocumentReader reader;
  auto document = reader.Read(icu::UnicodeString::fromUTF8(doc));
  int64_t bytes = 0;
  for (auto _ : state) {
    bh::data::Graphics_Text stored = bhtext::ToGraphicsText(*document);
    bytes += static_cast<int64_t>(stored.rtf_data().size());
  }
  state.SetBytesProcessed(bytes);
}

// The whole text of a long document, as every arrangement of its transformed copy takes it.
void BM_DocumentText(benchmark::State& state) {
  std::string rtf = "{\\rtf1{\\fonttbl\\f0 A;}";
  for (int i = 0; i < 40000; ++i) rtf += "line of text\\par ";
  rtf += "}";
  bhtext::TextDocumentReader reader;
  auto document = reader.Read(icu::UnicodeString::fromUTF8(rtf));
  for (auto _ : state) benchmark::DoNotOptimize(document->GetText());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(document->GetParagraphCount()));
}

BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreDocument)->Unit(benchmark::kMillisecond);

}  // namespace
