// A preview's sixteen channels of meters (four meters of four bars) each frame, against the same
// twenty quads drawn as plain texture copies from one prepared vertex buffer: what the meter's
// constants and its two pictures cost over the draws themselves.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "BenchGL.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/meter/zeAudioMeter.h"

namespace {

constexpr int kPreviewW = 480, kPreviewH = 270;

void UseMiscArk(zeGfxDevice* device) {
  delete device->archiveManager;
  device->archiveManager = new zeARKMan(MISC_ARK_DIR);
}

void BM_AudioMeter_16Channels(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  UseMiscArk(gl.device.get());
  auto target = bench::RenderTarget(gl.device.get(), kPreviewW, kPreviewH);
  std::vector<std::unique_ptr<zeAudioMeter>> meters;
  for (int layout = 6; layout <= 9; ++layout)
    meters.push_back(std::make_unique<zeAudioMeter>(4, gl.device.get(), layout));
  if (!meters[0]->HasPictures()) state.SkipWithError("no meter pictures in misc.ark");
  double levels[4] = {-40, -20, -6, 0}, peaks[4] = {-30, -10, -3, 0};
  const float clear[4] = {0, 0, 0, 1};
  for (auto _ : state) {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    for (int m = 0; m < 4; ++m) meters[m]->Draw(4, 8 + m * 60, 8, 48, 120, kPreviewW, kPreviewH, levels, peaks);
    target->EndTarget(false);
    glFinish();
    for (double& level : levels) level = level > -59 ? level - 1 : 0;  // levels move every frame
  }
}
BENCHMARK(BM_AudioMeter_16Channels)->Unit(benchmark::kMicrosecond);

void BM_PlainQuads_Same(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  auto target = bench::RenderTarget(gl.device.get(), kPreviewW, kPreviewH);
  std::unique_ptr<zeTexture> picture(zeTexture::Alloc(gl.device.get(), __FILE__, __LINE__));
  std::vector<uint8_t> pixels(8 * 256 * 4, 200);
  textureDesc desc;
  desc.width = 8, desc.height = 256, desc.pitch = 32, desc.size = 8 * 256 * 4;
  desc.format = desc.uploadFormat = texturePixelFormatRGBA;
  desc.buffer = pixels.data();
  desc.canCache = 0;
  picture->Create(desc, 0);
  std::vector<float> vertices;
  for (int q = 0; q < 20; ++q) {
    const float l = -1.0f + 0.1f * q, r = l + 0.05f;
    const float quad[] = {r, 0.5f, 0, 8, 0, l, 0.5f, 0, 0, 0, r, -0.5f, 0, 8, 256, l, -0.5f, 0, 0, 256};
    vertices.insert(vertices.end(), std::begin(quad), std::end(quad));
  }
  std::unique_ptr<zePrimitive> strip(zePrimitive::Alloc(kPrimitiveTriangleStrip, gl.device.get(), "bench", 1));
  strip->Create("pixCopy", zePrimitive::kVertexPosTex, vertices.data(), 80, 1, nullptr);
  const float clear[4] = {0, 0, 0, 1};
  for (auto _ : state) {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    gl.device->BindTexture(picture.get(), 0, textureShaderPath3);
    for (int q = 0; q < 20; ++q) strip->DrawInstance(q * 4, 4);
    target->EndTarget(false);
    glFinish();
  }
}
BENCHMARK(BM_PlainQuads_Same)->Unit(benchmark::kMicrosecond);

}  // namespace
