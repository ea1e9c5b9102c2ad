// Target previews: an output of its own showing one rectangle of the workspace, drawn by the
// normal composition behind the real displays; real displays and previews share 31 places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace {

class TargetPreviewTest : public CompositorTest {
 protected:
  // The outputs' rings are textures of the compositor's device: they go while it lives, then it goes.
  void ReleaseRingsThenCompositor(std::initializer_list<zeOffscreenOutput*> outputs) {
    MakeContextCurrent(context->get());
    for (zeOffscreenOutput* output : outputs) output->ReleaseResources(), output->FlushDiscardRenderTextureList();
    renderer.reset();
  }
};

// A picture with detail everywhere: a diagonal gradient under a turned block.
zeSnapScene DetailedScene() {
  zeSnapScene scene;
  zeSnapScene::Layer base;
  base.width = 192, base.height = 108;
  base.bgra.resize(static_cast<size_t>(base.width) * base.height * 4);
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      uint8_t* p = &base.bgra[(static_cast<size_t>(y) * base.width + x) * 4];
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(2 * y), p[2] = static_cast<uint8_t>(x + y), p[3] = 255;
    }
  }
  base.rect = {0, 0, 1920, 1080};
  zeSnapScene::Layer block;
  block.width = block.height = 4;
  block.bgra.assign(64, 0);
  for (size_t i = 0; i < 64; i += 4) block.bgra[i + 1] = 200, block.bgra[i + 3] = 255;
  block.rect = {700, 400, 500, 300};
  block.rotation = 20;
  scene.layers = {base, block};
  scene.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
  return scene;
}

TEST_F(TargetPreviewTest, APreviewShowsItsCropOfTheWorkspace) {
  Make();
  zeOffscreenOutput main(1920, 1080);
  zeOffscreenOutput preview(960, 540, kOutputTypeRecord, "record");
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  ASSERT_TRUE(DetailedScene().Apply(*renderer, {&main}));
  _targetProps crop = geomtest::Target({480, 270, 960, 540});
  crop.srcRect = {0, 0, 960, 540};
  EXPECT_NE(renderer->CreateTargetPreview(crop, &preview, 3), 0);
  driver.Frames(3);
  EXPECT_GT(preview.FramesFinished(), 0);
  int w = 0, h = 0, pw = 0, ph = 0;
  const std::vector<uint8_t> whole = main.PictureRGBA(&w, &h);
  const std::vector<uint8_t> part = preview.PictureRGBA(&pw, &ph);
  ASSERT_EQ(w, 1920);
  ASSERT_EQ(pw, 960);
  ASSERT_EQ(ph, 540);
  int worst = 0;
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(part[(static_cast<size_t>(y) * pw + x) * 4 + c] -
                                         whole[(static_cast<size_t>(y + 270) * w + x + 480) * 4 + c]));
  EXPECT_LE(worst, 1) << "largest difference of a code value from the crop of the display";
  EXPECT_TRUE(driver.Stop(true));
  ReleaseRingsThenCompositor({&main, &preview});
}

// The bytes of a texture, rows as stored.
std::vector<uint8_t> Bytes(zeTexture* texture) {
  if (!texture) return {};
  const uint8_t* bytes = texture->ReadLock();
  if (!bytes) return {};
  std::vector<uint8_t> out(bytes, bytes + texture->desc.size);
  texture->ReadUnlock();
  return out;
}

