// A triggered video is seen: the sidebar picture of the screen it plays on moves on with the clip
// while it plays, and once paused it is ffmpeg's frame at the position the transport reports,
// scaled to the view. The view draws the compositor's frames in order, each in its own time: on a
// slow machine (a sanitizer build) a presented picture can be seconds older than the transport, so
// the test waits for the view to show a frame rather than for an amount of time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/Media.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using tav::test::SidebarPicture;

constexpr double kClipRate = 30.0;
// Long enough to keep playing while a slow view catches up three times (a view frame, and the
// comparison, can take seconds in a sanitizer build); a key frame every second keeps ffmpeg's seeks short.
constexpr int kClipSeconds = 120;
constexpr int kClipFrames = kClipSeconds * 30;
// How far from the reported frames a picture that matches none is searched for, to say what it shows.
constexpr int kSearchedFrames = 90;

// PSNR over the colour channels of two BGRA pictures of one size. Only this thread's copies are
// read: left out of the thread sanitizer, whose checks of every byte made a comparison of a few
// dozen frames take longer than the clip plays.
__attribute__((no_sanitize("thread"))) double SidebarColourPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double squared = 0.0;
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a[i]) - double(b[i]);
    squared += d * d;
    ++count;
  }
  const double mse = squared / double(count);
  return mse == 0.0 ? 1000.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class VideoOnTheSidebar : public testing::Test {
 protected:
  void SetUp() override {
    clip = (scratch.path() / "clip.mp4").string();
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" +
                        std::to_string(kClipSeconds) + " -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=" +
                        std::to_string(kClipSeconds) + " -ac 2 -c:v libx264 -preset ultrafast -g 30 "
                        "-pix_fmt yuv420p -c:a aac -shortest '" + clip + "'");
    ASSERT_TRUE(on.Start(ZE_GLSL_DIR));
  }
  void TearDown() override {
    media.reset();
    if (view) render.DestroyRenderView(view);
    on.Stop();
  }

  // ffmpeg's frames from `first` on, scaled to the sidebar view, as BGRA rows from the top, converted
  // with the engine's matrix for untagged HD video (BT.709, limited range). The seek goes half a
  // frame early: ffmpeg starts at the first frame at or after it, and a time rounded up would skip one.
  // It seeks the input: frames before it are decoded but never scaled.
  std::vector<std::vector<uint8_t>> ClipFrames(int first, int count) {
    const std::string raw = (scratch.path() / "frames.bgra").string();
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", std::max(0.0, (first - 0.5) / kClipRate));
    tavtest::RunChecked(std::string("ffmpeg -v error -y -nostdin -ss ") + at + " -i '" + clip + "' -frames:v " +
                        std::to_string(count) + " -vf scale=" + std::to_string(SidebarPicture::kWidth) + ":" +
                        std::to_string(SidebarPicture::kHeight) +
                        ":in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int -pix_fmt bgra "
                        "-f rawvideo '" + raw + "'");
    // One read: byte by byte the copy costs seconds in a sanitizer build, while the clip plays on.
    std::ifstream in(raw, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> all(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size()));
    const size_t size = size_t{SidebarPicture::kWidth} * SidebarPicture::kHeight * 4;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t offset = 0; offset + size <= all.size(); offset += size)
      frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(offset),
                          all.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return frames;
  }
  // The first frame among first..last that the picture matches (>= 30 dB; neighbouring frames of
  // the clip are about 20 dB apart), or the nearest one and how near (dB).
  std::pair<int, double> MatchingFrame(const std::vector<uint8_t>& picture, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, kClipFrames - 1);
    std::pair<int, double> best{-1, 0.0};
    int index = first;
    for (const auto& frame : ClipFrames(first, last - first + 1)) {
      const double psnr = SidebarColourPsnr(picture, frame);
      if (psnr > best.second) best = {index, psnr};
      if (best.second >= 30.0) break;
      ++index;
    }
    return best;
  }
  static int FrameAt(double seconds) { return static_cast<int>(std::lround(seconds * kClipRate)); }
  int ReportedFrame() {
    rendering::TavTransportStatus status{};
    media->GetTransportStatus(status);
    return FrameAt(status.currentTime);
  }
  // A picture the view presented after this call: the one it last presented may have been drawn
  // long before on a loaded machine (its second frame from now began after now).
  std::vector<uint8_t> PresentedFromNow() {
    const int seen = sidebar.Frames();
    EXPECT_TRUE(tav::test::Within(20s, [&] { return sidebar.Frames() > seen + 1; })) << "the view presents nothing";
    return sidebar.Take();
  }
  // The first picture presented from now on that is a frame of the clip from `first` on, and not
  // past what the transport reported when it was taken (give or take the frames the view's drawing
  // lags the compositor's): the frame, or -1 when none came within the limit.
  int PresentedFrameFrom(int first, std::chrono::seconds limit) {
    std::vector<uint8_t> picture;
    int reported = first;
    std::pair<int, double> shown{-1, 0.0};
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      picture = PresentedFromNow();
      reported = ReportedFrame();
      shown = MatchingFrame(picture, first - 3, reported + 3);
      if (shown.second >= 30.0) return shown.first;
    }
    const auto [nearest, near] = MatchingFrame(picture, first - kSearchedFrames, reported + kSearchedFrames);
    ADD_FAILURE() << "no picture of frames " << first << ".." << reported << " came; the last is the clip's "
                  << nearest << " (" << near << " dB)";
    return -1;
  }

  tavtest::ScratchDir scratch;
  std::string clip;
  tav::test::ReportRecorder reports;
  tav::test::EngineOnLlvmpipe on;
  rendering::RenderEngineController& render = *on.render;
  SidebarPicture sidebar{[this](void* record, int width, int height) {
    EXPECT_EQ(render.RenderPreview(0, record, width, height), 0);
  }};
  void* view = nullptr;
  std::shared_ptr<rendering::IMedia> media;
};

