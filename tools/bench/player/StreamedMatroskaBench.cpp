// A media cue's open of a Matroska file written as a stream (to a pipe: no length in its header, no
// cues), which reads its picture's length from the file's first and last megabytes (its last clusters
// hold 2 s of sound alone, passed over for the last with a video block), against the open of the
// same picture and sound written to a file (the muxer's lengths and cues in the header): 20 s of
// 1080p30 H.264 with 22 s of AAC, 40 MB. Wall time of the player's open, stream information read;
// "x_file" over the file's in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

// Written once beside the binary.
std::string MatroskaMedia(bool streamed) {
  static const std::string base = std::string(PLAYER_BENCH_MEDIA) + ".sound22";
  const std::string file = base + (streamed ? ".stream.mkv" : ".file.mkv");
  if (!std::filesystem::exists(file)) {
    const std::string command =
        "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30:d=20 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=22 -c:v libx264 -preset ultrafast -c:a aac -b:a 320k "
        "-ac 2 " +
        std::string(streamed ? "-f matroska pipe: > '" + file + ".part'"
                             : "-f matroska '" + file + ".part'") +
        " && mv '" + file + ".part' '" + file + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
  }
  return file;
}

double g_fileSeconds = 0.0;

void Open(benchmark::State& state, bool streamed) {
  const std::string file = MatroskaMedia(streamed);
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ze::ScopedManualAudioClients clients;
  double seconds = 0.0;
  int iterations = 0;
  for (auto _ : state) {
    const double start = bench::Now();
    auto player = std::make_unique<zeMediaPlayer>(device);
    player->handToGPU = false;
    if (player->Open(file) != 0 || player->singleFrame || player->duration < 19.9 ||
        player->duration > 20.1) {
      state.SkipWithError("the open failed or found another length");
      break;
    }
    seconds += bench::Now() - start;
    state.PauseTiming();
    player.reset();
    state.ResumeTiming();
    ++iterations;
  }
  if (iterations == 0) return;
  seconds /= iterations;
  state.counters["open_ms"] = seconds * 1000.0;
  if (streamed && g_fileSeconds > 0.0) state.counters["x_file"] = seconds / g_fileSeconds;
  if (!streamed) g_fileSeconds = seconds;
}

void BM_Reference_OpenMatroskaFile(benchmark::State& state) { Open(state, false); }
void BM_OpenMatroskaWrittenAsAStream(benchmark::State& state) { Open(state, true); }

// The file first: the stream's row divides by its time.
BENCHMARK(BM_Reference_OpenMatroskaFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_OpenMatroskaWrittenAsAStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace
