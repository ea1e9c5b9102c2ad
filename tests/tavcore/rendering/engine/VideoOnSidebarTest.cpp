// A triggered video is seen: the sidebar picture of the screen it plays on moves on with the clip
// while it plays, and once paused it is ffmpeg's frame at the position the transport reports,
// scaled to the view.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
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
constexpr int kClipFrames = 180;

// PSNR over the colour channels of two BGRA pictures of one size.
double SidebarColourPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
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
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1280x720:rate=30:duration=6 -f lavfi "
                        "-i sine=frequency=1000:sample_rate=48000:duration=6 -ac 2 -c:v libx264 -preset ultrafast "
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
  std::vector<std::vector<uint8_t>> ClipFrames(int first, int count) {
    const std::string raw = (scratch.path() / "frames.bgra").string();
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", std::max(0.0, (first - 0.5) / kClipRate));
    tavtest::RunChecked(std::string("ffmpeg -v error -y -nostdin -i '") + clip + "' -ss " + at + " -frames:v " +
                        std::to_string(count) + " -vf scale=" + std::to_string(SidebarPicture::kWidth) + ":" +
                        std::to_string(SidebarPicture::kHeight) +
                        ":in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int -pix_fmt bgra "
                        "-f rawvideo '" + raw + "'");
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> all(std::istreambuf_iterator<char>(in), {});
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
  // A picture the view presented after this call: the one it last presented may have been drawn
  // long before on a loaded machine (its second frame from now began after now).
  std::vector<uint8_t> PresentedFromNow() {
    const int seen = sidebar.Frames();
    EXPECT_TRUE(tav::test::Within(20s, [&] { return sidebar.Frames() > seen + 1; })) << "the view presents nothing";
    return sidebar.Take();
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

  media = render.CreateMedia(tav::test::VideoOfFile("7A0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D5F", clip, 0.0, 6.0),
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

  // While it plays each picture is a frame of the clip between what the transport reported just
  // before and after it was presented (give or take the frames the view's drawing lags the
  // compositor's), later than the picture before; a picture left on an early frame fails.
  struct Sample {
    int before, after;
    std::vector<uint8_t> picture;
  };
  std::vector<Sample> samples;
  for (int sample = 0; sample < 3; ++sample) {
    media->GetTransportStatus(status);
    const int before = FrameAt(status.currentTime);
    // The compositor reports a frame while it draws it: once it has reported two more, the frame of
    // `before` is drawn and the view presents it or a later one.
    double reported = status.currentTime;
    int moves = 0;
    ASSERT_TRUE(tav::test::Within(20s, [&] {
      media->GetTransportStatus(status);
      if (status.currentTime != reported) reported = status.currentTime, ++moves;
      return moves >= 2;
    }));
    std::vector<uint8_t> picture = PresentedFromNow();
    media->GetTransportStatus(status);
    samples.push_back({before, FrameAt(status.currentTime), std::move(picture)});
    std::this_thread::sleep_for(300ms);
  }
  int lastShown = -1;
  for (const Sample& sample : samples) {
    const auto [shown, psnr] = MatchingFrame(sample.picture, sample.before - 3, sample.after + 3);
    if (psnr < 30.0) {
      const auto [nearest, nearestPsnr] = MatchingFrame(sample.picture, 0, kClipFrames - 1);
      ADD_FAILURE() << "no frame near " << sample.before << ".." << sample.after << "; the clip's nearest: " << nearest
                    << " (" << nearestPsnr << " dB)";
    }
    EXPECT_GT(shown, lastShown) << "reported " << sample.before;
    lastShown = shown;
  }

  bh::data::ControlTransport pause;
  pause.mutable_pause();
  ASSERT_EQ(render.ControlTransport(TavLayerIndexMedia, pause), 0);
  ASSERT_TRUE(tav::test::Within(30s, [&] {
    rendering::TavTransportStatus before{}, after{};
    media->GetTransportStatus(before);
    std::this_thread::sleep_for(200ms);
    media->GetTransportStatus(after);
    status = after;
    return !after.isPlaying && before.currentTime == after.currentTime;
  }));
  const std::vector<uint8_t> picture = PresentedFromNow();
  EXPECT_NE(SidebarPicture::Middle(picture), 0x000000u) << "the video is not seen";
  // Exactly the frame at the paused position: a player that reports frames it dropped while the
  // previous picture stays (a starved decoder on a loaded machine) holds them apart.
  const int paused = FrameAt(status.currentTime);
  const auto at = ClipFrames(paused, 1);
  const double best = at.empty() ? 0.0 : SidebarColourPsnr(picture, at[0]);
  if (best < 30.0) {
    const auto [nearest, nearestPsnr] = MatchingFrame(picture, 0, kClipFrames - 1);
    ADD_FAILURE() << "paused at " << status.currentTime << " (" << best << " dB); the clip's nearest: " << nearest << " ("
                  << nearestPsnr << " dB)";
  }
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

}  // namespace
