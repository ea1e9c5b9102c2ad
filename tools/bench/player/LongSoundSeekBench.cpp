// An exact seek of the player (`zeMediaPlayer::Seek`, what a jump on the transport asks for) to frame 25
// and then to the last frame of a 2 s, 320 x 180, 25 fps H.264 picture whose AAC sound runs 20 s, as ffmpeg
// writes it in Matroska (its muxer stores the picture up to 10 s behind the sound), against the same
// streams in MP4 (the picture beside its sound). From the call to the frame shown.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchGL.h"
#include "BenchMedia.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

std::string LongSoundClip(bool matroska) {
  const std::string file = (std::filesystem::path(PLAYER_BENCH_MEDIA).parent_path() /
                            (matroska ? "long_sound_20s.mkv" : "long_sound_20s.mp4"))
                               .string();
  if (std::filesystem::exists(file)) return file;
  const std::string part = file + (matroska ? ".part.mkv" : ".part.mp4");
  const std::string command =
      "ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=s=320x180:r=25:d=2 -f lavfi -i sine=f=440:d=20 "
      "-c:v libx264 -pix_fmt yuv420p -c:a aac '" + part + "' && mv '" + part + "' '" + file + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write %s\n", file.c_str());
  return file;
}

void SeekOverALongSound(benchmark::State& state, bool matroska) {
  const std::string file = LongSoundClip(matroska);
  zeGfxDevice* device = bench::Shared().device.get();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ze::ScopedManualAudioClients clients;
  std::unique_ptr<zeMediaPlayer> player = bench::OpenPlayer(device, file);
  if (!player) {
    state.SkipWithError("no player");
    return;
  }
  for (int wait = 0; wait < 500 && !player->demuxStarted.load(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int failed = 0;
  for (auto _ : state) {
    failed += player->Seek(1.0, true) != 0;
    failed += player->Seek(1.96, true) != 0;
  }
  if (failed != 0) state.SkipWithError("a seek did not reach its frame");
}

void BM_SeekOverALongSoundInMatroska(benchmark::State& state) { SeekOverALongSound(state, true); }
void BM_Reference_SeekOverALongSoundInMP4(benchmark::State& state) { SeekOverALongSound(state, false); }
BENCHMARK(BM_SeekOverALongSoundInMatroska)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference_SeekOverALongSoundInMP4)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
