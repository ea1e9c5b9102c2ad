// The running recording file, fragment by fragment: a minute of 640x360 ProRes and AAC in the
// recorder's fragments (made once by FFmpeg) written through zeRecordFile, each whole fragment
// committed (started on its way to the disk, its length declared in the moov), against FFmpeg's own
// file output flushed after each fragment, in the same run; the ratio is the recording file's cost.
// (The stop's plain index: RecordStopBench.cpp.)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "zeapi/record/zeRecordFile.h"

namespace {

// A minute of 25 fps 640x360 ProRes and AAC in the recorder's fragments, made once.
const std::string& Fragments() {
  static const std::string path = [] {
    const std::string made = (std::filesystem::temp_directory_path() / "bench_record_file_fragments.mov").string();
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=r=48000 -t 60 "
        "-c:v prores_ks -profile:v 0 -c:a aac -movflags empty_moov+delay_moov+default_base_moof+skip_trailer "
        "-frag_duration 1000000 '" + made + "'";
    if (std::system(command.c_str()) != 0) return std::string();
    return made;
  }();
  return path;
}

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
