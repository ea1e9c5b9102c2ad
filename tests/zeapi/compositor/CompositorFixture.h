#pragma once
// A compositor made on the EGL share group with the manual clock installed, and the outputs the
// binding tests bind.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "GLFixture.h"
#include "LogCapture.h"
#include "platform/clock/Clock.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/output/zeBaseOutput.h"

class TestOutput : public zeBaseOutput {
 public:
  explicit TestOutput(int32_t type, const char* uuid = "", int modes = 3) {
    outputType_ = type;
    SetUUID(uuid);
    for (int i = 0; i < modes; ++i) AddMode(640 * (i + 1), 360 * (i + 1), 60.0f, kFieldProgressive);
  }
  void Start() override {
    zeBaseOutput::Start();
    ++starts;
  }
  void Stop() override {
    zeBaseOutput::Stop();
    ++stops;
  }
  int starts = 0, stops = 0;
};

// How long Eventually waits by default: only a hang guard, and sanitizer builds on a loaded machine
// run the engine's threads many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kEventuallyMs = 120000;
#else
inline constexpr int kEventuallyMs = 30000;
#endif

// Waits on the real clock for a condition other threads make true.
template <typename Condition>
bool Eventually(Condition condition, int milliseconds = kEventuallyMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class CompositorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(BaseContext(), nullptr);
    context = std::make_unique<ScopedGLContext>();
  }
  void TearDown() override {
    renderer.reset();
    context.reset();
  }
  // Create with the shipped effects; the test thread keeps its own context current for frames.
  // Layers are composed one by one unless asked to go through blend groups.
  void Make(bool blendGroups = false, zeLiveInputs* liveInputs = nullptr) {
    renderer = std::make_unique<zeTexObjRenderer>(kRenderAPIOpenGL, blendGroups, nullptr, liveInputs);
    ASSERT_EQ(renderer->Create(1, BaseContext(), ZE_GLSL_DIR, 1920, 1080, 0, true), kErrorNone);
    MakeContextCurrent(context->get());
  }
  // One frame's start and end as the frame driver runs them.
  void Frame() {
    renderer->StartOfFrame(frame, 0);
    renderer->EndOfFrame(frame);
    ++frame;
  }
  // Stops on another thread while this one runs frames until the stop is carried out.
  void StopWithFrames(bool shutdown) {
    bool runningOnReturn = true;
    std::thread stopper([&] {
      shutdown ? renderer->Shutdown() : renderer->Stop();
      // Whoever waited for the stop hears at once that the engine no longer runs.
      runningOnReturn = renderer->IsRunning();
    });
    EXPECT_TRUE(Eventually([&] {
      renderer->EndOfFrame(frame);
      return !renderer->HasBackgroundThread();
    }));
    stopper.join();
    EXPECT_FALSE(runningOnReturn);
  }

  tavplatform::clock::ScopedManualClock clock;
  std::unique_ptr<ScopedGLContext> context;
  std::unique_ptr<zeTexObjRenderer> renderer;
  int frame = 0;
};
