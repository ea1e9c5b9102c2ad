// The shipped background effects, drawn by the transition of an opaque object over a background
// composite in the device's slot: Background Invert shows ImageMagick's negative of it, Background
// Blur shows the quarter-size blurred composite as large as ImageMagick's blur of the picture.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "TexObjFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

constexpr int kBgW = 64, kBgH = 48;

std::vector<uint8_t> MagickBGRA(const tavtest::ScratchDir& scratch, const std::string& args) {
  const std::string out = (scratch / "picture.bgra").string();
  const auto run = tavtest::RunCommand("convert " + args + " -alpha set -depth 8 'bgra:" + out + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TexObjBackgroundFX : public TexObjTest {
 protected:
  void TearDown() override {
    dev()->backgroundTextures[0] = {nullptr, nullptr};
    dev()->blankBackground = nullptr;
    textures.clear();
    TexObjTest::TearDown();
  }
  zeTexture* Upload(const std::vector<uint8_t>& bgra, int w, int h) {
    textureDesc desc = Describe(w, h, texturePixelFormatBGRA, const_cast<uint8_t*>(bgra.data()));
    desc.canCache = 0;
    desc.sampleMode = 1;  // filtered, as the compositor's composites are
    textures.emplace_back(dev()->CreateTexture(&desc, 0, "test", __LINE__));
    return textures.back().get();
  }
  // A white object carrying the background effect `uuid` (its variables as given) over the pair.
  std::vector<uint8_t> Draw(const char* uuid, std::vector<float> values) {
    std::shared_ptr<zeBHFX> background;
    for (const auto& fx : owner->BackgroundEffects())
      if (fx->definition->uuid == uuid) background.reset(fx->ReleaseAndClone(nullptr));
    EXPECT_NE(background, nullptr) << uuid;
    if (!background) return {};
    for (size_t i = 0; i < values.size() && i < background->definition->variables.size(); ++i)
      background->definition->variables[i].value[0] = values[i];
    auto object = Object(kBgW, kBgH, [](int, int) { return 0xFFFFFFFFu; });
    object->AddBackgroundFX(background);
    PlaceInTarget(*object, kBgW, kBgH);
    object->TriggerIn(0.0);
    for (double t : {1.0, 2.0}) {
      object->RenderSetup(t, 0);
      object->PreRender(t, 0);
      object->RenderForTargets(t, 0, true, false, *owner);
    }
    auto pixels = Read(object->targetTextures[0].texture);
    object->RemoveBackgroundFX(background);
    return pixels;
  }

  // The picture's PSNR against ImageMagick's blur of `picture` as large as it (8 pixels, the edge
  // repeated), for drawn BGRA pixels of the object's size.
  double PsnrAgainstBlurOf(const std::string& picture, const std::vector<uint8_t>& drawn) {
    const std::string want = (scratch / "want.png").string(), seen = (scratch / "drawn.bgra").string();
    EXPECT_EQ(
        tavtest::RunCommand("convert '" + picture + "' -virtual-pixel edge -blur 0x8 '" + want + "'").exit_code,
        0);
    std::ofstream(seen, std::ios::binary)
        .write(reinterpret_cast<const char*>(drawn.data()), static_cast<std::streamsize>(drawn.size()));
    EXPECT_EQ(
        tavtest::RunCommand("convert -size 64x48 -depth 8 'bgra:" + seen + "' '" + seen + ".png'").exit_code, 0);
    return tavtest::ComparePsnr(want, seen + ".png");
  }

  // The background picture: a ramp with a disc centred at (x, y), written as bg.png.
  std::string Background(int x, int y) {
    const std::string picture = (scratch / "bg.png").string();
    const auto made =
        tavtest::RunCommand("convert -size 64x48 gradient:'#ff2000-#0030c0' -draw 'fill #10e080 circle " +
                            std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x + 12) + "," +
                            std::to_string(y + 4) + "' '" + picture + "' 2>&1");
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return picture;
  }

  tavtest::ScratchDir scratch;
  std::vector<std::unique_ptr<zeTexture>> textures;
};

TEST_F(TexObjBackgroundFX, InvertIsTheNegativeOfTheComposite) {
  const std::string picture = Background(40, 20);
  const auto sharp = MagickBGRA(scratch, "'" + picture + "'");
  zeTexture* composite = Upload(sharp, kBgW, kBgH);
  dev()->backgroundTextures[0] = {composite, composite};
  const auto drawn = Draw("3C1E5B7A-9D2F-4E86-A1B4-6F0D8C2E7A95", {});
  const auto want = MagickBGRA(scratch, "'" + picture + "' -negate");
  ASSERT_EQ(drawn.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(drawn[i]) - int(want[i])));
  EXPECT_LE(worst, 1);
}

