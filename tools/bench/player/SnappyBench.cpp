// A thumbnail request on 20 s of 1080p30 H.264: open, seek to 10 s, decode the first frame at or
// after it and deliver a 320x180 RGBA picture, one new object per request as the thumbnail renderer
// does. The reference in the same run does the same with FFmpeg alone (open, seek, decode, swscale
// to 320x180 RGBA); the ratio of the two rows is what the engine's texture, draw and read-back add.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeSnappy.h"

namespace {

constexpr int kW = 320, kH = 180;
constexpr double kTime = 10.0;

const std::string& SnappyMedia() {
  static const std::string path = bench::Testsrc1080p30(PLAYER_BENCH_MEDIA, 20);
  return path;
}

void BM_SnappySnapshot(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  const std::string& file = SnappyMedia();
  zeTexObj::SnapshotConfiguration config;
  config.width = kW, config.height = kH;
  config.time = kTime;
  for (auto _ : state) {
    zeSnappy snappy(device);
    if (!snappy.Open(file)) {
      state.SkipWithError("open failed");
      break;
    }
    snappy.TriggerIn(0);
    snappy.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
    snappy.RenderSetup(kTime, 0);
    snappy.PreRender(kTime, 0);
    benchmark::DoNotOptimize(snappy.GetSnapshot(zeTexObj::kSnapshotWaitMs));
  }
}
BENCHMARK(BM_SnappySnapshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FFmpegFrameAt(benchmark::State& state) {
  const std::string& file = SnappyMedia();
  std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("open failed");
      break;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    const int64_t target = static_cast<int64_t>(kTime / av_q2d(stream->time_base));
    avformat_seek_file(format, index, std::numeric_limits<int64_t>::min(), target,
                       std::numeric_limits<int64_t>::max(), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool done = false;
    while (!done && av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
        while (!done && avcodec_receive_frame(decoder, frame) >= 0) {
          if (frame->best_effort_timestamp >= target) {
            SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                                kW, kH, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* rows[4] = {rgba.data(), nullptr, nullptr, nullptr};
            int strides[4] = {kW * 4, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rows, strides);
            sws_freeContext(scaler);
            done = true;
          }
          av_frame_unref(frame);
        }
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_FFmpegFrameAt)->Unit(benchmark::kMillisecond)->UseRealTime();

// A thumbnail's conversion of a picture whose rows are no multiple of 64 bytes (1910 x 1080 YUV 4:2:0
// to RGBA): into rows of the scaler's stride, closed up for the texture, against packed rows (with
// room past the last for the scaler's overrun) as the thumbnail made them before.
constexpr int kOddW = 1910, kOddH = 1080;

AVFrame* OddFrame() {
  AVFrame* frame = av_frame_alloc();
  frame->width = kOddW, frame->height = kOddH, frame->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(frame, 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? kOddH / 2 : kOddH); ++y)
      for (int x = 0; x < frame->linesize[p]; ++x)
        frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(x + y);
  return frame;
}

void BM_SnappyScaleIntoScalerRows(benchmark::State& state) {
  AVFrame* frame = OddFrame();
  SwsContext* scaler = sws_getContext(kOddW, kOddH, AV_PIX_FMT_YUV420P, kOddW, kOddH, AV_PIX_FMT_RGBA,
                                      SWS_POINT, nullptr, nullptr, nullptr);
  const ze::media::ScalerRows layout = ze::media::ScalerRowsFor(kOddW, kOddH, 4);
  for (auto _ : state) {
    uint8_t* pixels = ze::media::AllocateScalerRows(layout);
    uint8_t* rows[4] = {pixels, nullptr, nullptr, nullptr};
    int strides[4] = {layout.stride, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, kOddH, rows, strides);
    ze::media::CloseUpRows(pixels, layout.stride, kOddW * 4, kOddH);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
}
BENCHMARK(BM_SnappyScaleIntoScalerRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnappyScaleIntoPackedRows(benchmark::State& state) {
  AVFrame* frame = OddFrame();
  SwsContext* scaler = sws_getContext(kOddW, kOddH, AV_PIX_FMT_YUV420P, kOddW, kOddH, AV_PIX_FMT_RGBA,
                                      SWS_POINT, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kOddW) * 4 * kOddH + 64));
    uint8_t* rows[4] = {pixels, nullptr, nullptr, nullptr};
    int strides[4] = {kOddW * 4, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, kOddH, rows, strides);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
}
BENCHMARK(BM_SnappyScaleIntoPackedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
