// Video elements of slides on a running facade: a fit over a blurred copy on the main output against
// ImageMagick's composition of ffmpeg's frame; kept players across a cut between two slides of the
// same file, told apart by the frames of ffmpeg's decode the elements show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaChecks.h"
#include "support/Command.h"
#include "support/PeakResident.h"
#include "support/ScratchDir.h"
#include "zeapi/player/zeMediaFill.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

constexpr int kSlideW = 320, kSlideH = 180;

class FacadeSlideVideos : public mediatest::RunningFacadeTest {
 protected:
  // The slide on a layer for a few frames, then the element's picture as drawn (BGRA, top row first).
  std::vector<uint8_t> Shown(zeTexObj* slide, zeTexObj* element, int layer, int w, int h) {
    EXPECT_EQ(facade->TriggerSlide(slide, layer, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);
    EXPECT_TRUE(Eventually([&] { return RunFrames(1) && facade->Renderer()->Stage().GetLayerObject(layer, 0); }, 20000));
    EXPECT_TRUE(RunFrames(10));
    return Drawn(element, w, h);
  }
  std::vector<uint8_t> Drawn(zeTexObj* element, int w, int h) {
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 4);
    zeTexObj::SnapshotConfiguration request;
    request.width = w, request.height = h;
    EXPECT_TRUE(OnCaller([&] {
      element->PrepareSnapshot(request, zeTexObj::kSnapshotRequested);
      EXPECT_NE(element->GetSnapshot(), nullptr);
      element->GetSnapshot(picture.data(), w, h);
    }));
    return picture;
  }
  std::vector<uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  tavtest::ScratchDir media;
};

// Each frame of the clip is one grey, a step brighter than the last: the frame a picture shows is
// the nearest of ffmpeg's decoded frames by mean level.
class FacadeKeptPlayers : public FacadeSlideVideos {
 protected:
  void SetUp() override {
    FacadeSlideVideos::SetUp();
    clip = (media.path() / "steps.mp4").string();
    const auto made = tavtest::RunCommand(
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i \"nullsrc=s=160x90:r=30,geq=lum='16+N*2.5':cb=128:cr=128\" "
        "-t 3 -c:v libx264 -qp 0 -pix_fmt yuv444p '" + clip + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string raw = (media.path() / "steps.rgb").string();
    tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -i '" + clip + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'");
    const std::vector<uint8_t> frames = ReadBytes(raw);
    const size_t size = 160 * 90 * 3;
    for (size_t at = 0; at + size <= frames.size(); at += size) {
      double sum = 0.0;
      for (size_t i = at + 1; i < at + size; i += 3) sum += frames[i];
      levels.push_back(sum / (160 * 90));
    }
    ASSERT_EQ(levels.size(), 90u);
  }
  zeSlideVideoElement Element() {
    zeSlideVideoElement element;
    element.filePath = clip;
    element.width = element.pixelWidth = kSlideW;
    element.height = element.pixelHeight = kSlideH;
    element.playbackBehavior.behavior = 1;
    element.outPoint = 3.0;
    return element;
  }
  // A new slide holding the element, and the player behind it.
  zeTexObj* Slide(const zeSlideVideoElement& element, zeMediaFillBasePlayer** player, zeTexObj** object) {
    zeTexObj* slide = facade->CreateSlide(kSlideW, kSlideH, kScaleFit);
    EXPECT_TRUE(OnCaller([&] { *object = facade->CreateSlideVideoElement(slide, &element, {}); }));
    auto* fill = dynamic_cast<zeMediaFill*>(*object);
    *player = fill ? fill->player : nullptr;
    return slide;
  }
  // The clip's frame the layer shows.
  int FrameShown(const std::vector<uint8_t>& picture) {
    double sum = 0.0;
    for (size_t i = 1; i < picture.size(); i += 4) sum += picture[i];
    const double level = sum / (picture.size() / 4);
    int best = 0;
    for (int f = 1; f < static_cast<int>(levels.size()); ++f)
      if (std::abs(levels[f] - level) < std::abs(levels[best] - level)) best = f;
    EXPECT_LT(std::abs(levels[best] - level), 1.5) << "a frame of the clip";
    return best;
  }
  std::string clip;
  std::vector<double> levels;
};

// A masked element of the clip shows its frames as they come, and draws each new picture through its
// mask once: frames that show the same picture keep the masked one.
TEST_F(FacadeKeptPlayers, AMaskedElementFollowsTheClipMaskingEachPictureOnce) {
  zeMediaFillBasePlayer* player = nullptr;
  zeTexObj* object = nullptr;
  zeTexObj* slide = Slide(Element(), &player, &object);
  auto* fill = dynamic_cast<zeMediaFill*>(object);
  ASSERT_NE(fill, nullptr);
  ASSERT_TRUE(OnCaller([&] {
    facade->LockBuffer(object, 0, 0, kSlideW, kSlideH, false, false, [](int mw, int mh, void* pixels) {
      std::fill_n(static_cast<uint32_t*>(pixels), static_cast<size_t>(mw) * mh, 0xFFFFFFFFu);
    });
  }));
  int shown = FrameShown(Shown(slide, object, 2, 160, 90));
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    const int before = fill->maskPasses.load();
    constexpr int kFrames = 30;
    ASSERT_TRUE(RunFrames(kFrames));
    const int now = FrameShown(Drawn(object, 160, 90));
    const int passes = fill->maskPasses.load() - before;
    EXPECT_GT(now, shown) << "the masked picture follows the clip";
    EXPECT_GE(passes, 1);
    // One pass per picture the clip moved on by (a picture converted as the count was read: one more).
    EXPECT_LE(passes, now - shown + 1) << "in " << kFrames << " frames";
    shown = now;
  }
}

