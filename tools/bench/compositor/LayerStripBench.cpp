// The layer strip per frame: eight 1080p layers drawn as 160 x 90 thumbnails into the strip output
// by the compositor (argument 1), beside the same eight pictures copied into the same output by
// eight prepared "pixCopy" quads (argument 0), in the same run. Goal: at most 1.5 times the copies.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/clock/Clock.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/compositor/zeLayerStripOutput.h"
#include "zeapi/compositor/zePreviewGeometry.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr int kStripW = 1920, kStripH = 1080, kStripLayers = 8;

std::vector<uint8_t> StripPicture(int i) {
  std::vector<uint8_t> bgra(static_cast<size_t>(kStripW) * kStripH * 4);
  for (int y = 0; y < kStripH; ++y) {
    for (int x = 0; x < kStripW; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * kStripW + x) * 4];
      p[0] = static_cast<uint8_t>(x * (i + 1)), p[1] = static_cast<uint8_t>(y * (i + 2)), p[2] = 40, p[3] = 255;
    }
  }
  return bgra;
}

void LayerStrip(benchmark::State& state) {
  const bool compositor = state.range(0) != 0;
  tavplatform::clock::ScopedManualClock clock;
  zeGLContextObj* base = CreateBaseContext();
  zeGLContextObj* context = base ? CloneContext(base) : nullptr;
  if (!context) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  auto renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, false, nullptr);
  if (renderer->Create(1, context, ZE_GLSL_DIR, kStripW, kStripH, 0, true) != kErrorNone) {
    state.SkipWithError("no compositor");
    return;
  }
  MakeContextCurrent(context);
  zeOffscreenOutput output(kStripW, kStripH);
  zeSnapScene scene;
  for (int i = 0; i < kStripLayers; ++i) {
    zeSnapScene::Layer layer;
    layer.bgra = StripPicture(i);
    layer.width = kStripW, layer.height = kStripH;
    layer.rect = {0, 0, kStripW, kStripH};
    scene.layers.push_back(std::move(layer));
  }
  scene.displays.push_back({"D0", kStripW, kStripH, {{{0, 0, kStripW, kStripH}, {0, 0, kStripW, kStripH}, 0.0}}});
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  if (!scene.Apply(*renderer, {&output})) {
    state.SkipWithError("pictures not readied");
    return;
  }
  driver.Frames(3);
  zeGfxDevice* device = renderer->GfxDevice();
  // Nobody takes the strip's frames: it keeps the newest.
  zeOffscreenOf<zeLayerStripOutput> strip(167 * kStripLayers, 90);
  strip.Bind(device, nullptr, 0);
  strip.SetOutputSize(167 * kStripLayers, 90);
  strip.SetVisibleWidth(167.0f * kStripLayers);
  std::vector<zeTexture*> pictures;
  for (int f = 0; f < kStripLayers; ++f) {
    zeTexture* picture = nullptr;
    renderer->VisitLayerObjects(f, -1, [&](zeTexObj* object) {
      if (!picture) picture = object->currentTexture;
    });
    pictures.push_back(picture);
  }
  std::unique_ptr<zePrimitive> quad(zePrimitive::Alloc(kPrimitiveTriangleStrip, device, "bench", 1));
  std::array<float, 20> vertices = zeFittedPictureQuad(kStripW, kStripH, 160, 90);
  quad->Create("pixCopy", zePrimitive::kVertexPosTex, vertices.data(), 4, 1, nullptr);
  if (compositor) renderer->SetLayerStripPreviewOutput(&strip);
  const auto draw = [&] {
    if (compositor) {
      renderer->RenderLayerStripPreview();
    } else {
      strip.StartRender(0, zeCOLOR{0, 0, 0, 1}, true, 0, "bench");
      device->SetBlendMode(1);
      for (int f = 0; f < kStripLayers; ++f) {
        device->SetViewport(167.0f * f, 0.0f, 160.0f, 90.0f);
        device->BindTexture(pictures[static_cast<size_t>(f)], 0, textureShaderPath3);
        quad->Draw();
      }
      device->SetBlendMode(0);
      strip.FinishRender(0, 0.0);
    }
    glFinish();
  };
  // Programs compiled and quads built before timing.
  for (int warm = 0; warm < 3; ++warm) draw();
  for (auto _ : state) draw();
  renderer->SetLayerStripPreviewOutput(nullptr);
  quad.reset();
  driver.Stop(true);
  MakeContextCurrent(context);
  for (zeBaseOutput* made : {static_cast<zeBaseOutput*>(&output), static_cast<zeBaseOutput*>(&strip)}) {
    made->ReleaseResources();
    made->FlushDiscardRenderTextureList();
  }
  renderer.reset();
  MakeContextCurrent(nullptr);
  DestroyContext(context);
}

}  // namespace

BENCHMARK(LayerStrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
