// N texture objects of 1920x1080, each halfway through an A/B dissolve over the object it replaces,
// drawn as the compositor drives them: set-up, pre-render, the transition pass into the object's
// target texture, then the target drawn onto the frame. The reference is 3N plain pixCopy quads of
// that size in the same run (the draws a dissolving object needs). The outgoing picture is a still
// (second argument 0), or one that changes on every frame, as a video's does (1).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <optional>
#include <vector>

#include "BenchGL.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjDrawer.h"

namespace {

using bench::kFrameBytes;
using bench::kH;
using bench::kW;

// The shipped transitions as the objects' owner, with a device on the benchmark's context.
class Library : public zeBasicRenderer {
 public:
  explicit Library(zeGLContextObj* context) {
    installPath = ZE_GLSL_DIR;
    device.reset(
        zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, kW, kH, context));
    LoadAllTX();
  }
  zeBHFX* CreateTX(const zeTransition*) override { return nullptr; }
  zeBHFX* LoadPrivateFX(std::string_view) override { return nullptr; }
  zeGfxDevice* Device() const { return device.get(); }
};

Library& Owner() {
  static Library library(bench::Shared().context);
  return library;
}

std::unique_ptr<zeRenderTexture> Target(zeGfxDevice* device) {
  renderTextureDesc record;
  record.desc = bench::Frame(textureAccessRenderTarget, nullptr);
  record.desc.uploadFormat = record.desc.format = texturePixelFormatRGBA;
  return std::unique_ptr<zeRenderTexture>(zeRenderTexture::Alloc(device, &record, "bench", 1));
}

std::unique_ptr<zeTexObj> Object(zeGfxDevice* device, Library& owner, const std::vector<uint8_t>& pixels) {
  auto object = std::make_unique<zeTexObj>(device);
  object->Create(pixels.data(), 0, 0, kW, kH, 0.0f, kW, kH, 0);
  object->SetOwner(&owner);
  _targetTexture tt;
  tt.width = tt.txWidth = tt.windowWidth = kW;
  tt.height = tt.txHeight = tt.windowHeight = kH;
  tt.target = Target(device);
  object->SetNumTargetTextures(1);
  object->SetTargetTexture(0, &tt, zeRect<float>{0, 0, 1, 1});
  return object;
}

void BM_TexObjDissolve(benchmark::State& state) {
  Library& owner = Owner();
  zeGfxDevice* device = owner.Device();
  const int count = static_cast<int>(state.range(0));
  const bool moving = state.range(1) != 0;
  const std::vector<uint8_t> pixels(kFrameBytes, 0x80);
  std::vector<std::unique_ptr<zeTexObj>> outgoing, incoming;
  for (int i = 0; i < count; ++i) {
    outgoing.push_back(Object(device, owner, pixels));
    zeTexObj& old = *outgoing.back();
    old.TriggerIn(0.0);
    old.RenderSetup(0.0, 0);
    old.PreRender(0.0, 0);
    old.RenderForTargets(0.0, 0, true, false, zeDirectDrawer::Instance());
    incoming.push_back(Object(device, owner, pixels));
    zeTexObj& now = *incoming.back();
    now.m_TransIn = owner.GetTX("dissolve");
    now.m_TransIn->SetTransitionDuration(1000.0f);
    now.abTransition = true;
    now.pendingPartner = &old;
    now.TriggerIn(1.0);
    // As the compositor hands over: the outgoing object is given the transition and leaves by it,
    // redrawn beneath the incoming one on every frame of the dissolve.
    old.m_TransOut = now.m_TransIn->ReleaseAndClone(old.m_TransOut);
    old.abOutTransition = true;
    old.TriggerOut(1.0, false, std::nullopt);
  }
  auto frame = Target(device);
  const float clear[4] = {0, 0, 0, 0};
  double time = 1.0;
  long number = 0;
  auto draw = [&] {
    time += 1.0 / 60.0;
    ++number;
    if (moving) {
      for (auto& object : outgoing) object->baseTexture->MarkContentChanged();
    }
    for (auto& object : incoming) {
      object->RenderSetup(time, number);
      object->PreRender(time, number);
      object->RenderForTargets(time, number, true, false, zeDirectDrawer::Instance());
    }
    frame->BeginTargetIndex(0, clear, true, 0, "bench");
    device->SetBlendMode(2);
    for (auto& object : incoming) device->RenderTexture(object->targetTextures[0].texture, 0, 0, kW, kH);
    device->SetBlendMode(0);
    frame->EndTarget(true);
    glFinish();
  };
  draw();  // first use: uploads, programs, framebuffers
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) draw();
  }
  state.SetLabel(moving ? "A/B dissolve over a changing picture" : "A/B dissolve over a still");
  incoming.clear();
  outgoing.clear();
}
BENCHMARK(BM_TexObjDissolve)->ArgsProduct({{1, 4, 16}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
