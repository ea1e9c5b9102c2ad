// Media on the engine beside FFmpeg or a bare draw, each pair in the same run:
// - 60 s of stereo AAC through the audio player's demuxer and decoder threads (samples taken as fast
//   as they come) against `ffmpeg -i f -ar 48000 -f f64le -` (goal: at least 0.95 times its speed);
// - a 320x180 PNG snapshot at 5 s of 20 s of 1080p30 H.264 from the thumbnail renderer against
//   `ffmpeg -ss 5 -i f -frames:v 1 -s 320x180 out.png` (goal: at most 1.5 times its time);
// - the waveform of 16 channels drawn into 640x480 against one 640x480 textured quad (goal: at most
//   1.5 times), still and while it plays (its samples going up each frame).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchGL.h"
#include "MediaBench.h"
#include "zeapi/facade/zeThumbnailRenderer.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/player/zeAudioPlayer.h"
#include "zeapi/player/zeManualAudioClient.h"

namespace {

using benchmedia::MakeOnce;
using benchmedia::Video1080;

const std::string& Aac60() {
  static const std::string file =
      MakeOnce("aac60.m4a", "-f lavfi -i sine=f=440:sample_rate=44100 -f lavfi -i sine=f=660:sample_rate=44100 -t 60 "
                            "-filter_complex amerge=inputs=2 -c:a aac -b:a 192k");
  return file;
}

const std::string& Sixteen() {
  static const std::string file =
      MakeOnce("sixteen.wav", "-f lavfi -i sine=f=300:sample_rate=48000 -t 3 -ac 16 -c:a pcm_s16le");
  return file;
}

void BM_AudioPlayerDecode(benchmark::State& state) {
  ze::ScopedManualAudioClients clients;
  for (auto _ : state) {
    auto player = std::make_unique<zeAudioPlayer>(nullptr, nullptr);
    if (player->Open(Aac60()) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    zeManualAudioClient* client = clients.last.load();
    player->Play();
    double last = 0.0;
    int64_t frames = 0;
    while (last < 59.9) {
      const int taken = client->Drain(0, [&](const double*, int bytes, double time) {
        frames += bytes / 16;
        last = time;
      });
      // The decoder stays within its lead of the clock: the clock follows what was taken.
      client->clock = last;
      if (taken == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["frames"] = static_cast<double>(frames);
  }
}
BENCHMARK(BM_AudioPlayerDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FFmpegAudioDecode(benchmark::State& state) {
  const std::string command = "ffmpeg -v error -nostdin -i '" + Aac60() + "' -ar 48000 -f f64le - >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FFmpegAudioDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThumbnailSnapshotPNG(benchmark::State& state) {
  const std::unique_ptr<zeThumbnailRenderer> renderer = benchmedia::ServingRenderer(state);
  if (!renderer) return;
  for (auto _ : state) {
    std::string png;
    if (renderer->MediaFileOpen(Video1080(), nullptr, {}, 0) != 0 ||
        renderer->MediaFileSnapshot(5.0, 320, 180, nullptr, 0, 0, zeAlphaType{}, zeThumbnailRenderer::kCompressionPNG,
                                   [&](const std::string& bytes) { png = bytes; }) != 0 ||
        png.empty()) {
      state.SkipWithError("no snapshot");
      break;
    }
  }
  renderer->Shutdown();
}
BENCHMARK(BM_ThumbnailSnapshotPNG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FFmpegSnapshotPNG(benchmark::State& state) {
  const std::string out = std::string(MEDIA_BENCH_DIR) + "/ffmpeg_snapshot.png";
  const std::string command =
      "ffmpeg -v error -y -nostdin -ss 5 -i '" + Video1080() + "' -frames:v 1 -s 320x180 '" + out + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}
BENCHMARK(BM_FFmpegSnapshotPNG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Waveform16Channels(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  ze::ScopedManualAudioClients clients;
  auto player = std::make_unique<zeAudioPlayer>(gl.device.get(), nullptr);
  player->SetAudioPlayerMode(2);
  if (player->Open(Sixteen()) != 0 || player->GetAudioChannelCount() != 16) {
    state.SkipWithError("no 16-channel file");
    return;
  }
  while (player->LastDecodedTime() < 2.9) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  clients.last.load()->clock = 0.5;
  auto target = bench::RenderTarget(gl.device.get(), 640, 480);
  const float clear[4] = {0, 0, 0, 0};
  auto draw = [&] {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    target->SetViewport(0, 0, 640, 480);
    player->DrawVisualization();
    target->EndTarget(false);
    glFinish();
  };
  // The first draw makes the GPU objects and compiles the shader: not what a frame costs.
  draw();
  // Argument 1: a frame while it plays, the decoder having written into a shown block since the
  // frame before (one point of each channel), so the samples go up again.
  std::vector<double> samples(150 * 16, 0.05);
  SAMPLE_HEADER written{};
  written.lpData = samples.data();
  written.dwBytes = static_cast<int32_t>(samples.size() * sizeof(double));
  written.time = player->LastDecodedTime();
  for (auto _ : state) {
    if (state.range(0) == 1) {
      player->CaptureWaveform(0, 0, &written);
      written.time += 150 / 48000.0;
    }
    draw();
  }
  player->ReleaseGfxResources();
}
BENCHMARK(BM_Waveform16Channels)->Unit(benchmark::kMicrosecond)->UseRealTime()->Arg(0)->Arg(1);

void BM_TexturedQuad640x480(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  std::vector<uint8_t> pixels(640 * 480 * 4, 0x80);
  textureDesc desc;
  desc.width = 640, desc.height = 480, desc.pitch = 640 * 4, desc.size = 640 * 480 * 4;
  desc.format = desc.uploadFormat = texturePixelFormatRGBA;
  desc.buffer = pixels.data();
  desc.canCache = 0;
  std::unique_ptr<zeTexture> source(gl.device->CreateTexture(&desc, 0, "bench", 1));
  auto target = bench::RenderTarget(gl.device.get(), 640, 480);
  const float clear[4] = {0, 0, 0, 0};
  auto draw = [&] {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    gl.device->RenderTexture(source.get(), 0, 0, 640, 480);
    target->EndTarget(false);
    glFinish();
  };
  draw();
  for (auto _ : state) draw();
}
BENCHMARK(BM_TexturedQuad640x480)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
