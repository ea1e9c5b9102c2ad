// The core, zeAPI and the hub in one library whose every clock a host can step by hand: the
// engine's clock and the trigger loop's clock read one manual clock, installed before the first
// instance is made. For hosts written in other languages (ctypes); never installed.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/display/Display.h"
#include "support/ClockStepper.h"
#include "tavCore.pb.h"
#include "tavcore/host/CoreInstance.h"
#include "tavcore/host/TriggerHostForwarder.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/EventLoop.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/TriggerController.h"

#define MANUAL_CLOCK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The trigger loop's view of the manual clock: a loop waits on its own condition, so a step wakes
// every loop that attached itself.
class SteppedLoopClock final : public tav::event_loop::LoopClock {
 public:
  explicit SteppedLoopClock(tavplatform::clock::ManualClock& clock) : clock_(clock) {}
  int64_t Now() const override { return clock_.NowNs(); }
  void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override {
    if (clock_.NowNs() < deadline) condition.wait(lock);
  }
  void Attach(std::function<void()> wake) override {
    std::lock_guard lock(mutex_);
    wakes_.push_back(std::move(wake));
  }
  void WakeAll() {
    std::vector<std::function<void()>> wakes;
    {
      std::lock_guard lock(mutex_);
      wakes = wakes_;
    }
    for (auto& wake : wakes) wake();
  }

 private:
  tavplatform::clock::ManualClock& clock_;
  std::mutex mutex_;
  std::vector<std::function<void()>> wakes_;
};

struct Installed {
  tavplatform::clock::ManualClock clock;
  tavplatform::clock::ScopedClock scope{clock};
  std::shared_ptr<SteppedLoopClock> loops = std::make_shared<SteppedLoopClock>(clock);
};

std::mutex installMutex;
// Never freed: threads of the core may read it until the process ends.
Installed* installed = nullptr;

Installed* Get() {
  std::lock_guard lock(installMutex);
  return installed;
}

}  // namespace

MANUAL_CLOCK_EXPORT int tavtest_ClockInstall(int64_t startNs) {
  std::lock_guard lock(installMutex);
  if (installed != nullptr) return -1;
  installed = new Installed{tavplatform::clock::ManualClock(startNs)};
  tav::SetDefaultTriggerClock(installed->loops);
  return 0;
}

MANUAL_CLOCK_EXPORT int64_t tavtest_ClockNow() {
  auto* clock = Get();
  return clock ? clock->clock.NowNs() : -1;
}

MANUAL_CLOCK_EXPORT int tavtest_ClockAdvance(int64_t nanoseconds) {
  auto* clock = Get();
  if (clock == nullptr || nanoseconds < 0) return -1;
  clock->clock.Advance(nanoseconds);
  clock->loops->WakeAll();
  return 0;
}

// Moves the clock to the earliest deadline an engine thread waits for, or `maxStepNs` on when that lies
// further ahead (or nobody waits with one), and wakes every loop of the core: the nanoseconds moved, or -1
// before install or for a step not above 0. Threads whose deadlines lie apart then run apart, in their
// deadlines' order, as on a real clock; one coarse step would wake them together and leave their order
// to the scheduler.
MANUAL_CLOCK_EXPORT int64_t tavtest_ClockAdvanceToNextDeadline(int64_t maxStepNs) {
  auto* clock = Get();
  if (clock == nullptr || maxStepNs <= 0) return -1;
  const int64_t before = clock->clock.NowNs();
  if (!clock->clock.AdvanceToNextDeadline(maxStepNs)) clock->clock.Advance(maxStepNs);
  clock->loops->WakeAll();
  return clock->clock.NowNs() - before;
}

MANUAL_CLOCK_EXPORT int tavtest_ClockSetWall(int64_t ticks) {
  auto* clock = Get();
  if (clock == nullptr) return -1;
  clock->clock.SetWallTicks(ticks);
  return 0;
}

