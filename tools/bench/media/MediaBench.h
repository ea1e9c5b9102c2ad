#pragma once
// What the media benchmarks share: their files, written once by ffmpeg beside the binary (later runs
// take them as they are), and a thumbnail renderer serving on its own device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchMedia.h"
#include "zeapi/facade/zeThumbnailRenderer.h"

namespace benchmedia {

// `name` in the benchmarks' folder, written by `ffmpeg ARGUMENTS name` when it is not there yet.
inline std::string MakeOnce(const std::string& name, const std::string& arguments) {
  const std::string file = std::string(MEDIA_BENCH_DIR) + "/" + name;
  if (!std::filesystem::exists(file)) {
    const std::string command = "ffmpeg -v error -y -nostdin " + arguments + " '" + file + ".part." + name +
                                "' && mv '" + file + ".part." + name + "' '" + file + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
  }
  return file;
}

// 20 s of 1080p30 H.264 of ffmpeg's testsrc2.
inline const std::string& Video1080() {
  static const std::string file =
      bench::Testsrc1080p30(std::string(MEDIA_BENCH_DIR) + "/testsrc2_1080p30_20s.mp4", 20);
  return file;
}

// A thumbnail renderer whose device serves, or null (the benchmark skipped with the reason).
inline std::unique_ptr<zeThumbnailRenderer> ServingRenderer(benchmark::State& state) {
  zeRenderCreateOptions options;
  options.installPath = ZE_GLSL_DIR;
  auto renderer = std::make_unique<zeThumbnailRenderer>(options);
  if (renderer->Serving()) return renderer;
  state.SkipWithError("no device");
  return nullptr;
}

}  // namespace benchmedia
