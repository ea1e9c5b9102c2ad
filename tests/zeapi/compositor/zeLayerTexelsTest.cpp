// A layer laid on the display 1:1 (moved by whole pixels, mirrored or turned half round, neither
// scaled nor turned otherwise) is read texel for texel: where nothing blends, the display shows its
// source byte for byte. Any other placement is filtered as before. The display's clear is left out
// under a first draw that writes every pixel itself, and carried out under any other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr int kW = 96, kH = 48;

// An opaque picture, BGRA rows from the top, whose every texel differs from its neighbours.
std::vector<uint8_t> Detailed(int w, int h, int seed) {
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 37 + y * 11 + seed), p[1] = static_cast<uint8_t>(y * 53 + x * 5),
      p[2] = static_cast<uint8_t>((x ^ y) * 29 + seed * 3), p[3] = 255;
    }
  }
  return bgra;
}

struct Layer {
  int width = kW, height = kH;
  zeRect<float> rect{0, 0, kW, kH};
  double rotation = 0.0;
  int flip = 0;  // the object's flip mode: bit 0 upside down, bit 1 mirrored across
  float opacity = 1.0f;
  int seed = 0;
};

// What one frame drew (the last of those composed).
struct Drawn {
  std::vector<uint8_t> rgba;  // rows from the top
  int64_t texelLayers = 0, clearsLeftOut = 0, stackPasses = 0;
};

class LayerTexelsTest : public CompositorTest {
 protected:
  void TearDown() override {
    if (driver) {
      EXPECT_TRUE(driver->Stop(true));
      MakeContextCurrent(context->get());
      output->ReleaseResources();
      output->FlushDiscardRenderTextureList();
    }
    driver.reset();
    CompositorTest::TearDown();
    output.reset();
  }
  // The layers (bottom first) on a display of kW x kH cleared to `background` (0 to 1).
  void Show(const std::vector<Layer>& layers, const std::vector<float>& background) {
    Make();
    output = std::make_unique<zeOffscreenOutput>(kW, kH);
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
    zeSnapScene scene;
    scene.width = kW, scene.height = kH;
    for (const Layer& l : layers) {
      zeSnapScene::Layer layer;
      layer.bgra = Detailed(l.width, l.height, l.seed);
      layer.width = l.width, layer.height = l.height;
      layer.rect = l.rect, layer.rotation = l.rotation, layer.opacity = l.opacity;
      scene.layers.push_back(std::move(layer));
    }
    zeSnapScene::Screen screen;
    screen.workspace = screen.rect = {0, 0, kW, kH};
    std::copy(background.begin(), background.end(), screen.background);
    scene.displays.push_back({"D0", kW, kH, {screen}});
    ASSERT_TRUE(scene.Apply(*renderer, {output.get()}));
    // Placed at the next frame's start.
    driver->Frame();
    for (size_t i = 0; i < layers.size(); ++i) {
      zeTexObj* object = renderer->Stage().GetLayerObject(static_cast<int>(i), 0);
      ASSERT_NE(object, nullptr);
      if (layers[i].flip == 0) continue;
      object->ChangeFlipMode(layers[i].flip);
      // The layer's fans take the object's flip when its targets are set again.
      Move(static_cast<int>(i), layers[i].rect);
    }
    driver->Frames(3);
  }
  // One more frame and what it drew.
  Drawn Next() {
    Drawn f;
    const int64_t texels = renderer->Mixer().TexelLayers(), left = renderer->Mixer().ClearsLeftOut(),
                  passes = renderer->Mixer().LayerStackPasses();
    driver->Frame();
    int w = 0, h = 0;
    f.rgba = output->PictureRGBA(&w, &h);
    f.texelLayers = renderer->Mixer().TexelLayers() - texels;
    f.clearsLeftOut = renderer->Mixer().ClearsLeftOut() - left;
    f.stackPasses = renderer->Mixer().LayerStackPasses() - passes;
    return f;
  }
  // Moves layer `index` to `rect` (unturned and opaque, as the scene places it).
  void Move(int index, zeRect<float> rect) {
    _targetProps target;
    target.rect = rect;
    target.pivot[0] = rect.left + rect.right / 2;
    target.pivot[1] = rect.top + rect.bottom / 2;
    target.srcRect = {0, 0, 100, 100};
    target.srcSize[0] = target.srcSize[1] = 100;
    target.opacity = 1.0f;
    renderer->SetLayerTargets(index, {target});
  }