TEST_F(TexObjBackgroundFX, BlurShowsTheQuarterSizeBlurredComposite) {
  const std::string picture = Background(32, 24);
  const auto sharp = MagickBGRA(scratch, "'" + picture + "'");
  const auto quarter =
      MagickBGRA(scratch, "'" + picture + "' -virtual-pixel edge -blur 0x8 -filter box -resize 16x12!");
  zeTexture* sharpTexture = Upload(sharp, kBgW, kBgH);
  dev()->backgroundTextures[0] = {sharpTexture, Upload(quarter, kBgW / 4, kBgH / 4)};
  // Saturation 0 is the effect alone; 1 the object's own white.
  EXPECT_GE(PsnrAgainstBlurOf(picture, Draw("F8907C4C-D768-41C1-8EBF-5B6AC07A4517", {0.0f, 0.5f})), 30.0);
  const auto own = Draw("F8907C4C-D768-41C1-8EBF-5B6AC07A4517", {1.0f, 0.5f});
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(std::all_of(own.begin(), own.end(), [](uint8_t b) { return b >= 254; }));
}

// Until the device's blur fades in (a slide's trigger time), its views offer the sharp composite as the
// one shown, while the element already asks for its own amount: it shows that composite in place, as
// large as the picture, whatever the amount; once the blurred quarter is offered, the blur.
TEST_F(TexObjBackgroundFX, BlurShowsTheSharpCompositeInPlaceUntilTheBlurredOneIsOffered) {
  const char* blur = "F8907C4C-D768-41C1-8EBF-5B6AC07A4517";
  const std::string picture = Background(44, 14);
  const auto sharp = MagickBGRA(scratch, "'" + picture + "'");
  zeTexture* sharpTexture = Upload(sharp, kBgW, kBgH);
  zeTexture* quarter = Upload(
      MagickBGRA(scratch, "'" + picture + "' -virtual-pixel edge -blur 0x8 -filter box -resize 16x12!"),
      kBgW / 4, kBgH / 4);
  for (float amount : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(amount);
    dev()->backgroundTextures[0] = {sharpTexture, sharpTexture};
    const auto drawn = Draw(blur, {0.0f, amount});
    ASSERT_EQ(drawn.size(), sharp.size());
    int worst = 0;
    for (size_t i = 0; i < sharp.size(); ++i) worst = std::max(worst, std::abs(int(drawn[i]) - int(sharp[i])));
    EXPECT_LE(worst, 1);
    // The fade has begun: the quarter is shown, blurred and in place.
    dev()->backgroundTextures[0] = {sharpTexture, quarter};
    EXPECT_GE(PsnrAgainstBlurOf(picture, Draw(blur, {0.0f, amount})), 30.0);
  }
}

// A slot left empty (a view not drawn this frame) shows the blank picture, not what the texture units
// held from the last object drawn over a real background; without a blank, no picture at all.
TEST_F(TexObjBackgroundFX, AnEmptySlotShowsTheBlankNotTheLastBoundPicture) {
  const char* blur = "F8907C4C-D768-41C1-8EBF-5B6AC07A4517";
  const std::string picture = Background(20, 30);
  zeTexture* sharp = Upload(MagickBGRA(scratch, "'" + picture + "'"), kBgW, kBgH);
  zeTexture* quarter =
      Upload(MagickBGRA(scratch, "'" + picture + "' -filter box -resize 16x12!"), kBgW / 4, kBgH / 4);
  zeTexture* blank = Upload(std::vector<uint8_t>(kBgW * kBgH * 4, 0), kBgW, kBgH);
  dev()->backgroundTextures[0] = {blank, blank};
  const auto overBlank = Draw(blur, {0.0f, 0.5f});
  dev()->backgroundTextures[0] = {sharp, quarter};
  const auto overPicture = Draw(blur, {0.0f, 0.5f});
  ASSERT_FALSE(overPicture.empty());
  ASSERT_NE(overPicture, overBlank);
  dev()->backgroundTextures[0] = {nullptr, nullptr};
  dev()->blankBackground = blank;
  EXPECT_EQ(Draw(blur, {0.0f, 0.5f}), overBlank);
  dev()->backgroundTextures[0] = {sharp, quarter};
  ASSERT_EQ(Draw(blur, {0.0f, 0.5f}), overPicture);
  dev()->backgroundTextures[0] = {nullptr, nullptr};
  dev()->blankBackground = nullptr;
  EXPECT_NE(Draw(blur, {0.0f, 0.5f}), overPicture);
}

}  // namespace
