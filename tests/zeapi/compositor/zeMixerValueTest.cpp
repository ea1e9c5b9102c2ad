// The mixer alone: a value built by hand (one object placed on layer 0) drawn into an offscreen
// output, with no channel: the mixer's target pass steps the object into its target, and the
// display is composed from it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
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

class MixerValueTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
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
    object = std::make_unique<zeTexObj>(device.get());
    object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, kMixW, kMixH, 0.0f, kMixW, kMixH,
                   0);
    object->scaleMode = 3;
    library = std::make_unique<TransitionLibrary>();
    ASSERT_TRUE(object->SetOwner(library.get()));
    object->TriggerIn(0.0);
    output.Bind(device.get(), nullptr, 0);
    output.SetOutputSize(kMixW, kMixH);
  }
  void TearDown() override {
    mixer.EndFrame();
    if (object) object->ReleaseGfxResources();
    mixer.Release();
    output.ReleaseResources();
    output.FlushDiscardRenderTextureList();
    GLTest::TearDown();
  }
  // The value of a frame with the object on layer 0, placed in it or not, with the layer state given.
  zeStageFrame Value(bool placed, std::vector<zeStageFrame::LayerState> layers = {}) {
    zeStageFrame value;
    value.objects.push_back({0, 0, object.get()});
    value.layerCount = 2;
    if (placed) value.placements.push_back({zeStageFrame::Placement::kPlaced, 0, object.get()});
    value.layers = std::move(layers);
    return value;
  }
  // Frames well past the object's way in, drawn by the mixer alone; the green of the picture's pixels.
  std::vector<int> Draw(int frames) {
    for (int frame = 0; frame < frames; ++frame) {
      const double t = 10.0 + drawn;
      renderTime = t;
      mixer.DrawTargets(t, drawn, nullptr, nullptr);
      EXPECT_EQ(mixer.RenderDisplay(0, 0, &output, drawn, nullptr), 0);
      ++drawn;
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = output.PictureRGBA(&w, &h);
    EXPECT_EQ(picture.size(), static_cast<size_t>(kMixW) * kMixH * 4);
    if (picture.size() != static_cast<size_t>(kMixW) * kMixH * 4) return {};
    std::vector<int> green;
    for (size_t at : {size_t{0}, picture.size() / 2, picture.size() - 4}) {
      EXPECT_EQ((std::vector<int>{picture[at], picture[at + 2], picture[at + 3]}), (std::vector<int>{0, 0, 255}))
          << "at byte " << at;
      green.push_back(picture[at + 1]);
    }
    return green;
  }

  std::atomic<double> renderTime{0.0};
  zeMixer mixer{zeMixer::Services{&renderTime, [] { return 8; }, nullptr, nullptr, [](int display) { return display; }},
                false};
  std::unique_ptr<TransitionLibrary> library;
  const std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kMixW) * kMixH, 0xFF00FF00u);
  std::unique_ptr<zeTexObj> object;
  zeOffscreenOutput output{kMixW, kMixH};
  long drawn = 0;
};

TEST_F(MixerValueTest, AHandBuiltValueIsDrawnIntoAnOffscreenOutput) {
  zeStageFrame value = Value(true);
  mixer.SetFrame(value);
  ASSERT_EQ(object->targetTextures.size(), 1u) << "taking the value builds the placed object's targets";
  EXPECT_EQ(Draw(3), (std::vector<int>{255, 255, 255}));
}

// A layer's opacity set by the command table reaches the mixer at the next take; a target list that
// the same frame start applied sets the layer's opacity too, and holds over it in that frame.
TEST_F(MixerValueTest, ALayersOpacityComesWithTheTakeUnlessATargetListCameInTheSameFrame) {
  zeStageFrame::LayerState half;
  half.layer = 0, half.opacity = 0.5f, half.set = zeStageFrame::LayerState::kOpacity;
  zeStageFrame first = Value(true, {half});
  mixer.SetFrame(first);
  EXPECT_EQ(Draw(3), (std::vector<int>{255, 255, 255})) << "the list applied before the first take holds";
  zeStageFrame next = Value(false, {half});
  mixer.SetFrame(next);
  for (int green : Draw(1)) EXPECT_NEAR(green, 128, 2) << "a later take sets the layer's opacity";
}
}  // namespace
