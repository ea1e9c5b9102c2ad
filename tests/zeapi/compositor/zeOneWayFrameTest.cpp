// The frame's road runs one way: the mixer draws the objects into their targets and composes a
// display from the value the stage handed it, so the stage's lock is free while it draws. A host thread asking the
// stage (a layer's object, a visit) is answered during the drawing, not held up by it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CompositorFixture.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr int kProbeWidth = 32, kProbeHeight = 16;

// Whether another thread gets the stage's lock while the caller's drawing waits for it.
bool LockFreeForAnotherThread(zeCriticalSection& lock) {
  bool free = false;
  std::thread host([&] {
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
  return free;
}

// An output with a probe at the end of its frame's drawing, after the layers were drawn into it
// and before the frame is handed on: another thread tries the stage's lock meanwhile.
class ProbingOutput : public zeOffscreenOutput {
 public:
  ProbingOutput(int width, int height, zeCriticalSection& stageLock)
      : zeOffscreenOutput(width, height), m_StageLock(stageLock) {}
  void FinishRender(int target, double time) override {
    if (target == 0 && !probed.exchange(true)) free = LockFreeForAnotherThread(m_StageLock);
    zeOffscreenOutput::FinishRender(target, time);
  }
  std::atomic<bool> probed{false};
  bool free = false;  // written by the probe's thread before it is joined

 private:
  zeCriticalSection& m_StageLock;
};

// A layer's object with the probe in its draw into its targets, the frame's target pass.
class ProbingObject : public zeTexObj {
 public:
  ProbingObject(zeGfxDevice* device, zeCriticalSection& stageLock) : zeTexObj(device), m_StageLock(stageLock) {}
  void RenderForTargets(double time, long frame, bool clear, bool passOnly, zeTexObjDrawer& drawer) override {
    if (!probed.exchange(true)) free = LockFreeForAnotherThread(m_StageLock);
    zeTexObj::RenderForTargets(time, frame, clear, passOnly, drawer);
  }
  std::atomic<bool> probed{false};
  std::atomic<bool> free{false};

 private:
  zeCriticalSection& m_StageLock;
};

class OneWayFrameTest : public CompositorTest {
 protected:
  // A compositor stepped by hand, its first frame run.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(Make());
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
  }
  void TearDown() override {
    driver.reset();
    CompositorTest::TearDown();
  }
  std::unique_ptr<zeSteppedFrameDriver> driver;
  // One display of the probe's size, with one layer of a grey picture over it when `layered`.
  static zeSnapScene Scene(bool layered) {
    zeSnapScene scene;
    if (layered) {
      zeSnapScene::Layer layer;
      layer.bgra.assign(static_cast<size_t>(kProbeWidth) * kProbeHeight * 4, 0xC0);
      layer.width = kProbeWidth, layer.height = kProbeHeight;
      layer.rect = {0, 0, kProbeWidth, kProbeHeight};
      scene.layers.push_back(std::move(layer));
    }
    zeSnapScene::Screen screen;
    screen.workspace = screen.rect = {0, 0, kProbeWidth, kProbeHeight};
    scene.displays.push_back({"D0", kProbeWidth, kProbeHeight, {screen}});
    return scene;
  }
};

TEST_F(OneWayFrameTest, TheStagesLockIsFreeWhileTheMixerDrawsTheLayers) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ProbingOutput output(kProbeWidth, kProbeHeight, renderer->Stage().ObjectsLock());
  ASSERT_TRUE(Scene(true).Apply(*renderer, {&output}));
  driver->Frames(4);
  ASSERT_NE(renderer->Stage().GetLayerObject(0, 0), nullptr);
  EXPECT_TRUE(output.probed.load()) << "no frame was drawn into the output";
  EXPECT_TRUE(output.free) << "the stage's lock was held while the layers were drawn into the output";
  EXPECT_TRUE(driver->Stop(true));
  MakeContextCurrent(context->get());
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = output.PictureRGBA(&w, &h);
  ASSERT_EQ(picture.size(), static_cast<size_t>(kProbeWidth) * kProbeHeight * 4);
  EXPECT_GT(picture[0], 0) << "the layer's picture is not in the output";
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  renderer.reset();
}

// The target pass is the mixer's, over the value the frame start took: a host thread asking the
// stage while a layer's object draws into its targets is answered.
TEST_F(OneWayFrameTest, TheStagesLockIsFreeWhileTheObjectsDrawIntoTheirTargets) {
  ASSERT_NO_FATAL_FAILURE(Start());
  zeOffscreenOutput output(kProbeWidth, kProbeHeight);
  const zeSnapScene scene = Scene(true);
  ASSERT_TRUE(scene.Apply(*renderer, {&output}));
  auto* probe = new ProbingObject(renderer->GfxDevice(), renderer->Stage().ObjectsLock());
  probe->Create(scene.layers[0].bgra.data(), 0, 0, kProbeWidth, kProbeHeight, 0.0f, kProbeWidth, kProbeHeight, 0);
  probe->TriggerIn(renderer->GetTime());
  renderer->AddToLayer(0, 1, probe);
  driver->Frames(4);
  ASSERT_EQ(renderer->Stage().GetLayerObject(0, 1), probe);
  EXPECT_TRUE(probe->probed.load()) << "the layer's object never drew into its targets";
  EXPECT_TRUE(probe->free.load()) << "the stage's lock was held while the objects drew into their targets";
  EXPECT_TRUE(driver->Stop(true));
  MakeContextCurrent(context->get());
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  renderer.reset();
}

// The cue inspector's view is drawn at the end of the frame under the inspector's own lock: a host
// thread asking the stage meanwhile is answered.
TEST_F(OneWayFrameTest, TheStagesLockIsFreeWhileTheInspectorsViewIsDrawn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  zeOffscreenOutput main(kProbeWidth, kProbeHeight);
  ASSERT_TRUE(Scene(false).Apply(*renderer, {&main}));
  ProbingOutput view(kProbeWidth, kProbeHeight, renderer->Stage().ObjectsLock());
  view.Bind(renderer->GfxDevice(), nullptr, 0);
  view.SetOutputSize(kProbeWidth, kProbeHeight);
  const std::vector<uint32_t> pixels(static_cast<size_t>(kProbeWidth) * kProbeHeight, 0xFF00FF00u);
  auto* object = new zeTexObj(renderer->GfxDevice());
  object->Create(reinterpret_cast<const unsigned char*>(pixels.data()), 0, 0, kProbeWidth, kProbeHeight, 0.0f,
                 kProbeWidth, kProbeHeight, 0);
  renderer->AddSpecialObject(object, kSpecialCueInspector, kProbeWidth, kProbeHeight);
  renderer->SetCueInspectorOutput(&view);
  driver->Frames(4);
  EXPECT_TRUE(view.probed.load()) << "the inspector's view was not drawn";
  EXPECT_TRUE(view.free) << "the stage's lock was held while the inspector's view was drawn";
  renderer->SetCueInspectorOutput(nullptr);
  EXPECT_TRUE(driver->Stop(true));
  MakeContextCurrent(context->get());
  view.ReleaseResources();
  view.FlushDiscardRenderTextureList();
  main.ReleaseResources();
  main.FlushDiscardRenderTextureList();
  renderer.reset();
}

}  // namespace
