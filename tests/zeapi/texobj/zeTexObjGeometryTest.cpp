// Placement of a texture object: anchors, fitted and filled windows, flips, the model matrix, target
// textures and fans.
#include <cmath>

#include "TexObjFixture.h"
#include "zeapi/gfx/device/zePrimitive.h"

namespace {

using TexObjGeometry = TexObjTest;

TEST_F(TexObjGeometry, PositionModeStoresRowsReversed) {
  zeTexObj object(dev());
  const struct {
    int given, stored;
  } cases[] = {{0, 6}, {2, 8}, {4, 4}, {6, 0}, {8, 2}, {9, 2}, {-1, 2}};
  for (const auto& c : cases) {
    object.SetPositionMode(c.given);
    EXPECT_EQ(object.positionAlignment, c.stored) << c.given;
  }
}

TEST_F(TexObjGeometry, CalcPlacementPerAnchor) {
  const struct {
    int anchor, x, y;
  } cases[] = {{0, 0, 11}, {1, 50, 11}, {2, 101, 11}, {3, 0, 5}, {4, 50, 5}, {5, 101, 5}, {6, 0, 0}, {8, 101, 0}};
  for (const auto& c : cases) {
    int x = -7, y = -7;
    zeTexObj::CalcPlacement(c.anchor, 201, 111, 100, 100, &x, &y);
    EXPECT_EQ(x, c.x) << c.anchor;
    EXPECT_EQ(y, c.y) << c.anchor;
  }
  int x = -7, y = -7;
  zeTexObj::CalcPlacement(9, 201, 111, 100, 100, &x, &y);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, -7);
}

// A 1920 x 1080 picture in a 1080 x 1080 box on a 1080 x 1080 canvas.
std::unique_ptr<zeTexObj> Wide(zeGfxDevice* device, int mode) {
  auto object = std::make_unique<zeTexObj>(device);
  object->Create(nullptr, 0, 0, 1080, 1080, 0.0f, 1920, 1080, 0);
  object->scaleMode = mode;
  return object;
}

TEST_F(TexObjGeometry, FitGivesAQuadOf1080By607AndAHalf) {
  auto object = Wide(dev(), 0);
  object->BuildVerts();
  const float* m = object->matrix.m;
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_FLOAT_EQ(m[5], -607.5f / 1080.0f) << "quad height over the canvas, vertical axis turned";
  EXPECT_NEAR(m[12], 0.0f, 1e-6);
  EXPECT_NEAR(m[13], 0.0f, 1e-6) << "centred vertically";
  // Anchored at the top the quad moves up by the spare height.
  object->SetPositionMode(1);
  object->BuildVerts();
  EXPECT_NEAR(object->matrix.m[13], (1080.0f - 607.5f) / 1080.0f, 1e-6);
}

TEST_F(TexObjGeometry, FillShowsTexels420To1500) {
  auto object = Wide(dev(), 1);
  const _targetScales s = object->CalcScaleUV(1, 1080, 1080);
  EXPECT_FLOAT_EQ((s.centreU - s.scaleU / 2) * 1920, 420.0f);
  EXPECT_FLOAT_EQ((s.centreU + s.scaleU / 2) * 1920, 1500.0f);
  EXPECT_FLOAT_EQ(s.scaleV, 1.0f);
  const _targetScales fit = object->CalcScaleUV(0, 1080, 1080);
  EXPECT_FLOAT_EQ(fit.scaleU, 1.0f);
  EXPECT_FLOAT_EQ(fit.scaleV * 1080, 1920.0f) << "a fitted window reaches past the picture";
  object->positionAlignment = 9;
  const _targetScales none = object->CalcScaleUV(1, 1080, 1080);
  EXPECT_EQ(none.scaleU, 0.0f);
  EXPECT_EQ(none.centreU, 0.0f);
}

TEST_F(TexObjGeometry, FlipsNegateTheWindowAndSourceFlipCancels) {
  auto object = Wide(dev(), 3);
  const struct {
    int source, flip;
    float u, v;
  } cases[] = {{0, 0, 1, 1}, {0, 1, 1, -1}, {0, 2, -1, 1}, {0, 3, -1, -1}, {1, 1, 1, 1}, {1, 0, 1, -1}};
  for (const auto& c : cases) {
    object->sourceFlip = c.source;
    object->ChangeFlipMode(c.flip);
    const _targetScales s = object->CalcScaleUV(3, 100, 100);
    EXPECT_EQ(s.scaleU, c.u) << c.source << " " << c.flip;
    EXPECT_EQ(s.scaleV, c.v) << c.source << " " << c.flip;
  }
}

