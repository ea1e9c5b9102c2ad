// A player's decoder with its own thread count (FFmpeg's rule on the CPUs the process may use)
// against `ffmpeg -threads 0 -benchmark -i f -f null -` on the same file in the same iteration: 2 s of
// 1080p30 H.264 and 1 s of 2160p30 HEVC at 50 Mbit/s, written at the start into a folder of their own.
// Counters: the player's frames a second (from Play to its last frame), ffmpeg's (its frames over its
// own "rtime"), their ratio and the decoder's thread count. The second argument, when not 0, sets the
// player's count instead (4: the cap the players had before).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

// The clips' folder, removed when the run ends.
struct ThreadsBenchFolder {
  std::filesystem::path path;
  ThreadsBenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "decoder-threads-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~ThreadsBenchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

struct ThreadsBenchClip {
  const char* name;
  const char* encode;  // ffmpeg's source and encoder options
  int frames;
};

const ThreadsBenchClip kThreadsBenchClips[] = {
    {"h264_1080p30.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=30 -t 2 -c:v libx264 -preset veryfast",
     60},
    {"hevc_2160p30.mp4",
     "-f lavfi -i testsrc2=size=3840x2160:rate=30 -t 1 -c:v libx265 -preset ultrafast -b:v 50M "
     "-x265-params log-level=error",
     30},
};

// The clip's path, written on first use; "" when ffmpeg could not write it.
std::string ThreadsBenchFile(const ThreadsBenchClip& clip) {
  static ThreadsBenchFolder folder;
  if (folder.path.empty()) return "";
  const std::string file = (folder.path / clip.name).string();
  if (!std::filesystem::exists(file)) {
    const std::string command =
        std::string("ffmpeg -v error -y -nostdin ") + clip.encode + " -pix_fmt yuv420p '" + file + "'";
    if (std::system(command.c_str()) != 0) return "";
  }
  return file;
}

// ffmpeg's own decode of the file, all its frames: its "rtime" in seconds, or -1.
double FFmpegRealTime(const std::string& file) {
  const std::string command =
      "ffmpeg -nostdin -hide_banner -benchmark -threads 0 -i '" + file + "' -f null - 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1.0;
  std::string text;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, got);
  if (pclose(out) != 0) return -1.0;
  const size_t at = text.rfind("rtime=");
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 6);
}

void BM_DecoderThreadsAgainstFFmpeg(benchmark::State& state) {
  const ThreadsBenchClip& clip = kThreadsBenchClips[state.range(0)];
  state.SetLabel(clip.name);
  const std::string file = ThreadsBenchFile(clip);
  zeGfxDevice* device = bench::Shared().device.get();
  if (file.empty() || !device) {
    state.SkipWithError(file.empty() ? "ffmpeg could not write the clip" : "no OpenGL device");
    return;
  }
  ze::ScopedManualAudioClients clients;
  zeMediaPlayer::SetDecoderThreadCountOverride(static_cast<int>(state.range(1)));
  double ours = 0.0, theirs = 0.0;
  int threads = 0;
  for (auto _ : state) {
    auto player = bench::OpenPlayer(device, file);
    if (!player) {
      state.SkipWithError("open failed");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    player->Play();
    const int frames = bench::TakeFrames(*player, clip.frames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    threads = player->videoSets[0].codecContext->thread_count;
    player.reset();
    if (frames < clip.frames) {
      state.SkipWithError("the player's decode failed");
      break;
    }
    const double real = FFmpegRealTime(file);
    if (real <= 0.0) {
      state.SkipWithError("ffmpeg's decode failed");
      break;
    }
    ours += clip.frames / seconds;
    theirs += clip.frames / real;
  }
  zeMediaPlayer::SetDecoderThreadCountOverride(0);
  const double n = static_cast<double>(state.iterations());
  if (n <= 0.0 || theirs <= 0.0) return;
  state.counters["fps"] = ours / n;
  state.counters["ffmpeg_fps"] = theirs / n;
  state.counters["ratio"] = ours / theirs;
  state.counters["threads"] = threads;
  state.counters["cpus"] = ze::media::UsableCpus();
}

BENCHMARK(BM_DecoderThreadsAgainstFFmpeg)
    ->ArgsProduct({{0, 1}, {0, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
