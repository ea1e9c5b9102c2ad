// The audio meter on the OpenGL device with the build's misc.ark: decibels to bar fractions, bars
// lit to the level with the peak line, vertices built only on a change, nothing drawn without its
// pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>

#include "gl/GLFixture.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/meter/zeAudioMeter.h"

namespace {

constexpr int kW = 96, kH = 240;  // the size of the 1-4 channel background, drawn 1:1

struct Rgb {
  int r, g, b;
};

class AudioMeter : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    UseResources(MISC_ARK_DIR);
    renderTextureDesc record;
    record.desc = Describe(kW, kH, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    target.reset(zeRenderTexture::Alloc(device.get(), &record, "test", __LINE__));
  }
  void TearDown() override {
    target.reset();
    GLTest::TearDown();
  }
  void UseResources(const std::filesystem::path& folder) {
    delete device->archiveManager;
    device->archiveManager = new zeARKMan(folder);
  }
  // Draws the meter over a cleared target and keeps the pixels (rows top first, BGRA).
  void DrawOnce(zeAudioMeter& meter, int channels, const double* levels, const double* peaks, int viewport = kW) {
    const float clear[4] = {0, 0, 0, 0};
    ASSERT_TRUE(target->BeginTargetIndex(0, clear, true, 0, "test"));
    meter.Draw(channels, 0, 0, kW, kH, viewport, kH, levels, peaks);
    target->EndTarget(true);
    const uint8_t* bgra = target->GetTexture(0)->ReadLock();
    pixels.assign(bgra, bgra + kW * kH * 4);
    target->GetTexture(0)->ReadUnlock();
  }
  // x from the left, y from the bottom.
  Rgb At(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(kH - 1 - y) * kW + x) * 4];
    return {p[2], p[1], p[0]};
  }
  static int BarCentre(int i) { return static_cast<int>(3 + i * 23.25 + 10); }

  std::unique_ptr<zeRenderTexture> target;
  std::vector<uint8_t> pixels;
};

TEST(AudioMeterLevels, DecibelsToTheLitShareOfABar) {
  const struct {
    double decibels;
    float fraction;
  } cases[] = {{-100, 0},    {-60.5, 0}, {-60, 0}, {-59.5, (0.5f / 60) * (0.5f / 60)}, {-30, 0.25f},
               {-0.5, (59.5f / 60) * (59.5f / 60)}, {0, 1}, {0.5, 1}, {6, 1}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(zeAudioMeter::BarFraction(c.decibels), c.fraction) << c.decibels;
}

TEST_F(AudioMeter, BarsLitToTheLevelWithALineAtThePeak) {
  zeAudioMeter meter(4, device.get(), 6);
  ASSERT_TRUE(meter.HasPictures());
  const double levels[] = {-100, -30, 0, 6};
  const double peaks[] = {-100, -12, 0, 6};
  DrawOnce(meter, 4, levels, peaks);
  // Bars run from 15 to 237 pixels up: -30 dB lights a quarter (to 70), the -12 dB peak sits at 157.
  const Rgb dimGreen{8, 40, 12}, green{40, 200, 60}, yellow{240, 200, 30}, dimYellow{48, 40, 6}, red{230, 40, 30};
  const Rgb panel{28, 28, 28};
  const struct {
    int bar, y;
    Rgb colour;
  } cases[] = {{0, 20, dimGreen}, {0, 230, {46, 8, 6}}, {1, 20, green},      {1, 65, green},   {1, 76, dimGreen},
               {1, 150, dimYellow}, {1, 157, yellow}, {1, 164, dimYellow}, {2, 20, green},   {2, 235, red},
               {3, 235, red},       {3, 140, yellow}, {0, 13, panel}};
  for (const auto& c : cases) {
    const Rgb got = At(BarCentre(c.bar), c.y);
    EXPECT_NEAR(got.r, c.colour.r, 3) << "bar " << c.bar << " at " << c.y;
    EXPECT_NEAR(got.g, c.colour.g, 3) << "bar " << c.bar << " at " << c.y;
    EXPECT_NEAR(got.b, c.colour.b, 3) << "bar " << c.bar << " at " << c.y;
  }
  // The gap between two bars and the picture's top edge show the background.
  EXPECT_EQ(At(24, 120).g, 28);
  EXPECT_EQ(At(BarCentre(2), 238).g, 28);
}

TEST_F(AudioMeter, VerticesFollowTheRectangleViewportAndChannels) {
  zeAudioMeter meter(4, device.get(), 6);
  const double levels[] = {-20, -20, -20, -20};
  DrawOnce(meter, 4, levels, levels);
  DrawOnce(meter, 4, levels, levels);
  EXPECT_EQ(meter.VertexBuilds(), 1);
  DrawOnce(meter, 2, levels, levels);
  EXPECT_EQ(meter.VertexBuilds(), 2);
  DrawOnce(meter, 2, levels, levels, kW * 2);
  EXPECT_EQ(meter.VertexBuilds(), 3);
}

TEST_F(AudioMeter, WithoutItsPicturesNothingIsDrawn) {
  tavtest::ScratchDir empty, barOnly;
  std::filesystem::copy_file(std::filesystem::path(MISC_ARK_DIR) / "meter" / zeAudioMeter::kMeterPicture,
                             barOnly / zeAudioMeter::kMeterPicture);
  const double levels[] = {0, 0};
  for (const auto* folder : {&empty, &barOnly}) {
    UseResources(folder->path());
    zeAudioMeter meter(2, device.get(), 2);
    EXPECT_FALSE(meter.HasPictures());
    DrawOnce(meter, 2, levels, levels);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<long>(pixels.size()));
  }
  // A layout outside 0 to 9 has no background either.
  UseResources(MISC_ARK_DIR);
  zeAudioMeter outside(2, device.get(), 10);
  EXPECT_FALSE(outside.HasPictures());
}

}  // namespace
