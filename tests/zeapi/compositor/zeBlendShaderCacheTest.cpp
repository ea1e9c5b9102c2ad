// The blend program cache: one program per member structure, shared with the groups using it.
#include "CompositorFixture.h"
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
  EXPECT_EQ(renderer->BlendShaderCacheCount(0), 1);
  renderer->LoadBlendShader(&c, 0, 0);
  EXPECT_NE(c.shaders[0], a.shaders[0]);
  EXPECT_EQ(renderer->BlendShaderCacheCount(0), 2);
  EXPECT_EQ(renderer->BlendShaderCacheCount(1), 0) << "previews keep a cache of their own";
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
  EXPECT_EQ(renderer->BlendShaderCacheCount(0), 63);
  _targetBlendGroup sixtyFourth = Group(63);
  renderer->LoadBlendShader(&sixtyFourth, 0, 0);
  EXPECT_EQ(renderer->BlendShaderCacheCount(0), 0);
  // The next new program goes into entry 0, over the first group's.
  _targetBlendGroup next = Group(64);
  renderer->LoadBlendShader(&next, 0, 0);
  EXPECT_EQ(renderer->BlendShaderCacheCount(0), 1);
  _targetBlendGroup again = Group(0);
  EXPECT_EQ(renderer->CheckBlendShaderCache(&again, 0), 0);
  // The replaced program lives while its group holds it, and goes when that lets go.
  EXPECT_FALSE(firstProgram.expired());
  first.shaders[0].reset();
  EXPECT_TRUE(firstProgram.expired());
}

}  // namespace