// The first slide plays for about a second; the second, of the same file, cuts in on the same layer.
// A reused player goes on from the frame it showed, a new one starts again at the in point.
TEST_F(FacadeKeptPlayers, FramesAcrossACutBetweenSlidesOfTheSameFile) {
  const struct {
    const char* name;
    std::function<void(zeSlideVideoElement&)> change;
    bool reused;
  } cases[] = {
      {"a loop, retrigger automatic", [](zeSlideVideoElement&) {}, true},
      {"a loop, retrigger always", [](zeSlideVideoElement& e) { e.retrigger = 1; }, false},
      {"a loop, retrigger never", [](zeSlideVideoElement& e) { e.retrigger = 2; }, true},
      {"stop at the end, still playing, retrigger automatic",
       [](zeSlideVideoElement& e) { e.playbackBehavior.behavior = 0; }, false},
      {"stop at the end, still playing, retrigger never",
       [](zeSlideVideoElement& e) { e.playbackBehavior.behavior = 0; e.retrigger = 2; }, true},
  };
  const int layer = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zeSlideVideoElement element = Element();
    c.change(element);
    zeMediaFillBasePlayer *first = nullptr, *second = nullptr;
    zeTexObj *shownBefore = nullptr, *shownAfter = nullptr;
    zeTexObj* before = Slide(element, &first, &shownBefore);
    ASSERT_NE(first, nullptr);
    (void)Shown(before, shownBefore, layer, 160, 90);
    ASSERT_TRUE(RunFrames(50));
    const int from = FrameShown(Drawn(shownBefore, 160, 90));
    ASSERT_GE(from, 20) << "the first slide played";
    zeTexObj* after = Slide(element, &second, &shownAfter);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second == first, c.reused);
    const int to = FrameShown(Shown(after, shownAfter, layer, 160, 90));
    if (c.reused) {
      EXPECT_GE(to, from) << "the reused player goes on";
      EXPECT_LE(to, from + 12);
    } else {
      EXPECT_LE(to, 10) << "a new player starts at the in point";
    }
    // Each case starts with no kept player.
    facade->ReleaseObject(before);
    facade->ReleaseObject(after);
    facade->ClearLayer(layer, -1, 0.0, std::nullopt);
    ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->PersistentMediaCount() == 0; }, 20000));
  }
}

