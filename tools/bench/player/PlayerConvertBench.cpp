// The render thread's share of a playing 1080p30 H.264 player on the test clock: frame selection,
// the planes' upload and the GPU conversion, one rendered frame per iteration. The reference in the
// same run is what any 1080p picture costs: a 1920x1080 BGRA upload and one pixCopy pass. A crossfade
// loop's blend frame is measured against the plain frame, both at one clip frame a render: the
// decoders, whose output is waited for outside the timing, go on decoding alongside the render, one
// frame for each picture it shows, as on air.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

const std::string& ConvertMedia() {
  static const std::string path = bench::Testsrc1080p30(std::string(PLAYER_BENCH_MEDIA) + ".10s.mp4", 10);
  return path;
}

// Decoding runs on the player's own threads: the benchmark waits (outside the timing) until the frame
// the clock reaches is queued, so only the render thread's work is measured.
// The processor time of the render's own work: this thread's and the rasteriser's (llvmpipe's worker
// threads), the decoders' left out. Read around each timed render and reported a render as
// `draw_cpu_ms`: on a shared machine the wall time says how the scheduler dealt the two cores, this
// how much the render took of them.
class DrawCpu {
 public:
  DrawCpu() {
    clocks_.push_back(CLOCK_THREAD_CPUTIME_ID);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("llvmpipe-", 0) != 0) continue;
      // A thread's own CPU clock, as pthread_getcpuclockid makes it (CPUCLOCK_SCHED, per thread).
      const auto tid = static_cast<clockid_t>(std::stol(task.path().filename().string()));
      clocks_.push_back((~tid << 3) | 6);
    }
  }
  double Seconds() const {
    double total = 0.0;
    for (const clockid_t clock : clocks_) {
      timespec at{};
      if (clock_gettime(clock, &at) == 0) total += static_cast<double>(at.tv_sec) + at.tv_nsec / 1e9;
    }
    return total;
  }
  // Adds the render's time to `spent`.
  template <typename Render>
  void Time(Render&& render, double& spent) const {
    const double from = Seconds();
    render();
    spent += Seconds() - from;
  }

 private:
  std::vector<clockid_t> clocks_;
};

// The display's renders a clip frame, the benchmarks' argument: 1 at the clip's rate, 2 on a 60 Hz
// display, which shows each frame twice (the second render an odd pass that keeps the shown frame).
struct Display {
  explicit Display(const benchmark::State& state) : renders(static_cast<int>(state.range(0))) {}
  // Before the open, which decides the doubling.
  void Set(zeMediaPlayer& player) const {
    zeRendererProps output;
    output.frameRate = 30.0f * static_cast<float>(renders);
    player.SetRendererProps(&output);
  }
  double Step() const { return 1.0 / 30.0 / renders; }
  long PassStep() const { return renders == 2 ? 1 : 2; }
  int renders;
};

