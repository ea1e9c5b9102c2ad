// Source channels in the compositor's running frames on the manual clock: a fill on a layer shows
// what its channel's source draws, and a replacement dissolves from the old source to the new one,
// which goes when the dissolve ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "zeapi/channels/zeSourceChannelController.h"
#include "zeapi/channels/zeSourceChannelFill.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

struct Rgb {
  int r, g, b;
};

int destroyed = 0;

class CountedSource : public zeTexObj {
 public:
  using zeTexObj::zeTexObj;
  ~CountedSource() override { ++destroyed; }
};

class SourceChannelFrames : public CompositorTest {
 protected:
  void SetUp() override {
    CompositorTest::SetUp();
    destroyed = 0;
    Make();
    output = std::make_unique<zeOffscreenOutput>(kWidth, kHeight);
    renderer->SetOutputsBegin(1);
    renderer->SetOutput(0, 0, output.get(), 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
    renderer->SetOutputsEnd();
    renderer->Restart();
    const _displayProps display = geomtest::Display("D0", kWidth, kHeight);
    renderer->SetDisplays(1, &display);
    const _screenProps screen = geomtest::Screen("D0", {0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight});
    renderer->SetScreens(1, &screen, 1);
    renderer->SetNumLayers(1);
    _targetProps props;
    props.rect = {0, 0, kWidth, kHeight};
    props.pivot[0] = kWidth / 2.0f, props.pivot[1] = kHeight / 2.0f;
    props.srcRect = {0, 0, 100, 100};
    props.srcSize[0] = props.srcSize[1] = 100;
    renderer->SetLayerTargets(0, {props});
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
    controller = std::make_unique<zeSourceChannelController>(renderer.get());
    renderer->SetSourceChannelController(controller.get());
  }
  void TearDown() override {
    if (renderer) renderer->SetSourceChannelController(nullptr);
    if (driver) {
      EXPECT_TRUE(driver->Stop(true));
    }
    driver.reset();
    controller.reset();
    CompositorTest::TearDown();
  }
  // A fill of channel 1 on layer 0, covering the output.
  zeSourceChannelFill* PlaceFill() {
    auto* fill = new zeSourceChannelFill(renderer->GfxDevice());
    fill->Create(1, controller.get(), 0, 0, 160, 90, 0.0f, static_cast<zeTexScaleMode>(0));
    fill->TriggerIn(renderer->GetTime());
    EXPECT_EQ(renderer->AddToLayer(0, 0, fill), 0);
    EXPECT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
    return fill;
  }
  // An opaque picture of one colour the size of the channel's target, dissolving in over 1 s.
  zeTexObj* Source(Rgb c) {
    const uint32_t bgra = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    const std::vector<uint32_t> pixels(16 * 9, bgra);
    auto* source = new CountedSource(renderer->GfxDevice());
    source->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, 160, 90, 0.0f, 16, 9, 0);
    source->SetOwner(renderer.get());
    source->m_TransIn = renderer->GetTX("dissolve");
    EXPECT_NE(source->m_TransIn, nullptr);
    if (source->m_TransIn) source->m_TransIn->SetTransitionDuration(1.0f);
    return source;
  }
  // The output's pixels at a few places spread over it, each as RGBA.
  std::vector<std::vector<int>> Samples() {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = output->PictureRGBA(&w, &h);
    std::vector<std::vector<int>> out;
    if (w != kWidth || h != kHeight || picture.size() != size_t(w) * h * 4) return out;
    for (auto [x, y] : {std::pair{1, 1}, {kWidth - 2, 1}, {kWidth / 2, kHeight / 2}, {1, kHeight - 2},
                        {kWidth - 2, kHeight - 2}}) {
      const uint8_t* p = &picture[(size_t(y) * w + x) * 4];
      out.push_back({p[0], p[1], p[2], p[3]});
    }
    return out;
  }
  // Every sample within `levels` of the colour (opaque).
  void ExpectEverywhere(Rgb c, double levels) {
    const auto samples = Samples();
    ASSERT_EQ(samples.size(), 5u);
    for (const auto& s : samples) {
      EXPECT_NEAR(s[0], c.r, levels);
      EXPECT_NEAR(s[1], c.g, levels);
      EXPECT_NEAR(s[2], c.b, levels);
      EXPECT_EQ(s[3], 255);
    }
  }

