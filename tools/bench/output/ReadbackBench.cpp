// A 1080p frame of the publish ring converted to UYVY on the device and mapped, beside a plain
// read-back of the same frame size (BGRA) and libswscale's BGRA to UYVY (BT.709, limited range).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <vector>

#include "BenchGL.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

class BenchOutput : public zeBaseOutput {
 public:
  BenchOutput() {
    outputType_ = kOutputTypeSDI;
    SetBufferFormat(0);
  }
};

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> bgra(bench::kFrameBytes);
  for (int y = 0; y < bench::kH; ++y) {
    for (int x = 0; x < bench::kW; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * bench::kW + x) * 4];
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x + y), p[3] = 255;
    }
  }
  return bgra;
}

void BM_Output_ReadbackUYVY1080p(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (device == nullptr) return state.SkipWithError("no OpenGL");
  BenchOutput output;
  output.AddMode(bench::kW, bench::kH, 60.0f, kFieldProgressive);
  output.SetMode(0);
  output.Bind(device, nullptr, 0);
  output.SetOutputSize(bench::kW, bench::kH);
  renderTextureDesc record;
  record.desc = bench::Frame(textureAccessRenderTarget, nullptr);
  record.desc.width = bench::kW / 2;
  record.desc.pitch = bench::kW * 2;
  record.desc.size = bench::kW * 2 * bench::kH;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device, &record, "bench", 0));
  textureDesc desc = record.desc;
  std::unique_ptr<zeTexture> readback(device->CreateTexture(&desc, 0, "bench", 0));
  output.SetReadbackTarget(target.get());
  std::vector<uint8_t> picture = Picture();
  textureDesc frameDesc = bench::Frame(textureAccessDefault, picture.data());
  std::unique_ptr<zeTexture> frame(device->CreateTexture(&frameDesc, 0, "bench", 0));
  for (auto _ : state) {
    output.StartRender(0, zeCOLOR{}, true, 1, "bench");
    device->BindTexture(frame.get(), 0, textureShaderPath3);
    frame->DrawFullScreen();
    output.FinishRender(0, 0.0);
    output.ReadbackRender(readback.get());
    const uint8_t* bytes = readback->ReadLock();
    benchmark::DoNotOptimize(bytes[0]);
    readback->ReadUnlock();
  }
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  delete output.GetStrip();
  state.SetBytesProcessed(state.iterations() * bench::kFrameBytes);
}
BENCHMARK(BM_Output_ReadbackUYVY1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same frame drawn into a render target and read back as BGRA, no conversion.
void BM_Reference_DrawAndReadPixels1080p(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (device == nullptr) return state.SkipWithError("no OpenGL");
  renderTextureDesc record;
  record.desc = bench::Frame(textureAccessRenderTarget, nullptr);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device, &record, "bench", 0));
  std::vector<uint8_t> picture = Picture();
  textureDesc frameDesc = bench::Frame(textureAccessDefault, picture.data());
  std::unique_ptr<zeTexture> frame(device->CreateTexture(&frameDesc, 0, "bench", 0));
  const float clear[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    device->BindTexture(frame.get(), 0, textureShaderPath3);
    frame->DrawFullScreen();
    target->EndTarget(false);
    const uint8_t* bytes = target->GetTexture(0)->ReadLock();
    benchmark::DoNotOptimize(bytes[0]);
    target->GetTexture(0)->ReadUnlock();
  }
  state.SetBytesProcessed(state.iterations() * bench::kFrameBytes);
}
BENCHMARK(BM_Reference_DrawAndReadPixels1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: libswscale converting the frame in memory.
void BM_Reference_SwsBGRAToUYVY1080p(benchmark::State& state) {
  std::vector<uint8_t> picture = Picture();
  std::vector<uint8_t> uyvy(static_cast<size_t>(bench::kW) * 2 * bench::kH);
  SwsContext* context = sws_getContext(bench::kW, bench::kH, AV_PIX_FMT_BGRA, bench::kW, bench::kH,
                                       AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
  const int* table = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(context, table, 1, table, 0, 0, 1 << 16, 1 << 16);
  const uint8_t* source[1] = {picture.data()};
  const int sourceStride[1] = {bench::kW * 4};
  uint8_t* destination[1] = {uyvy.data()};
  const int destinationStride[1] = {bench::kW * 2};
  for (auto _ : state) {
    sws_scale(context, source, sourceStride, 0, bench::kH, destination, destinationStride);
    benchmark::DoNotOptimize(uyvy[0]);
  }
  sws_freeContext(context);
  state.SetBytesProcessed(state.iterations() * bench::kFrameBytes);
}
BENCHMARK(BM_Reference_SwsBGRAToUYVY1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
