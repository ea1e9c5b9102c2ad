// A 1080p YUY2 frame from a capture thread's hand-over to the render thread's picture (copied, uploaded
// and converted on the renderer's upload thread), beside swscale's conversion of the same frame to
// BGRA on the CPU.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

#include "BenchGL.h"
#include "zeapi/input/zeBaseAVInput.h"
#include "zeapi/input/zeInputRendererGL.h"

namespace {

std::vector<uint8_t> Yuy2Frame() {
  std::vector<uint8_t> frame(static_cast<size_t>(bench::kW) * 2 * bench::kH);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  return frame;
}

void BM_InputRenderer_Yuy2_1080p(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  if (!gl.device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  const std::vector<uint8_t> frame = Yuy2Frame();
  zeBaseAVInput input(kInputAirPlay);
  input.UpdateActiveMode(bench::kW, bench::kH, 30.0f, kFieldProgressive);
  zeInputRendererGL renderer(gl.device.get());
  renderer.SetVideoInput(&input);
  int request = 1;
  // The first frame clones the context and builds the programs: outside the timed loop.
  const auto one = [&] {
    input.SubmitVideoFrame(frame.data(), bench::kW, bench::kH, bench::kW * 2, kPixelYUY2, 0, false);
    renderer.RunOnUploadThread([](zeGfxDevice*) {});
    int width = 0, height = 0;
    benchmark::DoNotOptimize(renderer.GetVideoTexture(request, &width, &height));
    request += 2;
  };
  one();
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) one();
  }
  renderer.SetVideoInput(nullptr);
  renderer.ReleaseGpuObjects();
}
BENCHMARK(BM_InputRenderer_Yuy2_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_SwsScaleYuy2ToBgra_1080p(benchmark::State& state) {
  const std::vector<uint8_t> frame = Yuy2Frame();
  std::vector<uint8_t> bgra(static_cast<size_t>(bench::kFrameBytes));
  SwsContext* context = sws_getContext(bench::kW, bench::kH, AV_PIX_FMT_YUYV422, bench::kW, bench::kH, AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* source[4] = {frame.data(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {bench::kW * 2, 0, 0, 0};
  uint8_t* target[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int targetStride[4] = {bench::kW * 4, 0, 0, 0};
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) {
      sws_scale(context, source, sourceStride, 0, bench::kH, target, targetStride);
      benchmark::DoNotOptimize(bgra.data());
    }
  }
  sws_freeContext(context);
}
BENCHMARK(BM_Reference_SwsScaleYuy2ToBgra_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
