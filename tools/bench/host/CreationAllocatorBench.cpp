// What a picture's copy and a 4K still's decode cost once an instance was created, against the same
// work in the process before any creation, at glibc's own settings (the reference, run first: the two
// must run in this order in one process). Creation leaves the host's allocator as it found it, so the
// two should agree; settings that map blocks of 16 MiB and more on their own made the 23 MB copy 6.2 to
// 6.7 times as slow, the decode 1.34 times.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/host/CoreInstance.h"

namespace {

constexpr int kStillWidth = 3840, kStillHeight = 2160;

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

// A 4K PNG of soft gradients with some grain, as a photograph's still compresses: RGB or RGBA.
const std::string& Still(bool alpha) {
  static std::string files[2];
  std::string& file = files[alpha ? 1 : 0];
  if (!file.empty()) return file;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kStillWidth;
  image.height = kStillHeight;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(kStillWidth) * kStillHeight * channels);
  uint32_t grain = 12345;
  for (int y = 0; y < kStillHeight; ++y) {
    for (int x = 0; x < kStillWidth; ++x) {
      grain = grain * 1664525u + 1013904223u;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kStillWidth + x) * channels];
      p[0] = static_cast<uint8_t>(x * 255 / kStillWidth + (grain >> 29));
      p[1] = static_cast<uint8_t>(y * 255 / kStillHeight + (grain >> 30));
      p[2] = static_cast<uint8_t>((x + y) / 24);
      if (alpha) p[3] = static_cast<uint8_t>(255 - y * 128 / kStillHeight);
    }
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  file.resize(size);
  png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr);
  file.resize(size);
  return file;
}

void DecodeStill(benchmark::State& state) {
  const std::string& file = Still(state.range(0) != 0);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    const size_t bytes = PNG_IMAGE_SIZE(image);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
    png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.get());
  }
}

void Created() {
  static bool created = [] {
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;  // no engine object: what creation does to the process, not the engine's own work
    TavCoreInstance* instance = nullptr;
    // Kept to the process's end: the comparison is of a process with an instance.
    return tavCreateInstance(&info, "", &instance) == 0;
  }();
  if (!created) std::abort();
}

void BM_Reference_PictureCopyAtGlibcDefaults(benchmark::State& state) { CopyPicture(state); }
BENCHMARK(BM_Reference_PictureCopyAtGlibcDefaults)->Args({1920, 1080})->Args({3200, 1800});
void BM_Reference_Still4KDecodeAtGlibcDefaults(benchmark::State& state) { DecodeStill(state); }
BENCHMARK(BM_Reference_Still4KDecodeAtGlibcDefaults)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PictureCopyInACreatedInstance(benchmark::State& state) {
  Created();
  CopyPicture(state);
}
BENCHMARK(BM_PictureCopyInACreatedInstance)->Args({1920, 1080})->Args({3200, 1800});
void BM_Still4KDecodeInACreatedInstance(benchmark::State& state) {
  Created();
  DecodeStill(state);
}
BENCHMARK(BM_Still4KDecodeInACreatedInstance)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
