// The windowed output: its placement, picture viewport and aspect-keeping drags as pure rules, and
// the window on the display platform (keys, Alt+F4).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "GLFixture.h"
#include "platform/clock/Clock.h"
#include "zeapi/output/zeWindowedOutput.h"

namespace {

using namespace zeWindowedLayout;
using tavplatform::display::Platform;

TEST(WindowedLayout, OpensScaledToAThousandPixelsAndCentred) {
  struct Case {
    int w, h, screenW, screenH;
    int clientW, clientH, left, top;
  };
  const Case cases[] = {
      {1920, 1080, 2560, 1440, 1000, 562, 780, 438},
      {1000, 1000, 2560, 1440, 1000, 1000, 780, 220},   // square: unscaled
      {1080, 1920, 2560, 1440, 562, 1000, 998, 220},    // portrait, scaled by its height
      {1920, 1080, 1280, 720, 720, 405, 280, 157},      // the screen's smaller side limits
      {800, 600, 1920, 1080, 800, 600, 560, 240},
  };
  for (const Case& c : cases) {
    const Placement p = InitialPlacement(c.w, c.h, c.screenW, c.screenH, {});
    EXPECT_EQ(p.clientWidth, c.clientW) << c.w << "x" << c.h;
    EXPECT_EQ(p.clientHeight, c.clientH) << c.w << "x" << c.h;
    EXPECT_EQ(p.window.left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(p.window.top, c.top) << c.w << "x" << c.h;
  }
  const Placement framed = InitialPlacement(1920, 1080, 2560, 1440, Frame{8, 31, 4, 23});
  EXPECT_EQ(framed.window.left, 780 - 8 - 4);
  EXPECT_EQ(framed.window.Width(), 1000 + 2 * 4 + 2 * 8);
  EXPECT_EQ(framed.window.Height(), 31 + 562 + 4 + 1);
}

TEST(WindowedLayout, PictureIsLetterboxedOrPillarboxedOverTheCaptionBand) {
  struct Case {
    int w, h, g;
    Viewport expected;
  };
  const double aspect = 16.0 / 9.0;
  const Case cases[] = {
      {1600, 900, 0, {0, 0, 1600, 900}},
      {2000, 900, 0, {200, 0, 1600, 900}},       // pillarbox
      {1600, 1000, 0, {0, 50, 1600, 900}},       // letterbox
      {1600, 868, 32, {0, -32, 1600, 900}},      // the caption band is part of the picture's room
  };
  for (const Case& c : cases) {
    const Viewport v = PictureViewport(c.w, c.h, c.g, aspect);
    EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.width, c.expected.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.height, c.expected.height) << c.w << "x" << c.h;
  }
}

TEST(WindowedLayout, EdgeDragsKeepSixteenByNine) {
  const double aspect = 16.0 / 9.0;
  const Rect start{100, 100, 1100, 662};  // client 1000 x 562, no frame but the one-pixel top
  const TrackLimits limits;
  const Frame frame;
  // Right edge to 1700 wide: height follows, the vertical centre stays.
  const Rect right = KeepAspect(kRight, Rect{100, 100, 1700, 662}, start, aspect, limits, frame);
  EXPECT_EQ(right.left, 100);
  EXPECT_EQ(right.Width(), 1600);
  EXPECT_EQ(right.Height() - 1, 900);
  EXPECT_EQ((right.top + right.bottom) / 2, (start.top + start.bottom) / 2);
  // Bottom edge: width follows from the client height, the top and the horizontal centre stay.
  const Rect bottom = KeepAspect(kBottom, Rect{100, 100, 1100, 1001}, start, aspect, limits, frame);
  EXPECT_EQ(bottom.top, 100);
  EXPECT_EQ(bottom.Width(), 1600);
  EXPECT_EQ((bottom.left + bottom.right) / 2, 600);
  // Left edge keeps the right edge; the top-left corner keeps the bottom-right.
  const Rect left = KeepAspect(kLeft, Rect{0, 100, 1100, 662}, start, aspect, limits, frame);
  EXPECT_EQ(left.right, 1100);
  const Rect corner = KeepAspect(kTopLeft, Rect{-500, -300, 1100, 662}, start, aspect, limits, frame);
  EXPECT_EQ(corner.right, 1100);
  EXPECT_EQ(corner.bottom, 662);
  EXPECT_NEAR(static_cast<double>(corner.Width()) / (corner.Height() - 1), aspect, 0.01);
  // Never below the tracking minimum.
  const Rect tiny = KeepAspect(kRight, Rect{100, 100, 110, 662}, start, aspect, limits, frame);
  EXPECT_EQ(tiny.Width(), 136);
  EXPECT_TRUE(ClosesWindow(kKeyF4, true));
  EXPECT_FALSE(ClosesWindow(kKeyF4, false));
  EXPECT_FALSE(ClosesWindow('A', true));
}

class WindowedOutputTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    Platform& platform = Platform::Instance();
    platform.Reset();
    tavplatform::display::Monitor large = platform.Monitors()[0];
    platform.RemoveMonitor(large.interfacePath);
    large.rect = tavplatform::display::Rect{0, 0, 2560, 1440};
    platform.AddMonitor(large);
    MakeContextCurrent(nullptr);
  }
  void TearDown() override {
    MakeContextCurrent(context->get());
    GLTest::TearDown();
    Platform::Instance().Reset();
  }
};

TEST_F(WindowedOutputTest, OpensCentredForwardsKeysAndStopsOnAltF4) {
  tavplatform::clock::ScopedManualClock clock;
  zeWindowedOutput output;
  output.AddMode(1920, 1080, 60.0f, kFieldProgressive);
  output.SetMode(0);
  output.SetOutputSize(1920, 1080);
  std::vector<int> hostKeys;
  std::mutex keysLock;
  output.SetHostKeySink([&](const tavplatform::display::Event& event) {
    std::lock_guard<std::mutex> guard(keysLock);
    hostKeys.push_back(event.key);
  });
  output.CreateRenderView(context->get(), zeRenderPreviewOptions{.location = kPreviewWindowedOutput, .closeButtonClicked = {}, .name = "Stage"});
  ASSERT_TRUE(output.DidStartSuccessfully());
  EXPECT_EQ(output.GetOutputType(), kOutputTypeWindowed);
  tavplatform::display::Window* window = output.GetWindow();
  const tavplatform::display::Rect bounds = window->Bounds();
  EXPECT_EQ(bounds.Width(), 1000);
  EXPECT_EQ(bounds.Height(), 562);
  EXPECT_EQ(bounds.left, 780);
  EXPECT_EQ(bounds.top, 438);
  EXPECT_TRUE(window->IsVisible());
  EXPECT_EQ(window->Title(), "Stage");

  output.Start();
  output.Start();  // running already: nothing changes
  EXPECT_EQ(output.GetDisplayState(), kDisplayRunning);
  output.Pause();
  EXPECT_EQ(output.GetDisplayState(), kDisplayPaused);
  window->InjectKey(kKeyF4, false);
  window->InjectKey('A', true);
  window->InjectKey(kKeyF4, true);
  // The window thread leaves its loop once Alt+F4 stopped the output.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (output.GetDisplayState() != kDisplayEnded && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  EXPECT_EQ(output.GetDisplayState(), kDisplayEnded);
  std::lock_guard<std::mutex> guard(keysLock);
  EXPECT_EQ(hostKeys, (std::vector<int>{kKeyF4, 'A'}));
}

}  // namespace