TEST_F(TexObjGeometry, MatrixHelpers) {
  zeMATRIX a, b, out;
  const float values[4][4] = {{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 1, 0}, {5, 6, 0, 1}};
  zeTexObj::MatrixInit(&a, values);
  zeTexObj::UnitMatrix(&b);
  zeTexObj::MulMatrix(&out, &a, &b);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i], a.m[i]);
  zeTexObj::MulMatrix(&out, &a, &a);
  EXPECT_EQ(out.m[0], 1 * 1 + 2 * 3);
  EXPECT_EQ(out.m[12], 5 * 1 + 6 * 3 + 5);
  // A quarter turn on a square canvas maps x onto y.
  zeTexObj object(dev());
  object.BuildMatrix(&out, 0, 0, 1, 1, 90.0f, 1.0, 0, 0, nullptr);
  EXPECT_NEAR(out.m[0], 0.0f, 1e-6);
  EXPECT_NEAR(out.m[1], 1.0f, 1e-6);
  EXPECT_NEAR(out.m[4], -1.0f, 1e-6);
}

TEST_F(TexObjGeometry, TargetTexturesAndFans) {
  auto object = Wide(dev(), 0);
  object->SetNumTargetTextures(2);
  ASSERT_EQ(object->targetTextures.size(), 2u);
  EXPECT_TRUE(object->targetTextures[1].active);
  _targetTexture tt;
  tt.width = tt.txWidth = 1920;
  tt.height = tt.txHeight = 1080;
  tt.props.rect = {1, 2, 3, 4};
  tt.active = false;
  object->SetTargetTexture(1, &tt, zeRect<float>{0, 0, 1, 1});
  ASSERT_NE(object->targetTextures[1].primitive, nullptr) << "the transition quad is built";
  EXPECT_EQ(object->targetTextures[1].primitive->m_NumVertices, 4);
  {
    // A picture filling its target reads texel for pixel, until it turns.
    auto full = std::make_unique<zeTexObj>(dev());
    full->Create(nullptr, 0, 0, 1920, 1080, 0.0f, 1920, 1080, 0);
    full->SetNumTargetTextures(1);
    full->SetTargetTexture(0, &tt, zeRect<float>{0, 0, 1, 1});
    EXPECT_TRUE(full->targetTextures[0].texelExact);
    full->rotation = 90.0f;
    full->SetTargetTexture(0, &tt, zeRect<float>{0, 0, 1, 1});
    EXPECT_FALSE(full->targetTextures[0].texelExact);
  }

  bool active = true;
  EXPECT_TRUE(object->GetActiveState(tt.props, active));
  EXPECT_FALSE(active);
  _targetProps other;
  other.rect = {9, 9, 9, 9};
  active = true;
  EXPECT_FALSE(object->GetActiveState(other, active));
  EXPECT_TRUE(active) << "left untouched";

  // Fans: copies carry no primitive; 24 points are not built; 23 are.
  object->UpdateTargets(0, 2, 2);
  targetFan fan;
  fan.targetIndex = 1;
  for (int points : {23, 24}) {
    fan.numPoints = points;
    object->SetMainTarget(0, points - 23, &fan, 0);
  }
  object->BuildTargetsForDisplay(0);
  ASSERT_NE(object->mainFans[0][0].primitive, nullptr);
  EXPECT_EQ(object->mainFans[0][0].primitive->m_NumVertices, 23);
  EXPECT_EQ(object->mainFans[0][1].primitive, nullptr);
  EXPECT_EQ(object->fansDirty[0], 0);
  targetFan copy;
  zeTexObj::CopyTarget(&copy, &object->mainFans[0][0]);
  EXPECT_EQ(copy.primitive, nullptr);
  EXPECT_EQ(copy.numPoints, 23);
  object->SetNumTargetTextures(1);
  EXPECT_EQ(object->targetSourceRects.size(), 1u);
}

}  // namespace
