// Live previews: objects stepped by the frame outside the layers and drawn, each fitted into its
// frame (counted from the top left), into the grid output, as ImageMagick places them; at most 15,
// pictures, players and inputs only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PreviewPictures.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

class LivePreviewGridTest : public PreviewOutputsTest {
 protected:
  void LetGoOfOutputs() override { renderer->SetLivePreviewOutput(nullptr); }
  void Start() {
    StartWith({White()});
    grid = Bound<zeOffscreenOutput>(640, 360);
  }
  zeTexObj* Picture(const std::vector<uint8_t>& bgra, int w, int h) {
    auto* object = new zeTexObj(renderer->GfxDevice());
    object->Create(bgra.data(), 0, 0, w, h, 0.0f, w, h, 0);
    return object;
  }
  zeOffscreenOutput* grid = nullptr;
};

TEST_F(LivePreviewGridTest, EachPreviewIsFittedIntoItsFrameAsImageMagickPlacesIt) {
  Start();
  struct Shown {
    int w, h;
    zeRect<int> frame;
  };
  // The last frame has no width: its object is not drawn.
  const Shown shown[] = {{192, 108, {0, 0, 320, 180}}, {100, 100, {320, 0, 320, 180}}, {64, 128, {0, 180, 200, 180}},
                         {192, 108, {400, 200, 0, 100}}};
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<zeRect<int>> frames;
  for (size_t i = 0; i < std::size(shown); ++i) {
    pictures.push_back(previewpics::TintedGradient(shown[i].w, shown[i].h, static_cast<uint8_t>(60 * (i + 1))));
    frames.push_back(shown[i].frame);
  }
  renderer->SetFramesForLiveVideoPreview(frames.data(), static_cast<int>(frames.size()));
  for (size_t i = 0; i < std::size(shown); ++i) renderer->AddLivePreview(Picture(pictures[i], shown[i].w, shown[i].h));
  EXPECT_EQ(renderer->LivePreviewCount(), 4);
  renderer->SetLivePreviewOutput(grid);
  driver->Frames(2);
  std::vector<previewpics::Placed> placed;
  for (size_t i = 0; i + 1 < std::size(shown); ++i) {
    const zeRect<int>& f = shown[i].frame;
    placed.push_back({&pictures[i], shown[i].w, shown[i].h, f.left, f.top, f.right, f.bottom});
  }
  int w = 0, h = 0;
  const std::vector<uint8_t> ours = grid->PictureRGBA(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 360);
  EXPECT_GE(previewpics::NearShare(ours, previewpics::MagickComposite(640, 360, placed)), 0.98);
  renderer->SetLivePreviewOutput(nullptr);
  EXPECT_TRUE(driver->Stop(true));
}

TEST_F(LivePreviewGridTest, AtMostFifteenPicturesPlayersAndInputsAreKeptAndAllGoTogether) {
  Start();
  const std::vector<uint8_t> pixels(8 * 8 * 4, 200);
  struct Case {
    const char* what;
    int kind;
    int before, after;
    bool owned;
  };
  const Case cases[] = {
      {"a picture", 0, 0, 1, true},
      {"an input", 4, 1, 2, true},
      {"an object of a later kind", 5, 2, 2, false},
  };
  std::vector<zeTexObj*> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zeTexObj* object = Picture(pixels, 8, 8);
    object->objectKind = c.kind;
    EXPECT_EQ(renderer->LivePreviewCount(), c.before);
    renderer->AddLivePreview(object);
    EXPECT_EQ(renderer->LivePreviewCount(), c.after);
    EXPECT_EQ(object->GetOwner() == renderer.get(), c.owned);
    if (c.owned) {
      kept.push_back(object);
      ASSERT_NE(object->m_TransIn, nullptr);
      EXPECT_FLOAT_EQ(object->m_TransIn->TransitionDuration(), 0.7f);
      EXPECT_NE(object->m_TransOut, nullptr);
    } else {
      delete object;
    }
  }
  // Places without an object count too.
  while (renderer->LivePreviewCount() < zeTexObjRenderer::kMaxLivePreviews) renderer->AddLivePreview(nullptr);
  zeTexObj* sixteenth = Picture(pixels, 8, 8);
  renderer->AddLivePreview(sixteenth);
  EXPECT_EQ(renderer->LivePreviewCount(), 15);
  EXPECT_EQ(sixteenth->GetOwner(), nullptr) << "left to the caller";
  delete sixteenth;
  driver->Frames(1);
  renderer->RemoveAllLivePreviews();
  EXPECT_EQ(renderer->LivePreviewCount(), 0);
  EXPECT_TRUE(Eventually([&] {
    driver->Frames(1);
    for (zeTexObj* object : kept)
      if (renderer->GfxDevice()->GetTrackedObject(object)) return false;
    return true;
  }, 20000)) << "the collector frees them";
  EXPECT_TRUE(driver->Stop(true));
}

}  // namespace
