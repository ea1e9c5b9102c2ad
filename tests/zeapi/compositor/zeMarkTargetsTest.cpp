// Identification and mask targets: fans per screen, pictures uploaded at the first intersection.
#include <cstring>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"

namespace {

zeTexObjRenderer::MarkTarget Mark(zeRect<float> rect, int imageSide) {
  zeTexObjRenderer::MarkTarget m;
  m.props.rect = rect;
  m.props.srcRect = {0, 0, 1, 1};
  m.props.srcSize[0] = m.props.srcSize[1] = 1;
  m.image.assign(static_cast<size_t>(imageSide) * imageSide * 4, 200);
  m.imageWidth = m.imageHeight = imageSide;
  return m;
}

TEST_F(CompositorTest, MarkTargetsAreCutPerScreenAndUploadTheirPictureOnce) {
  Make();
  renderer->Restart();
  const _displayProps display = geomtest::Display("D0", 1920, 1080);
  renderer->SetDisplays(1, &display);
  _screenProps screen;
  std::strcpy(screen.name, "D0");
  screen.rect = screen.workspaceRect = {0, 0, 1920, 1080};
  renderer->SetScreens(1, &screen, 1);
  Frame();
  EXPECT_EQ(renderer->Mixer().GetIdentifyState(), 0);

  // One target on the screen, one beyond it.
  renderer->IdentifyTargets({Mark({100, 100, 200, 200}, 8), Mark({5000, 0, 10, 10}, 4)});
  EXPECT_EQ(renderer->Mixer().GetIdentifyState(), 2);
  renderer->Mixer().UpdateMarks();
  EXPECT_EQ(renderer->Mixer().GetIdentifyState(), 1);
  const auto& targets = renderer->Mixer().GetIdentifyTargets();
  EXPECT_EQ(targets[0].fanLists[0].numFans(), 1);
  ASSERT_TRUE(targets[0].imageTexture);
  EXPECT_EQ(targets[0].imageTexture->desc.width, 8);
  EXPECT_TRUE(targets[0].imageData.empty());
  EXPECT_EQ(targets[1].fanLists[0].numFans(), 0);
  EXPECT_FALSE(targets[1].imageTexture);
  EXPECT_EQ(targets[1].imageData.size(), 64u) << "kept until the target reaches a screen";

  // A rebuild keeps the uploaded picture.
  const zeTexture* uploaded = targets[0].imageTexture.get();
  renderer->BuildTargetsForID();
  EXPECT_EQ(renderer->Mixer().GetIdentifyTargets()[0].imageTexture.get(), uploaded);

  // An empty list clears: the pictures go, and nothing is drawn.
  renderer->IdentifyTargets({});
  EXPECT_EQ(renderer->Mixer().GetIdentifyState(), 3);
  renderer->Mixer().UpdateMarks();
  EXPECT_EQ(renderer->Mixer().GetIdentifyState(), 0);
  StopWithFrames(false);
}

}  // namespace
