// 20 s of 1080p30 H.264 (ffmpeg's testsrc2, libx264) through the player's demux and video decode
// threads, frames taken as fast as they come, against `ffmpeg -benchmark -threads N -i f -f null -`
// on the same file in the same run, for N = 2 and every core. Wall time per pass; the ratio of the
// two rows is the player's speed against FFmpeg's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

constexpr int kFrames = 600;

const std::string& MediaFile() {
  static const std::string path = bench::Testsrc1080p30(PLAYER_BENCH_MEDIA, 20);
  return path;
}

int Threads(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(std::thread::hardware_concurrency());
}

void BM_PlayerDecode(benchmark::State& state) {
  const std::string& file = MediaFile();
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ze::ScopedManualAudioClients clients;
  zeMediaPlayer::SetDecoderThreadCountOverride(Threads(state));
  for (auto _ : state) {
    auto player = bench::OpenPlayer(device, file);
    if (!player) {
      state.SkipWithError("open failed");
      break;
    }
    player->Play();
    const int frames = bench::TakeFrames(*player, kFrames);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    player.reset();
  }
  zeMediaPlayer::SetDecoderThreadCountOverride(0);
}

void BM_FFmpegDecode(benchmark::State& state) {
  const std::string& file = MediaFile();
  const std::string command =
      "ffmpeg -v error -nostdin -benchmark -threads " + std::to_string(Threads(state)) + " -i '" + file +
      "' -f null - >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["fps"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// 0 stands for every core.
BENCHMARK(BM_PlayerDecode)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FFmpegDecode)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
