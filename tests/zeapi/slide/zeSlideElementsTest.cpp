// A slide of a still, a ticker and a target preview side by side: each shows in its own place in
// the group buffer, over the slide's background; the preview shows a software output's frame.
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
};

TEST_F(SlideElements, StillTickerAndTargetPreviewInOneSlide) {
  const int W = 96, H = 16, w = 32;
  auto slide = std::make_unique<zeTexObjGroup>(dev());
  slide->SetWidthHeight(W, H);
  slide->SetTextureWidthHeight(W, H);
  slide->SetBaseSize(W, H);
  slide->SetBackgroundColour({1.0f, 1.0f, 1.0f, 0.5f});

  auto* still = new zeTexObj(dev());
  std::vector<uint32_t> red(static_cast<size_t>(w) * H, 0xFFFF0000u);
  still->Create(reinterpret_cast<const unsigned char*>(red.data()), 0, 0, w, H, 0.0f, w, H, 0);
  still->SetBaseSize(W, H);

  auto* ticker = new zeTexObjMS(dev());
  zeTickerProperties props;
  props.segmentLengths = {w};
  props.segmentThickness = H;
  props.repeatDistance = 0.0;
  props.startPosition = 0.0;
  props.scrollRate = 0.0;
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
  const std::vector<uint8_t> bytes = Read(slide->GroupBuffer()->GetTexture(0));
  const auto at = [&](int x) {
    const uint8_t* p = &bytes[(static_cast<size_t>(H / 2) * W + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(w / 2), (std::array<int, 4>{0, 0, 255, 255})) << "the still, red";
  EXPECT_EQ(at(w + w / 2), (std::array<int, 4>{0, 255, 0, 255})) << "the ticker's segment, green";
  EXPECT_EQ(at(2 * w + w / 2), (std::array<int, 4>{255, 0, 0, 255})) << "the output's picture, blue";
  // A trigger without a time takes the compositor's.
  compositor().renderTime = 3.5;
  ASSERT_EQ(slide->TriggerChild(owner.get(), still, true, 0.0), 0);
  // The child leaves with its default out-transition, a clone of the shipped dissolve that keeps the
  // dissolve's 1 s: the slide draws it until that ends.
  EXPECT_EQ(slide->Children()[0].outTime, 4.5);
  slide->SetIsInGarbageCollection();
  for (int i = 0; i < 3 && slide->NeedsGfxResourcesReleased(); ++i) slide->ReleaseGfxResources();
  EXPECT_FALSE(slide->NeedsGfxResourcesReleased());
  EXPECT_EQ(compositor().removed, std::vector<int>{7}) << "the preview rendering is stopped once";
  slide.reset();
  testoutput::Destroy(output);
}

}  // namespace
