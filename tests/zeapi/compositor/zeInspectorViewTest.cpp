// The cue inspector's and the input preview's objects drawn into their views at the end of a frame:
// the picture fitted as ImageMagick fits it, the meters of its sound in the inspector only, and no
// frame while there is no object.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PreviewPictures.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

// A picture that says it sounds (as a player would), with `channels` channels.
class MeteredPicture : public zeTexObj {
 public:
  MeteredPicture(zeGfxDevice* device, bool sounds, int channels) : zeTexObj(device), sounds_(sounds), channels_(channels) {
    objectKind = 1;
  }
  bool HasAudio() override { return sounds_; }
  int GetAudioChannelCount() override { return channels_; }

 private:
  bool sounds_;
  int channels_;
};

class InspectorViewTest : public PreviewOutputsTest {
 protected:
  void LetGoOfOutputs() override {
    renderer->SetCueInspectorOutput(nullptr);
    renderer->SetLiveVideoInputPreviewOutput(nullptr);
  }
  void Start() {
    StartWith({White()});
    // The meters' pictures come with the build's archive.
    zeGfxDevice* device = renderer->GfxDevice();
    delete device->archiveManager;
    device->archiveManager = new zeARKMan(std::filesystem::path(MISC_ARK_DIR));
  }
  zeOffscreenOutput* View() { return Bound<zeOffscreenOutput>(640, 360); }
};

TEST_F(InspectorViewTest, TheObjectIsFittedIntoItsViewWithTheInspectorsMeters) {
  Start();
  // A square picture leaves bars of 140 pixels left and right, where the meters are drawn.
  const std::vector<uint8_t> pixels = previewpics::TintedGradient(100, 100, 90);
  struct Case {
    const char* what;
    zeSpecialObjectType type;
    bool sounds;
    bool meters;
  };
  const Case cases[] = {
      {"a sounding inspector object", kSpecialCueInspector, true, true},
      {"a silent inspector object", kSpecialCueInspector, false, false},
      {"a sounding input preview object", kSpecialVideoInputPreview, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zeOffscreenOutput* view = View();
    if (c.type == kSpecialCueInspector) {
      renderer->SetCueInspectorOutput(view);
    } else {
      renderer->SetLiveVideoInputPreviewOutput(view);
    }
    auto* object = new MeteredPicture(renderer->GfxDevice(), c.sounds, 2);
    object->Create(pixels.data(), 0, 0, 100, 100, 0.0f, 100, 100, 0);
    renderer->AddSpecialObject(object, c.type, 100, 100);
    driver->Frames(2);
    int w = 0, h = 0;
    const std::vector<uint8_t> ours = view->PictureRGBA(&w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    const std::vector<uint8_t> reference = previewpics::MagickComposite(640, 360, {{&pixels, 100, 100, 0, 0, 640, 360}});
    ASSERT_EQ(reference.size(), ours.size());
    long lit = 0, near = 0, inside = 0;
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 640; ++x) {
        const size_t k = (static_cast<size_t>(y) * 640 + x) * 4;
        if (x < 140 || x >= 500) {
          lit += ours[k] != 0 || ours[k + 1] != 0 || ours[k + 2] != 0;
          continue;
        }
        // The picture's own edges are left out: there the two filters meet black differently.
        if (x < 144 || x >= 496 || y < 4 || y >= 356) continue;
        bool same = true;
        for (int ch = 0; ch < 3; ++ch) same = same && std::abs(ours[k + ch] - reference[k + ch]) <= 8;
        near += same, ++inside;
      }
    }
    EXPECT_GE(static_cast<double>(near) / static_cast<double>(inside), 0.98) << near << " of " << inside;
    EXPECT_EQ(lit > 0, c.meters) << lit;
    renderer->RemoveSpecialObject(c.type, true);
    renderer->SetCueInspectorOutput(nullptr), renderer->SetLiveVideoInputPreviewOutput(nullptr);
  }
  EXPECT_TRUE(driver->Stop(true));
}

TEST_F(InspectorViewTest, WithoutAnObjectTheViewGetsNoFrame) {
  Start();
  zeOffscreenOutput* inspector = View();
  zeOffscreenOutput* input = View();
  renderer->SetCueInspectorOutput(inspector);
  renderer->SetLiveVideoInputPreviewOutput(input);
  driver->Frames(3);
  EXPECT_EQ(inspector->FramesFinished(), 0);
  EXPECT_EQ(input->FramesFinished(), 0);
  EXPECT_TRUE(driver->Stop(true));
}

}  // namespace
