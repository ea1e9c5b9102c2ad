// The frame's road runs one way: the mixer composes a display from the value the stage handed it,
// so the stage's lock is free while the layers are drawn into an output. A host thread asking the
// stage (a layer's object, a visit) is answered during the drawing, not held up by it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"

namespace {

constexpr int kProbeWidth = 32, kProbeHeight = 16;

// The compositor with a probe in the draw of a layer's fan into an output: another thread tries
// the stage's lock meanwhile.
class ProbingCompositor : public zeTexObjRenderer {
 public:
  using zeTexObjRenderer::zeTexObjRenderer;
  void DrawTargetFan(targetFan* fan, int slot, int hasTexture, int alphaMode, zeTexture* texture) override {
    if (!probed.exchange(true)) {
      std::thread host([this] {
        zeCriticalSection& lock = Stage().ObjectsLock();
        // Only a hang guard: held by the drawing thread, the lock never comes free while it waits.
        free = Eventually(
            [&] {
              if (!lock.TryLock()) return false;
              lock.Unlock();
              return true;
            },
            10000);
      });
      host.join();
    }
    zeTexObjRenderer::DrawTargetFan(fan, slot, hasTexture, alphaMode, texture);
  }
  std::atomic<bool> probed{false};
  bool free = false;  // written by the probe's thread before it is joined
};

class OneWayFrameTest : public CompositorTest {};

TEST_F(OneWayFrameTest, TheStagesLockIsFreeWhileTheMixerDrawsTheLayers) {
  auto made = std::make_unique<ProbingCompositor>(kRenderAPIOpenGL, false, nullptr);
  ProbingCompositor& probe = *made;
  renderer = std::move(made);
  ASSERT_EQ(renderer->Create(1, BaseContext(), ZE_GLSL_DIR, 1920, 1080, 0, true), kErrorNone);
  MakeContextCurrent(context->get());
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  zeOffscreenOutput output(kProbeWidth, kProbeHeight);
  zeSnapScene scene;
  zeSnapScene::Layer layer;
  layer.bgra.assign(static_cast<size_t>(kProbeWidth) * kProbeHeight * 4, 0xC0);
  layer.width = kProbeWidth, layer.height = kProbeHeight;
  layer.rect = {0, 0, kProbeWidth, kProbeHeight};
  scene.layers.push_back(std::move(layer));
  zeSnapScene::Screen screen;
  screen.workspace = screen.rect = {0, 0, kProbeWidth, kProbeHeight};
  scene.displays.push_back({"D0", kProbeWidth, kProbeHeight, {screen}});
  ASSERT_TRUE(scene.Apply(*renderer, {&output}));
  driver.Frames(4);
  ASSERT_NE(renderer->Stage().GetLayerObject(0, 0), nullptr);
  EXPECT_TRUE(probe.probed.load()) << "no layer fan was drawn into the output";
  EXPECT_TRUE(probe.free) << "the stage's lock was held while a layer was drawn into the output";
  EXPECT_TRUE(driver.Stop(true));
  MakeContextCurrent(context->get());
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  renderer.reset();
}

}  // namespace
