// Pictures of a few hundred kilobytes at most whose canvas is 8000 x 8000 (244 MB as RGBA): a still
// WebP (the reference, one colour), an animated WebP (ten 32 x 32 frames placed over the canvas by
// webpmux), an APNG and a GIF (ffmpeg: ten frames of a 32 x 32 picture moving over the canvas), each
// through zeapi-cli's play (ten frames at 10 Hz), still (the texture loader; it reads no GIF) and
// snapshot (the thumbnail renderer), as a new user runs them. Counters: the tool's peak resident
// memory ("peak_MB", wait4's figure for the child), the canvases that is beyond the tool's own peak
// for a 64 x 64 picture on the same path ("canvases"), and "x_still": the peak over the still's on
// the same path, measured before it in the same run; play's runs again with each conversion slowed
// beyond any wait of the decoder's, "x_plain" their peak over the plain run's. BM_HugeCanvas2DPeak: the same
// figures for render2d drawing a 1920 x 1080 slide element filled with each picture, a PNG and a JPEG
// besides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace hugepaths {

constexpr int kSide = 8000, kFrames = 10;
constexpr double kCanvasMB = double{kSide} * kSide * 4 / (1024.0 * 1024.0);
const char* const kFiles[] = {"still.webp", "anim.webp", "anim.png", "anim.gif", "small.png", "still.png", "still.jpg"};
const char* const kPaths[] = {"play", "still", "snapshot"};

// Written once beside the binary.
std::string Folder() {
  static const std::string dir = std::string(HUGE_CANVAS_BENCH_DIR);
  static const bool made = [] {
    std::filesystem::create_directories(dir);
    if (std::filesystem::exists(dir + "/made2")) return true;
    const std::string side = std::to_string(kSide);
    std::string frames = "webpmux";
    for (int i = 0; i < kFrames; ++i) {
      const int at = (kSide - 32) * i / (kFrames - 1) / 2 * 2;
      frames += " -frame tile.webp +100+" + std::to_string(at) + "+" + std::to_string(at);
    }
    const std::string moving = " -f lavfi -i testsrc2=size=32x32 -filter_complex \"[0][1]overlay=x='n*880':y='n*880'";
    const std::string command =
        "cd '" + dir + "' && ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=32x32 -frames:v 1 tile.png && " +
        "cwebp -quiet -lossless tile.png -o tile.webp && " + frames + " -loop 0 -o anim.webp >/dev/null && " +
        "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=" + side + "x" + side +
        " -frames:v 1 still.png && cwebp -quiet -lossless still.png -o still.webp && " +
        "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=" + side + "x" + side + " -frames:v 1 still.jpg && " +
        "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=64x64 -frames:v 1 small.png && " +
        "ffmpeg -v error -y -nostdin -f lavfi -i color=black@0.0:s=" + side + "x" + side + ",format=rgba" + moving +
        "\" -frames:v 10 -r 10 -plays 0 -f apng anim.png && ffmpeg -v error -y -nostdin -f lavfi -i color=black:s=" +
        side + "x" + side + moving + ",format=rgb8\" -frames:v 10 -r 10 anim.gif && touch made2";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not write the pictures in %s\n", dir.c_str());
    return true;
  }();
  (void)made;
  return dir;
}

// The child's peak resident memory in MB; -1 when it failed.
double PeakMB(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1.0;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return usage.ru_maxrss / 1024.0;
}

// How long each conversion takes on the slowed runs of play: longer than the decoder ever waited for
// the shown frame's buffer.
constexpr int kSlowConvertMs = 1500;

std::vector<std::string> Command(int path, const std::string& file, bool slow = false) {
  const std::string dir = Folder();
  std::vector<std::string> arguments = {ZEAPI_CLI_PATH, kPaths[path], dir + "/" + file};
  if (path == 0) arguments.insert(arguments.end(), {"--output-rate", "10", "--frames", std::to_string(kFrames)});
  if (slow) arguments.insert(arguments.end(), {"--convert-ms", std::to_string(kSlowConvertMs)});
  if (path == 2) arguments.insert(arguments.end(), {"--wait-ms", "120000"});
  arguments.insert(arguments.end(), {"--out", dir + "/shot-" + kPaths[path] + ".png"});
  return arguments;
}