// With nothing on layers 0 and 1 the view's pictures are the clear colour's alone: frames that keep
// colour and blur amount keep them (one blur pass, however many frames), a new amount draws them
// again, and objects beneath are composed every frame.
TEST_F(TargetPreviewTest, ABackgroundViewOverEmptyLayersIsDrawnOnlyWhenItChanges) {
  Make();
  zeOffscreenOutput main(1920, 1080);
  zeOffscreenOutput view(1920, 1080, kOutputTypeWindowed, "view");
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  zeSnapScene empty;
  empty.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
  ASSERT_TRUE(empty.Apply(*renderer, {&main}));
  const zeCOLOR colour{0.2f, 0.4f, 0.6f, 1.0f};
  ASSERT_NE(renderer->CreateTargetPreview(geomtest::Target({0, 0, 1920, 1080}), &view, 4, &colour), 0);
  renderer->SetBackgroundOutput(&view);
  renderer->SetBackgroundBlurAmount(1.0f, 0.0, 0.0);
  zeGfxDevice* device = renderer->GfxDevice();
  device->backgroundEffectObjects = 1;
  // The blurred picture is the colour (BGRA bytes) wherever it is read.
  auto expectColour = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto [sharp, shown] = device->backgroundTextures[0];
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown, sharp);
    const std::vector<uint8_t> blurred = Bytes(shown);
    ASSERT_EQ(blurred.size(), 480u * 270u * 4u);
    for (size_t at : {size_t{0}, blurred.size() / 2, blurred.size() - 4}) {
      EXPECT_NEAR(blurred[at + 0], 153, 1);
      EXPECT_NEAR(blurred[at + 1], 102, 1);
      EXPECT_NEAR(blurred[at + 2], 51, 1);
    }
  };
  struct Step {
    const char* name;
    int frames;
    float amount;  // < 0: the detailed scene goes beneath
    int64_t passes;
  };
  const Step steps[] = {{"first frames", 3, 1.0f, 1},
                        {"the same again", 3, 1.0f, 1},
                        {"a new amount", 3, 0.5f, 2},
                        {"objects beneath", 3, -1.0f, 5}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.amount >= 0) renderer->SetBackgroundBlurAmount(step.amount, 0.0, 0.0);
    else ASSERT_TRUE(DetailedScene().Apply(*renderer, {&main}));
    driver.Frames(step.frames);
    EXPECT_EQ(renderer->Mixer().BackgroundBlurPasses(), step.passes);
    if (step.amount >= 0) expectColour(step.name);
  }
  EXPECT_TRUE(driver.Stop(true));
  ReleaseRingsThenCompositor({&main, &view});
}

