// The sidebar preview carries the main audio's meters, any other preview none; the channels shown
// follow the object the preview was last updated with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../afx/AudioTestDevice.h"
#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/meter/zePreviewHelper.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

class SoundingObject : public zeTexObj {
 public:
  SoundingObject(zeGfxDevice* device, int kind, int channels) : zeTexObj(device), channels_(channels) {
    objectKind = kind;
  }
  int GetAudioChannelCount() override { return channels_; }

 private:
  int channels_;
};

class SidebarMeterTest : public CompositorTest {
 protected:
  void TearDown() override {
    MakeContextCurrent(context->get());
    for (zeOffscreenOutput* output : {&main, &sidebar, &other}) output->ReleaseResources(), output->FlushDiscardRenderTextureList();
    renderer.reset();
    CompositorTest::TearDown();
  }
  // Lit pixels in the leftmost and rightmost eighth of a preview.
  static int LitAtTheEdges(zeOffscreenOutput& output) {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = output.PictureRGBA(&w, &h);
    int lit = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (x >= w / 8 && x < w - w / 8) continue;
        const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 4];
        lit += p[0] != 0 || p[1] != 0 || p[2] != 0;
      }
    }
    return lit;
  }
  // ImageMagick's composite of the 16-channel meters' backgrounds where the layout puts them on a 1280 x 720
  // frame (places counted from the bottom), brought to w x h, RGB; upside down when `flipped`.
  static std::vector<uint8_t> ComposedMeters(int w, int h, bool flipped) {
    constexpr int W = 1280, H = 720;
    const zePreviewHelper::Layout layout = zePreviewHelper::LayoutFor(16, W, H);
    const int mw = static_cast<int>(layout.meterWidth), mh = static_cast<int>(layout.meterHeight);
    const std::filesystem::path pictures = std::filesystem::path(MISC_ARK_DIR) / "meter";
    std::string command = "convert -size 1280x720 xc:black";
    for (int g = 0; g < layout.groups; ++g) {
      const int top = H - static_cast<int>(layout.group[g].y) - mh;
      command += " \\( '" + (pictures / zeAudioMeter::kBackgrounds[layout.group[g].layout]).string() +
                 "' -filter Triangle -resize " + std::to_string(mw) + "x" + std::to_string(mh) + "! \\) -geometry +" +
                 std::to_string(static_cast<int>(layout.group[g].x)) + "+" + std::to_string(top) + " -composite";
    }
    tavtest::ScratchDir scratch;
    const std::filesystem::path out = scratch / "meters.rgb";
    command += std::string(flipped ? " -flip" : "") + " -filter Triangle -resize " + std::to_string(w) + "x" +
               std::to_string(h) + "! -depth 8 rgb:'" + out.string() + "' 2>&1";
    const tavtest::CommandResult made = tavtest::RunCommand(command);
    EXPECT_EQ(made.exit_code, 0) << made.output;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    if (FILE* file = std::fopen(out.c_str(), "rb")) {
      EXPECT_EQ(std::fread(rgb.data(), 1, rgb.size(), file), rgb.size());
      std::fclose(file);
    }
    return rgb;
  }
  zeOffscreenOutput main{1920, 1080};
  zeOffscreenOutput sidebar{640, 360, kOutputTypeRecord, "sidebar"};
  zeOffscreenOutput other{640, 360, kOutputTypeRecord, "other"};
};

TEST_F(SidebarMeterTest, TheSidebarPreviewCarriesTheMainAudiosMeters) {
  Make();
  zeGfxDevice* device = renderer->GfxDevice();
  delete device->archiveManager;
  device->archiveManager = new zeARKMan(std::filesystem::path(MISC_ARK_DIR));
  zeAudioOut mixer;
  mixer.Init("asio:{none}", 48000, 16);
  AudioTestDevice speakers(2, kAudioOutputInt16, 6, "Recorder");
  mixer.AddDevice(&speakers);
  mixer.Start();
  renderer->SetMainAudio(&mixer);
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  zeSnapScene scene;
  scene.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
  ASSERT_TRUE(scene.Apply(*renderer, {&main}));
  ASSERT_NE(renderer->CreateTargetPreview(geomtest::Target({0, 0, 1920, 1080}), &sidebar, 1), 0);
  ASSERT_NE(renderer->CreateTargetPreview(geomtest::Target({0, 0, 1920, 1080}), &other, 3), 0);
  driver.Frames(3);
  ASSERT_GT(sidebar.FramesFinished(), 0);
  ASSERT_GT(other.FramesFinished(), 0);
  EXPECT_GT(LitAtTheEdges(sidebar), 2000);
  EXPECT_EQ(LitAtTheEdges(other), 0);
  {
    // Where the upright meters and the upside-down ones differ (the labels: 1-4 above 5-8, read from below), the
    // sidebar shows the upright ones.
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = sidebar.PictureRGBA(&w, &h);
    const std::vector<uint8_t> upright = ComposedMeters(w, h, false), turned = ComposedMeters(w, h, true);
    ASSERT_EQ(picture.size(), static_cast<size_t>(w) * h * 4);
    long differing = 0, likeUpright = 0, likeTurned = 0;
    for (size_t k = 0; k < static_cast<size_t>(w) * h; ++k) {
      const auto near = [&](const std::vector<uint8_t>& rgb, int within) {
        for (int c = 0; c < 3; ++c)
          if (std::abs(picture[4 * k + c] - rgb[3 * k + c]) > within) return false;
        return true;
      };
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(upright[3 * k + c] - turned[3 * k + c]) > 48;
      if (!differs) continue;
      ++differing;
      likeUpright += near(upright, 32);
      likeTurned += near(turned, 32);
    }
    ASSERT_GT(differing, 200);
    EXPECT_GE(static_cast<double>(likeUpright) / static_cast<double>(differing), 0.6)
        << likeUpright << " upright, " << likeTurned << " turned of " << differing;
    EXPECT_LT(likeTurned, likeUpright / 4);
  }
  ASSERT_NE(renderer->SidebarMeter(), nullptr);
  EXPECT_EQ(renderer->SidebarMeter()->GetChannelCount(), 16);

  struct Case {
    int kind, channels, shown, rounded;
  };
  const Case cases[] = {{1, 6, 6, 8}, {3, 40, 16, 16}, {4, 1, 1, 2}, {0, 8, 0, 2}, {2, 8, 0, 2}, {5, 8, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    SoundingObject object(device, c.kind, c.channels);
    renderer->UpdatePreview(&object);
    EXPECT_EQ(renderer->SidebarMeterChannels(), c.shown);
    driver.Frames(1);
    EXPECT_EQ(renderer->SidebarMeter()->GetChannelCount(), c.rounded);
  }
  renderer->UpdatePreview(nullptr);
  EXPECT_EQ(renderer->SidebarMeterChannels(), 0);
  EXPECT_TRUE(driver.Stop(true));
  renderer->SetMainAudio(nullptr);
  mixer.Stop();
}

}  // namespace
