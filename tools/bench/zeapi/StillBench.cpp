// Pictures entering the engine, beside what the libraries do alone: a 4000x3000 4:2:0 JPEG through
// zeJPG (planes, upload, conversion pass on the GPU; at full size and as the player fits it to a
// 1080p output) against TurboJPEG's own full-size decode to BGRA, the same picture stored as red,
// green and blue (one BGRA plane) against TurboJPEG's decode of that file, and a
// 1920x1080 yuv420p frame through the input shader (upload and conversion) against sws_scale.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <turbojpeg.h>
extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchGL.h"
#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/gfx/shader/zeInputConversion.h"
#include "zeapi/gfx/shader/zeInputShader.h"

namespace {

// A 4000x3000 4:2:0 JPEG of smooth ramps and detail, written once.
const std::filesystem::path& JpegFile() {
  static const std::filesystem::path path = [] {
    const int w = 4000, h = 3000;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = static_cast<uint8_t>(x * 255 / w), p[1] = static_cast<uint8_t>(y * 255 / h);
        p[2] = static_cast<uint8_t>((x ^ y) & 0x3F);
      }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zeapi-bench-4000x3000.jpg";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
    tjFree(jpeg);
    tjDestroy(compressor);
    return file;
  }();
  return path;
}

// The same picture stored as red, green and blue (cjpeg -rgb), written once.
const std::filesystem::path& RgbJpegFile() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "zeapi-bench-4000x3000-rgb.jpg";
    const std::string command =
        "djpeg -ppm '" + JpegFile().string() + "' | cjpeg -rgb -quality 90 > '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return file;
  }();
  return path;
}

// As in the engine, whose host gives the device a texture cache: one picture's plane textures are
// the next one's. The picture is converted at the size it was decoded at.
void EngineStill(benchmark::State& state, int maxWidth, int maxHeight, bool allowScale) {
  bench::GL& gl = bench::Shared();
  const std::filesystem::path& path = JpegFile();
  std::unique_ptr<zeRenderTexture> target;
  zeInputConversion conversion(gl.device.get());
  gl.device->SetTextureCacheSizeMB(256);
  auto still = [&] {
    zeFile file(path, std::ios::in | std::ios::binary);
    zeJPG jpeg(gl.device.get(), &file, maxWidth, maxHeight);
    int w, h, ow, oh;
    uploadProps props;
    if (!jpeg.ReadHeader(&w, &h, &ow, &oh, allowScale) || !jpeg.DecodeBody(&props)) state.SkipWithError("decode");
    if (!target || target->width != ow || target->height != oh) target = bench::RenderTarget(gl.device.get(), ow, oh);
    std::unique_ptr<zeInputShader> shader(zeInputShader::Alloc(gl.device.get()));
    shader->pixelExact = true;  // the conversion's quad is the picture's size
    shader->Create(&props, false, 0, zeCOLOR{}, false);
    conversion.Draw(shader.get(), jpeg.planeTextures, jpeg.planeCount, nullptr, target.get(), 0, 0, 0.0f);
    glFinish();
  };
  // First use: the target, the program's compiled variant and the cached plane textures. A cold
  // picture would otherwise be most of a repetition of one or two iterations.
  still();
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) still();
  }
  gl.device->SetTextureCacheSizeMB(0);
  gl.device->EmptyTextureCache();
}

