// The compositor object on EGL with the manual clock: life cycle, threads and statistics.
#include <sys/syscall.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "CompositorFixture.h"
#include "support/ThreadState.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

TEST_F(CompositorTest, LifeCycle) {
  LogCapture log;
  zeTexObjRenderer fresh(kRenderAPIOpenGL, true, nullptr);
  EXPECT_EQ(fresh.GetNumLayers(), 1);
  EXPECT_EQ(fresh.GetWidth(), -1);
  EXPECT_EQ(fresh.GetHeight(), -1);
  EXPECT_DOUBLE_EQ(fresh.GetFPS(), 59.94);
  EXPECT_EQ(fresh.GetNumMappedChannels(), 16);
  EXPECT_EQ(fresh.GetSidebarLayerPreviewIndex(), -1);
  EXPECT_FALSE(fresh.IsReady());
  EXPECT_FALSE(fresh.IsRunning());

  // No device for this render API: 2, and no effect is loaded.
  zeTexObjRenderer invalid(kRenderAPINull, true, nullptr);
  EXPECT_EQ(invalid.Create(1, BaseContext(), ZE_GLSL_DIR, 1920, 1080, 0, true), kErrorInvalidGfxDevice);
  EXPECT_TRUE(invalid.Transitions().empty());
  EXPECT_TRUE(invalid.Effects().empty());
  EXPECT_FALSE(invalid.IsCreated());

  Make();
  EXPECT_FALSE(renderer->Transitions().empty());
  EXPECT_EQ(renderer->GetWidth(), 1920);
  // Stopping what never started returns at once, silently.
  renderer->Stop();
  EXPECT_EQ(log.Count("Renderer failed to stop"), 0);

  renderer->SetNumLayers(4);
  renderer->Restart();
  EXPECT_FALSE(renderer->IsRunning()) << "running is only reported after the first state change";
  EXPECT_FALSE(renderer->IsReady());
  EXPECT_EQ(renderer->GetNumLayers(), 1);
  Frame();
  EXPECT_TRUE(renderer->IsRunning());
  EXPECT_EQ(renderer->GetNumLayers(), 4);
  EXPECT_NE(renderer->GetClearTexture(), nullptr);

  // No frame carries the stop out: it gives up after 4 s of the engine's clock.
  std::thread stopper([&] { renderer->Stop(); });
  const int64_t deadline = clock->NowNs() + 4'000'000'000;
  ASSERT_TRUE(clock->AwaitWaitersAt(1, deadline));
  clock->AdvanceMs(3999);
  EXPECT_EQ(log.Count("Renderer failed to stop"), 0);
  clock->AdvanceMs(1);
  stopper.join();
  EXPECT_EQ(log.Count("Renderer failed to stop"), 1);
  EXPECT_TRUE(renderer->HasBackgroundThread());
  // The stop stays requested: the next frame that ends carries it out.
  Frame();
  EXPECT_FALSE(renderer->HasBackgroundThread());
  EXPECT_FALSE(renderer->IsRunning());
  EXPECT_FALSE(renderer->IsShutdown());

  renderer->Restart();
  Frame();
  StopWithFrames(true);
  EXPECT_TRUE(renderer->IsShutdown());
}

TEST_F(CompositorTest, FrameRateOfARowFromThirtyFramesASecond) {
  Make();
  renderer->ResetFPSCounters();
  const int64_t start = clock->NowNs();
  for (int k = 1; k <= 120; ++k) {
    clock->AdvanceTo(start + static_cast<int64_t>(std::llround(k * 1e9 / 30.0)));
    renderer->CalcFPS(1);
  }
  EXPECT_NEAR(renderer->GetRowRate(1), 30.0, 1e-9);
  EXPECT_DOUBLE_EQ(renderer->GetFPS(), 59.94);
  EXPECT_NEAR(renderer->GetRowRate(0), 60.0, 1e-9);
}

TEST_F(CompositorTest, AnObjectAddedWhileTheBackgroundThreadWaitsIsHandedOverInOnePass) {
  Make();
  renderer->Restart();
  Frame();
  ASSERT_TRUE(clock->AwaitWaiters(1));
  ASSERT_TRUE(Eventually([&] { return renderer->GetBackgroundContext() != nullptr; }));
  const int64_t passes = renderer->BackgroundPasses();
  const int64_t now = clock->NowNs();
  ASSERT_EQ(renderer->AddToLayer(0, 0, new zeTexObj(renderer->GfxDevice())), 0);
  ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == 1; }));
  EXPECT_EQ(clock->NowNs(), now) << "handed over without waiting out the 16 ms";
  EXPECT_LE(renderer->BackgroundPasses(), passes + 1);
  StopWithFrames(false);
}

TEST_F(CompositorTest, CommandsRunOnceDueAndKeepTheirOrder) {
  Make();
  std::vector<int> ran;
  renderer->SetRenderTime(10.0);
  renderer->QueueCommand(10.0 + 1.0 / 59.0, [&] { ran.push_back(1); });
  renderer->QueueCommand(10.5, [&] { ran.push_back(2); });
  renderer->QueueCommand(9.0, [&] { ran.push_back(3); });
  renderer->ProcessCommands();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(renderer->Stage().QueuedCommandCount(), 1u);
  renderer->SetRenderTime(10.5);
  renderer->ProcessCommands();
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
}

