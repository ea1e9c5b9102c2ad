// The render thread's share of a playing 1080p30 H.264 player on the test clock: frame selection,
// the planes' upload and the GPU conversion, one rendered frame per iteration. The reference in the
// same run is what any 1080p picture costs: a 1920x1080 BGRA upload and one pixCopy pass. A crossfade
// loop's blend frame is measured against the plain frame.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
    clock += 1.0 / 30.0;
    frame += 2;
    const int count = player->BufferGroup(0).count;
    steady = count == pool ? steady + 1 : 0;
    pool = count;
  }
  state.counters["buffers"] = pool;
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
    player->RenderSetup(clock, frame);
    player->PreRender(clock, frame);
    glFinish();  // llvmpipe draws when asked to finish
    clock += 1.0 / 30.0;
    frame += 2;
  }
  state.counters["conversions"] = player->conversionCount;
}
BENCHMARK(BM_PlayerRenderFrame1080p30)->Unit(benchmark::kMillisecond)->UseRealTime();

// A crossfade loop's render frame while it blends a loop point (2 s over the 10 s clip): the new pass's
// frame and the old pass's under it selected, the old one converted into its set's texture and the new
// one mixed over a copy of it, with the display at half the frame rate, as a loaded machine's, so that
// each render passes over a frame of each set and both pictures change. Against
// BM_PlayerRenderFrame1080p30 in the same run (one set, one conversion a render).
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
  if (player->Open(ConvertMedia()) != 0 || !player->crossfadeLoop) return state.SkipWithError("open failed");
  zeManualAudioClient* client = clients.last.load();
  if (!client) return state.SkipWithError("no audio client");
  player->Play();
  const double step = 2.0 / 30.0;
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
    player->UpdatePlayback();
    client->clock = client->clock.load() + step;
    frame += 2;
  };
  int blended = 0;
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
    state.ResumeTiming();
    render();
    ++blended;
  }
  state.counters["blend_frames"] = blended;
  state.counters["loops"] = player->loopIteration;
}
BENCHMARK(BM_PlayerRenderCrossfadeBlendFrame1080p30)->Unit(benchmark::kMillisecond)->UseRealTime();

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
