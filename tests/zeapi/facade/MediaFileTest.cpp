// The inspector media file on a running facade: its facts against ffprobe, the audio probe, the
// snapshots against ffmpeg's frames, the PNG form, the lock the caller holds from open to close,
// and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

tavtest::ScratchDir* g_files = nullptr;
std::string File(const std::string& name) { return (*g_files / name).string(); }

using mediatest::FFmpegFrame;
using mediatest::Probe;
using mediatest::Psnr;

class FacadeMediaFile : public mediatest::RunningFacadeTest {
 protected:
  static void SetUpTestSuite() {
    g_files = new tavtest::ScratchDir();
    const std::string f = "cd '" + g_files->path().string() + "' && ffmpeg -v error -y -nostdin ";
    const char* commands[] = {
        "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=f=440 -t 60 -c:v libx264 -preset ultrafast "
        "-g 25 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:a aac -ac 2 long.mp4",
        "-f lavfi -i testsrc2=size=320x180:rate=30 -t 4 -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p "
        "-colorspace bt709 -color_primaries bt709 -color_trc bt709 short.mp4",
        "-i short.mp4 -c copy -metadata:s:v rotate=90 turned.mp4",
        "-f lavfi -i sine=f=440 -t 3 -c:a libmp3lame -metadata artist=Ann -metadata title=Tone tagged.mp3",
    };
    for (const char* command : commands) tavtest::RunCommand(f + command + " 2>&1");
    std::ofstream(g_files->path() / "empty.mp4");
    std::ofstream(g_files->path() / "words.mp4") << "no pictures here";
    tavtest::RunCommand("head -c 20000 '" + File("long.mp4") + "' > '" + File("cut.mp4") + "'");
  }
  static void TearDownTestSuite() {
    delete g_files;
    g_files = nullptr;
  }
  // MediaFileOpen and MediaFileClose on one thread of their own, as the core calls them.
  int Open(const std::string& path, zeMediaData* data, int audioOnly = 0) {
    int result = -100;
    EXPECT_TRUE(OnCaller([&] { result = facade->MediaFileOpen(path, data, {}, audioOnly); }));
    return result;
  }
};

TEST_F(FacadeMediaFile, AVideosFactsAgreeWithFFprobe) {
  struct Case {
    const char* name;
    int rotation;
  } cases[] = {{"long.mp4", 0}, {"short.mp4", 0}, {"turned.mp4", 270}};
  for (const Case& c : cases) {
    zeMediaData data;
    int result = -100;
    ASSERT_TRUE(OnCaller([&] {
      result = facade->MediaFileOpen(File(c.name), &data, {}, 0);
      if (result == 0) facade->MediaFileClose(true);
    }));
    ASSERT_EQ(result, 0) << c.name;
    const std::string file = File(c.name);
    EXPECT_EQ(data.width, std::stoi(Probe(file, "stream=width"))) << c.name;
    EXPECT_EQ(data.height, std::stoi(Probe(file, "stream=height"))) << c.name;
    const std::string rate = Probe(file, "stream=avg_frame_rate");
    const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_NEAR(data.frameRate, fps, 0.01) << c.name;
    EXPECT_NEAR(data.duration, std::stod(Probe(file, "format=duration")), 1.0 / fps) << c.name;
    const std::string channels = Probe(file, "stream=channels", "a:0");
    EXPECT_EQ(data.audioChannels, channels.empty() ? 0 : std::stoi(channels)) << c.name;
    EXPECT_EQ(data.decoder, Probe(file, "stream=codec_name")) << c.name;
    EXPECT_EQ(data.kind, 3) << c.name;
    EXPECT_EQ(data.nativeRotation, c.rotation) << c.name;
    EXPECT_TRUE(data.artist.empty());
  }
}

TEST_F(FacadeMediaFile, AnAudioProbeGivesTheTagsAndKeepsNothing) {
  zeMediaData data;
  int result = -100;
  ASSERT_TRUE(OnCaller([&] {
    result = facade->MediaFileOpen(File("tagged.mp3"), &data, {}, 1);
    if (result == 0) facade->MediaFileClose(false);
  }));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(data.kind, 1);
  EXPECT_EQ(data.width, 0);
  EXPECT_EQ(data.height, 0);
  EXPECT_EQ(data.frameRate, 0.0f);
  EXPECT_EQ(data.artist, "Ann");
  EXPECT_EQ(data.title, "Tone");
  EXPECT_EQ(data.decoder, "mp3");
  EXPECT_EQ(data.audioChannels, 1);
  EXPECT_NEAR(data.duration, std::stod(Probe(File("tagged.mp3"), "format=duration", "a:0")), 0.05);
  EXPECT_EQ(facade->Renderer()->GetSpecialObject(kSpecialMediaFile), nullptr);
}

// Missing, empty, cut short, a folder, not media: a failure value, no media file, the lock free.
TEST_F(FacadeMediaFile, BadInputFailsAndHoldsNothing) {
  const std::string cases[] = {File("missing.mp4"), File("empty.mp4"), File("cut.mp4"), g_files->path().string(),
                               File("words.mp4")};
  for (const std::string& path : cases) {
    for (int audioOnly : {0, 1}) {
      zeMediaData data;
      EXPECT_NE(Open(path, &data, audioOnly), 0) << path << " " << audioOnly;
      EXPECT_EQ(facade->Renderer()->GetSpecialObject(kSpecialMediaFile), nullptr) << path;
      std::vector<uint8_t> pixels(64 * 36 * 4);
      EXPECT_EQ(facade->MediaFileSnapshot(1.0, pixels.data(), 64, 36, nullptr, 0, 0, zeAlphaType{}), -1) << path;
    }
  }
  // Nothing holds the inspector: a clear goes through at once.
  EXPECT_TRUE(OnCaller([&] { facade->ClearInspector(); }, 5000));
}

