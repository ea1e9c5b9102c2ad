// A slide of a still, a ticker and a target preview side by side: each shows in its own place in
// the group buffer, over the slide's background; the preview shows a software output's frame.
#include <algorithm>
#include <cstring>

#include "StandingStrip.h"
#include "TestOutput.h"
#include "TexObjFixture.h"
#include "zeapi/slide/zeTexObjGroup.h"
#include "zeapi/slide/zeTexObjMS.h"
#include "zeapi/slide/zeTexObjTarget.h"

namespace {

// The compositor as far as a slide asks it: its render time and the removal of target previews.
class CompositorDouble : public OwnerDouble {
 public:
  using OwnerDouble::OwnerDouble;
  double GetRenderTime() const override { return renderTime; }
  void RemoveTargetPreview(int handle) override { removed.push_back(handle); }
  double renderTime = 0.0;
  std::vector<int> removed;
};

class SlideElements : public TexObjTest {
 protected:
  void SetUp() override {
    TexObjTest::SetUp();
    owner = std::make_unique<CompositorDouble>(context->get());
  }
  CompositorDouble& compositor() { return static_cast<CompositorDouble&>(*owner); }
  // A slide of W x H over `background`.
  std::unique_ptr<zeTexObjGroup> Slide(int W, int H, zeCOLOR background) {
    auto slide = std::make_unique<zeTexObjGroup>(dev());
    slide->SetWidthHeight(W, H);
    slide->SetTextureWidthHeight(W, H);
    slide->SetBaseSize(W, H);
    slide->SetBackgroundColour(background);
    return slide;
  }
  // A red still of w x H at the left edge of a slide W wide.
  zeTexObj* RedStill(int w, int H, int W) {
    auto* still = new zeTexObj(dev());
    std::vector<uint32_t> red(static_cast<size_t>(w) * H, 0xFFFF0000u);
    still->Create(reinterpret_cast<const unsigned char*>(red.data()), 0, 0, w, H, 0.0f, w, H, 0);
    still->SetBaseSize(W, H);
    return still;
  }
  // The slide's picture at x on its middle row, BGRA.
  static std::array<int, 4> Middle(zeTexObjGroup& slide, int x) {
    zeTexture* picture = slide.GroupBuffer()->GetTexture(0);
    const std::vector<uint8_t> bytes = Read(picture);
    const int W = picture->desc.width, H = picture->desc.height;
    const uint8_t* p = &bytes[(static_cast<size_t>(H / 2) * W + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Lets the slide's resources go as the garbage collector does.
  static void Release(zeTexObjGroup& slide) {
    slide.SetIsInGarbageCollection();
    for (int i = 0; i < 3 && slide.NeedsGfxResourcesReleased(); ++i) slide.ReleaseGfxResources();
  }
};

TEST_F(SlideElements, StillTickerAndTargetPreviewInOneSlide) {
  const int W = 96, H = 16, w = 32;
  auto slide = Slide(W, H, {1.0f, 1.0f, 1.0f, 0.5f});
  zeTexObj* still = RedStill(w, H, W);

  auto* ticker = new zeTexObjMS(dev());
  zeTickerProperties props = StandingStrip(w, H);
  ticker->Setup(props, 0.0f, w, 0, w, H, W, H, true);
  ticker->LockSegment(0, [](int sw, int sh, void* pixels) {
    auto* p = static_cast<uint32_t*>(pixels);
    for (int i = 0; i < sw * sh; ++i) p[i] = 0xFF00FF00u;
  });

  // The compositor renders the target into a software output of the target's size.
  zeBaseOutput* output = testoutput::Make(dev(), w, H);
  auto* preview = new zeTexObjTarget(dev());
  preview->CreateForTarget(7, output, 2 * w, 0, w, H, 0.0f, w, H);
  preview->SetBaseSize(W, H);

  for (zeTexObj* child : {static_cast<zeTexObj*>(still), static_cast<zeTexObj*>(ticker),
                          static_cast<zeTexObj*>(preview)})
    slide->AddChild(child, true);
  slide->SetOwner(owner.get());
  slide->TriggerIn(0.0);
  for (double t : {1.0, 2.0, 3.0}) {
    testoutput::Publish(output, 0.0f, 0.0f, 1.0f, 1.0f);
    slide->RenderSetup(t, 0);
    slide->PreRender(t, 0);
    slide->Flatten(t, 0, 0);
  }
  EXPECT_EQ(Middle(*slide, w / 2), (std::array<int, 4>{0, 0, 255, 255})) << "the still, red";
  EXPECT_EQ(Middle(*slide, w + w / 2), (std::array<int, 4>{0, 255, 0, 255})) << "the ticker's segment, green";
  EXPECT_EQ(Middle(*slide, 2 * w + w / 2), (std::array<int, 4>{255, 0, 0, 255}))
      << "the output's picture, blue";
  // A trigger without a time takes the compositor's.
  compositor().renderTime = 3.5;
  ASSERT_EQ(slide->TriggerChild(owner.get(), still, true, 0.0), 0);
  // The child leaves with its default out-transition, a clone of the shipped dissolve that keeps the
  // dissolve's 1 s: the slide draws it until that ends.
  EXPECT_EQ(slide->Children()[0].outTime, 4.5);
  Release(*slide);
  EXPECT_FALSE(slide->NeedsGfxResourcesReleased());
  EXPECT_EQ(compositor().removed, std::vector<int>{7}) << "the preview rendering is stopped once";
  slide.reset();
  testoutput::Destroy(output);
}

// A turned ticker is turned once, as any turned object: its slide at 90 degrees is its slide at 0
// turned a quarter, the same way round as a still's. (The strip inside its buffer stays unturned.)
TEST_F(SlideElements, ATurnedTickerTurnsOnceAndLikeAStill) {
  constexpr int S = 64, x = 8, y = 24, w = 48, h = 16;  // the element's centre is the slide's
  // Blue top band, red left and green right below it: a picture that shows how it is turned.
  std::vector<uint32_t> picture(static_cast<size_t>(w) * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      picture[static_cast<size_t>(r) * w + c] = r < 4 ? 0xFF0000FFu : c < w / 2 ? 0xFFFF0000u : 0xFF00FF00u;
  using Pixels = std::vector<uint32_t>;
  auto render = [&](zeTexObj* child) {
    auto slide = std::make_unique<zeTexObjGroup>(dev());
    slide->SetWidthHeight(S, S);
    slide->SetTextureWidthHeight(S, S);
    slide->SetBaseSize(S, S);
    slide->SetBackgroundColour({0.0f, 0.0f, 0.0f, 0.0f});
    slide->AddChild(child, true);
    slide->SetOwner(owner.get());
    slide->TriggerIn(0.0);
    for (double t : {1.0, 2.0, 3.0}) {
      slide->RenderSetup(t, 0);
      slide->PreRender(t, 0);
      slide->Flatten(t, 0, 0);
    }
    const std::vector<uint8_t> bytes = Read(slide->GroupBuffer()->GetTexture(0));
    Pixels out(static_cast<size_t>(S) * S);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  };
  auto still = [&](float rotation) {
    auto* object = new zeTexObj(dev());
    object->Create(reinterpret_cast<const unsigned char*>(picture.data()), x, y, w, h, rotation, w, h, 0);
    object->SetBaseSize(S, S);
    return render(object);
  };
  auto ticker = [&](float rotation) {
    auto* object = new zeTexObjMS(dev());
    zeTickerProperties props = StandingStrip(w, h);
    object->Setup(props, rotation, x, y, w, h, S, S, true);
    object->LockSegment(0, [&](int, int, void* pixels) { std::memcpy(pixels, picture.data(), picture.size() * 4); });
    return render(object);
  };
  // A quarter turn of a whole slide about its centre, one way or the other.
  auto quarter = [](const Pixels& in, bool clockwiseInMemory) {
    Pixels out(in.size());
    for (int r = 0; r < S; ++r)
      for (int c = 0; c < S; ++c)
        out[static_cast<size_t>(r) * S + c] = clockwiseInMemory ? in[static_cast<size_t>(S - 1 - c) * S + r]
                                                                 : in[static_cast<size_t>(c) * S + (S - 1 - r)];
    return out;
  };
  auto lit = [](const Pixels& p) { return std::count_if(p.begin(), p.end(), [](uint32_t v) { return v >> 24; }); };

  const Pixels still0 = still(0.0f), still90 = still(90.0f);
  ASSERT_EQ(lit(still0), w * h);
  const bool way = quarter(still0, true) == still90;
  ASSERT_TRUE(way || quarter(still0, false) == still90) << "a still turns by a quarter exactly";
  const Pixels ticker0 = ticker(0.0f), ticker90 = ticker(90.0f);
  EXPECT_EQ(lit(ticker0), w * h) << "the strip fills its element";
  EXPECT_EQ(lit(ticker90), w * h) << "turned once it keeps its size (twice would fold it into the element)";
  EXPECT_TRUE(quarter(ticker0, way) == ticker90) << "turned the same way round as the still";
}

// The frame a slide comes in with holds all its elements: a target preview shows there beside a
// still, with no mask and through the mask a host-drawn element hands it (all white: the picture
// as it is).
class FirstSlideFrame : public SlideElements, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstSlideFrame, HoldsTheTargetPreviewBesideAStill) {
  const int W = 64, H = 16, w = 32;
  auto slide = Slide(W, H, {0.0f, 0.0f, 0.0f, 0.0f});
  zeTexObj* still = RedStill(w, H, W);
  zeBaseOutput* output = testoutput::Make(dev(), w, H);
  auto* preview = new zeTexObjTarget(dev());
  preview->CreateForTarget(9, output, w, 0, w, H, 0.0f, w, H);
  preview->SetBaseSize(W, H);
  if (GetParam()) {
    preview->LockBuffer(w, 0, w, H, false, false, [](int mw, int mh, void* pixels) {
      std::memset(pixels, 0xFF, static_cast<size_t>(mw) * mh * 4);
    });
  }
  slide->AddChild(still, true);
  slide->AddChild(preview, true);
  slide->SetOwner(owner.get());
  slide->TriggerIn(0.0);
  testoutput::Publish(output, 0.0f, 0.0f, 1.0f, 1.0f);
  slide->RenderSetup(1.0, 0);
  slide->PreRender(1.0, 0);
  slide->Flatten(1.0, 0, 0);
  EXPECT_EQ(Middle(*slide, w / 2), (std::array<int, 4>{0, 0, 255, 255})) << "the still, red";
  EXPECT_EQ(Middle(*slide, w + w / 2), (std::array<int, 4>{255, 0, 0, 255}))
      << "the output's picture, blue, in the same frame";
  EXPECT_EQ(preview->Mask().HasBuffer(), GetParam());
  Release(*slide);
  slide.reset();
  testoutput::Destroy(output);
}

INSTANTIATE_TEST_SUITE_P(MaskedOrNot, FirstSlideFrame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Masked" : "Unmasked";
                         });

}  // namespace