TEST_F(VideoOnTheSidebar, ThePictureFollowsTheClipAndHoldsTheFrameAtThePausedPosition) {
  view = tav::test::ShowTheScreenInASidebarView(on, sidebar);
  ASSERT_NE(view, nullptr);
  ASSERT_GT(sidebar.Frames(), 0);

  media = render.CreateMedia(tav::test::VideoOfFile("7A0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D5F", clip, 0.0, kClipSeconds),
                             TavLayerIndexMedia, false);
  ASSERT_NE(media, nullptr);
  tav::url::CoreUrlResolver resolver(bh::data::URL::PLATFORM_MACOS);
  ASSERT_TRUE(media->Preroll(&resolver, 0.0));
  render.TriggerMedia(media, std::nullopt, {}, nullptr, true, 0.0);
  rendering::TavTransportStatus status{};
  ASSERT_TRUE(tav::test::Within(30s, [&] {
    media->GetTransportStatus(status);
    return status.isPlaying && status.currentTime > 0.5;
  }));

  // While it plays the view comes to show the frame the transport reports, or a later one, each
  // time later than the time before; a picture left on an early frame never does.
  int lastShown = -1;
  for (int sample = 0; sample < 3; ++sample) {
    const int shown = PresentedFrameFrom(ReportedFrame(), 60s);
    ASSERT_GE(shown, 0);
    EXPECT_GT(shown, lastShown);
    lastShown = shown;
    std::this_thread::sleep_for(300ms);
  }
  media->GetTransportStatus(status);
  ASSERT_TRUE(status.isPlaying) << "the clip ended before it was paused";

  // Once paused, the view comes to show exactly the frame at the paused position and stays there: a
  // player that reports frames it dropped while the previous picture stays (a starved decoder on a
  // loaded machine) holds them apart.
  bh::data::ControlTransport pause;
  pause.mutable_pause();
  ASSERT_EQ(render.ControlTransport(TavLayerIndexMedia, pause), 0);
  ASSERT_TRUE(tav::test::Within(30s, [&] {
    media->GetTransportStatus(status);
    return !status.isPlaying;
  }));
  const int paused = FrameAt(status.currentTime);
  const auto at = ClipFrames(paused, 1);
  ASSERT_EQ(at.size(), 1u);
  std::vector<uint8_t> picture;
  double near = 0.0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (near < 30.0 && std::chrono::steady_clock::now() < end) {
    picture = PresentedFromNow();
    near = SidebarColourPsnr(picture, at[0]);
  }
  EXPECT_NE(SidebarPicture::Middle(picture), 0x000000u) << "the video is not seen";
  if (near < 30.0) {
    const auto [nearest, nearestPsnr] = MatchingFrame(picture, paused - kSearchedFrames, paused + kSearchedFrames);
    ADD_FAILURE() << "paused at " << status.currentTime << " (" << near << " dB); the clip's nearest: " << nearest
                  << " (" << nearestPsnr << " dB)";
  }
  rendering::TavTransportStatus later{};
  media->GetTransportStatus(later);
  EXPECT_FALSE(later.isPlaying);
  EXPECT_EQ(later.currentTime, status.currentTime) << "the paused position moved";
  EXPECT_GE(SidebarColourPsnr(PresentedFromNow(), at[0]), 30.0) << "the paused picture moved on";
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

}  // namespace
