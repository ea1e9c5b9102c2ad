// A media fill showing a 3840x2160 picture 400 wide: its three halving passes (to 1920, 960 and
// 480 wide) per frame. The reference in the same run is the cheapest reduction there is: one copy
// pass of the whole picture into a 480x270 target (point sampled, so it aliases).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchGL.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaFill.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

// A few frames of a 3840x2160 gradient, written once beside the binary.
const std::string& UhdMedia() {
  static const std::string path = [] {
    const std::string file = std::string(PLAYER_BENCH_MEDIA) + ".uhd.mkv";
    if (!std::filesystem::exists(file)) {
      const std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i gradients=s=3840x2160:r=25:d=0.2 "
                                  "-c:v ffv1 -pix_fmt yuv420p '" + file + ".part.mkv' && mv '" + file +
                                  ".part.mkv' '" + file + "'";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
    }
    return file;
  }();
  return path;
}

// The compositor's part a fill needs: its private effects from the shipped folder.
class EffectOwner : public zeBasicRenderer {
 public:
  explicit EffectOwner(zeGfxDevice* device) : device_(device) {}
  zeBHFX* CreateTX(const zeTransition*) override { return nullptr; }
  zeBHFX* LoadPrivateFX(std::string_view name) override {
    zeBHFX* fx = zeBHFX::Alloc(device_, "bench", 0);
    if (fx && fx->Load(std::filesystem::path(ZE_GLSL_DIR) / std::string(name)) == 0) return fx;
    delete fx;
    return nullptr;
  }

 private:
  zeGfxDevice* device_;
};

void BM_MediaFillDownsample2160pTo480(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) return state.SkipWithError("no OpenGL device");
  ze::ScopedManualAudioClients clients;
  EffectOwner owner(device);
  zeMediaFillBasePlayer player(device);
  if (player.Open(UhdMedia()) != 0) return state.SkipWithError("open failed");
  player.seekWaitMs = 30000;
  player.forceSeek = true;
  player.Seek(0.0, true);
  zeMediaFill fill(&player);
  fill.SetOwner(&owner);
  fill.Create(0, 0, 400, 225, 0.0f, 0);
  long frame = 0;
  // The first frame plans the levels, converts the picture and builds the programs.
  fill.RenderSetup(0.0, frame);
  fill.PreRender(0.0, frame);
  glFinish();
  if (fill.downsampleCount != 3 || !fill.baseTexture) return state.SkipWithError("no levels");
  for (auto _ : state) {
    ++frame;
    fill.PreRender(frame / 25.0, frame);  // the player has no new picture: only the levels are drawn
    glFinish();  // llvmpipe draws when asked to finish
  }
  state.counters["conversions"] = player.conversionCount;
}
BENCHMARK(BM_MediaFillDownsample2160pTo480)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_CopyPass2160pTo480(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) return state.SkipWithError("no OpenGL device");
  renderTextureDesc source;
  source.desc = bench::Frame(textureAccessRenderTarget, nullptr);
  source.desc.width = 3840, source.desc.height = 2160, source.desc.pitch = 3840 * 4;
  source.desc.size = source.desc.pitch * 2160;
  source.desc.format = source.desc.uploadFormat = texturePixelFormatRGBA;
  std::unique_ptr<zeRenderTexture> picture(zeRenderTexture::Alloc(device, &source, "bench", 1));
  renderTextureDesc record = source;
  record.desc.width = 480, record.desc.height = 270, record.desc.pitch = 480 * 4;
  record.desc.size = record.desc.pitch * 270;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device, &record, "bench", 2));
  target->BuildQuad(3840, 2160);
  std::unique_ptr<zeOutputShader> shader(zeOutputShader::Alloc(device));
  const float clear[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    target->BeginTargetIndex(0, clear, true, 0, "bench");
    device->BindTexture(picture->GetTexture(0), 0, textureShaderPath3);
    if (shader->UseProgram(zeOutputShader::kCopy, 0)) target->DrawQuad();
    target->EndTarget(false);
    glFinish();
  }
}
BENCHMARK(BM_Reference_CopyPass2160pTo480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
