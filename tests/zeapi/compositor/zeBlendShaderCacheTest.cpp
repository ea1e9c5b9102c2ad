// The blend program cache: one program per member structure, shared with the groups using it; groups
// whose members' texels land one on one pixel read them unfiltered.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/gfx/blend/zeBlendShader.h"

namespace {

_targetBlendGroup Group(int seedTarget, float opacity = 1.0f) {
  _targetBlendGroup g;
  g.numMembers = 3;
  g.seedLayer = 2;
  g.seedTarget = seedTarget;
  const int layers[3] = {0, 1, 2}, modes[3] = {0, 5, 0};
  for (int i = 0; i < 3; ++i) {
    g.memberLayers[i] = layers[i];
    g.memberBlendModes[i] = modes[i];
    g.memberOpacities[i] = opacity;
  }
  return g;
}

TEST_F(CompositorTest, GroupsOfOneStructureShareOneCachedProgram) {
  Make(true);
  _targetBlendGroup a = Group(0), b = Group(0, 0.25f), c = Group(1);
  renderer->LoadBlendShader(&a, 0, 0);
  ASSERT_TRUE(a.shaders[0]);
  renderer->LoadBlendShader(&b, 0, 0);
  EXPECT_EQ(b.shaders[0], a.shaders[0]) << "opacities are not part of the key";
  EXPECT_EQ(renderer->Mixer().BlendShaderCacheCount(0), 1);
  renderer->LoadBlendShader(&c, 0, 0);
  EXPECT_NE(c.shaders[0], a.shaders[0]);
  EXPECT_EQ(renderer->Mixer().BlendShaderCacheCount(0), 2);
  EXPECT_EQ(renderer->Mixer().BlendShaderCacheCount(1), 0) << "previews keep a cache of their own";
}

TEST_F(CompositorTest, TheSixtyFourthNewProgramStartsTheCacheAgain) {
  Make(true);
  _targetBlendGroup first = Group(0);
  renderer->LoadBlendShader(&first, 0, 0);
  std::weak_ptr<zeBlendShader> firstProgram = first.shaders[0];
  for (int k = 1; k < 63; ++k) {
    _targetBlendGroup g = Group(k);
    renderer->LoadBlendShader(&g, 0, 0);
  }
  EXPECT_EQ(renderer->Mixer().BlendShaderCacheCount(0), 63);
  _targetBlendGroup sixtyFourth = Group(63);
  renderer->LoadBlendShader(&sixtyFourth, 0, 0);
  EXPECT_EQ(renderer->Mixer().BlendShaderCacheCount(0), 0);
  // The next new program goes into entry 0, over the first group's.
  _targetBlendGroup next = Group(64);
  renderer->LoadBlendShader(&next, 0, 0);
  EXPECT_EQ(renderer->Mixer().BlendShaderCacheCount(0), 1);
  _targetBlendGroup again = Group(0);
  EXPECT_EQ(renderer->CheckBlendShaderCache(&again, 0), 0);
  // The replaced program lives while its group holds it, and goes when that lets go.
  EXPECT_FALSE(firstProgram.expired());
  first.shaders[0].reset();
  EXPECT_TRUE(firstProgram.expired());
}

// A picture with detail in every pixel, so that reading a neighbouring texel shows.
zeSnapScene::Layer Detailed(int w, int h, zeRect<float> rect, float opacity, int seed) {
  zeSnapScene::Layer layer;
  layer.width = w, layer.height = h, layer.rect = rect, layer.opacity = opacity;
  layer.bgra.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &layer.bgra[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 7 + seed), p[1] = static_cast<uint8_t>(y * 13 + x * 3),
      p[2] = static_cast<uint8_t>((x ^ y) * 5 + seed), p[3] = 255;
    }
  }
  return layer;
}

// Where every member's texels land one on one pixel (moved by whole pixels), its group fetches them
// unfiltered; half a pixel off or scaled, it filters. Unscaled, the picture is the one the layers give
// when drawn one by one (within one code value), fetched or filtered.
TEST_F(CompositorTest, GroupsOfPicturesAtOneToOneFetchTexelsAndShowTheSamePicture) {
  struct Case {
    const char* name;
    zeRect<float> upper;
    bool exact;
  };
  const Case cases[] = {{"one to one", {40, 30, 100, 60}, true},
                        {"half a pixel off", {40.5f, 30, 100, 60}, false},
                        {"scaled", {40, 30, 150, 90}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool scaled = c.upper.right != 100;
    zeSnapScene scene;
    scene.width = 320, scene.height = 180;
    scene.layers = {Detailed(320, 180, {0, 0, 320, 180}, 1.0f, 0), Detailed(100, 60, c.upper, 0.5f, 90)};
    scene.displays.push_back({"D0", 320, 180, {{{0, 0, 320, 180}, {0, 0, 320, 180}, 0.0}}});
    std::vector<uint8_t> pictures[2];
    for (bool groups : {false, true}) {
      Make(groups);
      zeOffscreenOutput output(320, 180);
      zeSteppedFrameDriver driver(*renderer, &*clock);
      driver.Frame();
      ASSERT_TRUE(scene.Apply(*renderer, {&output}));
      driver.Frames(3);
      int w = 0, h = 0;
      pictures[groups] = output.PictureRGBA(&w, &h);
      ASSERT_EQ(pictures[groups].size(), 320u * 180u * 4u);
      if (groups) {
        const zeWorkspace& workspace = renderer->Workspace();
        ASSERT_GT(workspace.m_BlendGroupCount, 0);
        for (int i = 0; i < workspace.m_BlendGroupCount; ++i) {
          const _targetBlendGroup& group = *workspace.m_BlendGroups[static_cast<size_t>(i)];
          if (group.numMembers > 2) {
            EXPECT_EQ(group.exactTexels, c.exact) << "group " << i;
          }
        }
      }
      EXPECT_TRUE(driver.Stop(true));
      MakeContextCurrent(context->get());
      output.ReleaseResources();
      output.FlushDiscardRenderTextureList();
      renderer.reset();
    }
    if (scaled) continue;
    int worst = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) worst = std::max(worst, std::abs(pictures[0][i] - pictures[1][i]));
    EXPECT_LE(worst, 1) << "largest difference of a code value between groups and layers";
  }
}

}  // namespace
