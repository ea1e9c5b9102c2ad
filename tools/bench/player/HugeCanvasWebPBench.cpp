// An animated WebP of a few kilobytes whose canvas is 8000 x 8000 (ten lossless frames of 16 x 16
// placed over it by webpmux) on the player, against a still WebP of the same size (cwebp, lossless,
// one colour) in the same run: from the open to the first frame in the decode thread's queue, wall
// time ("first_ms") and the peak resident memory the player added by then ("peak_first_MB"); for the
// animation also the peak after all ten frames ("peak_pass_MB"). "x_still" and "peak_x_still" are the
// animation's figures over the still's. A canvas is 244 MB: the frame queue's buffers are most of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/player/zeManualAudioClient.h"

namespace hugecanvas {

constexpr int kSide = 8000, kFrames = 10;

// Written once beside the binary.
std::string HugeMedia(bool animated) {
  static const std::string base = std::string(PLAYER_BENCH_MEDIA) + ".canvas8000";
  static const bool made = [] {
    const std::string animation = base + ".anim.webp", still = base + ".still.webp";
    if (!std::filesystem::exists(animation)) {
      std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=16x16 -frames:v 1 '" + base +
                            ".tile.png' && cwebp -quiet -lossless '" + base + ".tile.png' -o '" + base +
                            ".tile.webp' && webpmux";
      for (int i = 0; i < kFrames; ++i) {
        const int at = (kSide - 16) * i / (kFrames - 1) / 2 * 2;
        command += " -frame '" + base + ".tile.webp' +100+" + std::to_string(at) + "+" + std::to_string(at);
      }
      command += " -loop 0 -o '" + animation + "' >/dev/null";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", animation.c_str());
    }
    if (!std::filesystem::exists(still)) {
      const std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=8000x8000 -frames:v 1 '" +
                                  base + ".png' && cwebp -quiet -lossless '" + base + ".png' -o '" + still + "'";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", still.c_str());
    }
    return true;
  }();
  (void)made;
  return base + (animated ? ".anim.webp" : ".still.webp");
}

// The process's resident and peak resident memory in MB; StartPeakAgain sets the peak to what is
// resident now.
double StatusMB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return 0.0;
}

void StartPeakAgain() { std::ofstream("/proc/self/clear_refs") << "5"; }

double g_stillSeconds = 0.0, g_stillPeak = 0.0;

void OpenToFirstFrame(benchmark::State& state, bool animated) {
  const std::string file = HugeMedia(animated);
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ze::ScopedManualAudioClients clients;
  double seconds = 0.0, first = 0.0, pass = 0.0;
  int iterations = 0;
  for (auto _ : state) {
    StartPeakAgain();
    const double before = StatusMB("VmRSS:");
    const double start = bench::Now();
    std::unique_ptr<zeMediaPlayer> player = bench::OpenPlayer(device, file);
    if (!player || (!player->IsStillImage() && bench::TakeFrames(*player, 1) != 1)) {
      state.SkipWithError("no first frame");
      break;
    }
    seconds += bench::Now() - start;
    first += StatusMB("VmHWM:") - before;
    if (animated) {
      state.PauseTiming();
      player->Play();
      if (bench::TakeFrames(*player, kFrames - 1) != kFrames - 1) state.SkipWithError("the pass ended early");
      pass += StatusMB("VmHWM:") - before;
      state.ResumeTiming();
    }
    player.reset();
    ++iterations;
  }
  if (iterations == 0) return;
  seconds /= iterations;
  first /= iterations;
  state.counters["first_ms"] = seconds * 1000.0;
  state.counters["peak_first_MB"] = first;
  if (animated) {
    state.counters["peak_pass_MB"] = pass / iterations;
    if (g_stillSeconds > 0.0) state.counters["x_still"] = seconds / g_stillSeconds;
    if (g_stillPeak > 0.0) state.counters["peak_x_still"] = first / g_stillPeak;
  } else {
    g_stillSeconds = seconds;
    g_stillPeak = first;
  }
}

void BM_Reference_HugeStillWebPOpenToFirstFrame(benchmark::State& state) { OpenToFirstFrame(state, false); }
void BM_HugeCanvasWebPOpenToFirstFrame(benchmark::State& state) { OpenToFirstFrame(state, true); }

// The still first: the animation's row divides by its figures.
BENCHMARK(BM_Reference_HugeStillWebPOpenToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_HugeCanvasWebPOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace hugecanvas
