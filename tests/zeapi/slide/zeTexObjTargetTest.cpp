// Target previews: the output's picture shown as it is or through a mask; the mask pass checked
// against ImageMagick's DstIn composite of the same picture and mask.
#include "MaskCheck.h"
#include "TexObjFixture.h"
#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/slide/zeTexObjTarget.h"

namespace {

// A target preview whose output is a texture the test made.
class PreviewDouble : public zeTexObjTarget {
 public:
  using zeTexObjTarget::zeTexObjTarget;
  zeTexture* picture = nullptr;
  int asked = 0;

 protected:
  zeTexture* OutputTexture() override {
    ++asked;
    return picture;
  }
};

using maskcheck::Bytes;
using maskcheck::Mask;
using maskcheck::Picture;

class TargetPreviewTest : public TexObjTest {
 protected:
  std::unique_ptr<zeTexture> Texture(const Bytes& rgba, int w, int h) {
    textureDesc desc = Describe(w, h, texturePixelFormatRGBA, const_cast<uint8_t*>(rgba.data()));
    desc.canCache = 0;
    return std::unique_ptr<zeTexture>(dev()->CreateTexture(&desc, 0, "test", __LINE__));
  }
  std::unique_ptr<PreviewDouble> Preview(int w, int h) {
    auto preview = std::make_unique<PreviewDouble>(dev());
    preview->CreateForTarget(51, nullptr, 0, 0, w, h, 0.0f, w, h);
    preview->SetOwner(owner.get());
    preview->m_TransIn = owner->Transition("dissolve", 0.0f);
    preview->TriggerIn(0.0);
    return preview;
  }
};

TEST_F(TargetPreviewTest, WithoutAMaskShowsTheOutputsTextureFromItsFirstFrame) {
  const Bytes rgba = Picture(16, 8);
  auto texture = Texture(rgba, 16, 8);
  auto preview = Preview(16, 8);
  preview->picture = texture.get();
  EXPECT_EQ(preview->objectKind, 5);
  EXPECT_EQ(preview->TakeTargetPreview(), 51);
  EXPECT_EQ(preview->TakeTargetPreview(), 0) << "handed out once";
  preview->PreRender(1.0, 0);
  preview->PreRender(1.0, 0);
  EXPECT_EQ(preview->asked, 1) << "one picture per frame";
  EXPECT_EQ(preview->currentTexture, texture.get());
  EXPECT_FALSE(preview->Mask().HasBuffer());
  auto canvas = Canvas(16, 8);
  const float clear[4] = {0, 0, 0, 0};
  for (double t : {1.0, 2.0}) {
    preview->PreRender(t, 0);
    ASSERT_TRUE(canvas->BeginTargetIndex(0, clear, true, 0, "test"));
    preview->Render(t, 0);
    canvas->EndTarget(true);
    const Bytes drawn = Read(canvas->GetTexture(0));
    int lit = 0;
    for (size_t i = 3; i < drawn.size(); i += 4) lit += drawn[i] != 0;
    EXPECT_EQ(lit, 16 * 8) << "at " << t << ": the first frame builds the quad and draws it";
  }
  preview->ReleaseGfxResources();
  EXPECT_FALSE(preview->NeedsGfxResourcesReleased());
}

TEST_F(TargetPreviewTest, MaskPassEqualsImageMagicksDstIn) {
  const int w = 24, h = 16;
  const Bytes picture = Picture(w, h), mask = Mask(w, h);
  auto texture = Texture(picture, w, h);
  auto preview = Preview(w, h);
  preview->picture = texture.get();
  preview->LockBuffer(0, 0, w, h, false, false, [&](int mw, int mh, void* pixels) {
    ASSERT_EQ(mw * mh * 4, static_cast<int>(mask.size()));
    std::memcpy(pixels, mask.data(), mask.size());
  });
  preview->PreRender(1.0, 0);
  ASSERT_TRUE(preview->Mask().HasBuffer());
  EXPECT_EQ(preview->Mask().Buffer()->width, w);
  EXPECT_NE(preview->maskTexture, nullptr);
  EXPECT_EQ(preview->maskBuffer, nullptr) << "the mask texture took the pixels over";
  EXPECT_EQ(preview->currentTexture, preview->Mask().LastMasked());
  preview->PreRender(2.0, 0);
  EXPECT_EQ(preview->Mask().Passes(), 1) << "same picture, same mask: no second pass";

  EXPECT_LE(maskcheck::WorstAgainstDstIn(picture, mask, Read(preview->Mask().LastMasked()), w, h), 1);
}

class MaskRenderer : public IExternalRenderer {
 public:
  void Init(int, int) override {}
  void* Render(double, long) override { return nullptr; }
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback) override {}
};

TEST_F(TargetPreviewTest, AnExternallyDrivenPreviewTakesNoMaskFromPixels) {
  const int w = 8, h = 8;
  const Bytes mask = Mask(w, h);
  auto preview = Preview(w, h);
  preview->LockBuffer(0, 0, w, h, false, false,
                      [&](int, int, void* pixels) { std::memcpy(pixels, mask.data(), mask.size()); });
  ASSERT_NE(preview->maskBuffer, nullptr);
  preview->SetExternalRenderer(new MaskRenderer, 0);
  preview->PreRender(1.0, 0);
  EXPECT_EQ(preview->maskTexture, nullptr) << "the renderer hands the mask over each frame";
  EXPECT_EQ(preview->maskBuffer, nullptr) << "the pixels are let go";
  EXPECT_TRUE(preview->Mask().HasBuffer());
  preview->ReleaseGfxResources();
}

}  // namespace
