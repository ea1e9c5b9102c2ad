// The sidebar preview carries the main audio's meters, any other preview none; the channels shown
// follow the object the preview was last updated with.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../afx/AudioTestDevice.h"
#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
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