  static constexpr int kWidth = 320, kHeight = 180;
  std::unique_ptr<zeOffscreenOutput> output;
  std::unique_ptr<zeSteppedFrameDriver> driver;
  std::unique_ptr<zeSourceChannelController> controller;
};

TEST_F(SourceChannelFrames, AFillShowsItsChannelAndAReplacementDissolves) {
  const Rgb first{0x20, 0x40, 0x80}, second{0xC0, 0x80, 0x20};
  PlaceFill();
  driver->Frames(3);
  {
    SCOPED_TRACE("no source yet: the blank texture");
    const auto samples = Samples();
    ASSERT_EQ(samples.size(), 5u);
    for (const auto& s : samples) EXPECT_EQ(s[3], 0);
  }
  controller->SetSource(1, Source(first));
  driver->Frames(90);
  {
    SCOPED_TRACE("the first source, in");
    ExpectEverywhere(first, 0);
  }
  zeTexObj* next = Source(second);
  const double t0 = renderer->GetRenderTime();
  controller->SetSource(1, next);
  for (int i = 0; i < 80; ++i) {
    driver->Frame();
    if (i != 0 && i != 29 && i != 59 && i != 79) continue;
    SCOPED_TRACE(testing::Message() << "frame " << i << " of the dissolve");
    // GetRenderTime() is still the time the frame just drawn was drawn at.
    const double mix = std::clamp(renderer->GetRenderTime() - t0, 0.0, 1.0);
    auto at = [&](int a, int b) { return a + (b - a) * mix; };
    ExpectEverywhere({int(std::lround(at(first.r, second.r))), int(std::lround(at(first.g, second.g))),
                      int(std::lround(at(first.b, second.b)))},
                     1);
    if (mix < 1.0) {
      EXPECT_EQ(destroyed, 0) << "the outgoing source is still drawn";
    }
  }
  EXPECT_EQ(next->GetTransitionState(), zeTexObj::kTransitionShown);
  // The dissolve is over: the outgoing source and its own targets go, the new one stays shown.
  for (int i = 0; i < 10 && destroyed == 0; ++i) driver->Frame();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(next->partner, nullptr);
  driver->Frames(2);
  ExpectEverywhere(second, 0);
}

// The channels going while the compositor runs on: from the next frame nothing of them is drawn,
// and their sources, the one dissolving out included, are released and deleted.
TEST_F(SourceChannelFrames, ChannelsGoingFirstLeaveNothingDrawnOrHeld) {
  PlaceFill();
  controller->SetSource(1, Source({0x20, 0x40, 0x80}));
  driver->Frames(90);
  controller->SetSource(1, Source({0xC0, 0x80, 0x20}));
  driver->Frames(10);
  controller.reset();
  for (int i = 0; i < 60 && destroyed < 2; ++i) driver->Frame();
  EXPECT_EQ(destroyed, 2);
  const auto samples = Samples();
  ASSERT_EQ(samples.size(), 5u);
  for (const auto& s : samples) EXPECT_EQ(s[3], 0) << "drawn after the channels went";
}

// The compositor going first hands the sources to its collector while it can; the controller
// left behind takes no new source and makes no target.
TEST_F(SourceChannelFrames, TheCompositorGoingFirstTakesTheSourcesAlong) {
  PlaceFill();
  controller->SetSource(1, Source({0x20, 0x40, 0x80}));
  driver->Frames(90);
  controller->SetSource(1, Source({0xC0, 0x80, 0x20}));
  driver->Frames(10);
  EXPECT_TRUE(driver->Stop(true));
  driver.reset();
  renderer.reset();
  EXPECT_EQ(destroyed, 2);
  zeTexObj late(nullptr);
  EXPECT_FALSE(controller->SetSource(1, &late));
  EXPECT_EQ(controller->GetTargetTexture(1, 160, 90), nullptr);
  controller.reset();
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
