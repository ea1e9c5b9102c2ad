// Target previews: the output's picture shown as it is or through a mask; the mask pass checked
// against ImageMagick's DstIn composite of the same picture and mask.
#include <cstdlib>
#include <fstream>
#include <string>

#include "TexObjFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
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

using Bytes = std::vector<uint8_t>;

// RGBA rows, top first: a picture with colour and alpha ramps, a mask with a soft diagonal.
Bytes Picture(int w, int h) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(40 + 200 * x / w), q[1] = static_cast<uint8_t>(220 - 180 * y / h);
      q[2] = static_cast<uint8_t>((x * 7 + y * 3) % 256), q[3] = 255;
    }
  return p;
}
Bytes Mask(int w, int h) {
  Bytes p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = q[1] = q[2] = 255;
      q[3] = static_cast<uint8_t>(std::min(255, std::max(0, (x + 2 * y) * 255 / (w + 2 * h) + (y < h / 4 ? 0 : 20))));
    }
  return p;
}

class TargetPreviewTest : public TexObjTest {
 protected:
  std::unique_ptr<zeTexture> Texture(const Bytes& rgba, int w, int h) {
    textureDesc desc = Describe(w, h, texturePixelFormatRGBA, const_cast<uint8_t*>(rgba.data()));
    desc.canCache = 0;
    return std::unique_ptr<zeTexture>(dev()->CreateTexture(&desc, 0, "test", __LINE__));
  }
  std::unique_ptr<PreviewDouble> Preview(int w, int h) {
    auto preview = std::make_unique<PreviewDouble>(dev());
    preview->CreateForTarget(reinterpret_cast<void*>(0x51), nullptr, 0, 0, w, h, 0.0f, w, h);
    preview->SetOwner(owner.get());
    preview->m_TransIn = owner->Transition("dissolve", 0.0f);
    preview->TriggerIn(0.0);
    return preview;
  }
};

TEST_F(TargetPreviewTest, WithoutAMaskShowsTheOutputsTextureAndDrawsFromTheSecondFrame) {
  const Bytes rgba = Picture(16, 8);
  auto texture = Texture(rgba, 16, 8);
  auto preview = Preview(16, 8);
  preview->picture = texture.get();
  EXPECT_EQ(preview->objectKind, 5);
  EXPECT_EQ(preview->TakeTargetPreview(), reinterpret_cast<void*>(0x51));
  EXPECT_EQ(preview->TakeTargetPreview(), nullptr) << "handed out once";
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
    if (t == 1.0) EXPECT_EQ(lit, 0) << "the first frame builds the quad only";
    else EXPECT_EQ(lit, 16 * 8);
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

  tavtest::ScratchDir dir;
  auto write = [&](const char* name, const Bytes& rgba) {
    const std::filesystem::path path = dir.path() / name;
    zePNGDecompress::EncodeRGBA(rgba.data(), w, h, [&](const std::string& png) {
      std::ofstream(path, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
    });
    return path.string();
  };
  const std::string expected = (dir.path() / "dstin.png").string();
  const tavtest::CommandResult made = tavtest::RunCommand("convert " + write("picture.png", picture) + " " +
                                                          write("mask.png", mask) +
                                                          " -compose DstIn -composite PNG32:" + expected + " 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::ifstream file(expected, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  int ew = 0, eh = 0, rowBytes = 0, kind = 0;
  uint8_t* magick = zePNGDecompress::Decompress(reinterpret_cast<const uint8_t*>(png.data()),
                                                static_cast<int>(png.size()), &ew, &eh, &rowBytes, &kind, nullptr);
  ASSERT_NE(magick, nullptr);
  ASSERT_EQ(kind, zePNGDecompress::kPixelsRGBA);
  // The buffer holds premultiplied BGRA in the rows the picture was uploaded in.
  const Bytes drawn = Read(preview->Mask().LastMasked());
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* e = magick + static_cast<size_t>(y) * rowBytes + x * 4;
      const uint8_t* d = &drawn[(static_cast<size_t>(y) * w + x) * 4];
      const int a = e[3];
      const int premultiplied[4] = {e[2] * a / 255, e[1] * a / 255, e[0] * a / 255, a};
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(premultiplied[c] - d[c]));
    }
  std::free(magick);
  EXPECT_LE(worst, 1);
}

}  // namespace
