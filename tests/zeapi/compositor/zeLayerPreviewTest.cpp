// The layer preview: the sidebar layer preview index's picture fitted into the preview as
// ImageMagick fits it, the workspace for -1, and for indexes that name no picture a black frame
// (with a log line for those outside the layers).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "LogCapture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"

namespace {

class LayerPreviewTest : public CompositorTest {
 protected:
  void TearDown() override {
    if (renderer) renderer->SetLayerPreviewOutput(nullptr);
    MakeContextCurrent(context->get());
    for (zeOffscreenOutput* output : {&main, &preview}) output->ReleaseResources(), output->FlushDiscardRenderTextureList();
    renderer.reset();
    CompositorTest::TearDown();
  }
  // A picture with detail everywhere on layer 0, as wide and high as asked.
  static zeSnapScene::Layer Gradient(int w, int h) {
    zeSnapScene::Layer layer;
    layer.width = w, layer.height = h;
    layer.bgra.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &layer.bgra[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(2 * y), p[2] = static_cast<uint8_t>(x + y), p[3] = 255;
      }
    }
    layer.rect = {0, 0, 1920, 1080};
    return layer;
  }
  void Start(const zeSnapScene::Layer& layer) {
    Make();
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
    zeSnapScene scene;
    scene.layers = {layer};
    scene.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
    ASSERT_TRUE(scene.Apply(*renderer, {&main}));
    // The compositor draws into outputs its client has bound to the device.
    preview.Bind(renderer->GfxDevice(), nullptr, 0);
    preview.SetOutputSize(640, 360);
    renderer->SetLayerPreviewOutput(&preview);
  }
  std::vector<uint8_t> Picture() {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba = preview.PictureRGBA(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    return rgba;
  }
  void ExpectFittedAsImageMagickFits(int w, int h) {
    const zeSnapScene::Layer layer = Gradient(w, h);
    Start(layer);
    renderer->SetSidebarLayerPreviewIndex(0);
    driver->Frames(3);
    const std::vector<uint8_t> ours = Picture();
    tavtest::ScratchDir scratch;
    const std::string in = (scratch / "in.bgra").string(), out = (scratch / "out.rgba").string();
    FILE* file = std::fopen(in.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(layer.bgra.data(), 1, layer.bgra.size(), file);
    std::fclose(file);
    const tavtest::CommandResult made = tavtest::RunCommand(
        "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 bgra:" + in +
        " -filter Triangle -resize 640x360 -background black -gravity center -extent 640x360 -depth 8 rgba:" + out +
        " 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::vector<uint8_t> reference(640 * 360 * 4);
    file = std::fopen(out.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(reference.data(), 1, reference.size(), file), reference.size());
    std::fclose(file);
    long near = 0;
    for (size_t k = 0; k < reference.size(); k += 4) {
      bool same = true;
      for (int ch = 0; ch < 3; ++ch) same = same && std::abs(ours[k + ch] - reference[k + ch]) <= 8;
      near += same;
    }
    EXPECT_GE(static_cast<double>(near) / (640.0 * 360.0), 0.98) << near;
    EXPECT_TRUE(driver->Stop(true));
  }
  zeOffscreenOutput main{1920, 1080};
  zeOffscreenOutput preview{640, 360, kOutputTypeRecord, "layer preview"};
  std::unique_ptr<zeSteppedFrameDriver> driver;
};

TEST_F(LayerPreviewTest, AWidePictureFillsThePreview) { ExpectFittedAsImageMagickFits(192, 108); }

TEST_F(LayerPreviewTest, ASquarePictureIsFittedBetweenBlackBars) { ExpectFittedAsImageMagickFits(100, 100); }

TEST_F(LayerPreviewTest, IndexesWithoutAPictureShowBlackOrTheWorkspace) {
  Start(Gradient(192, 108));
  struct Case {
    int index;
    const char* logged;
    bool black;
  };
  const Case cases[] = {
      {1, nullptr, true},  // a layer without an object
      {7, "preview layer index out of range, layer: 7, m_NumLayers: ", true},
      {-1, nullptr, false},
      {-2, "invalid layer index: -2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    LogCapture log;
    renderer->SetSidebarLayerPreviewIndex(c.index);
    driver->Frames(2);
    if (c.logged) {
      EXPECT_GT(log.Count(c.logged), 0);
    }
    if (c.index == -1) {
      EXPECT_EQ(log.Count("invalid layer index"), 0);
    }
    const std::vector<uint8_t> picture = Picture();
    long black = 0;
    for (size_t k = 0; k < picture.size(); k += 4) black += picture[k] == 0 && picture[k + 1] == 0 && picture[k + 2] == 0;
    if (c.black) {
      EXPECT_EQ(black, 640 * 360);
    } else {
      EXPECT_LT(black, 640 * 360 / 10) << "the workspace's picture";
    }
  }
  EXPECT_TRUE(driver->Stop(true));
}

}  // namespace
