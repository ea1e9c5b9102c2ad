// N texture objects of 1920x1080 in an A/B dissolve, as the engine draws them: each runs the
// dissolve pass (two inputs into its own buffer) and draws the result onto the frame. The reference
// is 3N plain pixCopy quads of that size, the draws a dissolving object needs, in the same run. One
// object of each of a few installed looks runs against one dissolving object the same way.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "BenchGL.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"

namespace {

using bench::Frame;
using bench::kFrameBytes;
using bench::kH;
using bench::kW;

struct Scene {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kFrameBytes, 0x80);
  std::unique_ptr<zeTexture> a, b;
  std::unique_ptr<zeRenderTexture> frame;
  Scene() {
    zeGfxDevice* device = bench::Shared().device.get();
    textureDesc desc = Frame(textureAccessDefault, pixels.data());
    a.reset(device->CreateTexture(&desc, 0, "bench", 1));
    desc = Frame(textureAccessDefault, pixels.data());
    b.reset(device->CreateTexture(&desc, 0, "bench", 2));
    renderTextureDesc record;
    record.desc = Frame(textureAccessRenderTarget, nullptr);
    frame.reset(zeRenderTexture::Alloc(device, &record, "bench", 3));
  }
};

// N objects drawing the A/B form of one definition file over a still, as the engine draws them.
void TransitionObjects(benchmark::State& state, const char* file, int objects) {
  zeGfxDevice* device = bench::Shared().device.get();
  Scene scene;
  struct Object {
    std::unique_ptr<zeRenderTexture> buffers;
    std::unique_ptr<zeBHFX> fx;
  };
  std::vector<Object> list(static_cast<size_t>(objects));
  for (Object& o : list) {
    renderTextureDesc record;
    record.desc = Frame(textureAccessRenderTarget, nullptr);
    record.count = 2;
    o.buffers.reset(zeRenderTexture::Alloc(device, &record, "bench", 4));
    o.buffers->normalizedCoords = true;  // transitions take their window in 0..1
    o.buffers->BuildQuad(kW, kH);
    o.fx.reset(zeBHFX::Alloc(device, "bench", 5));
    const bool loaded = o.fx->Load(std::filesystem::path(ZE_GLSL_DIR) / file) == 0 &&
                        o.fx->LoadShader(true, false, true, false) == 0;
    if (!loaded) {
      state.SkipWithError("definition not loaded");
      return;
    }
    o.fx->SetTransitionState(0, 1.0f, 0.0f);
  }
  const float clear[4] = {0, 0, 0, 0};
  double time = 0.0;
  auto draw = [&] {
    time += 1.0 / 60.0;
    for (Object& o : list) {
      o.fx->Enable();
      o.fx->SetTime(time, time - static_cast<int>(time));
      o.fx->HandleTransition();
      // Halfway through, as a scene object hands it over: every look draws both pictures.
      o.fx->SetTransitionVars(0, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f);
      o.fx->UpdateVars();
      scene.b->Bind(device, 1, textureShaderPath3);
      o.fx->Render(kW, kH, scene.a.get(), o.buffers.get(), 0, 0);
    }
    scene.frame->BeginTargetIndex(0, clear, true, 0, "bench");
    device->SetBlendMode(2);
    for (Object& o : list) device->RenderTexture(o.buffers->GetTexture(0), 0, 0, kW, kH);
    device->SetBlendMode(0);
    scene.frame->EndTarget(true);
    glFinish();
  };
  draw();  // first use: programs, framebuffers, the buffers' first writes
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) draw();
  }
  state.SetLabel(file);
}

void BM_DissolveObjects(benchmark::State& state) {
  TransitionObjects(state, "Dissolve.bhtx", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_DissolveObjects)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DissolveReferencePixCopy(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  const int quads = 3 * static_cast<int>(state.range(0));
  Scene scene;
  const float clear[4] = {0, 0, 0, 0};
  auto draw = [&] {
    scene.frame->BeginTargetIndex(0, clear, true, 0, "bench");
    device->SetBlendMode(2);
    for (int i = 0; i < quads; ++i) device->RenderTexture(scene.a.get(), 0, 0, kW, kH);
    device->SetBlendMode(0);
    scene.frame->EndTarget(true);
    glFinish();
  };
  draw();  // first use, as above
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) draw();
  }
  state.SetLabel("3N pixCopy quads");
}
BENCHMARK(BM_DissolveReferencePixCopy)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// One object of each installed look that moves, wipes or distorts, against the dissolve in the same
// run (argument 0): what a replacement costs per frame while it runs.
constexpr const char* kLooks[] = {"Dissolve.bhtx", "Push.bhtx", "Wipe.bhtx", "Clock.bhtx",
                                  "Pixelate.bhtx", "Spin.bhtx", "Swirl.bhtx"};

void BM_InstalledTransitionObject(benchmark::State& state) {
  TransitionObjects(state, kLooks[state.range(0)], 1);
}
BENCHMARK(BM_InstalledTransitionObject)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
