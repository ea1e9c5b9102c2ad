// A 1920 x 1080 JPEG's 320 x 180 RGBA thumbnail (a new snapshot object a request), alone (/0) and
// after 1080p H.264 thumbnails made first, as a media bin makes them (/1): from the thumbnail
// renderer (`BM_ThumbnailOfAJpegAfterVideoThumbnails`) and from snapshot objects driven on the
// benchmark's thread in the renderer's order with one store of rows (`BM_SnappyJpegAfterVideo...`),
// against FFmpeg's own open, decode and sws_scale of the same JPEG to 320 x 180 RGBA in the same run.
// Counter `faults`: the process's minor page faults a thumbnail (rows in a fresh block for each
// picture show there, some two thousand for a 1080p one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGL.h"
#include "MediaBench.h"
#include "zeapi/facade/zeThumbnailRenderer.h"
#include "zeapi/player/zeMediaFFmpeg.h"
#include "zeapi/player/zeMediaScaler.h"
#include "zeapi/player/zeSnappy.h"

namespace {

constexpr int kThumbW = 320, kThumbH = 180;
// Where a media bin's thumbnails of the 20 s clip are taken before the JPEG's.
constexpr double kVideoTimes[] = {1.0, 4.0, 7.0, 10.0, 13.0, 16.0};

const std::string& Photo1080() {
  static const std::string file =
      benchmedia::MakeOnce("photo_1080.jpg", "-f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -q:v 3");
  return file;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

bool Thumbnail(zeThumbnailRenderer& renderer, const std::string& file, double time,
               std::vector<uint8_t>& pixels) {
  return renderer.MediaFileOpen(file, nullptr, {}, 0) == 0 &&
         renderer.MediaFileSnapshot(time, pixels.data(), kThumbW, kThumbH, nullptr, 0, 0, zeAlphaType{}) == 0;
}

void BM_ThumbnailOfAJpegAfterVideoThumbnails(benchmark::State& state) {
  const std::unique_ptr<zeThumbnailRenderer> made = benchmedia::ServingRenderer(state);
  if (!made) return;
  zeThumbnailRenderer& renderer = *made;
  std::vector<uint8_t> pixels(static_cast<size_t>(kThumbW) * kThumbH * 4);
  const std::string& photo = Photo1080();
  if (state.range(0) != 0)
    for (const double time : kVideoTimes)
      if (!Thumbnail(renderer, benchmedia::Video1080(), time, pixels)) {
        state.SkipWithError("no video thumbnail");
        return;
      }
  const long before = MinorFaults();
  for (auto _ : state) {
    if (!Thumbnail(renderer, photo, 0.0, pixels)) {
      state.SkipWithError("no thumbnail");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["faults"] =
      static_cast<double>(MinorFaults() - before) / static_cast<double>(state.iterations());
  renderer.Shutdown();
}
BENCHMARK(BM_ThumbnailOfAJpegAfterVideoThumbnails)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

// The same requests on snapshot objects driven on this thread in the renderer's order, lent the
// rows of one store as the renderer lends its own: without the renderer's hand-over between threads,
// which the time of the rows above includes.
bool SnappyThumbnail(zeGfxDevice* device, ze::media::ScalerRowsStore& rows, const std::string& file,
                     double time) {
  zeSnappy snappy(device, &rows);
  if (!snappy.Open(file)) return false;
  zeTexObj::SnapshotConfiguration config;
  config.width = kThumbW, config.height = kThumbH;
  config.time = time;
  snappy.TriggerIn(0);
  snappy.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
  snappy.RenderSetup(time, 0);
  snappy.PreRender(time, 0);
  return snappy.GetSnapshot(zeTexObj::kSnapshotWaitMs) != nullptr;
}

void BM_SnappyJpegAfterVideoThumbnails(benchmark::State& state) {
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ze::media::ScalerRowsStore rows;
  const std::string& photo = Photo1080();
  if (state.range(0) != 0)
    for (const double time : kVideoTimes)
      if (!SnappyThumbnail(device, rows, benchmedia::Video1080(), time)) {
        state.SkipWithError("no video thumbnail");
        return;
      }
  const long before = MinorFaults();
  for (auto _ : state)
    if (!SnappyThumbnail(device, rows, photo, 0.0)) {
      state.SkipWithError("no thumbnail");
      break;
    }
  state.counters["faults"] =
      static_cast<double>(MinorFaults() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SnappyJpegAfterVideoThumbnails)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

void BM_Reference_FFmpegJpegThumbnail(benchmark::State& state) {
  const std::string& photo = Photo1080();
  std::vector<uint8_t> rgba(static_cast<size_t>(kThumbW) * kThumbH * 4);
  const long before = MinorFaults();
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, photo.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      avformat_close_input(&format);
      state.SkipWithError("open failed");
      break;
    }
    const AVStream* stream = format->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool done = false;
    while (!done && av_read_frame(format, packet) >= 0) {
      if (avcodec_send_packet(decoder, packet) >= 0 && avcodec_receive_frame(decoder, frame) >= 0) {
        SwsContext* scaler =
            sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), kThumbW,
                           kThumbH, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* rows[4] = {rgba.data(), nullptr, nullptr, nullptr};
        int strides[4] = {kThumbW * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rows, strides);
        sws_freeContext(scaler);
        av_frame_unref(frame);
        done = true;
      }
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    if (!done) {
      state.SkipWithError("no picture");
      break;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  state.counters["faults"] =
      static_cast<double>(MinorFaults() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Reference_FFmpegJpegThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace
