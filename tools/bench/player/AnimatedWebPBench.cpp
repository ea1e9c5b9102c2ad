// An animated WebP of 250 frames of 1920x1080 (ffmpeg's testsrc2, lossy, 25 frames a second) on the
// player, against a still WebP of the same size (its first frame, by cwebp): from the open to the
// first frame in the decode thread's queue, wall time, and the resident memory the player added by
// then ("rss_first_MB"); for the animation also after a whole pass taken as fast as it decodes
// ("rss_pass_MB", which stays near the first figure: the frames are decoded as the queue takes
// them). "x_still" is the animation's time over the still's, measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

constexpr int kAnimationFrames = 250;

// Written once beside the binary: the animation, then its first frame as a still.
std::string WebPMedia(bool animated) {
  static const std::string base = std::string(PLAYER_BENCH_MEDIA) + ".1080p250";
  static const bool made = [] {
    const std::string animation = base + ".anim.webp", still = base + ".still.webp";
    if (!std::filesystem::exists(animation)) {
      const std::string command =
          "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
          std::to_string(kAnimationFrames) + " -c:v libwebp_anim -q:v 70 -compression_level 0 -loop 0 '" +
          animation + ".part.webp' && mv '" + animation + ".part.webp' '" + animation + "'";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", animation.c_str());
    }
    if (!std::filesystem::exists(still)) {
      const std::string command =
          "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 '" + base +
          ".png' && cwebp -quiet -q 70 '" + base + ".png' -o '" + still + "'";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", still.c_str());
    }
    return true;
  }();
  (void)made;
  return base + (animated ? ".anim.webp" : ".still.webp");
}

double ResidentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Waits for the next decoded frame and gives it back; false when none comes.
bool TakeFrame(zeMediaPlayer* player) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    void* pointer = nullptr;
    if (player->FrameQueue(0) && player->FrameQueue(0)->Pop(&pointer, 50) == 0) {
      player->ReleaseFrameHold(static_cast<videoFrameSlot*>(pointer)->buffer);
      return true;
    }
    if (player->DecodeFailed()) return false;
  }
  return false;
}

double g_stillSeconds = 0.0;

void OpenToFirstFrame(benchmark::State& state, bool animated) {
  const std::string file = WebPMedia(animated);
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ze::ScopedManualAudioClients clients;
  double seconds = 0.0, first = 0.0, pass = 0.0;
  int iterations = 0;
  for (auto _ : state) {
    const double before = ResidentMB();
    const double start = bench::Now();
    auto player = std::make_unique<zeMediaPlayer>(device);
    player->handToGPU = false;
    if (player->Open(file) != 0 || (!player->IsStillImage() && !TakeFrame(player.get()))) {
      state.SkipWithError("no first frame");
      break;
    }
    seconds += bench::Now() - start;
    first += ResidentMB() - before;
    if (animated) {
      state.PauseTiming();
      player->Play();
      int frames = 1;
      while (frames < kAnimationFrames && TakeFrame(player.get())) ++frames;
      pass += ResidentMB() - before;
      if (frames < kAnimationFrames) state.SkipWithError("the pass ended early");
      state.ResumeTiming();
    }
    player.reset();
    ++iterations;
  }
  if (iterations == 0) return;
  seconds /= iterations;
  state.counters["first_ms"] = seconds * 1000.0;
  state.counters["rss_first_MB"] = first / iterations;
  if (animated) {
    state.counters["rss_pass_MB"] = pass / iterations;
    if (g_stillSeconds > 0.0) state.counters["x_still"] = seconds / g_stillSeconds;
  } else {
    g_stillSeconds = seconds;
  }
}

void BM_Reference_StillWebPOpenToFirstFrame(benchmark::State& state) { OpenToFirstFrame(state, false); }
void BM_AnimatedWebPOpenToFirstFrame(benchmark::State& state) { OpenToFirstFrame(state, true); }

// The still first: the animation's row divides by its time.
BENCHMARK(BM_Reference_StillWebPOpenToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_AnimatedWebPOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
