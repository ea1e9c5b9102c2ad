// The per-frame cost of what the compositor draws over a preview or an output: a 1280x720 preview
// picture with the sixteen-channel meters over it, and a 1920x1080 frame with the identification
// text and frame, each beside the same picture copied without them ("pixCopy" of one prepared
// quad). Goal for the meters: at most 1.5 times the bare copy.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "BenchGL.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/compositor/zeIdentifyOverlays.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/gfx/meter/zePreviewHelper.h"

namespace {

// A picture of w x h and the quad that copies it over a whole target.
struct CopiedPicture {
  std::unique_ptr<zeTexture> texture;
  std::unique_ptr<zePrimitive> quad;
  CopiedPicture(zeGfxDevice* device, int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<uint8_t>(k * 7);
    textureDesc desc;
    desc.width = w, desc.height = h, desc.pitch = w * 4, desc.size = w * h * 4;
    desc.format = desc.uploadFormat = texturePixelFormatRGBA;
    desc.buffer = pixels.data();
    desc.canCache = 0;
    texture.reset(zeTexture::Alloc(device, __FILE__, __LINE__));
    texture->Create(desc, 0);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float vertices[] = {1, 1, 0, fw, 0, -1, 1, 0, 0, 0, 1, -1, 0, fw, fh, -1, -1, 0, 0, fh};
    quad.reset(zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "bench", 1));
    quad->Create("pixCopy", zePrimitive::kVertexPosTex, const_cast<float*>(vertices), 4, 1, nullptr);
  }
  void Draw(zeGfxDevice* device) {
    device->BindTexture(texture.get(), 0, textureShaderPath3);
    quad->Draw();
  }
};

void UseTheBuildsArchive(zeGfxDevice* device) {
  delete device->archiveManager;
  device->archiveManager = new zeARKMan(MISC_ARK_DIR);
}

void PreviewFrame(benchmark::State& state, bool meters) {
  bench::GL& gl = bench::Shared();
  zeGfxDevice* device = gl.device.get();
  UseTheBuildsArchive(device);
  auto target = bench::RenderTarget(device, 1280, 720);
  CopiedPicture picture(device, 1280, 720);
  zePreviewHelper helper(device);
  helper.SetEnabled(1);
  helper.SetChannelCount(16);
  double levels[16], peaks[16];
  for (int c = 0; c < 16; ++c) levels[c] = -3.0 * c, peaks[c] = -2.0 * c;
  const float clear[4] = {0, 0, 0, 1};
  bench::ProcessCpu cpu(state);
  for (auto _ : state) {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    device->SetViewport(0, 0, 1280, 720);
    picture.Draw(device);
    if (meters) {
      helper.SetLevels(levels, peaks);
      helper.Draw(1280, 720);
      for (double& level : levels) level = level > -59 ? level - 1 : 0;  // levels move every frame
    }
    target->EndTarget(false);
    glFinish();
  }
}

void BM_PreviewCopy_1280x720(benchmark::State& state) { PreviewFrame(state, false); }
void BM_PreviewWithMeters16_1280x720(benchmark::State& state) { PreviewFrame(state, true); }
BENCHMARK(BM_PreviewCopy_1280x720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewWithMeters16_1280x720)->Unit(benchmark::kMicrosecond);

void OutputFrame(benchmark::State& state, bool identified) {
  bench::GL& gl = bench::Shared();
  zeGfxDevice* device = gl.device.get();
  UseTheBuildsArchive(device);
  auto target = bench::RenderTarget(device, bench::kW, bench::kH);
  CopiedPicture picture(device, bench::kW, bench::kH);
  std::shared_ptr<zeFont> font = device->LoadFont("Lucida Grande30", "misc.ark");
  if (identified && !font) state.SkipWithError("no fonts in misc.ark");
  zeDisplayIdentity id{"Blackmagic: ", "Deck 1", "llvmpipe", 1920, 1080, true, 29.97, 1920, 1080, 1920, 1080};
  const float grey[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  zePrimitive* frame = nullptr;
  const float clear[4] = {0, 0, 0, 1};
  bench::ProcessCpu cpu(state);
  for (auto _ : state) {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    device->SetViewport(0, 0, bench::kW, bench::kH);
    picture.Draw(device);
    if (identified && font) {
      device->SetBlendMode(1);
      zeGfxDevice::MakeRectOutline(device, &frame, 0, 0, 1920, 1080, 5, grey, 2.0f / 1920, 2.0f / 1080);
      device->DrawPrimitive(frame);
      zeOverlayDeviceFont face(font.get());
      zeDrawDisplayIdentity(face, id);
      device->SetBlendMode(0);
    }
    target->EndTarget(false);
    glFinish();
  }
  delete frame;
}

void BM_OutputCopy_1920x1080(benchmark::State& state) { OutputFrame(state, false); }
void BM_OutputWithIdentification_1920x1080(benchmark::State& state) { OutputFrame(state, true); }
BENCHMARK(BM_OutputCopy_1920x1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputWithIdentification_1920x1080)->Unit(benchmark::kMicrosecond);

}  // namespace
