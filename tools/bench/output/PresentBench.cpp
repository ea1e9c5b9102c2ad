// A 1080p frame drawn from the publish ring into a display output's window context and presented
// into a virtual window (read back, flipped, handed to the window), beside the plain read-back of
// ReadbackBench.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "BenchGL.h"
#include "platform/display/Display.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

class PresentOutput : public zeBaseOutput {
 public:
  PresentOutput() { outputType_ = kOutputTypeDisplay; }
};

void BM_Output_Present1080pIntoVirtualWindow(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  if (gl.device == nullptr) return state.SkipWithError("no OpenGL");
  tavplatform::display::Window window("bench");
  zeGLWindow glWindow;
  glWindow.width = bench::kW;
  glWindow.height = bench::kH;
  glWindow.sink = [&](const uint8_t* rgba, int w, int h) { window.Present(rgba, w, h); };
  zeGLContextObj* context = CreateWindowContext(&glWindow, gl.context);
  MakeContextCurrent(context);
  PresentOutput output;
  output.AddMode(bench::kW, bench::kH, 60.0f, kFieldProgressive);
  output.SetMode(0);
  output.Bind(gl.device.get(), nullptr, 0);
  output.SetOutputSize(bench::kW, bench::kH);
  output.SetWaitForFrame(false);
  for (auto _ : state) {
    output.StartRender(0, zeCOLOR{0.2f, 0.4f, 0.6f, 1.0f}, true, 1, "bench");
    output.FinishRender(0, 0.0);
    zeGLBindWindowFramebuffer(context);
    glViewport(0, 0, bench::kW, bench::kH);
    output.Draw(0, 0, bench::kW, bench::kH);
    zeGLPresent(context);
  }
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  delete output.GetStrip();
  MakeContextCurrent(gl.context);
  DestroyContext(context);
  state.SetBytesProcessed(state.iterations() * bench::kFrameBytes);
  state.counters["presents"] = static_cast<double>(window.PresentCount());
}
BENCHMARK(BM_Output_Present1080pIntoVirtualWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
