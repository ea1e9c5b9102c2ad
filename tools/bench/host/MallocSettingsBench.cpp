// A picture copied into a block of its own and let go, as a preview read or a decoded frame is: with
// glibc's mapping threshold left to rise (the reference, run first: the first block freed raises it) the
// block comes from the arena; with the settings an instance's creation holds, pictures up to 1080p still
// come from the arena, a 3200x1800 one (23 MB) is mapped and unmapped each time. The two must run in
// this order in one process.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tavcore/host/MallocPolicy.h"

namespace {

void CopyPicture(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
  const std::vector<uint8_t> source(bytes, 0x5a);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    std::memcpy(copy.get(), source.data(), bytes);
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Reference_PictureCopyRisenThreshold(benchmark::State& state) { CopyPicture(state); }
BENCHMARK(BM_Reference_PictureCopyRisenThreshold)
    ->Args({320, 180})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({3200, 1800});

void BM_PictureCopyHeldSettings(benchmark::State& state) {
  tav::host::HoldMallocSettings();
  CopyPicture(state);
}
BENCHMARK(BM_PictureCopyHeldSettings)
    ->Args({320, 180})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({3200, 1800});

}  // namespace