  std::unique_ptr<zeOffscreenOutput> output;
  std::unique_ptr<zeSteppedFrameDriver> driver;
};

// The display's pixel (x, y) as `layer` gives it laid 1:1 (RGBA), or `outside` off the layer.
std::vector<uint8_t> Expected(const Layer& layer, const std::vector<uint8_t>& outside) {
  const std::vector<uint8_t> source = Detailed(layer.width, layer.height, layer.seed);
  const bool across = (layer.flip & 2) != 0 || layer.rotation == 180.0;
  const bool upside = (layer.flip & 1) != 0 || layer.rotation == 180.0;
  const int left = static_cast<int>(layer.rect.left), top = static_cast<int>(layer.rect.top);
  std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* out = &rgba[(static_cast<size_t>(y) * kW + x) * 4];
      int sx = x - left, sy = y - top;
      if (sx < 0 || sy < 0 || sx >= layer.width || sy >= layer.height) {
        std::copy(outside.begin(), outside.end(), out);
        continue;
      }
      if (across) sx = layer.width - 1 - sx;
      if (upside) sy = layer.height - 1 - sy;
      const uint8_t* s = &source[(static_cast<size_t>(sy) * layer.width + sx) * 4];
      out[0] = s[2], out[1] = s[1], out[2] = s[0], out[3] = s[3];
    }
  }
  return rgba;
}

int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

struct Placement {
  const char* name;
  Layer layer;
  bool texels;  // read unfiltered
};

class LayerPlacementTest : public LayerTexelsTest, public testing::WithParamInterface<Placement> {};

// One opaque layer over a transparent clear: written, not blended, so laid 1:1 it is its source.
// Off by less than the tolerance of a 512th of a texel it is still read 1:1 (the texel under each
// pixel is the same); by a little more, scaled or turned a quarter it is filtered.
TEST_P(LayerPlacementTest, ALayerLaidOneToOneIsReadTexelForTexelAndShowsItsSource) {
  const Placement& c = GetParam();
  Show({c.layer}, {0, 0, 0, 0});
  const Drawn f = Next();
  EXPECT_EQ(f.texelLayers, c.texels ? 1 : 0);
  if (c.texels) {
    EXPECT_EQ(Differing(f.rgba, Expected(c.layer, {0, 0, 0, 0})), 0) << "bytes off the source";
  }
}

const Placement kPlacements[] = {
    {"TheWholeDisplay", {}, true},
    {"MovedByWholePixels", {40, 20, {17, 9, 40, 20}}, true},
    {"AThousandthOfAPixelOff", {40, 20, {17.001f, 9, 40, 20}}, true},
    // The tolerance's neighbours: a 512th is 0.00195 of a pixel here.
    {"JustUnderA512thOfAPixelOff", {40, 20, {17.0017f, 9, 40, 20}}, true},
    {"JustOverA512thOfAPixelOff", {40, 20, {17, 9.0022f, 40, 20}}, false},
    {"AHundredthOfAPixelOff", {40, 20, {17.01f, 9, 40, 20}}, false},
    {"HalfAPixelOff", {40, 20, {17, 9.5f, 40, 20}}, false},
    {"Scaled", {40, 20, {17, 9, 60, 30}}, false},
    {"MirroredAcross", {40, 20, {17, 9, 40, 20}, 0, 2}, true},
    {"UpsideDown", {40, 20, {17, 9, 40, 20}, 0, 1}, true},
    {"TurnedHalfRound", {40, 20, {17, 9, 40, 20}, 180}, true},
    {"TurnedAQuarter", {40, 20, {17, 9, 40, 20}, 90}, false},
    {"TurnedABit", {40, 20, {17, 9, 40, 20}, 30}, false},
};
INSTANTIATE_TEST_SUITE_P(Placements, LayerPlacementTest, testing::ValuesIn(kPlacements),
                         [](const testing::TestParamInfo<Placement>& info) {
                           return std::string(info.param.name);
                         });

