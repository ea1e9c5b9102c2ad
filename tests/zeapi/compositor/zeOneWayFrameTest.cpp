// The frame's road runs one way: the mixer composes a display from the value the stage handed it,
// so the stage's lock is free while the layers are drawn into an output. A host thread asking the
// stage (a layer's object, a visit) is answered during the drawing, not held up by it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr int kProbeWidth = 32, kProbeHeight = 16;

// An output with a probe at the end of its frame's drawing, after the layers were drawn into it
// and before the frame is handed on: another thread tries the stage's lock meanwhile.
class ProbingOutput : public zeOffscreenOutput {
 public:
  ProbingOutput(int width, int height, zeCriticalSection& stageLock)
      : zeOffscreenOutput(width, height), m_StageLock(stageLock) {}
  void FinishRender(int target, double time) override {
    if (target == 0 && !probed.exchange(true)) {
      std::thread host([this] {
        // Only a hang guard: held by the drawing thread, the lock never comes free while it waits.
        free = Eventually(
            [&] {
              if (!m_StageLock.TryLock()) return false;
              m_StageLock.Unlock();
              return true;
            },
            10000);
      });
      host.join();
    }
    zeOffscreenOutput::FinishRender(target, time);
  }
  std::atomic<bool> probed{false};
  bool free = false;  // written by the probe's thread before it is joined

 private:
  zeCriticalSection& m_StageLock;
};

class OneWayFrameTest : public CompositorTest {};

TEST_F(OneWayFrameTest, TheStagesLockIsFreeWhileTheMixerDrawsTheLayers) {
  renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, false, nullptr);
  ASSERT_EQ(renderer->Create(1, BaseContext(), ZE_GLSL_DIR, 1920, 1080, 0, true), kErrorNone);
  MakeContextCurrent(context->get());
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  ProbingOutput output(kProbeWidth, kProbeHeight, renderer->Stage().ObjectsLock());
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
  EXPECT_TRUE(output.probed.load()) << "no frame was drawn into the output";
  EXPECT_TRUE(output.free) << "the stage's lock was held while the layers were drawn into the output";
  EXPECT_TRUE(driver.Stop(true));
  MakeContextCurrent(context->get());
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = output.PictureRGBA(&w, &h);
  ASSERT_EQ(picture.size(), static_cast<size_t>(kProbeWidth) * kProbeHeight * 4);
  EXPECT_GT(picture[0], 0) << "the layer's picture is not in the output";
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  renderer.reset();
}

// The cue inspector's view is drawn at the end of the frame under the inspector's own lock: a host
// thread asking the stage meanwhile is answered.
TEST_F(OneWayFrameTest, TheStagesLockIsFreeWhileTheInspectorsViewIsDrawn) {
  renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, false, nullptr);
  ASSERT_EQ(renderer->Create(1, BaseContext(), ZE_GLSL_DIR, 1920, 1080, 0, true), kErrorNone);
  MakeContextCurrent(context->get());
  zeSteppedFrameDriver driver(*renderer, &*clock);
  driver.Frame();
  zeOffscreenOutput main(kProbeWidth, kProbeHeight);
  zeSnapScene scene;
  zeSnapScene::Screen screen;
  screen.workspace = screen.rect = {0, 0, kProbeWidth, kProbeHeight};
  scene.displays.push_back({"D0", kProbeWidth, kProbeHeight, {screen}});
  ASSERT_TRUE(scene.Apply(*renderer, {&main}));
  ProbingOutput view(kProbeWidth, kProbeHeight, renderer->Stage().ObjectsLock());
  view.Bind(renderer->GfxDevice(), nullptr, 0);
  view.SetOutputSize(kProbeWidth, kProbeHeight);
  const std::vector<uint32_t> pixels(static_cast<size_t>(kProbeWidth) * kProbeHeight, 0xFF00FF00u);
  auto* object = new zeTexObj(renderer->GfxDevice());
  object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, kProbeWidth, kProbeHeight, 0.0f,
                 kProbeWidth, kProbeHeight, 0);
  renderer->AddSpecialObject(object, kSpecialCueInspector, kProbeWidth, kProbeHeight);
  renderer->SetCueInspectorOutput(&view);
  driver.Frames(4);
  EXPECT_TRUE(view.probed.load()) << "the inspector's view was not drawn";
  EXPECT_TRUE(view.free) << "the stage's lock was held while the inspector's view was drawn";
  renderer->SetCueInspectorOutput(nullptr);
  EXPECT_TRUE(driver.Stop(true));
  MakeContextCurrent(context->get());
  view.ReleaseResources();
  view.FlushDiscardRenderTextureList();
  main.ReleaseResources();
  main.FlushDiscardRenderTextureList();
  renderer.reset();
}

}  // namespace
