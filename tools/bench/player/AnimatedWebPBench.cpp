// An animated WebP made ready for the player: 50 frames of 640x360 (lossy, ffmpeg's testsrc2) decoded
// by libwebp's demuxer and written whole into an APNG in memory, against the same frames encoded by
// FFmpeg's APNG encoder (which searches each frame's difference to the one before), and against the
// decode alone, the floor both stand on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/base/zeFile.h"
#include "zeapi/gfx/image/zeWebP.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

const std::string& AnimationFile() {
  static const std::string path = [] {
    const std::string file = std::string(PLAYER_BENCH_MEDIA) + ".webp";
    if (!std::filesystem::exists(file)) {
      const std::string command =
          "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=640x360:rate=25 -t 2 -c:v libwebp_anim -q:v "
          "70 "
          "-loop 0 '" +
          file + ".part.webp' && mv '" + file + ".part.webp' '" + file + "'";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
    }
    return file;
  }();
  return path;
}

std::string Bytes() {
  zeFile file(AnimationFile(), std::ios::in | std::ios::binary);
  std::string bytes(file.GetLength(false), '\0');
  file.Read(bytes.data(), bytes.size());
  return bytes;
}

void BM_WebPAnimationToApng(benchmark::State& state) {
  for (auto _ : state) {
    zeFile file(AnimationFile(), std::ios::in | std::ios::binary);
    int frames = 0, milliseconds = 0;
    std::string why;
    std::unique_ptr<zeFile> apng = ze::media::WebPAnimationAsApng(&file, &frames, &milliseconds, &why);
    if (!apng) {
      state.SkipWithError(why.c_str());
      break;
    }
    benchmark::DoNotOptimize(apng->GetLength(false));
  }
}
BENCHMARK(BM_WebPAnimationToApng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_FFmpegApngEncoder(benchmark::State& state) {
  const std::string bytes = Bytes();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (auto _ : state) {
    std::unique_ptr<zeWebP::Frames> frames = zeWebP::Frames::Open(data, bytes.size());
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_APNG);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (!frames || !encoder || !frame || !packet) {
      state.SkipWithError("no encoder");
      break;
    }
    encoder->width = frame->width = frames->Width();
    encoder->height = frame->height = frames->Height();
    encoder->pix_fmt = AV_PIX_FMT_RGBA;
    frame->format = AV_PIX_FMT_RGBA;
    encoder->time_base = AVRational{1, 1000};
    encoder->compression_level = 1;
    size_t written = 0;
    const uint8_t* canvas = nullptr;
    int end = 0, start = 0;
    if (avcodec_open2(encoder, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
      for (; frames->Next(&canvas, &end); start = end) {
        av_frame_make_writable(frame);
        av_image_copy_plane(frame->data[0], frame->linesize[0], canvas, frames->Width() * 4,
                            frames->Width() * 4, frames->Height());
        frame->pts = start;
        avcodec_send_frame(encoder, frame);
        while (avcodec_receive_packet(encoder, packet) >= 0) written += static_cast<size_t>(packet->size);
      }
      avcodec_send_frame(encoder, nullptr);
      while (avcodec_receive_packet(encoder, packet) >= 0) written += static_cast<size_t>(packet->size);
    }
    benchmark::DoNotOptimize(written);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
  }
}
BENCHMARK(BM_Reference_FFmpegApngEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_WebPDecodeAlone(benchmark::State& state) {
  const std::string bytes = Bytes();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (auto _ : state) {
    std::unique_ptr<zeWebP::Frames> frames = zeWebP::Frames::Open(data, bytes.size());
    const uint8_t* canvas = nullptr;
    int end = 0, count = 0;
    while (frames && frames->Next(&canvas, &end)) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_Reference_WebPDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
