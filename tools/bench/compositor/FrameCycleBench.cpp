// One 1080p frame cycle of the compositor (4 still layers at 50 % opacity, one offscreen output,
// finished on the GPU), composed layer by layer (argument 0) and through blend groups (1), beside
// the same composition through an FFmpeg overlay filter graph fed the same frames, in the same run.
// Argument 2 composes layer by layer with one draw per layer (no layer stack), for comparison.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchGL.h"
#include "platform/clock/Clock.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/gl/zeGLContext.h"

namespace {

constexpr int kW = 1920, kH = 1080, kLayers = 4;

// Layer i's picture, BGRA rows from the top: a pattern of its own so no two layers are alike.
std::vector<uint8_t> Picture(int i) {
  std::vector<uint8_t> bgra(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x * (i + 1)), p[1] = static_cast<uint8_t>(y * (i + 2)),
      p[2] = static_cast<uint8_t>((x + y) * (i + 3)), p[3] = 255;
    }
  }
  return bgra;
}

void CompositorFrame(benchmark::State& state) {
  tavplatform::clock::ScopedManualClock clock;
  zeGLContextObj* base = CreateBaseContext();
  zeGLContextObj* context = base ? CloneContext(base) : nullptr;
  if (!context) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  auto renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, state.range(0) == 1, nullptr);
  renderer->Mixer().SetLayerStacking(state.range(0) != 2);
  if (renderer->Create(1, context, ZE_GLSL_DIR, kW, kH, 0, true) != kErrorNone) {
    state.SkipWithError("no compositor");
    return;
  }
  MakeContextCurrent(context);
  zeOffscreenOutput output(kW, kH);
  zeSnapScene scene;
  for (int i = 0; i < kLayers; ++i) {
    zeSnapScene::Layer layer;
    layer.bgra = Picture(i);
    layer.width = kW, layer.height = kH;
    layer.rect = {0, 0, kW, kH};
    layer.opacity = 0.5f;
    scene.layers.push_back(std::move(layer));
  }
  scene.displays.push_back({"D0", kW, kH, {{{0, 0, kW, kH}, {0, 0, kW, kH}, 0.0}}});
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  if (!scene.Apply(*renderer, {&output})) {
    state.SkipWithError("pictures not readied");
    return;
  }
  // Placed, uploaded and drawn once before timing.
  driver.Frames(3);
  glFinish();
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) {
      driver.Frame();
      glFinish();
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The last frame's bytes, for comparing a change to the frame against the frame before it.
  if (const char* path = std::getenv("BENCH_COMPOSITOR_FRAME")) {
    int width = 0, height = 0;
    const std::vector<uint8_t> rgba = output.PictureRGBA(&width, &height);
    std::ofstream(path + std::string("-") + std::to_string(state.range(0)) + ".rgba", std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
  }
  driver.Stop(true);
  // The output's ring is made of the compositor's device: it goes first.
  MakeContextCurrent(context);
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  renderer.reset();
  MakeContextCurrent(nullptr);
  DestroyContext(context);
}

// The overlay graph: a transparent frame under the four pictures, each at half opacity.
void FfmpegOverlay(benchmark::State& state) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  std::vector<AVFilterContext*> sources;
  std::string description;
  const std::string args = "video_size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                           ":pix_fmt=rgba:time_base=1/60:pixel_aspect=1/1";
  for (int i = 0; i <= kLayers; ++i) {
    AVFilterContext* source = nullptr;
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), ("in" + std::to_string(i)).c_str(),
                                     args.c_str(), nullptr, graph) < 0) {
      state.SkipWithError("no buffer source");
      return;
    }
    sources.push_back(source);
  }
  AVFilterContext* sink = nullptr;
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  std::string chain = "[in0]";
  for (int i = 1; i <= kLayers; ++i) {
    chain += "[in" + std::to_string(i) + "]overlay=format=rgb:eof_action=pass";
    chain += i < kLayers ? "[t" + std::to_string(i) + "];[t" + std::to_string(i) + "]" : "[out]";
  }
  AVFilterInOut* outputs = nullptr;
  AVFilterInOut* last = nullptr;
  for (int i = 0; i <= kLayers; ++i) {
    AVFilterInOut* entry = avfilter_inout_alloc();
    entry->name = av_strdup(("in" + std::to_string(i)).c_str());
    entry->filter_ctx = sources[static_cast<size_t>(i)];
    entry->pad_idx = 0;
    if (last) last->next = entry; else outputs = entry;
    last = entry;
  }
  AVFilterInOut* inputs = avfilter_inout_alloc();
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  inputs->pad_idx = 0;
  if (avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    state.SkipWithError("graph not configured");
    return;
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  // RGBA frames; the pictures with alpha 128 for their opacity, the base transparent.
  std::vector<AVFrame*> frames;
  for (int i = 0; i <= kLayers; ++i) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_RGBA, frame->width = kW, frame->height = kH;
    av_frame_get_buffer(frame, 0);
    const std::vector<uint8_t> bgra = i == 0 ? std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4, 0) : Picture(i - 1);
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
      for (int x = 0; x < kW; ++x) {
        const uint8_t* s = &bgra[(static_cast<size_t>(y) * kW + x) * 4];
        row[x * 4] = s[2], row[x * 4 + 1] = s[1], row[x * 4 + 2] = s[0], row[x * 4 + 3] = i == 0 ? 0 : 128;
      }
    }
    frames.push_back(frame);
  }
  AVFrame* result = av_frame_alloc();
  int64_t pts = 0;
  bench::ProcessCpu cpu(state);
  for (auto _ : state) {
    bool fed = true;
    for (int i = 0; i <= kLayers && fed; ++i) {
      frames[static_cast<size_t>(i)]->pts = pts;
      fed = av_buffersrc_add_frame_flags(sources[static_cast<size_t>(i)], frames[static_cast<size_t>(i)],
                                         AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
    }
    if (!fed) {
      state.SkipWithError("the overlay graph refused a frame");
      break;
    }
    ++pts;
    if (av_buffersink_get_frame(sink, result) >= 0) av_frame_unref(result);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  av_frame_free(&result);
  for (AVFrame* frame : frames) av_frame_free(&frame);
  avfilter_graph_free(&graph);
}

}  // namespace

BENCHMARK(CompositorFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FfmpegOverlay)->Unit(benchmark::kMillisecond)->UseRealTime();