// The main output's picture of a slide of kOutW x kOutH on layer 2.
class FacadeSlideVideoCrop : public FacadeSlideVideos {
 protected:
  static constexpr int kOutW = 1920, kOutH = 1080;
  void SetUp() override {
    FacadeSlideVideos::SetUp();
    main = ShowLayersOnTheMainOutput();
    ASSERT_NE(main, nullptr);
  }
  // RGBA rows from the top.
  std::vector<uint8_t> Output() {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba = main->GetWindow() ? main->GetWindow()->LastPicture(&w, &h) : std::vector<uint8_t>{};
    EXPECT_EQ(w, kOutW);
    EXPECT_EQ(h, kOutH);
    return rgba;
  }
  // A ramp across only, 160 x 90 for 2 s: the blur leaves it as it is, so any blur radius gives the same
  // fill. Empty when ffmpeg failed.
  std::string RampClip() {
    const std::string clip = (media.path() / "ramp.mp4").string();
    const auto made = tavtest::RunCommand(
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i \"nullsrc=s=160x90:r=30,geq=r='X*255/W':g=100:b=160\" -t 2 "
        "-c:v libx264 -qp 0 -pix_fmt yuv444p '" + clip + "' 2>&1");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return made.exit_code == 0 ? clip : std::string();
  }
  // The clip in a box of 480 x 1080 at x 720 of a slide of the output's size, fitted over its blurred
  // copy as the core writes it (the fitted rectangle and the element's box), on layer 2 for 40 frames:
  // the output's picture, empty when the slide did not come.
  std::vector<uint8_t> FitOverABlurredCopyShown(const std::string& clip) {
    zeTexObj* slide = facade->CreateSlide(kOutW, kOutH, kScaleFit);
    zeSlideVideoElement element;
    element.filePath = clip;
    element.x = 720;
    element.width = element.pixelWidth = 480;
    element.height = element.pixelHeight = 1080;
    element.scaleMode = 2;
    element.playbackBehavior.behavior = 1;
    element.outPoint = 2.0;
    const float fitted[4] = {0, 405, 480, 270}, box[4] = {0, 0, 480, 1080};
    std::copy(std::begin(fitted), std::end(fitted), element.customBounds);
    element.cropEnabled = true;
    std::copy(std::begin(box), std::end(box), element.cropInsets);
    zeTexObj* object = nullptr;
    if (!OnCaller([&] { object = facade->CreateSlideVideoElement(slide, &element, {}); }) || !object) return {};
    if (facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0) != 0) return {};
    if (!Eventually([&] { return RunFrames(1) && facade->Renderer()->Stage().GetLayerObject(2, 0); }, 20000) ||
        !RunFrames(40))
      return {};
    return Output();
  }
  zeDVIOutput* main = nullptr;
};

// The element's box is 480 x 1080, the video 160 x 90: fitted, it fills rows 405 to 674 of the box;
// above and below, its blurred copy scaled to fill the box (the middle 40 of its columns, twelve
// times as large).
TEST_F(FacadeSlideVideoCrop, AFitOverABlurredCopyFillsTheCropRectangle) {
  const std::string clip = RampClip();
  ASSERT_FALSE(clip.empty());
  const std::vector<uint8_t> frame = mediatest::FFmpegFrame(clip, 1.0);
  ASSERT_EQ(frame.size(), 160u * 90 * 4);
  const std::string raw = (media.path() / "frame.rgba").string(), want = (media.path() / "want.rgba").string();
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), frame.size());
  const auto composed = tavtest::RunCommand(
      "convert -size 160x90 -depth 8 'rgba:" + raw + "' \\( -clone 0 -crop 40x90+60+0 +repage -resize '480x1080!' "
      "\\) \\( -clone 0 -resize '480x270!' \\) -delete 0 -geometry +0+405 -composite -alpha set -depth 8 'rgba:" +
      want + "' 2>&1");
  ASSERT_EQ(composed.exit_code, 0) << composed.output;
  const std::vector<uint8_t> reference = ReadBytes(want);
  ASSERT_EQ(reference.size(), 480u * 1080 * 4);

  const std::vector<uint8_t> shown = FitOverABlurredCopyShown(clip);
  ASSERT_EQ(shown.size(), static_cast<size_t>(kOutW) * kOutH * 4);
  // The box's rows, whole and the blurred fill above and below the fitted rows on their own (without
  // the crop the fill is missing and the fitted picture stands alone on black).
  const struct {
    const char* name;
    int y0, y1;
  } bands[] = {{"the box", 0, 1080}, {"above", 0, 405}, {"below", 675, 1080}};
  for (const auto& band : bands) {
    SCOPED_TRACE(band.name);
    std::vector<uint8_t> ours, theirs;
    for (int y = band.y0; y < band.y1; ++y) {
      const auto row = shown.begin() + (static_cast<size_t>(y) * kOutW + 720) * 4;
      ours.insert(ours.end(), row, row + 480 * 4);
      const auto wanted = reference.begin() + static_cast<size_t>(y) * 480 * 4;
      theirs.insert(theirs.end(), wanted, wanted + 480 * 4);
    }
    EXPECT_GE(mediatest::Psnr(ours, theirs), 30.0);
  }
}

