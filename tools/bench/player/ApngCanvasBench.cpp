// A huge canvas's APNG frames are composed by the engine's own canvas (libpng reading each frame's rows
// onto it) where other APNGs go to FFmpeg's APNG decoder: 30 frames of 1920 x 1080 that ffmpeg's
// encoder wrote (each the region that changed, blended over or replacing), composed from the
// demuxer's packets held in memory, by the engine's canvas (BM_ApngCanvasFrames) and by FFmpeg's
// decoder (BM_FFmpegApngDecoderFrames, the reference), in the same run. Frames of 16-bit samples
// blended over the canvas, which FFmpeg's decoder does not blend, are composed from their whole
// samples: BM_ApngCanvasBlendedFrames/16 against the same frames in 8 bits (/8, the reference), each of
// ten 1920 x 1080 frames with partial alpha blended over the whole canvas. Counter: frames_per_s.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zeapi/base/zeFile.h"
#include "zeapi/player/zeMediaFFmpeg.h"

namespace apngbench {

constexpr int kFrames = 30;

const std::string& File() {
  static const std::string path = [] {
    // Beside the binary, with the huge canvases' pictures.
    std::filesystem::create_directories(HUGE_CANVAS_BENCH_DIR);
    const std::string file = std::string(HUGE_CANVAS_BENCH_DIR) + "/apng-1080p.png";
    const std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                                std::to_string(kFrames) + " -pix_fmt rgba -plays 0 -f apng '" + file + "'";
    if (std::system(command.c_str()) != 0) return std::string();
    return file;
  }();
  return path;
}

constexpr int kBlendedFrames = 10;

// Ten frames of partial alpha as ffmpeg writes them in PNG files, laid into an APNG whose frames after
// the first blend over the canvas (apng_blend_over.py).
std::string BlendedFile(int depth) {
  const std::string dir = std::string(HUGE_CANVAS_BENCH_DIR) + "/blended" + std::to_string(depth);
  const std::string file = dir + ".png";
  std::filesystem::create_directories(dir);
  const std::string command =
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
      std::to_string(kBlendedFrames) + " -vf format=rgba,colorchannelmixer=aa=0.6 -pix_fmt " +
      (depth == 16 ? "rgba64be" : "rgba") + " '" + dir +
      "/%02d.png' && /usr/bin/python3 '" PLAYER_BENCH_DIR "/apng_blend_over.py' '" + dir + "' '" + file + "'";
  return std::system(command.c_str()) == 0 ? file : std::string();
}

// The demuxer's packets and its stream's parameters.
struct Packets {
  std::vector<AVPacket*> packets;
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  explicit Packets(const std::string& file = File()) {
    AVFormatContext* format = nullptr;
    if (file.empty() || avformat_open_input(&format, file.c_str(), av_find_input_format("apng"), nullptr) < 0)
      return;
    avcodec_parameters_copy(parameters, format->streams[0]->codecpar);
    for (AVPacket* packet = av_packet_alloc(); av_read_frame(format, packet) >= 0; packet = av_packet_alloc())
      packets.push_back(packet);
    avformat_close_input(&format);
  }
  ~Packets() {
    for (AVPacket* packet : packets) av_packet_free(&packet);
    avcodec_parameters_free(&parameters);
  }
};

const Packets& ThePackets() {
  static const Packets packets;
  return packets;
}

// Every frame of the file composed by the engine's canvas from the demuxer's packets, once an iteration.
void ComposeOnTheCanvas(benchmark::State& state, const std::string& file, const Packets& packets, size_t frames) {
  zeFile png(file, std::ios::in | std::ios::binary);
  ze::media::AnimationStream animation;
  if (packets.packets.size() != frames || !ze::media::ReadApngAnimation(&png, &animation, true)) {
    state.SkipWithError("no APNG");
    return;
  }
  ze::media::FrameSource& source = *animation.sources[0];
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    source.Flush();
    for (const AVPacket* packet : packets.packets) {
      if (source.Send(packet) != 0 || source.Receive(frame) != 0) state.SkipWithError("a frame failed");
      benchmark::DoNotOptimize(frame->data[0]);
    }
  }
  av_frame_free(&frame);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
}

void BM_ApngCanvasFrames(benchmark::State& state) { ComposeOnTheCanvas(state, File(), ThePackets(), kFrames); }
BENCHMARK(BM_ApngCanvasFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApngCanvasBlendedFrames(benchmark::State& state) {
  const std::string file = BlendedFile(static_cast<int>(state.range(0)));
  ComposeOnTheCanvas(state, file, Packets(file), kBlendedFrames);
}
BENCHMARK(BM_ApngCanvasBlendedFrames)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FFmpegApngDecoderFrames(benchmark::State& state) {
  const Packets& packets = ThePackets();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_APNG);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  // One thread, as the player decodes a huge canvas.
  decoder->thread_count = 1;
  if (packets.packets.size() != kFrames || avcodec_parameters_to_context(decoder, packets.parameters) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    state.SkipWithError("no APNG decoder");
    avcodec_free_context(&decoder);
    return;
  }
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    avcodec_flush_buffers(decoder);
    for (const AVPacket* packet : packets.packets) {
      if (avcodec_send_packet(decoder, packet) != 0 || avcodec_receive_frame(decoder, frame) != 0)
        state.SkipWithError("a frame failed");
      benchmark::DoNotOptimize(frame->data[0]);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  avcodec_free_context(&decoder);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FFmpegApngDecoderFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace apngbench
