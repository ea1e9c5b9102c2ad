// A slide element whose external renderer is replaced while it shows: the old renderer and its
// picture go on a thread with a GL context (the core's thread has none), and the new one draws.
#include <gtest/gtest.h>

#include <epoxy/egl.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "FacadeFixture.h"
#include "zeapi/compositor/driver/zeSolidRenderer.h"

namespace {

// Remembers where it was released: on which thread, and whether a GL context was current there. The
// record is shared: the facade may release a renderer after the test body is gone.
class WatchedRenderer : public zeSolidRenderer {
 public:
  struct Release {
    std::atomic<bool> done{false};
    std::atomic<bool> withContext{false};
    std::thread::id thread;
  };
  WatchedRenderer(uint32_t bgra, std::shared_ptr<Release> release)
      : zeSolidRenderer(64, 32, bgra), release_(std::move(release)) {}
  void ReleaseResources() override {
    release_->thread = std::this_thread::get_id();
    release_->withContext = eglGetCurrentContext() != EGL_NO_CONTEXT;
    release_->done = true;
  }

 private:
  std::shared_ptr<Release> release_;
};

TEST_F(FacadeTest, AReplacedExternalRendererIsReleasedWhereAContextIsCurrent) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  facade->Restart();
  SetCoreLayers();
  ASSERT_TRUE(RunUntilComposing());
  zeTexObj* slide = facade->CreateSlide(1920, 1080, kScaleFit);
  zeSlideElement element;
  element.width = element.pixelWidth = 64;
  element.height = element.pixelHeight = 32;
  zeTexObj* object = facade->CreateSlideElement(slide, &element);
  ASSERT_NE(object, nullptr);
  auto first = std::make_shared<WatchedRenderer::Release>();
  auto second = std::make_shared<WatchedRenderer::Release>();
  auto* old = new WatchedRenderer(0xFFFF0000u, first);
  facade->SetExternalRenderer(object, old, 0);
  ASSERT_EQ(facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0), 0);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && old->Delivered() == 1; }, 20000)) << "the first one drew";

  auto* replacement = new WatchedRenderer(0xFF0000FFu, second);
  facade->SetExternalRenderer(object, replacement, 0);
  EXPECT_FALSE(first->done.load()) << "not released on the caller's thread";
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && first->done.load() && replacement->Delivered() == 1; }, 20000));
  EXPECT_TRUE(first->withContext.load());
  EXPECT_NE(first->thread, std::this_thread::get_id());
  EXPECT_FALSE(second->done.load());
  facade->ReleaseObject(slide);
}

}  // namespace