std::map<int, double> g_stillPeak, g_ownPeak, g_plainPlayPeak;

// A third argument of 1: play with each conversion slowed (kSlowConvertMs); "x_plain" is the peak
// over the same file's plain run, "x_still" stays over the plain still's.
void BM_HugeCanvasPeak(benchmark::State& state) {
  const int path = static_cast<int>(state.range(0)), file = static_cast<int>(state.range(1));
  const bool slow = state.range(2) != 0;
  double peak = 0.0;
  for (auto _ : state) {
    if (!g_ownPeak.count(path)) g_ownPeak[path] = PeakMB(Command(path, kFiles[4]));
    peak = PeakMB(Command(path, kFiles[file], slow));
    if (peak < 0.0) {
      state.SkipWithError("the tool failed");
      return;
    }
  }
  state.SetLabel(std::string(kPaths[path]) + (slow ? " slowed " : " ") + kFiles[file]);
  state.counters["peak_MB"] = peak;
  state.counters["canvases"] = (peak - g_ownPeak[path]) / kCanvasMB;
  if (file == 0 && !slow) g_stillPeak[path] = peak;
  if (g_stillPeak.count(path)) state.counters["x_still"] = peak / g_stillPeak[path];
  if (path == 0 && !slow) g_plainPlayPeak[file] = peak;
  if (slow && g_plainPlayPeak.count(file)) state.counters["x_plain"] = peak / g_plainPlayPeak[file];
}

// The still first on each path: the animations' rows divide by its figure. The still path reads no GIF.
// The slowed runs of play last, beside the plain ones they divide by.
BENCHMARK(BM_HugeCanvasPeak)
    ->ArgsProduct({{0, 2}, {0, 1, 2, 3}, {0}})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 2, 0})
    ->ArgsProduct({{0}, {0, 1, 2, 3}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A slide element of 1920 x 1080 filled with the picture, drawn by render2d.
std::vector<std::string> SlideCommand(const std::string& file) {
  const std::string dir = Folder();
  const std::string json = dir + "/" + file + ".json";
  if (FILE* out = std::fopen(json.c_str(), "w")) {
    std::fprintf(out,
                 "{\"element\":{\"element\":{\"bounds\":{\"origin\":{\"x\":0,\"y\":0},\"size\":{\"width\":1920,"
                 "\"height\":1080}},\"path\":{\"closed\":true,\"shape\":{\"type\":\"TYPE_RECTANGLE\"}},\"fill\":{"
                 "\"enable\":true,\"media\":{\"url\":{\"absoluteString\":\"%s/%s\"},\"image\":{}}}}}}",
                 dir.c_str(), file.c_str());
    std::fclose(out);
  }
  return {RENDER2D_PATH, "element", json, "--size", "1920x1080", "-o", dir + "/slide.png"};
}

double g_slideStill = 0.0, g_slideOwn = 0.0;

void BM_HugeCanvas2DPeak(benchmark::State& state) {
  const int file = static_cast<int>(state.range(0));
  double peak = 0.0;
  for (auto _ : state) {
    if (g_slideOwn == 0.0) g_slideOwn = PeakMB(SlideCommand(kFiles[4]));
    peak = PeakMB(SlideCommand(kFiles[file]));
    if (peak < 0.0) {
      state.SkipWithError("the tool failed");
      return;
    }
  }
  state.SetLabel(std::string("render2d element ") + kFiles[file]);
  state.counters["peak_MB"] = peak;
  state.counters["canvases"] = (peak - g_slideOwn) / kCanvasMB;
  if (file == 0) g_slideStill = peak;
  if (g_slideStill > 0.0) state.counters["x_still"] = peak / g_slideStill;
}

// The still WebP first: the others divide by its figure.
BENCHMARK(BM_HugeCanvas2DPeak)
    ->DenseRange(0, 3)
    ->Arg(5)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace hugepaths
