#pragma once
// One OpenGL context and device of 1920x1080 for a whole benchmark run, current on the benchmark
// thread, and the description of a frame texture of that size.
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>

#include "zeapi/gfx/device/textureDesc.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

namespace bench {

constexpr int kW = 1920, kH = 1080;
constexpr int64_t kFrameBytes = int64_t{kW} * kH * 4;

inline textureDesc Frame(int32_t access, uint8_t* pixels) {
  textureDesc desc;
  desc.width = kW;
  desc.height = kH;
  desc.pitch = kW * 4;
  desc.size = kW * kH * 4;
  desc.uploadFormat = desc.format = texturePixelFormatBGRA;
  desc.access = access;
  desc.buffer = pixels;
  desc.canCache = 0;
  return desc;
}

struct GL {
  zeGLContextObj* context = nullptr;
  std::unique_ptr<zeGfxDevice> device;
  GL() {
    zeGLContextObj* base = CreateBaseContext();
    if (!base) return;
    context = CloneContext(base);
    MakeContextCurrent(context);
    device.reset(
        zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, kW, kH, context));
  }
};

// An RGBA render target of the given size.
inline std::unique_ptr<zeRenderTexture> RenderTarget(zeGfxDevice* device, int width, int height) {
  renderTextureDesc record;
  record.desc.width = width;
  record.desc.height = height;
  record.desc.pitch = width * 4;
  record.desc.size = width * 4 * height;
  record.desc.format = record.desc.uploadFormat = texturePixelFormatRGBA;
  record.desc.access = textureAccessRenderTarget;
  record.desc.canCache = 0;
  return std::unique_ptr<zeRenderTexture>(zeRenderTexture::Alloc(device, &record, "bench", 1));
}

// The CPU time of the whole process (llvmpipe's raster threads included) across a benchmark's timed
// loop, reported per iteration as "cpu_ms": on a loaded machine wall time says how the scheduler
// shared the cores, this counter how much work the pictures took.
class ProcessCpu {
 public:
  explicit ProcessCpu(benchmark::State& state) : state_(state) {
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start_);
  }
  ~ProcessCpu() {
    timespec end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    const double ms = static_cast<double>(end.tv_sec - start_.tv_sec) * 1e3 +
                      static_cast<double>(end.tv_nsec - start_.tv_nsec) / 1e6;
    if (state_.iterations() > 0) state_.counters["cpu_ms"] = ms / static_cast<double>(state_.iterations());
  }
  ProcessCpu(const ProcessCpu&) = delete;
  ProcessCpu& operator=(const ProcessCpu&) = delete;

 private:
  benchmark::State& state_;
  timespec start_{};
};

inline GL& Shared() {
  static GL gl;
  return gl;
}

}  // namespace bench
