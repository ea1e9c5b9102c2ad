// An output set to show the workspace instead of a display: the workspace fitted into it less a
// margin of 10 on every side, over dark grey.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/compositor/mixer/zeWorkspaceFit.h"

namespace {

TEST(WorkspaceFit, WideOrTallAreasThenTheMargin) {
  struct Case {
    float aspect;
    int w, h, margin;
    zeWorkspaceFit fit;
  };
  const Case cases[] = {
      {16.0f / 9.0f, 640, 480, 10, {10, 70, 620, 340}},  // taller than the picture: full width
      {16.0f / 9.0f, 1000, 360, 10, {190, 10, 620, 340}},  // wider: full height
      {16.0f / 9.0f, 1920, 1080, 0, {0, 0, 1920, 1080}},
      {4.0f / 3.0f, 800, 800, 0, {0, 100, 800, 600}},
      {16.0f / 9.0f, 15, 9, 10, {10, 10, 0, 0}},  // all margin
      {0.0f, 640, 480, 10, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const zeWorkspaceFit fit = zeFitWorkspace(c.aspect, c.w, c.h, c.margin);
    EXPECT_EQ(fit.x, c.fit.x);
    EXPECT_EQ(fit.y, c.fit.y);
    EXPECT_EQ(fit.width, c.fit.width);
    EXPECT_EQ(fit.height, c.fit.height);
  }
}

class WorkspaceOutputTest : public CompositorTest {
 protected:
  void TearDown() override {
    MakeContextCurrent(context->get());
    for (zeOffscreenOutput* output : {&main, &workspace}) output->ReleaseResources(), output->FlushDiscardRenderTextureList();
    renderer.reset();
    CompositorTest::TearDown();
  }
  zeOffscreenOutput main{1920, 1080};
  zeOffscreenOutput workspace{640, 480};
};

TEST_F(WorkspaceOutputTest, TheWorkspaceFillsTheOutputLessItsMargin) {
  Make();
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  zeSnapScene scene;
  zeSnapScene::Layer fill;
  fill.width = fill.height = 4;
  fill.bgra.assign(64, 0);
  for (size_t k = 0; k < 64; k += 4) fill.bgra[k] = 40, fill.bgra[k + 1] = 160, fill.bgra[k + 2] = 220, fill.bgra[k + 3] = 255;
  fill.rect = {0, 0, 1920, 1080};
  scene.layers = {fill};
  scene.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
  ASSERT_TRUE(scene.Apply(*renderer, {&main}));
  renderer->SetOutputsBegin(2);
  renderer->SetOutput(0, 0, &main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutput(1, -1, &workspace, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutputsEnd();
  driver.Frames(3);
  ASSERT_GT(workspace.FramesFinished(), 0);
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = workspace.PictureRGBA(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // 620 x 340 at (10, 70): the layer's colour inside, grey (0.2) outside.
  long inside = 0, insideRight = 0, outside = 0, outsideRight = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 4];
      const bool in = x >= 10 && x < 630 && y >= 70 && y < 410;
      const bool edge = (x >= 9 && x <= 10) || (x >= 629 && x <= 630) || (y >= 69 && y <= 70) || (y >= 409 && y <= 410);
      if (edge) continue;
      if (in) {
        ++inside;
        insideRight += std::abs(p[0] - 220) <= 2 && std::abs(p[1] - 160) <= 2 && std::abs(p[2] - 40) <= 2;
      } else {
        ++outside;
        outsideRight += std::abs(p[0] - 51) <= 1 && std::abs(p[1] - 51) <= 1 && std::abs(p[2] - 51) <= 1 && p[3] == 255;
      }
    }
  }
  EXPECT_EQ(insideRight, inside);
  EXPECT_EQ(outsideRight, outside);
}

}  // namespace
