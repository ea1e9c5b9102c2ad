// The preview's audio meters: layouts by channel count as a table, groups rebuilt only when the
// rounded count changes and moved when the frame's size does, and the composed frame against
// ImageMagick's composite of the same background pictures at the same places.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gl/GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/meter/zePreviewHelper.h"

namespace {

TEST(PreviewMeterLayout, ChannelsRoundUpToGroupsAlongTheEdges) {
  struct Case {
    int asked, rounded, groups;
    std::vector<int> channels, layouts;
  };
  const Case cases[] = {
      {-3, 2, 1, {2}, {2}},       {1, 2, 1, {2}, {2}},          {2, 2, 1, {2}, {2}},
      {3, 4, 2, {2, 2}, {2, 3}},  {6, 8, 2, {4, 4}, {4, 5}},    {8, 8, 2, {4, 4}, {4, 5}},
      {9, 16, 4, {4, 4, 4, 4}, {6, 7, 8, 9}}, {12, 16, 4, {4, 4, 4, 4}, {6, 7, 8, 9}},
      {40, 16, 4, {4, 4, 4, 4}, {6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const int n = zePreviewHelper::RoundChannels(c.asked);
    EXPECT_EQ(n, c.rounded);
    const zePreviewHelper::Layout layout = zePreviewHelper::LayoutFor(n, 1280, 720);
    ASSERT_EQ(layout.groups, c.groups);
    int first = 0;
    for (int g = 0; g < layout.groups; ++g) {
      EXPECT_EQ(layout.group[g].channels, c.channels[g]) << g;
      EXPECT_EQ(layout.group[g].layout, c.layouts[g]) << g;
      first += layout.group[g].channels;
    }
    EXPECT_EQ(first, n) << "the groups share the channels out";
  }
}

TEST(PreviewMeterLayout, PlacesOnA1280By720Frame) {
  const float m = 0.017f * 1280;  // 21.76
  struct Case {
    int channels;
    float width, height;
    std::vector<std::pair<float, float>> at;
  };
  const float pairHeight = 2 * m / (2 * 0.044642858f);
  const float eightHeight = 4 * m / (4 * 0.044642858f);
  const Case cases[] = {
      {2, 2 * m, pairHeight, {{0.5f * m, std::trunc((720 - pairHeight) * 0.5f)}}},
      {4, 2 * m, pairHeight, {{0.5f * m, std::trunc((720 - pairHeight) * 0.5f)}, {1280 - 2.5f * m, std::trunc((720 - pairHeight) * 0.5f)}}},
      {8, 4 * m, eightHeight, {{0.5f * m, std::trunc((720 - eightHeight) * 0.5f)}, {1280 - 4.5f * m, std::trunc((720 - eightHeight) * 0.5f)}}},
      {16, 87.04f, 330.15f, {{10.88f, 374.92f}, {10.88f, 14.92f}, {1280 - 4.5f * m, 374.92f}, {1280 - 4.5f * m, 14.92f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const zePreviewHelper::Layout layout = zePreviewHelper::LayoutFor(c.channels, 1280, 720);
    EXPECT_NEAR(layout.meterWidth, c.width, 0.01);
    EXPECT_NEAR(layout.meterHeight, c.height, 0.01);
    for (size_t g = 0; g < c.at.size(); ++g) {
      EXPECT_NEAR(layout.group[g].x, c.at[g].first, 0.01) << g;
      EXPECT_NEAR(layout.group[g].y, c.at[g].second, 0.01) << g;
    }
  }
  // The 16-channel groups are handed to the meters at whole pixels: 14 and 374.
  const zePreviewHelper::Layout sixteen = zePreviewHelper::LayoutFor(16, 1280, 720);
  EXPECT_EQ(static_cast<int>(sixteen.group[1].y), 14);
  EXPECT_EQ(static_cast<int>(sixteen.group[0].y), 374);
}

class PreviewMeter : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    delete device->archiveManager;
    device->archiveManager = new zeARKMan(std::filesystem::path(MISC_ARK_DIR));
  }
  void TearDown() override {
    target.reset();
    GLTest::TearDown();
  }
  // Draws the helper over an opaque black frame of w x h; keeps the rows top first, RGB.
  void DrawOnce(zePreviewHelper& helper, int w, int h) {
    if (!target || target->GetTexture(0)->desc.width != w) {
      renderTextureDesc record;
      record.desc = Describe(w, h, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
      target.reset(zeRenderTexture::Alloc(device.get(), &record, "test", __LINE__));
    }
    const float clear[4] = {0, 0, 0, 1};
    ASSERT_TRUE(target->BeginTargetIndex(0, clear, true, 0, "test"));
    helper.Draw(static_cast<float>(w), static_cast<float>(h));
    target->EndTarget(true);
    const uint8_t* bgra = target->GetTexture(0)->ReadLock();
    rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bgra + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = row[x * 4 + 2], p[1] = row[x * 4 + 1], p[2] = row[x * 4];
      }
    }
    target->GetTexture(0)->ReadUnlock();
  }
  std::unique_ptr<zeRenderTexture> target;
  std::vector<uint8_t> rgb;
};

TEST_F(PreviewMeter, GroupsAreRebuiltForANewCountAndOnlyMovedForANewSize) {
  zePreviewHelper helper(device.get());
  helper.SetEnabled(1);
  helper.SetChannelCount(8);
  DrawOnce(helper, 1280, 720);
  EXPECT_EQ(helper.GroupsMade(), 2);
  const zeAudioMeter* kept = helper.GroupMeter(0);
  helper.SetChannelCount(6);  // still eight
  DrawOnce(helper, 1280, 720);
  EXPECT_EQ(helper.GroupsMade(), 2);
  EXPECT_EQ(kept->VertexBuilds(), 1);
  helper.SetChannelCount(16);
  DrawOnce(helper, 1280, 720);
  EXPECT_EQ(helper.GroupsMade(), 6) << "two deleted, four new";
  const zeAudioMeter* first = helper.GroupMeter(0);
  const float rightBefore = helper.CurrentLayout().group[2].x;
  DrawOnce(helper, 640, 360);
  EXPECT_EQ(helper.GroupsMade(), 6);
  EXPECT_EQ(helper.GroupMeter(0), first);
  EXPECT_EQ(first->VertexBuilds(), 2) << "moved";
  EXPECT_LT(helper.CurrentLayout().group[2].x, rightBefore);
}

TEST_F(PreviewMeter, DisabledItDrawsNothingAndLeavesBlendingOff) {
  zePreviewHelper helper(device.get());
  helper.SetChannelCount(16);
  device->SetBlendMode(1);
  DrawOnce(helper, 320, 180);
  EXPECT_EQ(device->blendMode, 0);
  EXPECT_EQ(helper.GroupsMade(), 0);
  EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), static_cast<long>(rgb.size()));
}

// The backgrounds where ImageMagick puts them, scaled to the meter's size; the bars' own region is
// left out (they show the bar picture dimmed), everything outside the meters stays black.
TEST_F(PreviewMeter, BackgroundsLandWhereImageMagickComposesThem) {
  tavtest::ScratchDir scratch;
  const std::filesystem::path pictures = std::filesystem::path(MISC_ARK_DIR) / "meter";
  const int W = 1280, H = 720;
  for (const int channels : {1, 6, 12, 16}) {
    SCOPED_TRACE(channels);
    zePreviewHelper helper(device.get());
    helper.SetEnabled(1);
    helper.SetChannelCount(channels);
    DrawOnce(helper, W, H);
    const zePreviewHelper::Layout layout = helper.CurrentLayout();
    const int mw = static_cast<int>(layout.meterWidth), mh = static_cast<int>(layout.meterHeight);
    std::string command = "convert -size " + std::to_string(W) + "x" + std::to_string(H) + " xc:black";
    std::vector<bool> bars(static_cast<size_t>(W) * H, false), meters(static_cast<size_t>(W) * H, false);
    for (int g = 0; g < layout.groups; ++g) {
      const int gx = static_cast<int>(layout.group[g].x), gy = static_cast<int>(layout.group[g].y);
      const int top = H - gy - mh;  // the meters count from the bottom
      const std::string picture = (pictures / zeAudioMeter::kBackgrounds[layout.group[g].layout]).string();
      command += " \\( '" + picture + "' -filter Triangle -resize " + std::to_string(mw) + "x" + std::to_string(mh) +
                 "! \\) -geometry +" + std::to_string(gx) + "+" + std::to_string(top) + " -composite";
      // The bars run from three source pixels in to the right edge, fifteen up to three below the top.
      const double r = static_cast<double>(mh) / 240.0, m = static_cast<double>(mw) / 96.0 * 3.0;
      for (int y = top; y < top + mh; ++y) {
        for (int x = gx; x < gx + mw; ++x) {
          meters[static_cast<size_t>(y) * W + x] = true;
          const double up = top + mh - y;
          if (x >= gx + m - 1 && up >= 15 * r - 1 && up <= mh - 3 * r + 1) bars[static_cast<size_t>(y) * W + x] = true;
        }
      }
    }
    const std::filesystem::path out = scratch / ("meters" + std::to_string(channels) + ".rgb");
    command += " -depth 8 rgb:'" + out.string() + "' 2>&1";
    const tavtest::CommandResult made = tavtest::RunCommand(command);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::vector<uint8_t> reference(static_cast<size_t>(W) * H * 3);
    FILE* file = std::fopen(out.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(reference.data(), 1, reference.size(), file), reference.size());
    std::fclose(file);
    long compared = 0, close = 0, outsideLit = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
      if (!meters[k]) {
        outsideLit += rgb[3 * k] != 0 || rgb[3 * k + 1] != 0 || rgb[3 * k + 2] != 0;
        continue;
      }
      if (bars[k]) continue;
      ++compared;
      bool near = true;
      for (int ch = 0; ch < 3; ++ch) near = near && std::abs(rgb[3 * k + ch] - reference[3 * k + ch]) <= 24;
      close += near;
    }
    EXPECT_EQ(outsideLit, 0);
    ASSERT_GT(compared, 1000);
    EXPECT_GE(static_cast<double>(close) / static_cast<double>(compared), 0.95) << close << " of " << compared;
  }
}

}  // namespace
