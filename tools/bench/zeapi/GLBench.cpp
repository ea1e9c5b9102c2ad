// The OpenGL device on llvmpipe: upload and read-back of a 1920x1080 texture, and drawing N
// full-screen textured quads through the engine, beside a calibration of the renderer's raw fill
// rate (N full-screen triangles of a constant colour drawn with plain GL, and plain clears).
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchGL.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/gl/zeGfxDeviceGL.h"

namespace {

using bench::Frame;
using bench::GL;
using bench::kFrameBytes;
using bench::kH;
using bench::kW;
using bench::Shared;

void BM_GL_Upload1080p(benchmark::State& state) {
  GL& gl = Shared();
  std::vector<uint8_t> pixels(kFrameBytes, 0x40);
  textureDesc desc = Frame(textureAccessDynamic, pixels.data());
  std::unique_ptr<zeTexture> texture(gl.device->CreateTexture(&desc, 2, "bench", 1));
  texture->Bind(gl.device.get(), 0, textureShaderPath3);
  uint8_t value = 0;
  for (auto _ : state) {
    uint8_t* cpu = texture->WriteLock(true);
    cpu[0] = value++;
    texture->WriteUnlock(false);
    texture->Bind(gl.device.get(), 0, textureShaderPath3);  // the upload
    glFinish();
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_GL_Upload1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Read-back straight from the texture, and through the pack buffer with its fence.
void BM_GL_Readback1080p(benchmark::State& state) {
  GL& gl = Shared();
  const bool packBuffer = state.range(0) != 0;
  renderTextureDesc record;
  record.desc = Frame(textureAccessRenderTarget, nullptr);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(gl.device.get(), &record, "bench", 2));
  const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  target->BeginTargetIndex(0, colour, true, 0, "bench");
  zeTexture* texture = target->GetTexture(0);
  for (auto _ : state) {
    if (packBuffer) texture->StartReadback(texturePixelFormatBGRA, true);
    const uint8_t* pixels = texture->ReadLock();
    benchmark::DoNotOptimize(pixels[kFrameBytes - 1]);
    texture->ReadUnlock();
  }
  target->EndTarget(true);
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
  state.SetLabel(packBuffer ? "pack buffer" : "texture");
}
BENCHMARK(BM_GL_Readback1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// N full-screen textured quads through the device (pixCopy, blending on), one frame per iteration.
void BM_GL_DrawQuads(benchmark::State& state) {
  GL& gl = Shared();
  const int quads = static_cast<int>(state.range(0));
  std::vector<uint8_t> pixels(kFrameBytes, 0x80);
  textureDesc desc = Frame(textureAccessDefault, pixels.data());
  std::unique_ptr<zeTexture> source(gl.device->CreateTexture(&desc, 0, "bench", 3));
  renderTextureDesc record;
  record.desc = Frame(textureAccessRenderTarget, nullptr);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(gl.device.get(), &record, "bench", 4));
  const float clear[4] = {0, 0, 0, 0};
  gl.device->SetBlendMode(2);
  for (auto _ : state) {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    for (int i = 0; i < quads; ++i) gl.device->RenderTexture(source.get(), 0, 0, kW, kH);
    target->EndTarget(true);
    glFinish();
  }
  gl.device->SetBlendMode(0);
  state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(quads) * kW * kH / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GL_DrawQuads)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Calibration: the same frames with plain GL and a constant-colour program (no texture fetch),
// and clears alone.
void BM_GL_FillCalibration(benchmark::State& state) {
  GL& gl = Shared();
  const int quads = static_cast<int>(state.range(0));
  static const char* kVertex =
      "#version 330 core\nconst vec2 p[3] = vec2[3](vec2(-1,-1), vec2(3,-1), vec2(-1,3));\n"
      "void main() { gl_Position = vec4(p[gl_VertexID], 0.0, 1.0); }\n";
  static const char* kFragment =
      "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.5, 0.5, 0.5, 0.5); }\n";
  uint32_t program = 0;
  static_cast<zeGfxDeviceGL*>(gl.device.get())->CompileProgram(&program, kVertex, kFragment);
  GLuint vao = 0, fbo = 0, colour = 0;
  glGenVertexArrays(1, &vao);
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glViewport(0, 0, kW, kH);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (auto _ : state) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glBindVertexArray(vao);
    for (int i = 0; i < quads; ++i) glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
  }
  glDisable(GL_BLEND);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(1, &colour);
  glDeleteFramebuffers(1, &fbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(quads) * kW * kH / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(quads == 0 ? "clear only" : "constant colour");
}
BENCHMARK(BM_GL_FillCalibration)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A thread that draws with two contexts by turns (a view's and the device's, as a frame's work binds them),
// through the engine's binding rule, against the same two made current with eglMakeCurrent alone.
void BM_GL_ContextsByTurns(benchmark::State& state) {
  GL& gl = Shared();
  zeGLContextObj* other = CloneContext(gl.context);
  for (auto _ : state) {
    MakeContextCurrent(other);
    MakeContextCurrent(gl.context);
  }
  DestroyContext(other);
  MakeContextCurrent(gl.context);
}
BENCHMARK(BM_GL_ContextsByTurns)->Unit(benchmark::kMicrosecond);

void BM_Reference_EglMakeCurrentByTurns(benchmark::State& state) {
  GL& gl = Shared();
  zeGLContextObj* other = CloneContext(gl.context);
  const auto bind = [](zeGLContextObj* context) {
    eglMakeCurrent(static_cast<EGLDisplay>(context->dc), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   static_cast<EGLContext>(context->rc));
  };
  for (auto _ : state) {
    bind(other);
    bind(gl.context);
  }
  DestroyContext(other);
  MakeContextCurrent(gl.context);
}
BENCHMARK(BM_Reference_EglMakeCurrentByTurns)->Unit(benchmark::kMicrosecond);

}  // namespace
