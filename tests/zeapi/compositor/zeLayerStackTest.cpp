// Layer fans of one shape over a display cleared to a colour of levels 0 and 255 are drawn as one
// pass: the picture must be the one a draw per layer gives, byte for byte, whatever the layers'
// opacities, alpha kinds and shapes, and the background.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr int kW = 64, kH = 32;

// Layer i's picture, BGRA rows from the top: every alpha level, and colours of its own.
std::vector<uint8_t> Pattern(int i) {
  std::vector<uint8_t> bgra(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4 + i * 37), p[1] = static_cast<uint8_t>(y * 8 + i * 91);
      p[2] = static_cast<uint8_t>(x * y + i * 13), p[3] = static_cast<uint8_t>((x + kW * y) * (2 * i + 1) + i * 50);
    }
  }
  return bgra;
}

struct Layer {
  float opacity = 1.0f;
  int alphaMode = 1;  // the object's: 0 written over what is beneath, 1 straight alpha, 2 premultiplied
  zeRect<float> rect{0, 0, kW, kH};
};

struct Case {
  const char* name;
  std::vector<Layer> layers;
  std::vector<float> background;  // 0 to 1
  int64_t passes;                 // stack passes a frame
};

class LayerStackTest : public CompositorTest {
 protected:
  // The picture of the case's last frame with the stack (`stacked`) and without (`single`), and the
  // stack passes its frames took.
  void Compose(const Case& c, std::vector<uint8_t>* stacked, std::vector<uint8_t>* single, int64_t* passes) {
    Make();
    zeSteppedFrameDriver driver(*renderer, &*clock);
    driver.Frame();
    zeOffscreenOutput output(kW, kH);
    zeSnapScene scene;
    for (size_t i = 0; i < c.layers.size(); ++i) {
      zeSnapScene::Layer layer;
      layer.bgra = Pattern(static_cast<int>(i));
      layer.width = kW, layer.height = kH;
      layer.rect = c.layers[i].rect;
      layer.opacity = c.layers[i].opacity;
      scene.layers.push_back(std::move(layer));
    }
    zeSnapScene::Screen screen;
    screen.workspace = screen.rect = {0, 0, kW, kH};
    std::copy(c.background.begin(), c.background.end(), screen.background);
    scene.displays.push_back({"D0", kW, kH, {screen}});
    ASSERT_TRUE(scene.Apply(*renderer, {&output}));
    // Placed at the next frame's start.
    driver.Frame();
    for (size_t i = 0; i < c.layers.size(); ++i) {
      zeTexObj* object = renderer->Stage().GetLayerObject(static_cast<int>(i), 0);
      ASSERT_NE(object, nullptr);
      object->blendMode = c.layers[i].alphaMode;
    }
    driver.Frames(3);
    int w = 0, h = 0;
    const int64_t before = renderer->Mixer().LayerStackPasses();
    driver.Frame();
    *passes = renderer->Mixer().LayerStackPasses() - before;
    *stacked = output.PictureRGBA(&w, &h);
    renderer->Mixer().SetLayerStacking(false);
    driver.Frame();
    *single = output.PictureRGBA(&w, &h);
    EXPECT_EQ(renderer->Mixer().LayerStackPasses() - before, *passes) << "a stack drawn while stacking was off";
    EXPECT_TRUE(driver.Stop(true));
    MakeContextCurrent(context->get());
    output.ReleaseResources();
    output.FlushDiscardRenderTextureList();
    renderer.reset();
  }
};

TEST_F(LayerStackTest, OnePassGivesTheBytesOfOneDrawPerLayer) {
  const Layer half{0.5f}, whole{1.0f}, faint{0.3f}, most{0.77f};
  const std::vector<float> clear{0, 0, 0, 0}, black{0, 0, 0, 1}, white{1, 1, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
  const Case cases[] = {
      {"four over a transparent clear", {half, whole, faint, most}, clear, 1},
      {"over opaque black", {half, whole, faint, most}, black, 1},
      {"over white", {most, faint, half, whole}, white, 1},
      {"premultiplied, written over and straight",
       {{0.5f, 2, {0, 0, kW, kH}}, {0.6f, 0, {0, 0, kW, kH}}, {0.4f, 1, {0, 0, kW, kH}}, {0.9f, 2, {0, 0, kW, kH}}},
       clear, 1},
      {"an invisible layer", {half, {0.0f}, most}, black, 1},
      // Two layers then one of its own shape: the two as one pass, the rest one by one over them.
      {"a layer of another shape", {half, most, {0.5f, 1, {8, 4, 40, 20}}, whole}, clear, 1},
      // Eight in one pass, the ninth over them.
      {"nine layers", std::vector<Layer>(9, most), clear, 1},
      // A clear colour between levels: not stacked.
      {"over grey", {half, whole, faint, most}, grey, 0},
      {"one layer", {half}, clear, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stacked, single;
    int64_t passes = -1;
    Compose(c, &stacked, &single, &passes);
    EXPECT_EQ(passes, c.passes);
    ASSERT_EQ(stacked.size(), static_cast<size_t>(kW) * kH * 4);
    ASSERT_EQ(single.size(), stacked.size());
    int differing = 0;
    for (size_t k = 0; k < stacked.size(); ++k) differing += stacked[k] != single[k];
    EXPECT_EQ(differing, 0) << "bytes that differ from one draw per layer";
  }
}

}  // namespace