// Six engines made and ended in turn in one process, each showing a fitted clip over its blurred copy on
// the main output: the process's peak memory stays within half as much again as the first engine's.
// Each engine's threads are new, and what they freed stays in their arenas unless trimmed: 2 GB after six
// engines, 0.5 GB after one.
TEST_F(FacadeSlideVideoCrop, SixEnginesInTurnPeakWithinOneAndAHalfTimesTheFirst) {
  const std::string clip = RampClip();
  ASSERT_FALSE(clip.empty());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' allocators keep freed memory in quarantine: two engines, their figures printed only.
  constexpr int kEngines = 2;
#else
  constexpr int kEngines = 6;
#endif
  size_t first = 0;
  for (int round = 1; round <= kEngines; ++round) {
    SCOPED_TRACE("engine " + std::to_string(round));
    if (round > 1) {
      TearDown();
      SetUp();
      ASSERT_NE(facade, nullptr);
    }
    const std::vector<uint8_t> shown = FitOverABlurredCopyShown(clip);
    // Each engine shows the clip: the fitted rows' middle is the ramp's, not black.
    ASSERT_EQ(shown.size(), static_cast<size_t>(kOutW) * kOutH * 4);
    const uint8_t* middle = &shown[(static_cast<size_t>(540) * kOutW + 960) * 4];
    EXPECT_GT(middle[2], 100) << "the clip's blue";
    if (round == 1) first = tavtest::PeakResidentBytes();
  }
  const size_t peak = tavtest::PeakResidentBytes();
  std::printf("peak after the first engine %zu MB, after the last %zu MB\n", first >> 20, peak >> 20);
  if (kEngines == 6) {
    EXPECT_LE(peak, first + first / 2);
  }
}

// A clip of SMPTE bars (lossless) shown by a slide's video element at kX, kY through a mask of the element's
// size opaque over its top half (black below it, the slide's background), against ffmpeg's bars.
class FacadeSlideVideoMask : public FacadeSlideVideoCrop {
 protected:
  static constexpr int kW = 320, kH = 180, kX = 640, kY = 360;
  // The element `times` the clip's size in `scaleMode`; in the free mode the picture lies at `placed`
  // (x, y, w, h in the element) when given, over the whole element otherwise.
  void ShowsTheBarsTop(int scaleMode, int times, const float* placed = nullptr);
};

