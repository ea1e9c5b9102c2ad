// The layer strip: the thumbnails in view drawn 167 x scale apart (the first at the output's left
// edge), each layer's picture fitted as ImageMagick fits it, and the workspace preview slot.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "PreviewPictures.h"
#include "zeapi/compositor/zeLayerStripOutput.h"

namespace {

using StripTestOutput = zeOffscreenOf<zeLayerStripOutput>;

class LayerStripTest : public PreviewOutputsTest {
 protected:
  void LetGoOfOutputs() override {
    renderer->SetLayerStripPreviewOutput(nullptr);
    renderer->SetWorkspacePreview(nullptr);
  }
  // Four layers: wide pictures of their own tint, the third one square.
  void Start() {
    for (int f = 0; f < 4; ++f) {
      zeSnapScene::Layer layer;
      layer.width = f == 2 ? 100 : 192, layer.height = f == 2 ? 100 : 108;
      layer.bgra = previewpics::TintedGradient(layer.width, layer.height, static_cast<uint8_t>(40 + 60 * f));
      layer.rect = {480.0f * f, 0, 480, 270};
      layers.push_back(layer);
    }
    StartWith(layers);
  }
  std::vector<zeSnapScene::Layer> layers;
};

TEST_F(LayerStripTest, ThumbnailsInViewAreDrawnAtTheirPlacesAsImageMagickFitsThem) {
  Start();
  struct Case {
    float scale, offset, visible;
    std::vector<int> drawn;  // layers, in order
  };
  const Case cases[] = {
      {1.0f, 0.0f, 700.0f, {0, 1, 2, 3}},
      // The first layer lies more than a pitch left of the offset; the last more than one right of the view.
      {1.0f, 200.0f, 100.0f, {1, 2}},
      {2.0f, 0.0f, 300.0f, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " offset " << c.offset << " visible "
                                    << c.visible);
    const int thumbW = static_cast<int>(160 * c.scale), thumbH = static_cast<int>(90 * c.scale);
    const int pitch = static_cast<int>(167 * c.scale);
    const int width = pitch * static_cast<int>(c.drawn.size());
    StripTestOutput* strip = Bound<StripTestOutput>(width, thumbH);
    strip->SetScale(c.scale), strip->SetScrollOffset(c.offset), strip->SetVisibleWidth(c.visible);
    renderer->SetLayerStripPreviewOutput(strip);
    driver->Frames(2);
    EXPECT_FLOAT_EQ(strip->FirstThumbnailX(), static_cast<float>(c.drawn.front() * pitch));
    std::vector<previewpics::Placed> placed;
    for (size_t k = 0; k < c.drawn.size(); ++k) {
      const zeSnapScene::Layer& layer = layers[static_cast<size_t>(c.drawn[k])];
      placed.push_back(
          {&layer.bgra, layer.width, layer.height, static_cast<int>(k) * pitch, 0, thumbW, thumbH});
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> ours = strip->PictureRGBA(&w, &h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, thumbH);
    EXPECT_GE(previewpics::NearShare(ours, previewpics::MagickComposite(width, thumbH, placed)), 0.98);
  }
  renderer->SetLayerStripPreviewOutput(nullptr);
  EXPECT_TRUE(driver->Stop(true));
}

// A strip with a probe where the first thumbnail is placed: another thread tries the stage's lock
// meanwhile (only a hang guard waits).
class ProbingStrip : public StripTestOutput {
 public:
  using StripTestOutput::StripTestOutput;
  void SetFirstThumbnailX(float x) override {
    StripTestOutput::SetFirstThumbnailX(x);
    if (!stage || probed.exchange(true)) return;
    std::thread host([this] {
      free = Eventually(
          [&] {
            if (!stage->TryLock()) return false;
            stage->Unlock();
            return true;
          },
          5000);
    });
    host.join();
  }
  zeCriticalSection* stage = nullptr;
  std::atomic<bool> probed{false};
  bool free = false;  // written by the probe's thread before it is joined
};

// The strip draws the frame's value: the stage's lock stays free for the host while it draws.
TEST_F(LayerStripTest, TheStagesLockIsFreeWhileTheStripDraws) {
  Start();
  ProbingStrip* strip = Bound<ProbingStrip>(167 * 4, 90);
  strip->SetVisibleWidth(700.0f);
  strip->stage = &renderer->Stage().ObjectsLock();
  renderer->SetLayerStripPreviewOutput(strip);
  driver->Frames(2);
  EXPECT_TRUE(strip->probed.load());
  EXPECT_TRUE(strip->free);
  renderer->SetLayerStripPreviewOutput(nullptr);
  EXPECT_TRUE(driver->Stop(true));
}

TEST_F(LayerStripTest, WithNoThumbnailInViewTheFrameIsFinishedBlack) {
  Start();
  StripTestOutput* strip = Bound<StripTestOutput>(334, 90);
  strip->SetScrollOffset(5000.0f), strip->SetVisibleWidth(334.0f);
  renderer->SetLayerStripPreviewOutput(strip);
  driver->Frames(2);
  EXPECT_EQ(strip->FramesFinished(), 2);
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = strip->PictureRGBA(&w, &h);
  ASSERT_EQ(picture.size(), static_cast<size_t>(334 * 90 * 4));
  for (size_t k = 0; k < picture.size(); k += 4)
    ASSERT_EQ(picture[k] | picture[k + 1] | picture[k + 2], 0) << k / 4;
  EXPECT_TRUE(driver->Stop(true));
}

TEST_F(LayerStripTest, TheWorkspacePreviewShowsTheWorkspaceFittedOverGrey) {
  Start();
  // 4:3 around a 16:9 workspace: grey bands above and below.
  zeOffscreenOutput* preview = Bound<zeOffscreenOutput>(640, 480);
  renderer->SetWorkspacePreview(preview);
  driver->Frames(2);
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = preview->PictureRGBA(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  const auto at = [&](int x, int y) { return &picture[(static_cast<size_t>(y) * 640 + x) * 4]; };
  // The workspace is 640 x 360 from row 60; its first 480 x 270 pixels hold layer 0 (scaled by 1/3).
  for (int y : {2, 477}) EXPECT_NEAR(at(320, y)[0], 51, 2) << y;
  std::vector<previewpics::Placed> placed;
  for (int f = 0; f < 4; ++f) {
    const zeSnapScene::Layer& layer = layers[static_cast<size_t>(f)];
    placed.push_back({&layer.bgra, layer.width, layer.height, 160 * f, 0, 160, 90});
  }
  // Layer 2's square picture is stretched over its rectangle, not fitted: compare layers 0, 1 and 3.
  const std::vector<uint8_t> reference = previewpics::MagickComposite(640, 90, placed);
  long near = 0, counted = 0;
  for (int y = 2; y < 88; ++y) {
    for (int x = 2; x < 638; ++x) {
      if (x >= 318 && x < 482) continue;
      const uint8_t* ours = at(x, 60 + y);
      const uint8_t* theirs = &reference[(static_cast<size_t>(y) * 640 + x) * 4];
      bool same = true;
      for (int ch = 0; ch < 3; ++ch) same = same && std::abs(ours[ch] - theirs[ch]) <= 8;
      near += same, ++counted;
    }
  }
  EXPECT_GE(static_cast<double>(near) / static_cast<double>(counted), 0.98) << near << " of " << counted;
  renderer->SetWorkspacePreview(nullptr);
  EXPECT_TRUE(driver->Stop(true));
}

}  // namespace
