// A clean stop's plain file: the index made in place over a minute of fragments (zeWritePlainIndex:
// the fragmented moov's length declared, the moov appended and synced, the one joining write)
// against FFmpeg making the plain file of the same fragments itself (libavformat copying every packet
// into a new MOV, as `ffmpeg -i f.mov -c copy p.mov`, then synced). Both start from a fresh copy of
// the fragments in the page cache; the ratio is the stop's cost over FFmpeg's.
//
// The running file, fragment by fragment: the same minute written through zeRecordFile (each whole
// fragment committed: started on its way to the disk, its length declared in the moov) against
// FFmpeg's own file output flushed after each fragment; the ratio is the recording file's cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "zeapi/record/zeMovIndex.h"
#include "zeapi/record/zeRecordFile.h"

namespace {

// A minute of 25 fps 640x360 ProRes and AAC in the recorder's fragments, made once.
const std::string& Fragments() {
  static const std::string path = [] {
    const std::string made = (std::filesystem::temp_directory_path() / "bench_plain_index_fragments.mov").string();
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=r=48000 -t 60 "
        "-c:v prores_ks -profile:v 0 -c:a aac -movflags empty_moov+delay_moov+default_base_moof+skip_trailer "
        "-frag_duration 1000000 '" + made + "'";
    if (std::system(command.c_str()) != 0) return std::string();
    return made;
  }();
  return path;
}

std::string FreshCopy(const std::string& name) {
  const std::string copy = (std::filesystem::temp_directory_path() / name).string();
  std::filesystem::copy_file(Fragments(), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

void BM_PlainIndexInPlace(benchmark::State& state) {
  if (Fragments().empty()) {
    state.SkipWithError("ffmpeg made no fragments");
    return;
  }
  int64_t samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = FreshCopy("bench_plain_index_in_place.mov");
    state.ResumeTiming();
    const zePlainIndexResult result = zeWritePlainIndex(path);
    if (result.error != 0) state.SkipWithError(result.why.c_str());
    samples = result.samples;
  }
  state.counters["samples"] = static_cast<double>(samples);
  std::filesystem::remove(std::filesystem::temp_directory_path() / "bench_plain_index_in_place.mov");
}
BENCHMARK(BM_PlainIndexInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// FFmpeg's own plain file of the same fragments: every packet copied into a new MOV.
bool Remux(const std::string& from, const std::string& to) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0;
  AVFormatContext* out = nullptr;
  ok = ok && avformat_alloc_output_context2(&out, nullptr, "mov", to.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    ok = stream && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
    if (ok) stream->codecpar->codec_tag = 0, stream->time_base = in->streams[i]->time_base;
  }
  ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  while (ok && av_read_frame(in, packet) >= 0) {
    av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                         out->streams[packet->stream_index]->time_base);
    ok = av_interleaved_write_frame(out, packet) >= 0;
  }
  av_packet_free(&packet);
  ok = ok && av_write_trailer(out) >= 0;
  if (out && out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  if (!ok) return false;
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return synced;
}

void BM_PlainFileByFFmpeg(benchmark::State& state) {
  if (Fragments().empty()) {
    state.SkipWithError("ffmpeg made no fragments");
    return;
  }
  const std::string to = (std::filesystem::temp_directory_path() / "bench_plain_index_ffmpeg.mov").string();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string from = FreshCopy("bench_plain_index_source.mov");
    state.ResumeTiming();
    if (!Remux(from, to)) state.SkipWithError("FFmpeg did not copy the fragments");
  }
  std::filesystem::remove(to);
  std::filesystem::remove(std::filesystem::temp_directory_path() / "bench_plain_index_source.mov");
}
BENCHMARK(BM_PlainFileByFFmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The minute's bytes cut where each fragment ends (the header goes with the first, as the muxer
// writes it).
const std::vector<std::vector<uint8_t>>& FragmentWrites() {
  static const std::vector<std::vector<uint8_t>> writes = [] {
    std::vector<std::vector<uint8_t>> out;
    std::ifstream in(Fragments(), std::ios::binary);
    const std::vector<uint8_t> d{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t start = 0;
    for (size_t at = 0; at + 8 <= d.size();) {
      const size_t size = (size_t{d[at]} << 24) | (size_t{d[at + 1]} << 16) | (size_t{d[at + 2]} << 8) | d[at + 3];
      if (size < 8 || at + size > d.size()) break;
      const bool mdat = std::memcmp(&d[at + 4], "mdat", 4) == 0;
      at += size;
      if (mdat) {
        out.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(start), d.begin() + static_cast<std::ptrdiff_t>(at));
        start = at;
      }
    }
    return out;
  }();
  return writes;
}

void BM_RecordFileFragments(benchmark::State& state) {
  const auto& writes = FragmentWrites();
  if (writes.empty()) {
    state.SkipWithError("ffmpeg made no fragments");
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() / "bench_record_file.mov").string();
  for (auto _ : state) {
    zeRecordFile file;
    if (file.Open(path) != 0) state.SkipWithError("cannot open");
    for (const auto& w : writes) {
      avio_write(file.Context(), w.data(), static_cast<int>(w.size()));
      file.Commit();
    }
    file.Close();
  }
  state.counters["fragments"] = static_cast<double>(writes.size());
  std::filesystem::remove(path);
}
BENCHMARK(BM_RecordFileFragments)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FFmpegFileFragments(benchmark::State& state) {
  const auto& writes = FragmentWrites();
  if (writes.empty()) {
    state.SkipWithError("ffmpeg made no fragments");
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() / "bench_ffmpeg_file.mov").string();
  for (auto _ : state) {
    AVIOContext* out = nullptr;
    if (avio_open(&out, path.c_str(), AVIO_FLAG_WRITE) < 0) state.SkipWithError("cannot open");
    for (const auto& w : writes) {
      avio_write(out, w.data(), static_cast<int>(w.size()));
      avio_flush(out);
    }
    avio_closep(&out);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_FFmpegFileFragments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
