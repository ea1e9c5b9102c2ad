// The cue inspector and the input preview: objects shown outside the layers, the players the
// inspector makes from preroll records, and the inspector's markers and clears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/gfx/device/zeGfxDevice.h"

namespace {

class FacadeInspector : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
  zeTexObjRenderer* Compositor() { return facade->Renderer(); }
  zeTexObj* CueInspector() { return Compositor()->GetSpecialObject(kSpecialCueInspector); }
  static _triggerProps Trigger() {
    _triggerProps trigger;
    trigger.width = 160;
    trigger.height = 120;
    return trigger;
  }
  // Markers set to something else first, so that a reset shows.
  void MarkersAt(double in, double out) {
    facade->SetInPoint(in, kLayerIndexInspector, 0);
    facade->SetOutPoint(out, kLayerIndexInspector, 0);
  }
  bool Freed(zeTexObj* object) {
    return Eventually([&] { return RunFrames(1) && !Compositor()->GfxDevice()->GetTrackedObject(object); }, 20000);
  }

  tavtest::ScratchDir scratch;
};

TEST_F(FacadeInspector, PlayersFromPrerollRecordsBecomeTheInspectorObject) {
  const std::string clip = (scratch.path() / "clip.mp4").string();
  const auto made = tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=160x120:r=25 -t 10 "
                                        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + clip + "' 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  struct Case {
    const char* name;
    std::function<zeTexObj*()> trigger;
    bool shown;
    double in, out;  // the markers afterwards
  };
  _prerollImageProps image = ImageProps();
  _prerollVideoProps video;
  video.path = clip;
  video.inPoint = 2.0;
  video.outPoint = 8.0;
  _prerollVideoProps missing = video;
  missing.path = (scratch.path() / "missing.mp4").string();
  _prerollAudioProps audio;
  audio.path = clip;
  audio.inPoint = 2.0;
  audio.outPoint = 8.0;
  _prerollLiveVideoProps live;
  const _triggerProps trigger = Trigger();
  const Case cases[] = {
      {"video", [&] { return facade->TriggerInspectorVideo(&video, &trigger); }, true, 2.0, 8.0},
      {"image", [&] { return facade->TriggerInspectorImage(&image, &trigger); }, true, 0.0, 0.0},
      {"a video that does not open", [&] { return facade->TriggerInspectorVideo(&missing, &trigger); }, false, 5.0, 6.0},
      {"no image record", [&] { return facade->TriggerInspectorImage(nullptr, &trigger); }, false, 5.0, 6.0},
      // Neither audio players nor inputs are built: no player can be made.
      {"audio", [&] { return facade->TriggerInspectorAudio(&audio, &trigger); }, false, 5.0, 6.0},
      {"live video", [&] { return facade->TriggerInspectorLiveVideo(&live, &trigger); }, false, 5.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkersAt(5.0, 6.0);
    zeTexObj* before = CueInspector();
    zeTexObj* player = nullptr;
    // A video player waits for its first frames, which need frames to run.
    ASSERT_TRUE(OnCaller([&] { player = c.trigger(); }));
    EXPECT_EQ(player != nullptr, c.shown);
    EXPECT_EQ(CueInspector(), c.shown ? player : before);
    EXPECT_EQ(Compositor()->GetInPointMarker(), c.in);
    EXPECT_EQ(Compositor()->GetOutPointMarker(), c.out);
  }
}

TEST_F(FacadeInspector, ANewInspectorObjectReplacesTheOldOneAndTheClearRemovesIt) {
  _prerollImageProps image = ImageProps();
  zeTexObj* first = facade->AllocImagePlayer(&image);
  zeTexObj* second = facade->AllocImagePlayer(&image);
  ASSERT_TRUE(first && second);
  const _triggerProps trigger = Trigger();
  facade->TriggerCIObject(first, &trigger);
  ASSERT_EQ(CueInspector(), first);
  facade->TriggerCIObject(second, &trigger);
  EXPECT_EQ(CueInspector(), second);
  ASSERT_NE(second->m_TransIn, nullptr);
  ASSERT_NE(second->m_TransOut, nullptr);
  EXPECT_FLOAT_EQ(second->m_TransIn->TransitionDuration(), 0.16f);
  EXPECT_FLOAT_EQ(second->m_TransOut->TransitionDuration(), 0.16f);
  EXPECT_TRUE(Freed(first)) << "the replaced object is discarded";

  facade->ClearLayer(kLayerIndexInspector, 0, 0.0, std::nullopt);
  EXPECT_EQ(CueInspector(), nullptr);
  EXPECT_TRUE(Freed(second));
}

TEST_F(FacadeInspector, TheInputPreviewTakesOnlyObjectsTheInspectorMayShow) {
  const _triggerProps trigger = Trigger();
  _prerollImageProps image = ImageProps();
  zeTexObj* object = facade->AllocImagePlayer(&image);
  ASSERT_NE(object, nullptr);
  int stranger = 0;
  EXPECT_EQ(facade->TriggerLiveVideoInputPreview(reinterpret_cast<zeTexObj*>(&stranger), nullptr, &trigger), nullptr);
  EXPECT_EQ(facade->TriggerLiveVideoInputPreview(object, nullptr, nullptr), nullptr);
  EXPECT_EQ(facade->TriggerLiveVideoInputPreview(object, nullptr, &trigger), object);
  EXPECT_EQ(Compositor()->GetSpecialObject(kSpecialVideoInputPreview), object);
  EXPECT_EQ(CueInspector(), nullptr) << "the preview has its own place";
  facade->ClearVideoInputPreview();
  EXPECT_EQ(Compositor()->GetSpecialObject(kSpecialVideoInputPreview), nullptr);
  EXPECT_TRUE(Freed(object));
}

TEST(FacadeInspectorNotReady, AFacadeNotStartedMakesNoInspectorPlayer) {
  zeRenderCreateOptions options;
  options.installPath = ZE_GLSL_DIR;
  zeBHRender facade(options);
  std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
  _prerollImageProps image;
  image.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
  image.width = image.height = 2;
  _triggerProps trigger;
  EXPECT_EQ(facade.TriggerInspectorImage(&image, &trigger), nullptr);
  _prerollVideoProps video;
  EXPECT_EQ(facade.TriggerInspectorVideo(&video, &trigger), nullptr);
  facade.ClearLayer(kLayerIndexInspector, 0, 0.0, std::nullopt);
  facade.ClearVideoInputPreview();
}

}  // namespace
