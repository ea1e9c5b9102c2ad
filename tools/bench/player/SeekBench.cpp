// A seek's start (`ze::media::SeekToShow`, the player's seeks and the thumbnails') 8.4 s into 10 s
// VP8 WebMs of 320 x 180 at 30 fps whose grey is cut every second: opaque (the reference, the seek
// every other file takes), with alpha whose key frames the encoder was made to place with the
// colour's at each cut, and with alpha keyed by the encoder alone (the colour at each cut, the alpha
// every 128 frames), where the seek reads back to a colour key frame before an alpha one. The
// demuxer's work only: the decode forward from the start found is not in it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zeapi/player/zeMediaFFmpeg.h"

namespace {

// The clip of the kind (0 opaque, 1 alpha keyed with the colour, 2 alpha keyed by itself), written
// once beside the binary.
std::string Clip(int kind) {
  const std::string file = (std::filesystem::path(PLAYER_BENCH_MEDIA).parent_path() /
                            ("vp8_cuts_" + std::to_string(kind) + ".webm"))
                               .string();
  if (std::filesystem::exists(file)) return file;
  const std::string source =
      "nullsrc=s=320x180:r=30:d=10,format=yuva420p,geq=lum='if(mod(floor(T),2),200,90)':cb=128:cr=128:"
      "a='20+Y*40/H+T*20'";
  // libvpx's encoder keys a cut at its default deadline; it writes no alpha with alternate references.
  const std::string options = kind == 0   ? "-pix_fmt yuv420p"
                              : kind == 1 ? "-pix_fmt yuva420p -force_key_frames 'expr:gte(t,n_forced)'"
                                          : "-pix_fmt yuva420p";
  const std::string command = "ffmpeg -v error -y -nostdin -f lavfi -i \"" + source +
                              "\" -c:v libvpx -auto-alt-ref 0 " + options + " '" + file +
                              ".part.webm' && mv '" + file + ".part.webm' '" + file + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
  return file;
}

void BM_SeekToShowVp8(benchmark::State& state) {
  const std::string file = Clip(static_cast<int>(state.range(0)));
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    state.SkipWithError("no clip");
    avformat_close_input(&format);
    return;
  }
  const AVRational base = format->streams[0]->time_base;
  const int64_t target = av_rescale_q(8400, AVRational{1, 1000}, base);
  const int64_t slack = av_rescale_q(1, AVRational{1, 60}, base);
  for (auto _ : state) benchmark::DoNotOptimize(ze::media::SeekToShow(format, 0, target, slack));
  avformat_close_input(&format);
}
BENCHMARK(BM_SeekToShowVp8)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
