// A 1080p slide of three 640x360 stills flattened (set-up, pre-render, flatten) against the same
// stills drawn straight into a 1080p frame; a 1920x100 ticker of ten 300-pixel segments drawing its
// strip against one still of 1920x100 drawn into a buffer of that size; the 1080p mask pass
// against the output shader's plain copy into the same buffer.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "BenchGL.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/slide/zeInputMask.h"
#include "zeapi/slide/zeTexObjGroup.h"
#include "zeapi/slide/zeTexObjMS.h"

namespace {

using bench::kH;
using bench::kW;

class Library : public zeBasicRenderer {
 public:
  explicit Library(zeGLContextObj* context) {
    installPath = ZE_GLSL_DIR;
    device.reset(zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, kW, kH, context));
    LoadAllTX();
  }
  zeBHFX* CreateTX(const zeTransition*) override { return nullptr; }
  zeBHFX* LoadPrivateFX(std::string_view name) override {
    zeBHFX* fx = zeBHFX::Alloc(device.get(), "bench", 0);
    if (fx && fx->Load(installPath / std::string(name)) != 0) {
      delete fx;
      return nullptr;
    }
    return fx;
  }
  zeGfxDevice* Device() const { return device.get(); }
};

Library& Owner() {
  static Library library(bench::Shared().context);
  return library;
}

std::unique_ptr<zeRenderTexture> Target(int w, int h) {
  renderTextureDesc record;
  record.desc = bench::Frame(textureAccessRenderTarget, nullptr);
  record.desc.width = w, record.desc.height = h, record.desc.pitch = w * 4, record.desc.size = w * h * 4;
  record.desc.uploadFormat = record.desc.format = texturePixelFormatRGBA;
  return std::unique_ptr<zeRenderTexture>(zeRenderTexture::Alloc(Owner().Device(), &record, "bench", 1));
}

zeTexObj* Still(int x, int y, int w, int h, int baseW, int baseH) {
  auto* object = new zeTexObj(Owner().Device());
  const std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0xFF408060u);
  object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), x, y, w, h, 0.0f, w, h, 0);
  object->SetBaseSize(baseW, baseH);
  object->SetOwner(&Owner());
  object->TriggerIn(0.0);
  return object;
}

constexpr float kClear[4] = {0, 0, 0, 0};

void BM_SlideFlattenThreeStills(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  zeTexObjGroup slide(Owner().Device());
  slide.SetWidthHeight(kW, kH);
  slide.SetTextureWidthHeight(kW, kH);
  slide.SetBaseSize(kW, kH);
  for (int i = 0; i < 3; ++i) slide.AddChild(Still(i * 640, 360, 640, 360, kW, kH), true);
  slide.SetOwner(&Owner());
  slide.TriggerIn(0.0);
  double t = 1.0;
  for (auto _ : state) {
    t += 1 / 60.0;
    slide.RenderSetup(t, 0);
    slide.PreRender(t, 0);
    slide.Flatten(t, 0, 0);
    glFinish();  // llvmpipe draws when asked to finish
  }
}
BENCHMARK(BM_SlideFlattenThreeStills)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_ThreeStillsIntoAFrame(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  std::vector<std::unique_ptr<zeTexObj>> stills;
  for (int i = 0; i < 3; ++i) stills.emplace_back(Still(i * 640, 360, 640, 360, kW, kH));
  auto frame = Target(kW, kH);
  double t = 1.0;
  for (auto _ : state) {
    t += 1 / 60.0;
    for (auto& still : stills) still->RenderSetup(t, 0), still->PreRender(t, 0);
    frame->BeginTargetIndex(0, kClear, true, 0, "bench");
    for (auto& still : stills) still->Render(t, 0);
    frame->EndTarget(false);
    glFinish();  // llvmpipe draws when asked to finish
  }
}
BENCHMARK(BM_Reference_ThreeStillsIntoAFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TickerStrip(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  zeTexObjMS ticker(Owner().Device());
  ticker.SetOwner(&Owner());
  zeTickerProperties props;
  props.segmentLengths.assign(10, 300);
  props.crossSize = 100;
  props.repeatDistance = 0.25;
  props.scrollRate = 0.5;
  props.hasFade = true;
  props.fadeLeft = props.fadeRight = 0.05f;
  ticker.Setup(props, 0.0f, 0, 980, kW, 100, kW, kH, true);
  for (int i = 0; i < 10; ++i)
    ticker.LockSegment(i, [](int w, int h, void* p) { std::fill_n(static_cast<uint32_t*>(p), w * h, 0xFFFFFFFFu); });
  double t = 1.0;
  ticker.RenderSetup(t, 0);
  ticker.PreRender(t, 0);
  for (auto _ : state) {
    t += 1 / 60.0;
    ticker.RenderSetup(t, 0);
    glFinish();  // llvmpipe draws when asked to finish
  }
}
BENCHMARK(BM_TickerStrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_OneStripSizedQuad(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  std::unique_ptr<zeTexObj> strip(Still(0, 0, kW, 100, kW, 100));
  auto buffer = Target(kW, 100);
  double t = 1.0;
  strip->PreRender(t, 0);
  for (auto _ : state) {
    t += 1 / 60.0;
    buffer->BeginTargetIndex(0, kClear, true, 0, "bench");
    strip->Render(t, 0);
    buffer->EndTarget(false);
    glFinish();  // llvmpipe draws when asked to finish
  }
}
BENCHMARK(BM_Reference_OneStripSizedQuad)->Unit(benchmark::kMillisecond)->UseRealTime();

struct MaskScene {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(bench::kFrameBytes, 0x80);
  std::unique_ptr<zeTexture> picture, mask;
  MaskScene() {
    textureDesc desc = bench::Frame(textureAccessDefault, pixels.data());
    picture.reset(Owner().Device()->CreateTexture(&desc, 0, "bench", 1));
    mask.reset(Owner().Device()->CreateTexture(&desc, 0, "bench", 2));
  }
};

void BM_MaskPass1080p(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  MaskScene scene;
  zeTexObj object(Owner().Device());
  object.SetTextureWidthHeight(kW, kH);
  zeInputMask pass(Owner().Device());
  pass.Build(object, "bench");
  for (auto _ : state) {
    pass.Apply(scene.picture.get(), scene.mask.get(), nullptr);
    glFinish();
  }
}
BENCHMARK(BM_MaskPass1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_PlainCopy1080p(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  MaskScene scene;
  zeGfxDevice* device = Owner().Device();
  auto buffer = Target(kW, kH);
  buffer->BuildQuad(kW, kH);
  std::unique_ptr<zeOutputShader> shader(zeOutputShader::Alloc(device));
  for (auto _ : state) {
    buffer->BeginTargetIndex(0, kClear, true, 0, "bench");
    device->BindTexture(scene.picture.get(), 0, textureShaderPath3);
    if (shader->UseProgram(zeOutputShader::kCopy, 0)) buffer->DrawQuad();
    buffer->EndTarget(false);
    glFinish();  // llvmpipe draws when asked to finish
  }
}
BENCHMARK(BM_Reference_PlainCopy1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
