// Start-up font loading over the installed fonts, beside fontconfig's own listing of them
// (fc-list, which reads fontconfig's cache) in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "tavcore/text/fonts/FontLibrary.h"

namespace {

void BM_LoadInstalledFonts(benchmark::State& state) {
  size_t fonts = 0;
  for (auto _ : state) {
    auto library = bhtext::FontLibrary::Create();
    library->Load("/nonexistent", std::make_shared<bhtext::AvailableFonts>(library->GetTypefaceLibrary()));
    fonts = library->GetAvailableFonts()->GetFonts().size();
    benchmark::DoNotOptimize(library);
  }
  state.counters["fonts"] = static_cast<double>(fonts);
}
BENCHMARK(BM_LoadInstalledFonts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FcList(benchmark::State& state) {
  size_t lines = 0;
  for (auto _ : state) {
    FILE* pipe = popen("fc-list : file index family style postscriptname", "r");
    lines = 0;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) ++lines;
    pclose(pipe);
  }
  state.counters["fonts"] = static_cast<double>(lines);
}
BENCHMARK(BM_FcList)->Unit(benchmark::kMillisecond)->Iterations(3);

// Matching after the load: a cached request and a first request of a missing family.
void BM_FindFontCached(benchmark::State& state) {
  static auto library = [] {
    auto l = bhtext::FontLibrary::Create();
    l->Load("/nonexistent", std::make_shared<bhtext::AvailableFonts>(l->GetTypefaceLibrary()));
    return l;
  }();
  bhtext::FontDescriptor arial(u"Arial", u"Bold", u"Arial-BoldMT", 700, 5, false, 0);
  for (auto _ : state) benchmark::DoNotOptimize(library->FindFont(arial, true));
}
BENCHMARK(BM_FindFontCached);

}  // namespace