bool WaitForFrame(zeMediaPlayer& player) {
  for (int waited = 0; waited < 5000; ++waited) {
    if (player.FrameQueue(0)->GetCount() >= 2) return true;
    if (player.DecodeFailed()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void BM_PlayerRenderFrame1080p30(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) return state.SkipWithError("no OpenGL device");
  ze::ScopedManualAudioClients clients;
  auto player = std::make_unique<zeMediaPlayer>(device);
  const Display display(state);
  display.Set(*player);
  if (player->Open(ConvertMedia()) != 0) return state.SkipWithError("open failed");
  zeManualAudioClient* client = clients.last.load();
  player->Play();
  double clock = 0.0;
  long frame = 0;
  // Not per-frame costs, so played before timing: the first conversion builds the input shader and
  // the converter, and each decoder buffer's plane textures are made on the GPU the first time they
  // are shown, until the pool stops growing (the decoder's references, the queue and spares).
  int pool = -1;
  for (int steady = 0; steady < 30 && clock < 6.0;) {
    if (client) client->clock = clock;
    if (!WaitForFrame(*player)) break;
    player->RenderSetup(clock, frame);
    player->PreRender(clock, frame);
    glFinish();
    clock += display.Step();
    frame += display.PassStep();
    const int count = player->BufferGroup(0).count;
    steady = count == pool ? steady + 1 : 0;
    pool = count;
  }
  state.counters["buffers"] = pool;
  const DrawCpu cpu;
  double drawSeconds = 0.0;
  const int converted = player->conversionCount;
  for (auto _ : state) {
    state.PauseTiming();
    if (clock > 9.0) {
      player->forceSeek = true;
      player->Seek(0.0, true);
      player->forceSeek = false;
      player->Play();
      clock = 0.0;
    }
    if (client) client->clock = clock;
    if (!WaitForFrame(*player)) {
      state.SkipWithError("no frame");
      break;
    }
    state.ResumeTiming();
    cpu.Time(
        [&] {
          player->RenderSetup(clock, frame);
          player->PreRender(clock, frame);
          glFinish();  // llvmpipe draws when asked to finish
        },
        drawSeconds);
    clock += display.Step();
    frame += display.PassStep();
  }
  if (state.iterations() > 0) {
    const auto renders = static_cast<double>(state.iterations());
    state.counters["conversions"] = (player->conversionCount - converted) / renders;
    state.counters["draw_cpu_ms"] = drawSeconds * 1e3 / renders;
  }
}
BENCHMARK(BM_PlayerRenderFrame1080p30)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A crossfade loop's render frame while it blends a loop point (2 s over the 10 s clip): the new pass's
// frame and the old pass's under it selected, the old one converted into its set's texture and the new
// one mixed over a copy of it. Against BM_PlayerRenderFrame1080p30 in the same run (one set, one
// conversion a picture), each on the same display: at the clip's frame rate (/1), where both pictures
// are new at each render (counter `conversions`, a render's mean: 2 but at a blend's first render,
// whose old picture is the out point's, shown already), and at 60 Hz (/2), which doubles each frame:
// half the renders find the pictures new (the plain render's one, the blend's two), the other half
// draw nothing. The blend's display used to run at half the frame rate, where each render let four
// frames be decoded beside it, two of each pass, against the plain render's one: the blend paid for
// a display that drops every other frame, not for its two pictures.
void BM_PlayerRenderCrossfadeBlendFrame1080p30(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) return state.SkipWithError("no OpenGL device");
  ze::ScopedManualAudioClients clients;
  auto player = std::make_unique<zeMediaPlayer>(device);
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  loop.softLoop = 1;
  loop.softLoopDuration = 2.0f;
  player->SetPlaybackBehavior(&loop);
  const Display display(state);
  display.Set(*player);
  if (player->Open(ConvertMedia()) != 0 || !player->crossfadeLoop) return state.SkipWithError("open failed");
  zeManualAudioClient* client = clients.last.load();
  if (!client) return state.SkipWithError("no audio client");
  player->Play();
  const double step = display.Step();
  long frame = 0;
  // The frames a render needs decoded, waited for outside the timing: the shown set's, the old set's
  // while it blends, and at the out point the next pass (a silent file's loop takes the manual clock
  // back itself).
  auto ready = [&] {
    for (int waited = 0; waited < 5000; ++waited) {
      const int set = player->currentSet.load();
      const bool blending = player->loopPhase.load() == 3;
      const bool atOut = !blending && client->clock.load() + step >= player->outPoint.load();
      if (player->FrameQueue(set)->GetCount() >= 2 &&
          (!blending || player->FrameQueue(set ^ 1)->GetCount() >= 1) &&
          (!atOut || (player->loopPhase.load() == 2 && player->FrameQueue(set ^ 1)->GetCount() >= 2)))
        return true;
      if (player->DecodeFailed()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  auto render = [&] {
    player->RenderSetup(client->clock.load(), frame);
    player->PreRender(client->clock.load(), frame);
    glFinish();
    // As the player's own render: a doubled frame's playback moves on at its second render.
    if ((frame & 1) != 0 || !player->frameDoubling) player->UpdatePlayback();
    client->clock = client->clock.load() + step;
    frame += display.PassStep();
  };
  int blended = 0, converted = 0;
  const DrawCpu cpu;
  double drawSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    // Played on, untimed, to the next frame of a blend.
    for (int k = 0; k < 1000 && player->loopPhase.load() != 3; ++k) {
      if (!ready()) break;
      render();
    }
    if (player->loopPhase.load() != 3 || !ready()) {
      state.SkipWithError("no blend");
      break;
    }
    const int before = player->conversionCount;
    state.ResumeTiming();
    cpu.Time(render, drawSeconds);
    converted += player->conversionCount - before;
    ++blended;
  }
  state.counters["blend_frames"] = blended;
  state.counters["conversions"] = blended > 0 ? static_cast<double>(converted) / blended : 0.0;
  if (blended > 0) state.counters["draw_cpu_ms"] = drawSeconds * 1e3 / blended;
  state.counters["loops"] = player->loopIteration;
}
BENCHMARK(BM_PlayerRenderCrossfadeBlendFrame1080p30)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Reference_UploadAndCopy1080p(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) return state.SkipWithError("no OpenGL device");
  std::vector<uint8_t> pixels(static_cast<size_t>(bench::kFrameBytes), 0x80);
  textureDesc desc = bench::Frame(textureAccessDynamic, nullptr);
  std::unique_ptr<zeTexture> picture(device->CreateTexture(&desc, 0, "bench", 1));
  renderTextureDesc record;
  record.desc = bench::Frame(textureAccessRenderTarget, nullptr);
  record.desc.format = record.desc.uploadFormat = texturePixelFormatRGBA;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device, &record, "bench", 2));
  target->BuildQuad(bench::kW, bench::kH);
  std::unique_ptr<zeOutputShader> shader(zeOutputShader::Alloc(device));
  const float clear[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    picture->Upload(pixels.data(), bench::kW, bench::kH, bench::kW * 4);
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    device->BindTexture(picture.get(), 0, textureShaderPath3);
    if (shader->UseProgram(zeOutputShader::kCopy, 0)) target->DrawQuad();
    target->EndTarget(false);
    glFinish();
  }
}
BENCHMARK(BM_Reference_UploadAndCopy1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
