// The record output's conversion pass per 1080p frame (GPU planes for NV12, read back and mapped as
// the encoder maps them) against swscale's BT.709 RGBA-to-NV12 conversion of the same frame.
//
// Software H.264 (type 12) through the media encoder's thread and queue: 300 CPU-made 1080p NV12
// frames with their audio, against a plain libavcodec loop with the options of
// `ffmpeg -c:v libx264 -preset veryfast -bf 0 -g 60 -b:v 6M` on the same frames in the same run
// (reference-counted, as ffmpeg's own frames are, so neither side copies a frame before the codec).
// Frames per second of each; their ratio is the encoder's cost over FFmpeg's own. The plain loop
// runs on a thread of the encoder thread's engine priority (below normal), where the encoder opens
// its codec too, since x264's workers inherit it: on a busy machine the priority alone would
// otherwise decide the ratio. On a shared machine, interleave repeated runs of the two:
//   bench_record --benchmark_filter='Type12|Plain' --benchmark_repetitions=5 (one command)
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "../zeapi/BenchGL.h"
#include "zeapi/record/zeRecordOutput.h"

#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/record/zeMediaEncoder.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 300;

// Ten distinct NV12 pictures, reused in turn (moving diagonal bands).
const std::vector<std::vector<uint8_t>>& Pictures() {
  static const std::vector<std::vector<uint8_t>> pictures = [] {
    std::vector<std::vector<uint8_t>> out(10, std::vector<uint8_t>(kWidth * kHeight * 3 / 2));
    for (int k = 0; k < 10; ++k) {
      uint8_t* y = out[k].data();
      for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) y[r * kWidth + c] = static_cast<uint8_t>(16 + ((r + c + 8 * k) % 200));
      std::memset(y + kWidth * kHeight, 128, kWidth * kHeight / 2);
    }
    return out;
  }();
  return pictures;
}

