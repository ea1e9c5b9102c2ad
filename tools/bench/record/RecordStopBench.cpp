// The stop of a long recording: minutes of 1080p ProRes (Proxy, 25 fps, with AAC) in the media
// encoder's file form (fragments of a second through zeRecordFile, the encoder's muxer options), then
// what a clean stop does to it, timed: the muxer's trailer (the last fragment) and the plain index
// written over the fragments in place, on disk at the end (zeWritePlainIndex syncs). Against FFmpeg's
// own plain MOV of the same packets (the sample tables kept in memory, one moov written at the end),
// its trailer, close and a sync timed the same way, in the same run. The encoder's backlog (frames
// still queued at the stop) comes on top of either and is not part of this.
// Counters: the seconds recorded, the file's size, what it takes on disk (st_blocks; one copy of
// the media, never a second), the files in its folder after the stop (1), the index's size and the
// fragments it read.
//   bench_record --benchmark_filter=Stop
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "zeapi/record/zeMovIndex.h"
#include "zeapi/record/zeRecordFile.h"

namespace {

constexpr int kStopWidth = 1920, kStopHeight = 1080, kStopRate = 25;

// One second of packets, repeated: 25 ProRes Proxy pictures (a band moving across them) and a second
// of AAC silence, each with its codec's parameters.
struct SecondOfPackets {
  AVCodecParameters* video = avcodec_parameters_alloc();
  AVCodecParameters* audio = avcodec_parameters_alloc();
  std::vector<AVPacket*> pictures, sound;
};

std::vector<AVPacket*> Drain(AVCodecContext* codec, AVFrame* frame) {
  std::vector<AVPacket*> packets;
  avcodec_send_frame(codec, frame);
  for (AVPacket* p = av_packet_alloc(); avcodec_receive_packet(codec, p) == 0; p = av_packet_alloc())
    packets.push_back(p);
  return packets;
}

const SecondOfPackets& OneSecond() {
  static const SecondOfPackets second = [] {
    SecondOfPackets made;
    const AVCodec* prores = avcodec_find_encoder_by_name("prores_ks");
    AVCodecContext* v = avcodec_alloc_context3(prores);
    v->width = kStopWidth;
    v->height = kStopHeight;
    v->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    v->time_base = AVRational{1, kStopRate};
    av_opt_set_int(v->priv_data, "profile", 0, 0);
    avcodec_open2(v, prores, nullptr);
    AVFrame* picture = av_frame_alloc();
    picture->format = v->pix_fmt;
    picture->width = kStopWidth;
    picture->height = kStopHeight;
    av_frame_get_buffer(picture, 32);
    for (int k = 0; k < kStopRate; ++k) {
      av_frame_make_writable(picture);
      for (int p = 0; p < 3; ++p) {
        const int width = p == 0 ? kStopWidth : kStopWidth / 2;
        for (int y = 0; y < kStopHeight; ++y) {
          auto* row = reinterpret_cast<uint16_t*>(picture->data[p] + y * picture->linesize[p]);
          for (int x = 0; x < width; ++x) row[x] = static_cast<uint16_t>(p ? 512 : 64 + ((x + y + 40 * k) % 876));
        }
      }
      picture->pts = k;
      for (AVPacket* packet : Drain(v, picture)) made.pictures.push_back(packet);
    }
    for (AVPacket* packet : Drain(v, nullptr)) made.pictures.push_back(packet);
    avcodec_parameters_from_context(made.video, v);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* a = avcodec_alloc_context3(aac);
    a->sample_rate = 48000;
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->bit_rate = 128000;
    a->time_base = AVRational{1, 48000};
    av_channel_layout_default(&a->ch_layout, 2);
    avcodec_open2(a, aac, nullptr);
    AVFrame* silence = av_frame_alloc();
    silence->format = a->sample_fmt;
    silence->nb_samples = a->frame_size;
    av_channel_layout_copy(&silence->ch_layout, &a->ch_layout);
    av_frame_get_buffer(silence, 0);
    for (int k = 0; k * a->frame_size < 48000; ++k) {
      av_frame_make_writable(silence);
      for (int c = 0; c < 2; ++c) std::fill_n(reinterpret_cast<float*>(silence->data[c]), a->frame_size, 0.0f);
      silence->pts = static_cast<int64_t>(k) * a->frame_size;
      for (AVPacket* packet : Drain(a, silence)) made.sound.push_back(packet);
    }
    avcodec_parameters_from_context(made.audio, a);
    av_frame_free(&picture);
    av_frame_free(&silence);
    avcodec_free_context(&v);
    avcodec_free_context(&a);
    return made;
  }();
  return second;
}

// A muxer over `path` holding `seconds` of the packets: in fragments through zeRecordFile (the
// encoder's form) when `file` is given, else FFmpeg's plain MOV through its own output.
AVFormatContext* Record(const std::string& path, int seconds, zeRecordFile* file) {
  const SecondOfPackets& packets = OneSecond();
  AVFormatContext* context = nullptr;
  avformat_alloc_output_context2(&context, nullptr, "mov", path.c_str());
  AVStream* video = avformat_new_stream(context, nullptr);
  AVStream* audio = avformat_new_stream(context, nullptr);
  avcodec_parameters_copy(video->codecpar, packets.video);
  avcodec_parameters_copy(audio->codecpar, packets.audio);
  video->time_base = AVRational{1, kStopRate};
  audio->time_base = AVRational{1, 48000};
  AVDictionary* options = nullptr;
  if (file) {
    file->Open(path);
    context->pb = file->Context();
    zeSetRecordFileOptions(&options);
    context->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  } else {
    avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE);
  }
  const int written = avformat_write_header(context, &options);
  av_dict_free(&options);
  if (written < 0) {
    if (!file) avio_closep(&context->pb);
    avformat_free_context(context);
    return nullptr;
  }
  const int64_t audioStep = packets.sound.size() > 1 ? packets.sound[1]->pts - packets.sound[0]->pts : 1024;
  for (int s = 0; s < seconds; ++s) {
    size_t heard = 0;
    for (size_t k = 0; k < packets.pictures.size(); ++k) {
      AVPacket* picture = av_packet_clone(packets.pictures[k]);
      picture->pts = picture->dts = static_cast<int64_t>(s) * kStopRate + static_cast<int64_t>(k);
      picture->duration = 1;
      picture->stream_index = video->index;
      av_packet_rescale_ts(picture, AVRational{1, kStopRate}, video->time_base);
      av_interleaved_write_frame(context, picture);
      av_packet_free(&picture);
      // The sound up to the end of this picture.
      const int64_t until = (static_cast<int64_t>(k) + 1) * 48000 / kStopRate;
      for (; heard < packets.sound.size() && static_cast<int64_t>(heard) * audioStep < until; ++heard) {
        AVPacket* sound = av_packet_clone(packets.sound[heard]);
        sound->pts = sound->dts = static_cast<int64_t>(s) * 48000 + static_cast<int64_t>(heard) * audioStep;
        sound->duration = audioStep;
        sound->stream_index = audio->index;
        av_packet_rescale_ts(sound, AVRational{1, 48000}, audio->time_base);
        av_interleaved_write_frame(context, sound);
        av_packet_free(&sound);
      }
      if (file) file->Commit();
    }
  }
  return context;
}