void FacadeSlideVideoMask::ShowsTheBarsTop(int scaleMode, int times, const float* placed) {
  const int bw = kW * times, bh = kH * times;
  const std::string clip = (media.path() / "bars.mp4").string();
  const auto made = tavtest::RunCommand(
      "ffmpeg -nostdin -y -loglevel error -f lavfi -i 'smptebars=size=320x180:rate=30' -t 2 -c:v libx264 -qp 0 "
      "-pix_fmt yuv444p '" + clip + "' 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::vector<uint8_t> frame = mediatest::FFmpegFrame(clip, 1.0);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kW) * kH * 4);
  // The element's box as it should look: the bars scaled to where they lie, then the mask's lower half black.
  const float whole[4] = {0, 0, static_cast<float>(bw), static_cast<float>(bh)};
  const float* at = placed ? placed : whole;
  const std::string raw = (media.path() / "frame.rgba").string(), want = (media.path() / "want.rgba").string();
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), frame.size());
  const auto composed = tavtest::RunCommand(
      "convert -size " + std::to_string(bw) + "x" + std::to_string(bh) + " xc:black \\( -size 320x180 -depth 8 'rgba:" +
      raw + "' -resize '" + std::to_string(static_cast<int>(at[2])) + "x" + std::to_string(static_cast<int>(at[3])) +
      "!' \\) -geometry +" + std::to_string(static_cast<int>(at[0])) + "+" + std::to_string(static_cast<int>(at[1])) +
      " -composite -fill black -draw 'rectangle 0," + std::to_string(bh / 2) + " " + std::to_string(bw) + "," +
      std::to_string(bh) + "' -alpha set -depth 8 'rgba:" + want + "' 2>&1");
  ASSERT_EQ(composed.exit_code, 0) << composed.output;
  const std::vector<uint8_t> reference = ReadBytes(want);
  ASSERT_EQ(reference.size(), static_cast<size_t>(bw) * bh * 4);

  zeTexObj* slide = facade->CreateSlide(kOutW, kOutH, kScaleFit);
  zeSlideVideoElement element;
  element.filePath = clip;
  element.x = kX;
  element.y = kY;
  element.width = static_cast<float>(bw);
  element.height = static_cast<float>(bh);
  element.pixelWidth = bw;
  element.pixelHeight = bh;
  element.scaleMode = scaleMode;
  element.playbackBehavior.behavior = 1;
  element.outPoint = 2.0;
  if (scaleMode == kScaleFree) std::copy(at, at + 4, element.customBounds);
  zeTexObj* object = nullptr;
  ASSERT_TRUE(OnCaller([&] {
    object = facade->CreateSlideVideoElement(slide, &element, {});
    if (!object) return;
    facade->LockBuffer(object, kX, kY, bw, bh, false, false, [](int mw, int mh, void* pixels) {
      const size_t opaque = static_cast<size_t>(mw) * (mh / 2);
      std::fill_n(static_cast<uint32_t*>(pixels), opaque, 0xFFFFFFFFu);
      std::fill_n(static_cast<uint32_t*>(pixels) + opaque, static_cast<size_t>(mw) * mh - opaque, 0u);
    });
  }));
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->Renderer()->Stage().GetLayerObject(2, 0); }, 20000));
  // The box's rows on the output, without the two at the mask's edge and those at the picture's edges.
  const auto compared = [&](int y) {
    const int top = static_cast<int>(at[1]), bottom = top + static_cast<int>(at[3]);
    return std::abs(y - bh / 2) >= 2 && std::abs(y - top) >= 2 && std::abs(y - bottom) >= 2;
  };
  std::vector<uint8_t> ours, theirs;
  const auto boxShown = [&] {
    const std::vector<uint8_t> shown = Output();
    if (shown.size() != static_cast<size_t>(kOutW) * kOutH * 4) return false;
    ours.clear(), theirs.clear();
    for (int y = 0; y < bh; ++y) {
      if (!compared(y)) continue;
      const auto row = shown.begin() + (static_cast<size_t>(kY + y) * kOutW + kX) * 4;
      ours.insert(ours.end(), row, row + bw * 4);
      const auto wanted = reference.begin() + static_cast<size_t>(y) * bw * 4;
      theirs.insert(theirs.end(), wanted, wanted + bw * 4);
    }
    // The engine's colours of the clip's YUV bars stand about 29 dB from ffmpeg's; a misplaced mask, below 15.
    return mediatest::Psnr(ours, theirs) >= 25.0;
  };
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && boxShown(); })) << "PSNR " << mediatest::Psnr(ours, theirs);
}

// The mask lies on the element upright and at its size whatever the picture's size (read at the picture's
// texels it showed the mask's corner over a larger picture), and over the element's bounds when the picture
// is placed freely in a part of it (stretched over the picture it cut the picture's lower half).
TEST_F(FacadeSlideVideoMask, AHalfMaskShowsTheTopOfAFittedPicture) { ShowsTheBarsTop(kScaleFit, 1); }
TEST_F(FacadeSlideVideoMask, AHalfMaskShowsTheTopOfAFilledPicture) { ShowsTheBarsTop(kScaleFill, 1); }
TEST_F(FacadeSlideVideoMask, AHalfMaskShowsTheTopOfAPictureTwiceItsSize) { ShowsTheBarsTop(kScaleFill, 2); }
TEST_F(FacadeSlideVideoMask, AHalfMaskShowsTheTopOfAFreelyPlacedPicture) { ShowsTheBarsTop(kScaleFree, 2); }
TEST_F(FacadeSlideVideoMask, AHalfMaskOverTheElementShowsAPictureInItsTopQuarterWhole) {
  const float topLeft[4] = {0, 0, 320, 180};
  ShowsTheBarsTop(kScaleFree, 2, topLeft);
}

}  // namespace