// A background effect view composes layers 0 and 1 as the display shows them, for the objects that
// draw a frosted background: the sharp composite while the blur amount is 0 (and no blur pass runs),
// a quarter-size blur of it above 0; the blank texture without a background output; nothing while
// no object wants a background, nor for a view whose output is not bound.
TEST_F(TargetPreviewTest, BackgroundEffectViewsOfferTheSharpOrBlurredComposite) {
  enum Shows { kNothing, kBlank, kSharp, kBlurred };
  struct Case {
    const char* name;
    int users;
    bool backgroundOutput, bound;
    float blur;
    Shows shows;
  };
  const Case cases[] = {{"no users", 0, true, true, 0.0f, kNothing},
                        {"unbound view", 1, true, false, 0.0f, kNothing},
                        {"no background output", 1, false, true, 0.0f, kBlank},
                        {"blur 0", 1, true, true, 0.0f, kSharp},
                        {"blur 1", 1, true, true, 1.0f, kBlurred}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    zeOffscreenOutput main(1920, 1080);
    zeOffscreenOutput view(1920, 1080, kOutputTypeWindowed, "view");
    zeSteppedFrameDriver driver(*renderer, &*clock);
    driver.Frame();
    ASSERT_TRUE(DetailedScene().Apply(*renderer, {&main}));
    const zeCOLOR black{0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_NE(renderer->CreateTargetPreview(geomtest::Target({0, 0, 1920, 1080}), c.bound ? &view : nullptr, 4, &black),
              0);
    if (c.backgroundOutput) renderer->SetBackgroundOutput(&view);
    renderer->SetBackgroundBlurAmount(c.blur, 0.0, 0.0);
    zeGfxDevice* device = renderer->GfxDevice();
    device->backgroundEffectObjects = c.users;
    driver.Frames(3);
    EXPECT_EQ(view.FramesFinished(), 0) << "a view is never drawn as an output";
    const auto [sharp, shown] = device->backgroundTextures[0];
    EXPECT_EQ(renderer->Mixer().BackgroundBlurPasses(), c.shows == kBlurred ? 3 : 0);
    switch (c.shows) {
      case kNothing:
        EXPECT_EQ(sharp, nullptr);
        EXPECT_EQ(shown, nullptr);
        break;
      case kBlank:
        EXPECT_EQ(sharp, renderer->GetClearTexture());
        EXPECT_EQ(shown, renderer->GetClearTexture());
        break;
      case kSharp:
      case kBlurred: {
        ASSERT_NE(sharp, nullptr);
        ASSERT_NE(sharp, renderer->GetClearTexture());
        const std::vector<uint8_t> composite = Bytes(sharp);
        const std::vector<uint8_t> display = Bytes(main.GetLastFinishedTexture());
        ASSERT_EQ(composite.size(), 1920u * 1080u * 4u);
        ASSERT_EQ(display.size(), composite.size());
        int worst = 0;
        for (size_t i = 0; i < display.size(); ++i) worst = std::max(worst, std::abs(composite[i] - display[i]));
        EXPECT_LE(worst, 1) << "largest difference of a code value from the display";
        if (c.shows == kSharp) {
          EXPECT_EQ(shown, sharp);
          break;
        }
        ASSERT_NE(shown, sharp);
        ASSERT_EQ(shown->desc.width, 480);
        ASSERT_EQ(shown->desc.height, 270);
        // On the smooth gradient away from the turned block a blur keeps the level.
        const std::vector<uint8_t> blurred = Bytes(shown);
        for (auto [x, y] : {std::pair{200, 200}, {1600, 200}, {200, 900}, {1600, 900}}) {
          SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
          for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(blurred[(static_cast<size_t>(y / 4) * 480 + x / 4) * 4 + k],
                        composite[(static_cast<size_t>(y) * 1920 + x) * 4 + k], 6);
        }
        break;
      }
    }
    EXPECT_TRUE(driver.Stop(true));
    ReleaseRingsThenCompositor({&main, &view});
  }
}

// Real displays and previews together take at most 31 places.
TEST_F(TargetPreviewTest, RealDisplaysAndPreviewsShareThirtyOnePlaces) {
  for (auto [displays, allowed] : {std::pair{27, 4}, {28, 3}, {29, 2}}) {
    SCOPED_TRACE(displays);
    Make();
    zeSteppedFrameDriver driver(*renderer, &*clock);
    std::vector<_displayProps> list;
    for (int i = 0; i < displays; ++i) list.push_back(geomtest::Display(("D" + std::to_string(i)).c_str(), 64, 36));
    renderer->SetDisplays(displays, list.data());
    driver.Frame();
    int made = 0;
    for (int i = 0; i < 5; ++i) made += renderer->CreateTargetPreview(geomtest::Target({0, 0, 64, 36}), nullptr, 3) != 0;
    EXPECT_EQ(made, allowed);
    driver.Frame();
    EXPECT_TRUE(driver.Stop(true));
    renderer.reset();
  }
}

// A changed target reaches waiting previews at once and active ones at the next frame start, on the
// render thread: the sidebar preview by type, render views by name; other types only log.
TEST_F(TargetPreviewTest, ChangedTargetsReachActivePreviewsAtTheNextFrame) {
  LogCapture log;
  Make();
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  zeOffscreenOutput view(320, 180, kOutputTypeWindowed, "view");
  zeOffscreenOutput sidebar(320, 180, kOutputTypeWindowed, "sidebar");
  ASSERT_NE(renderer->CreateTargetPreview(geomtest::Target({0, 0, 320, 180}), &view, 5, nullptr, "View A"), 0);
  driver.Frame();
  ASSERT_NE(renderer->CreateTargetPreview(geomtest::Target({0, 0, 320, 180}), &sidebar, 1), 0);
  const _targetProps moved = geomtest::Target({100, 50, 640, 360});
  // Pending: the sidebar takes the change at once; the active view only at the frame start.
  renderer->SetTargetPreview("id", moved, 1, "Sidebar");
  renderer->SetTargetPreview("id", moved, 5, "View B");
  renderer->SetTargetPreview("id", moved, 5, "View A");
  renderer->SetTargetPreview("id", moved, 2, "View A");
  EXPECT_EQ(log.Count("Unhandled preview type 2"), 1);
  ASSERT_EQ(renderer->GetTargetPreviews().size(), 1u);
  EXPECT_EQ(renderer->GetTargetPreviews()[0].target.rect, (zeRect<float>{0, 0, 320, 180}));
  driver.Frame();
  const auto previews = renderer->GetTargetPreviews();
  ASSERT_EQ(previews.size(), 2u);
  for (const auto& p : previews) {
    SCOPED_TRACE(p.type);
    EXPECT_EQ(p.target.rect, moved.rect);
    EXPECT_EQ(p.display.width, 640);
  }
  EXPECT_EQ(previews[1].name, "Sidebar");
  // Both rings take the new size, also the sidebar's, changed before it was active: one kept at its first
  // size was stretched onto its window, soft and with a translucent outer ring of pixels.
  zeOffscreenOutput main(1920, 1080);
  ASSERT_TRUE(DetailedScene().Apply(*renderer, {&main}));
  driver.Frames(3);
  for (zeOffscreenOutput* output : {&view, &sidebar}) {
    EXPECT_GT(output->FramesFinished(), 0);
    int w = 0, h = 0;
    output->PictureRGBA(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 360)) << (output == &view ? "view" : "sidebar");
  }
  EXPECT_TRUE(driver.Stop(true));
  ReleaseRingsThenCompositor({&view, &sidebar, &main});
}