// The file's size and what it takes on disk: their ratio near 1 is one copy of the media, and the
// stop made no other file (the folder holds this one alone).
void Figures(benchmark::State& state, const std::string& path, int seconds) {
  struct stat st {};
  stat(path.c_str(), &st);
  state.counters["recorded_s"] = seconds;
  state.counters["file_MB"] = static_cast<double>(st.st_size) / 1e6;
  state.counters["disk_MB"] = static_cast<double>(st.st_blocks) * 512.0 / 1e6;
  state.counters["files"] = static_cast<double>(std::distance(
      std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()), std::filesystem::directory_iterator()));
}

std::string Scratch(const char* name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_record_stop";
  std::filesystem::create_directories(folder);
  return (folder / name).string();
}

void BM_StopOfALongRecordingInPlace(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0)) * 60;
  const std::string path = Scratch("fragments.mov");
  zePlainIndexResult index;
  for (auto _ : state) {
    state.PauseTiming();
    zeRecordFile file;
    AVFormatContext* context = Record(path, seconds, &file);
    if (!context) {
      state.SkipWithError("the recording did not start");
      break;
    }
    state.ResumeTiming();
    av_write_trailer(context);
    file.Commit();
    file.Close();
    context->pb = nullptr;
    index = zeWritePlainIndex(path);
    state.PauseTiming();
    avformat_free_context(context);
    Figures(state, path, seconds);
    state.ResumeTiming();
  }
  if (index.error != 0) state.SkipWithError(index.why.c_str());
  state.counters["index_KB"] = static_cast<double>(index.indexBytes) / 1e3;
  state.counters["fragments"] = static_cast<double>(index.fragments);
  std::filesystem::remove(path);
}
BENCHMARK(BM_StopOfALongRecordingInPlace)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_StopOfFFmpegsPlainMov(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0)) * 60;
  const std::string path = Scratch("plain.mov");
  for (auto _ : state) {
    state.PauseTiming();
    AVFormatContext* context = Record(path, seconds, nullptr);
    if (!context) {
      state.SkipWithError("the recording did not start");
      break;
    }
    state.ResumeTiming();
    av_write_trailer(context);
    avio_closep(&context->pb);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      fdatasync(fd);
      ::close(fd);
    }
    state.PauseTiming();
    avformat_free_context(context);
    Figures(state, path, seconds);
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_StopOfFFmpegsPlainMov)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
