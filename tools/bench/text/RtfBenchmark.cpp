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

// LibreOffice's lists: every paragraph an item, each with the marker LibreOffice writes for other readers.
// With `levelFontInTable` false the level's font is a number past the end of the font table (as
// LibreOffice writes it), so the reader looks for the font in the paragraphs' markers; the reference
// run names a font of the table and looks for nothing.
std::string LibreOfficeLists(bool levelFontInTable) {
  std::string rtf =
      "{\\rtf1\\ansi\\deff3{\\fonttbl{\\f3\\froman\\fcharset0 Liberation Serif;}{\\f4\\froman\\fcharset0 "
      "Symbol;}}"
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23\\levelstartat0\\levelfollow0"
      "{\\leveltext \\'01\\u183 ?;}{\\levelnumbers;}";
  rtf += levelFontInTable ? "\\f4" : "\\f11";
  rtf +=
      "\\fi-360\\li720}\\listid1}}{\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n";
  for (int i = 0; i < 5000; ++i)
    rtf +=
        "\\pard\\plain \\f3\\fs24{\\listtext\\pard\\plain \\hich\\af4\\loch\\f4 "
        "\\u183\\'b7\\tab}\\ilvl0\\ls1 "
        "\\fi-360\\li720{\\loch item of the list}\n\\par ";
  return rtf + "}";
}

void ReadLists(benchmark::State& state, bool levelFontInTable) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(LibreOfficeLists(levelFontInTable));
  for (auto _ : state) {
    bhtext::TextDocumentReader reader;
    benchmark::DoNotOptimize(reader.Read(text));
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
void BM_ReadLibreOfficeLists(benchmark::State& state) { ReadLists(state, false); }
void BM_Reference_ReadListsWithTheirFont(benchmark::State& state) { ReadLists(state, true); }

BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibreOfficeLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_ReadListsWithTheirFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreDocument)->Unit(benchmark::kMillisecond);

}  // namespace

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// A document as LibreOffice writes it (fixtures/make-document.sh): 270 paragraphs, 76,000 characters.
const std::string& LibreOfficeDocument() {
  static const std::string bytes = [] {
    std::ifstream in(TAV_RTF_BENCH_DOCUMENT, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }();
  return bytes;
}

void BM_ReadLibreOfficeDocument(benchmark::State& state) {
  const std::string& bytes = LibreOfficeDocument();
  if (bytes.empty()) return state.SkipWithError("no " TAV_RTF_BENCH_DOCUMENT);
  for (auto _ : state) {
    bhtext::TextDocumentReader reader;
    benchmark::DoNotOptimize(reader.Read(icu::UnicodeString::fromUTF8(bytes)));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The process time (user and system) of `unrtf --text file`; negative when it does not run.
double UnrtfSeconds(const char* file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "unrtf", text[] = "--text";
  char* argv[] = {program, text, const_cast<char*>(file), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Debian's unrtf on the same document, its start-up (the time it takes on a one-word document) taken
// off: the reference the model read is compared with.
void BM_Reference_UnrtfText(benchmark::State& state) {
  char tiny[] = "/tmp/tav-bench-rtf-XXXXXX";
  const int fd = mkstemp(tiny);
  if (fd < 0) return state.SkipWithError("no temporary file");
  const std::string word = "{\\rtf1\\ansi{\\fonttbl\\f0 A;}\\f0 x\\par}";
  const bool written = write(fd, word.data(), word.size()) == static_cast<ssize_t>(word.size());
  close(fd);
  if (!written || UnrtfSeconds(TAV_RTF_BENCH_DOCUMENT) < 0) {
    unlink(tiny);
    return state.SkipWithError("unrtf does not run (scripts/packages.txt installs it)");
  }
  for (auto _ : state) {
    const double whole = UnrtfSeconds(TAV_RTF_BENCH_DOCUMENT);
    const double startUp = UnrtfSeconds(tiny);
    state.SetIterationTime(std::max(whole - startUp, 0.0));
  }
  unlink(tiny);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LibreOfficeDocument().size()));
}

BENCHMARK(BM_ReadLibreOfficeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_UnrtfText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