TEST_F(CompositorTest, StopAndRestartReplaceTheThreadsContexts) {
  Make();
  TestOutput ndi(kOutputTypeNDI, "ndi");
  renderer->SetOutputsBegin(1);
  renderer->SetOutput(0, 0, &ndi, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutputsEnd();
  for (int round = 1; round <= 2; ++round) {
    renderer->Restart();
    Frame();
    ASSERT_TRUE(Eventually([&] { return renderer->GetBackgroundContext() && renderer->GetReadbackContext(); }));
    StopWithFrames(false);
    EXPECT_EQ(renderer->GetBackgroundContext(), nullptr);
    EXPECT_EQ(renderer->GetReadbackContext(), nullptr);
    EXPECT_FALSE(renderer->HasReadbackThread());
    EXPECT_EQ(renderer->BackgroundThreadsStarted(), round);
    EXPECT_EQ(renderer->ReadbackThreadsStarted(), round);
  }
}

class Counted : public zeGfxGarbageCollectable {
 public:
  explicit Counted(std::atomic<int>* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }
  void SetIsInGarbageCollection() override {}
  void ReleaseGfxResources() override { released_ = true; }
  void ReleaseResources() override {}
  bool IsReadyForRelease() override { return released_; }

 private:
  std::atomic<int>* deleted_;
  bool released_ = false;
};

TEST_F(CompositorTest, AShutdownCollectsEveryObjectTheCollectorHolds) {
  Make();
  renderer->Restart();
  Frame();
  std::atomic<int> deleted{0};
  for (int i = 0; i < 5; ++i) renderer->AddToGarbageCollector(new Counted(&deleted));
  StopWithFrames(true);
  EXPECT_EQ(deleted.load(), 5);
  EXPECT_EQ(renderer->GarbageCount(), 0u);
}

// A placed object counts its end.
class CountedObject : public zeTexObj {
 public:
  CountedObject(zeGfxDevice* device, std::atomic<int>* deleted) : zeTexObj(device), deleted_(deleted) {}
  ~CountedObject() override { ++*deleted_; }

 private:
  std::atomic<int>* deleted_;
};

// Two layers asked for, three with the spare top one: an object for the top one is shown, one for a
// layer past it goes to the collector (nothing else would ever free it).
TEST_F(CompositorTest, AnObjectForALayerPastTheTopIsCollected) {
  Make();
  renderer->SetNumLayers(2);
  renderer->Restart();
  Frame();
  ASSERT_EQ(renderer->GetNumLayers(), 2);
  std::atomic<int> deleted{0};
  struct Row {
    int layer;
    bool shown;
  };
  const Row rows[] = {{2, true}, {3, false}, {4, false}, {-1, false}};
  std::vector<CountedObject*> objects;
  for (const Row& row : rows) {
    objects.push_back(new CountedObject(renderer->GfxDevice(), &deleted));
    ASSERT_EQ(renderer->AddToLayer(row.layer, 0, objects.back()), 0);
  }
  ASSERT_TRUE(Eventually([&] { return renderer->Stage().ReadyObjectCount() == std::size(rows); }));
  Frame();
  EXPECT_TRUE(objects[0]->addedToLayer);
  EXPECT_TRUE(Eventually([&] {
    Frame();
    return deleted.load() == 3;
  })) << deleted.load() << " collected";
  StopWithFrames(true);
  EXPECT_EQ(deleted.load(), 4);  // the shown one with the others at the end
}

}  // namespace

namespace {

// True when the thread is blocked locking `mutex` (a futex wait on its address).
bool BlockedOn(pid_t thread, const std::mutex* mutex) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  std::string address;
  file >> number >> address;
  return number == SYS_futex && std::stoull(address, nullptr, 16) == reinterpret_cast<uintptr_t>(mutex);
}

// The engine's clock with one wait held: the first wait of the stopping thread keeps its event's
// lock until the frame thread blocks on it to announce the stop, then runs the check and waits on.
class AnnouncementHold final : public tavplatform::clock::Clock {
 public:
  AnnouncementHold(tavplatform::clock::ManualClock& inner, pid_t frameThread, std::function<void()> check)
      : inner_(inner), frameThread_(frameThread), check_(std::move(check)), scope_(*this) {}
  int64_t NowNs() override { return inner_.NowNs(); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int64_t deadlineNs,
                 const std::function<bool()>& ready) override {
    if (tavtest::CurrentThreadId() == stopper.load() && !held_.exchange(true)) {
      holding = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!BlockedOn(frameThread_, lock.mutex()) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      check_();
    }
    return inner_.WaitUntil(lock, condition, deadlineNs, ready);
  }
  std::atomic<pid_t> stopper{0};
  std::atomic<bool> holding{false};

 private:
  tavplatform::clock::ManualClock& inner_;
  const pid_t frameThread_;
  std::function<void()> check_;
  std::atomic<bool> held_{false};
  tavplatform::clock::ScopedClock scope_;
};

// The stop is announced only once the compositor no longer runs: the stopping thread holds the
// announcement back and asks while the frame thread waits to make it.
TEST_F(CompositorTest, TheStopIsAnnouncedOnceTheCompositorNoLongerRuns) {
  Make();
  renderer->Restart();
  Frame();
  ASSERT_TRUE(renderer->IsRunning());
  std::atomic<int> runningAtAnnouncement{-1};
  AnnouncementHold hold(*clock, tavtest::CurrentThreadId(),
                        [&] { runningAtAnnouncement = renderer->IsRunning() ? 1 : 0; });
  std::thread stopper([&] {
    hold.stopper = tavtest::CurrentThreadId();
    renderer->Stop();
  });
  ASSERT_TRUE(Eventually([&] { return hold.holding.load(); }));
  Frame();  // carries the stop out
  stopper.join();
  EXPECT_EQ(runningAtAnnouncement.load(), 0);
  EXPECT_FALSE(renderer->IsRunning());
}

}  // namespace
