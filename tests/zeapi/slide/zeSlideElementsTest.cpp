// A slide of a still, a ticker and a target preview side by side: each shows in its own place in
// the group buffer, over the slide's background.
#include "TexObjFixture.h"
#include "zeapi/slide/zeTexObjGroup.h"
#include "zeapi/slide/zeTexObjMS.h"
#include "zeapi/slide/zeTexObjTarget.h"

namespace {

class OutputPreview : public zeTexObjTarget {
 public:
  using zeTexObjTarget::zeTexObjTarget;
  zeTexture* picture = nullptr;

 protected:
  zeTexture* OutputTexture() override { return picture; }
};

using SlideElements = TexObjTest;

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

  std::vector<uint32_t> blue(static_cast<size_t>(w) * H, 0xFF0000FFu);
  textureDesc desc = Describe(w, H, texturePixelFormatBGRA, blue.data());
  desc.canCache = 0;
  std::unique_ptr<zeTexture> output(dev()->CreateTexture(&desc, 0, "test", __LINE__));
  auto* preview = new OutputPreview(dev());
  preview->CreateForTarget(nullptr, nullptr, 2 * w, 0, w, H, 0.0f, w, H);
  preview->SetBaseSize(W, H);
  preview->picture = output.get();

  for (zeTexObj* child : {static_cast<zeTexObj*>(still), static_cast<zeTexObj*>(ticker),
                          static_cast<zeTexObj*>(preview)})
    slide->AddChild(child, true);
  slide->SetOwner(owner.get());
  slide->TriggerIn(0.0);
  for (double t : {1.0, 2.0, 3.0}) {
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
  slide->SetIsInGarbageCollection();
  for (int i = 0; i < 3 && slide->NeedsGfxResourcesReleased(); ++i) slide->ReleaseGfxResources();
  EXPECT_FALSE(slide->NeedsGfxResourcesReleased());
}

}  // namespace