void BM_MediaEncoderType12(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::vector<int16_t> silence(1600 * 2, 0);
  for (auto _ : state) {
    zeOutputStreamProps props;
    props.encoderType = kEncoderH264Software;
    props.width = kWidth;
    props.height = kHeight;
    props.frameRate = 30.0;
    props.videoBitrate = 6'000'000;
    props.audioBitrate = 128'000;
    props.gopSize = 60;
    // The queue and its frames outlive the encoder, whose thread reads them until it is stopped.
    zeBufferQueue queue;
    queue.Init(16);
    queue.SetReserve(0);
    recordOutputFrame slots[16];
    for (int i = 0; i < 16; ++i) queue.SetBuffer(&slots[i], i);
    zeMediaEncoder encoder;
    if (encoder.SetProps(props) != 0) {
      state.SkipWithError("libx264 did not open");
      return;
    }
    encoder.SetFrameQueue(&queue);
    encoder.StartEncoding();
    for (int k = 0; k < kFrames; ++k) {
      void* item = nullptr;
      while (queue.AcquireWrite(&item, 5, 1) != 0) {
      }
      auto* frame = static_cast<recordOutputFrame*>(item);
      frame->planes[0] = pictures[k % 10].data();
      frame->planes[1] = pictures[k % 10].data() + kWidth * kHeight;
      frame->audio = reinterpret_cast<uint8_t*>(silence.data());
      frame->audioSampleFrames = 1600;
      frame->time = k / 30.0;
      queue.ReleaseWrite(false);
    }
    while (queue.GetCount() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }  // the encoder's destructor flushes the delayed frames
  state.counters["fps"] = benchmark::Counter(kFrames * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediaEncoderType12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same frames through libx264 directly; false when it does not open.
bool PlainEncode(const std::vector<std::vector<uint8_t>>& pictures) {
  {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->time_base = AVRational{1, 30};
    c->framerate = AVRational{30, 1};
    c->gop_size = 60;
    c->max_b_frames = 0;
    c->bit_rate = 6'000'000;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) return false;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Reference-counted pictures, as ffmpeg's decoders give them: the codec takes a reference, no copy.
    std::vector<AVBufferRef*> buffers;
    for (const auto& picture : pictures) {
      buffers.push_back(av_buffer_create(const_cast<uint8_t*>(picture.data()), picture.size(),
                                         [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY));
    }
    for (int k = 0; k <= kFrames; ++k) {
      if (k < kFrames) {
        av_frame_unref(frame);
        frame->format = AV_PIX_FMT_NV12;
        frame->width = kWidth;
        frame->height = kHeight;
        frame->buf[0] = av_buffer_ref(buffers[k % 10]);
        frame->data[0] = const_cast<uint8_t*>(pictures[k % 10].data());
        frame->data[1] = frame->data[0] + kWidth * kHeight;
        frame->linesize[0] = frame->linesize[1] = kWidth;
        frame->pts = k;
      }
      avcodec_send_frame(c, k < kFrames ? frame : nullptr);
      while (avcodec_receive_packet(c, packet) == 0) av_packet_unref(packet);
    }
    for (AVBufferRef*& buffer : buffers) av_buffer_unref(&buffer);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
  }
  return true;
}

void BM_PlainLibavcodecX264(benchmark::State& state) {
  const auto& pictures = Pictures();
  for (auto _ : state) {
    bool opened = false;
    zeThread thread(30, nullptr, [&](void*) { opened = PlainEncode(pictures); }, "plainX264");
    thread.WaitForExit(600000);
    if (!opened) {
      state.SkipWithError("libx264 did not open");
      return;
    }
  }
  state.counters["fps"] = benchmark::Counter(kFrames * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLibavcodecX264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// One frame through the record output: conversion passes, pack-buffer read-back, mapping.
void BM_RecordConversion1080p(benchmark::State& state) {
  bench::GL& gl = bench::Shared();
  if (!gl.device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  zeRecordOutput output;
  output.AddMode(kWidth, kHeight, 30.0f, kFieldProgressive);
  output.SetMode(0);
  output.Bind(gl.device.get(), nullptr, 0);
  zeOutputStreamProps props;
  props.encoderType = kEncoderH264Software;
  props.width = kWidth;
  props.height = kHeight;
  props.frameRate = 30.0;
  props.videoBitrate = 6'000'000;
  props.gopSize = 60;
  if (output.SetupEncoder(props, nullptr) != 0) {
    state.SkipWithError("libx264 did not open");
    return;
  }
  zeRenderTexture* internal = output.GetInternalBuffer();
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  double time = 1.0;
  auto convert = [&] {
    internal->BeginTargetIndex(0, clear, true, 0, "bench");
    output.FinishRender(0, time += 1.0 / 30);
    void* item = nullptr;
    if (output.FrameQueue().PeekRead(&item, 100) != 0 || !item) {
      state.SkipWithError("no frame converted");
      return false;
    }
    auto* frame = static_cast<recordOutputFrame*>(item);
    for (int p = 0; p < output.Layout().planeCount; ++p) {
      benchmark::DoNotOptimize(output.MapPlane(frame->bufferIndex, p));
      output.UnmapPlane(frame->bufferIndex, p);
    }
    output.FrameQueue().ReleaseRead(false);
    return true;
  };
  // The first frame builds the planes and programs.
  if (!convert()) return;
  for (auto _ : state) {
    if (!convert()) return;
  }
}
BENCHMARK(BM_RecordConversion1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwscaleRgbaToNv12_1080p(benchmark::State& state) {
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4, 0x80);
  std::vector<uint8_t> nv12(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_NV12,
                                   SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
  const uint8_t* source[1] = {rgba.data()};
  const int sourceStride[1] = {kWidth * 4};
  uint8_t* target[2] = {nv12.data(), nv12.data() + kWidth * kHeight};
  const int targetStride[2] = {kWidth, kWidth};
  for (auto _ : state) {
    sws_scale(sws, source, sourceStride, 0, kHeight, target, targetStride);
    benchmark::DoNotOptimize(nv12.data());
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleRgbaToNv12_1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