// A stream's preview moved by its handle (its screen in a later workspace): a waiting one at once, an active
// one at the next frame start, on the render thread; the other stream's stays, and both keep their size.
TEST_F(TargetPreviewTest, AMovedStreamPreviewKeepsItsSizeAndLeavesTheOthers) {
  Make();
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  zeOffscreenOutput first(320, 180, kOutputTypeWindowed, "first");
  zeOffscreenOutput second(320, 180, kOutputTypeWindowed, "second");
  const _targetProps start = geomtest::Target({0, 0, 1920, 1080});
  const int active = renderer->CreateTargetPreview(start, &first, 3);
  ASSERT_NE(active, 0);
  driver.Frame();
  const int waiting = renderer->CreateTargetPreview(start, &second, 3);
  ASSERT_NE(waiting, 0);
  const _targetProps moved = geomtest::Target({2112, 0, 1080, 1080});
  renderer->MoveTargetPreview(waiting, moved);
  ASSERT_EQ(renderer->GetTargetPreviews().size(), 1u);
  EXPECT_EQ(renderer->GetTargetPreviews()[0].target.rect, start.rect);
  driver.Frame();
  auto previews = renderer->GetTargetPreviews();
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].target.rect, start.rect);
  EXPECT_EQ(previews[1].target.rect, moved.rect);
  renderer->MoveTargetPreview(active, moved);
  EXPECT_EQ(renderer->GetTargetPreviews()[0].target.rect, start.rect);
  driver.Frame();
  previews = renderer->GetTargetPreviews();
  for (const auto& p : previews) {
    EXPECT_EQ(p.target.rect, moved.rect);
    EXPECT_EQ(std::make_pair(p.display.width, p.display.height), std::make_pair(320, 180));
  }
  EXPECT_TRUE(driver.Stop(true));
  ReleaseRingsThenCompositor({&first, &second});
}

}  // namespace
