// The mixer alone: a value built by hand (one object placed on layer 0) drawn into an offscreen
// output, with no channel. The object is stepped into its target through the mixer's drawer as the
// stage's target pass steps it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "GLFixture.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr int kMixW = 32, kMixH = 16;

// The shipped transitions, for the object's default ones.
class TransitionLibrary : public zeBasicRenderer {
 public:
  TransitionLibrary() {
    installPath = ZE_GLSL_DIR;
    LoadAllTX();
  }
  zeBHFX* CreateTX(const zeTransition* record) override {
    return record ? GetTX(record->renderId, true) : nullptr;
  }
  zeBHFX* LoadPrivateFX(std::string_view) override { return nullptr; }
};

class MixerValueTest : public GLTest {};

TEST_F(MixerValueTest, AHandBuiltValueIsDrawnIntoAnOffscreenOutput) {
  std::atomic<double> renderTime{0.0};
  zeMixer mixer(
      zeMixer::Services{&renderTime, [] { return 8; }, nullptr, nullptr, [](int display) { return display; }},
      false);
  mixer.SetDevice(device.get());
  _displayProps display;
  std::strncpy(display.name, "D0", sizeof(display.name) - 1);
  display.width = kMixW, display.height = kMixH;
  mixer.SetDisplays({display});
  _screenProps screen;
  std::strncpy(screen.name, "D0", sizeof(screen.name) - 1);
  std::strncpy(screen.identifier, "D0.0", sizeof(screen.identifier) - 1);
  screen.rect = screen.workspaceRect = {0, 0, kMixW, kMixH};
  screen.pivot[0] = kMixW / 2.0f, screen.pivot[1] = kMixH / 2.0f;
  screen.backgroundColor = screen.currentColor = {0, 0, 0, 1};
  mixer.SetScreens({screen}, 1);
  mixer.SetLayerCount(2);
  _targetProps target;
  target.rect = {0, 0, kMixW, kMixH};
  target.pivot[0] = kMixW / 2.0f, target.pivot[1] = kMixH / 2.0f;
  target.srcRect = {0, 0, 100, 100};
  target.srcSize[0] = target.srcSize[1] = 100;
  mixer.SetLayerTargets(0, {target}, 0.0);
  mixer.ApplyQueuedTargets();
  mixer.UpdateGeometry(2);

  TransitionLibrary library;
  const std::vector<uint32_t> pixels(static_cast<size_t>(kMixW) * kMixH, 0xFF00FF00u);  // green, BGRA
  zeTexObj object(device.get());
  object.Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, kMixW, kMixH, 0.0f, kMixW, kMixH,
                0);
  object.scaleMode = 3;
  ASSERT_TRUE(object.SetOwner(&library));
  object.TriggerIn(0.0);

  zeStageFrame value;
  value.objects.push_back({0, 0, &object});
  value.layerCount = 2;
  value.placements.push_back({zeStageFrame::Placement::kPlaced, 0, &object});
  mixer.SetFrame(value);
  ASSERT_EQ(object.targetTextures.size(), 1u) << "taking the value builds the placed object's targets";

  zeOffscreenOutput output(kMixW, kMixH);
  output.Bind(device.get(), nullptr, 0);
  output.SetOutputSize(kMixW, kMixH);
  // Well past the object's way in.
  for (int frame = 0; frame < 3; ++frame) {
    const double t = 10.0 + frame;
    renderTime = t;
    object.RenderSetup(t, frame);
    object.PreRender(t, frame);
    object.Flatten(t, 0, frame);
    object.RenderForTargets(t, frame, true, true, mixer.Drawer());
    ASSERT_EQ(mixer.RenderDisplay(0, 0, &output, frame, nullptr), 0);
  }
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = output.PictureRGBA(&w, &h);
  ASSERT_EQ(picture.size(), static_cast<size_t>(kMixW) * kMixH * 4);
  for (size_t at : {size_t{0}, picture.size() / 2, picture.size() - 4})
    EXPECT_EQ((std::vector<int>{picture[at], picture[at + 1], picture[at + 2], picture[at + 3]}),
              (std::vector<int>{0, 255, 0, 255}))
        << "at byte " << at;
  mixer.EndFrame();
  object.ReleaseGfxResources();
  mixer.Release();
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
}

}  // namespace