// Full size: a device that holds the whole picture and a caller that asks for it.
void BM_Still_Jpeg4000x3000_Engine(benchmark::State& state) { EngineStill(state, 16384, 16384, false); }
BENCHMARK(BM_Still_Jpeg4000x3000_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The media player's road on a 1080p output: the decode scales by 2/8 in the DCT, to 1000 x 750.
void BM_Still_Jpeg4000x3000_EngineFit1080p(benchmark::State& state) { EngineStill(state, 1920, 1080, true); }
BENCHMARK(BM_Still_Jpeg4000x3000_EngineFit1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU side alone: the planes as TurboJPEG writes them into the textures' memory (black first,
// for what a damaged file's decode leaves), in new textures each time.
void PlanesOnly(benchmark::State& state, const std::filesystem::path& path) {
  bench::GL& gl = bench::Shared();
  bench::ProcessCpu cpu(state);
  for (auto _ : state) {
    zeFile file(path, std::ios::in | std::ios::binary);
    zeJPG jpeg(gl.device.get(), &file, 16384, 16384);
    int w, h, ow, oh;
    uploadProps props;
    if (!jpeg.ReadHeader(&w, &h, &ow, &oh, false) || !jpeg.DecodeBody(&props)) state.SkipWithError("decode");
  }
}

void BM_Still_Jpeg4000x3000_EnginePlanesOnly(benchmark::State& state) { PlanesOnly(state, JpegFile()); }
BENCHMARK(BM_Still_Jpeg4000x3000_EnginePlanesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Still_RgbJpeg4000x3000_EnginePlanesOnly(benchmark::State& state) { PlanesOnly(state, RgbJpegFile()); }
BENCHMARK(BM_Still_RgbJpeg4000x3000_EnginePlanesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void TurboJpegToBGRA(benchmark::State& state, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bgra(static_cast<size_t>(4000) * 3000 * 4);
  tjhandle handle = tjInitDecompress();
  bench::ProcessCpu cpu(state);
  for (auto _ : state) {
    tjDecompress2(handle, data.data(), data.size(), bgra.data(), 4000, 0, 3000, TJPF_BGRA, 0);
    benchmark::DoNotOptimize(bgra.data());
  }
  tjDestroy(handle);
}

void BM_Still_Jpeg4000x3000_TurboJpegToBGRA(benchmark::State& state) { TurboJpegToBGRA(state, JpegFile()); }
BENCHMARK(BM_Still_Jpeg4000x3000_TurboJpegToBGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Still_RgbJpeg4000x3000_TurboJpegToBGRA(benchmark::State& state) {
  TurboJpegToBGRA(state, RgbJpegFile());
}
BENCHMARK(BM_Still_RgbJpeg4000x3000_TurboJpegToBGRA)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kStillW = 1920, kStillH = 1080;

std::vector<uint8_t> Frame420() {
  std::vector<uint8_t> frame(kStillW * kStillH * 3 / 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 / 3);
  return frame;
}

void BM_Input_Yuv420p1080p_Shader(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  std::vector<uint8_t> frame = Frame420();
  const int widths[3] = {kStillW, kStillW / 2, kStillW / 2}, heights[3] = {kStillH, kStillH / 2, kStillH / 2};
  std::unique_ptr<zeTexture> planes[3];
  zeTexture* raw[3];
  for (int i = 0; i < 3; ++i) {
    textureDesc desc;
    desc.width = widths[i];
    desc.height = heights[i];
    desc.pitch = widths[i];
    desc.size = widths[i] * heights[i];
    desc.format = desc.uploadFormat = texturePixelFormatR8;
    desc.access = textureAccessStream;
    desc.canCache = 0;
    planes[i].reset(gl.device->CreateTexture(&desc, 2, "bench", 1));
    raw[i] = planes[i].get();
  }
  uploadProps props;
  props.formatKind = kUploadKindPlanar;
  props.formatCode = kUploadPlain8;
  props.chromaWidthScale = props.chromaHeightScale = 0.5f;
  std::unique_ptr<zeInputShader> shader(zeInputShader::Alloc(gl.device.get()));
  shader->Create(&props, false, 0, zeCOLOR{}, false);
  auto target = bench::RenderTarget(gl.device.get(), kStillW, kStillH);
  zeInputConversion conversion(gl.device.get());
  bench::ProcessCpu cpu(state);
  for (auto _ : state) {
    size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
      uint8_t* cpu = raw[i]->WriteLock(true);
      std::memcpy(cpu, frame.data() + offset, static_cast<size_t>(widths[i]) * heights[i]);
      offset += static_cast<size_t>(widths[i]) * heights[i];
      raw[i]->WriteUnlock(false);
    }
    conversion.Draw(shader.get(), raw, 3, nullptr, target.get(), 0, 0, 0.0f);
    glFinish();
  }
}
BENCHMARK(BM_Input_Yuv420p1080p_Shader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Input_Yuv420p1080p_Swscale(benchmark::State& state) {
  std::vector<uint8_t> frame = Frame420();
  std::vector<uint8_t> bgra(static_cast<size_t>(kStillW) * kStillH * 4);
  SwsContext* sws = sws_getContext(kStillW, kStillH, AV_PIX_FMT_YUV420P, kStillW, kStillH, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  const uint8_t* src[3] = {frame.data(), frame.data() + kStillW * kStillH, frame.data() + kStillW * kStillH * 5 / 4};
  const int srcStride[3] = {kStillW, kStillW / 2, kStillW / 2};
  uint8_t* dst[1] = {bgra.data()};
  const int dstStride[1] = {kStillW * 4};
  bench::ProcessCpu cpu(state);
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, kStillH, dst, dstStride);
    benchmark::DoNotOptimize(bgra.data());
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_Input_Yuv420p1080p_Swscale)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