// Two layers drawn as one pass over opaque black: each laid 1:1 is fetched, and the opaque upper
// one at full opacity leaves nothing of the lower one (and the pass of the clear before it).
TEST_F(LayerTexelsTest, AStackOfLayersLaidOneToOneShowsItsOpaqueTopByteForByte) {
  const Layer lower{}, upper{kW, kH, {0, 0, kW, kH}, 0, 0, 1.0f, 90};
  Show({lower, upper}, {0, 0, 0, 1});
  const Drawn f = Next();
  EXPECT_EQ(f.stackPasses, 1);
  EXPECT_EQ(f.texelLayers, 2);
  EXPECT_EQ(f.clearsLeftOut, 1);
  EXPECT_EQ(Differing(f.rgba, Expected(upper, {})), 0) << "bytes off the upper layer's source";
}

// In one pass a layer stretched over the display is filtered while the one beneath, 1:1, is fetched.
TEST_F(LayerTexelsTest, AScaledLayerOfAStackIsFilteredAndTheOthersFetched) {
  Show({Layer{}, Layer{kW / 2, kH / 2, {0, 0, kW, kH}, 0, 0, 0.5f, 90}}, {0, 0, 0, 0});
  const Drawn f = Next();
  EXPECT_EQ(f.stackPasses, 1);
  EXPECT_EQ(f.texelLayers, 1);
}

// The clear is left out only where the first draw writes every pixel of the display: a layer over
// all of it written without blending (over a transparent clear, or a stack over black), not a layer
// blended over grey, nor one covering part of the display. There the clear colour shows around the
// layer, never a picture an earlier frame left in the output's buffers.
TEST_F(LayerTexelsTest, TheClearIsLeftOutOnlyUnderAFirstDrawThatWritesEveryPixel) {
  const Layer whole{};
  Show({whole}, {0, 0, 0, 0});
  Drawn f = Next();
  EXPECT_EQ(f.clearsLeftOut, 1) << "over a transparent clear";
  // Every buffer of the output's ring then holds the picture; the layer moves off most of the display.
  driver->Frames(output->GetRingSize());
  const Layer part{kW, kH, {60, 30, kW, kH}};
  Move(0, part.rect);
  driver->Frames(6);
  f = Next();
  EXPECT_EQ(f.clearsLeftOut, 0) << "under a layer over part of the display";
  EXPECT_EQ(Differing(f.rgba, Expected(part, {0, 0, 0, 0})), 0) << "bytes off the moved layer and the clear";
}

TEST_F(LayerTexelsTest, ALayerBlendedOverGreyLeavesTheClearBeneathIt) {
  const Layer half{kW, kH, {0, 0, kW, kH}, 0, 0, 0.5f};
  Show({half}, {0.5f, 0.5f, 0.5f, 1});
  const Drawn f = Next();
  EXPECT_EQ(f.clearsLeftOut, 0);
  EXPECT_EQ(f.texelLayers, 1);
  // Half the picture over half of grey (128): within two levels of rounding.
  const std::vector<uint8_t> source = Expected(half, {});
  int worst = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    const int want = i % 4 == 3 ? 255 : (source[i] + 128 + 1) / 2;
    worst = std::max(worst, std::abs(f.rgba[i] - want));
  }
  EXPECT_LE(worst, 2) << "largest difference from the picture over grey";
}

}  // namespace