// Native-size snapshots at time -1 (5 s of a 60 s file, 2.4 s of a 4 s one) against ffmpeg's frame,
// a scaled one against ffmpeg's scale, and the PNG form.
TEST_F(FacadeMediaFile, SnapshotsMatchFFmpegsFrames) {
  struct Case {
    const char* name;
    double time;
    int width, height;
    double expectAt;
    double minimum;
  } cases[] = {
      {"long.mp4", -1.0, 320, 180, 5.0, 40.0},
      {"short.mp4", -1.0, 320, 180, 2.4, 40.0},
      {"long.mp4", 12.0, 320, 180, 12.0, 40.0},
      {"long.mp4", 7.0, 160, 90, 7.0, 30.0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ours(static_cast<size_t>(c.width) * c.height * 4);
    int opened = -100, taken = -100;
    ASSERT_TRUE(OnCaller([&] {
      opened = facade->MediaFileOpen(File(c.name), nullptr, {}, 0);
      if (opened != 0) return;
      taken = facade->MediaFileSnapshot(c.time, ours.data(), c.width, c.height, nullptr, 0, 0, zeAlphaType{});
      facade->MediaFileClose(false);
    }));
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(taken, 0) << c.name << " " << c.time;
    const bool native = c.width == 320;
    const auto theirs = native ? FFmpegFrame(File(c.name), c.expectAt) : FFmpegFrame(File(c.name), c.expectAt, c.width, c.height);
    EXPECT_GE(Psnr(ours, theirs), c.minimum) << c.name << " at " << c.time;
    if (native) {
      // A frame either side is clearly further away.
      const auto before = FFmpegFrame(File(c.name), c.expectAt - 0.2);
      EXPECT_LT(Psnr(ours, before), Psnr(ours, theirs) - 3.0) << c.name;
    }
  }
  std::string png;
  int taken = -100, opened = -100;
  ASSERT_TRUE(OnCaller([&] {
    opened = facade->MediaFileOpen(File("short.mp4"), nullptr, {}, 0);
    if (opened != 0) return;
    taken = facade->MediaFileSnapshotPNG(1.0, 200, 100, nullptr, 0, 0, zeAlphaType{}, [&](const std::string& bytes) { png = bytes; });
    facade->MediaFileClose(true);
  }));
  ASSERT_EQ(opened, 0);
  ASSERT_EQ(taken, 0);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
           (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 200);
  EXPECT_EQ(be32(20), 100);
  EXPECT_EQ(static_cast<int>(png[24]), 8) << "8 bits";
  EXPECT_EQ(static_cast<int>(png[25]), 6) << "RGBA";
}

// The caller holds the inspector from open to close: a clear on another thread waits for the
// close; a second open of the same file after a close that kept it reuses the player; a snapshot
// after the clear answers -1.
TEST_F(FacadeMediaFile, TheInspectorIsHeldFromOpenToClose) {
  std::atomic<int> stage{0};
  std::atomic<bool> cleared{false};
  zeTexObj* first = nullptr;
  zeTexObj* second = nullptr;
  std::thread clearer;
  ASSERT_TRUE(OnCaller([&] {
    ASSERT_EQ(facade->MediaFileOpen(File("short.mp4"), nullptr, {}, 0), 0);
    first = facade->Renderer()->GetSpecialObject(kSpecialMediaFile);
    facade->MediaFileClose(false);
    ASSERT_EQ(facade->MediaFileOpen(File("short.mp4"), nullptr, {}, 0), 0);
    second = facade->Renderer()->GetSpecialObject(kSpecialMediaFile);
    clearer = std::thread([&] {
      stage = 1;
      facade->ClearInspector();
      cleared = true;
    });
    while (stage.load() == 0) std::this_thread::yield();
    // However long it is given, the clear does not get through while the file is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stage = cleared.load() ? 3 : 2;
    facade->MediaFileClose(false);
  }));
  clearer.join();
  EXPECT_EQ(stage.load(), 2) << "the clear waited for the close";
  EXPECT_TRUE(cleared.load());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second) << "the same file is found again";
  EXPECT_EQ(facade->Renderer()->GetSpecialObject(kSpecialMediaFile), nullptr) << "the clear removed it";
  std::vector<uint8_t> pixels(64 * 36 * 4);
  int taken = 0;
  ASSERT_TRUE(OnCaller([&] { taken = facade->MediaFileSnapshot(1.0, pixels.data(), 64, 36, nullptr, 0, 0, zeAlphaType{}); }));
  EXPECT_EQ(taken, -1);
}

// With no frames the snapshot times out: -1, and the PNG form never calls back.
TEST_F(FacadeMediaFile, ASnapshotThatTimesOutFails) {
  StopCompositor();
  int opened = -100, taken = 0, called = 0;
  ASSERT_TRUE(OnCaller([&] {
    opened = facade->MediaFileOpen(File("short.mp4"), nullptr, {}, 0);
    if (opened != 0) return;
    taken = facade->MediaFileSnapshotPNG(1.0, 64, 36, nullptr, 0, 0, zeAlphaType{}, [&](const std::string&) { ++called; });
    facade->MediaFileClose(true);
  }, 120000));  // the snapshot runs out the engine's own wait, slower on a loaded machine
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(taken, -1);
  EXPECT_EQ(called, 0);
  EXPECT_GE(log.Count("Timed out while waiting for a snapshot."), 1);
}

}  // namespace