MANUAL_CLOCK_EXPORT int tavtest_ClockAwaitWaiters(int64_t count, int64_t realTimeoutMs) {
  auto* clock = Get();
  if (clock == nullptr || count < 0) return -1;
  return clock->clock.AwaitWaiters(static_cast<size_t>(count), realTimeoutMs) ? 0 : 1;
}

MANUAL_CLOCK_EXPORT int tavtest_Settle(int64_t realTimeoutMs) {
  return tavtest::OtherThreadsSettle(std::chrono::milliseconds(realTimeoutMs)) ? 0 : 1;
}

// What the link protocol will ask the host for: the core's asynchronous trigger data request, sent now
// with an empty client context. `done` hears (user, 1 and the item's bytes, or 0 and nothing, the
// host's user value) once the host completes it. 0 when nothing was sent (no identifier), else 1.
using TriggerDataDone = void (*)(void* user, int32_t ok, const uint8_t* item, int32_t length, uint64_t value);

MANUAL_CLOCK_EXPORT int tavtest_RequestTriggerData(uint64_t handle, int32_t type, const uint8_t* identifier,
                                                   int32_t length, TriggerDataDone done, void* user) {
  bh::data::NetworkIdentifier parsed;
  if (done == nullptr || length < 0 || !parsed.ParseFromArray(identifier, length)) return 0;
  tav::triggering::ClientChannel channel(tav::ClientContext{}, tav::host::MakeTriggerHostForwarder());
  auto heard = [done, user](bool ok, const bh::data::NetworkTriggerDataItem* item, uint64_t value) {
    const std::string bytes = item ? item->SerializeAsString() : std::string();
    done(user, ok ? 1 : 0, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
         value);
  };
  return channel.RequestTriggerData(handle, parsed, type, heard) ? 1 : 0;
}

namespace {
std::shared_ptr<rendering::RenderEngineController> RenderEngine() {
  return std::dynamic_pointer_cast<rendering::RenderEngineController>(
      tav::InterfaceRegistry::Current().Get<rendering::IRenderer>());
}
}  // namespace

// The engine's clock-sync offset (ns) and its render time (s), read by linked hosts: a render time plus
// its engine's offset is a moment of the group's common clock. 0 without an instance.
MANUAL_CLOCK_EXPORT int64_t tavtest_ClockSyncOffset() {
  auto engine = RenderEngine();
  return engine ? engine->GetClockSyncRemoteOffset() : 0;
}

MANUAL_CLOCK_EXPORT double tavtest_RenderTime() {
  auto engine = RenderEngine();
  return engine ? engine->GetCurrentRenderTime() : 0.0;
}

// Every picture a window of the virtual display presents (outputs and views), on the presenting
// thread: the window's title, RGBA rows from the top, the engine's render time then and its offset.
using PresentedFn = void (*)(void* user, const char* title, const uint8_t* rgba, int32_t width, int32_t height,
                             double renderTime, int64_t offset);

MANUAL_CLOCK_EXPORT int tavtest_SetPresentHook(PresentedFn presented, void* user) {
  if (presented == nullptr) {
    tavplatform::display::Platform::Instance().SetPresentHook({});
    return 0;
  }
  tavplatform::display::Platform::Instance().SetPresentHook(
      [presented, user](tavplatform::display::Window& window, const uint8_t* rgba, int width, int height) {
        auto engine = RenderEngine();
        const std::string title = window.Title();
        presented(user, title.c_str(), rgba, width, height, engine ? engine->GetCurrentRenderTime() : 0.0,
                  engine ? engine->GetClockSyncRemoteOffset() : 0);
      });
  return 0;
}

// The real-time wait for each controller's shut-down (10 s by default): hosts under a sanitizer on a
// loaded machine stop more slowly, and a stop left behind would call the host after it has gone.
MANUAL_CLOCK_EXPORT int tavtest_SetShutdownTimeLimit(int64_t milliseconds) {
  if (milliseconds <= 0) return -1;
  tav::host::SetShutdownTimeLimit(std::chrono::milliseconds(milliseconds));
  return 0;
}
