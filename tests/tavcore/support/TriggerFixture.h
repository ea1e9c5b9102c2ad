#pragma once
// The trigger controller on fakes of the render engine controller's faces and a recording host,
// with a manual loop clock: start-up with the first display settings, activation at the next
// update, a bounded stop.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavCore.pb.h"
#include "timers.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/triggering/TriggerController.h"

namespace tav::test {

// A timers document of one countdown timer, and no runtime state yet.
inline void StoreOneCountdownTimer(const char* uuid, const char* name, double seconds) {
  bh::data::TimersDocument document;
  auto* timer = document.add_timers();
  timer->mutable_uuid()->set_string(uuid);
  timer->set_name(name);
  timer->mutable_configuration()->mutable_countdown()->set_duration(seconds);
  DocumentStateStore::Instance().timers_document.Set(document);
  RuntimeStateStore::Instance().timer_runtime_states.Set({});
}

using namespace std::chrono_literals;
using triggering::TriggerRequest;

template <typename Payload>
std::unique_ptr<TriggerRequest> Request(Payload payload) {
  return std::make_unique<TriggerRequest>(TriggerRequest{std::move(payload)});
}

// The render access on its own, so that a test can let it go while the renderer stays.
class Access final : public rendering::IRenderAccess {
 public:
  explicit Access(rendering::IRenderAccess& target) : target_(target) {}
  int32_t BeginRenderGroup(double time) override { return target_.BeginRenderGroup(time); }
  void EndRenderGroup() override { target_.EndRenderGroup(); }

 private:
  rendering::IRenderAccess& target_;
};

class TriggerFixture : public ::testing::Test {
 protected:
  TriggerFixture() {
    auto& registry = InterfaceRegistry::Current();
    registry.Set<rendering::IRenderer>(renderer);
    registry.Set<rendering::IRenderFactory>(factory);
    registry.Set<rendering::IRenderAccess>(access);
  }

  // Starts and lets the first display settings run, so that nothing is held back.
  void Start(const bh::data::TavimoWorkspace& workspace = {}) {
    ASSERT_EQ(controller.Start(nullptr, ""), 0);
    triggering::Workspace settings;
    settings.workspace = workspace;
    settings.handle = controller.AcquireTriggerHandle();
    controller.EnqueueRequest(Request(std::move(settings)));
    ASSERT_TRUE(host->WaitFor("op 1 1"));
    Activate(1);
    ASSERT_FALSE(controller.HoldingBack());
    host->Clear();
    journal.Clear();
  }
  // Activation waits for the next update of the engine; done is the host's line that says it ran.
  void Activate(uint64_t handle, const std::string& done = "") {
    controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
    controller.Loop()->WaitEvent([] {});
    clock->Advance(TriggerEngine::kUpdatePeriod);
    ASSERT_TRUE(host->WaitFor(done.empty() ? "op " + std::to_string(handle) + " 2" : done));
    controller.Loop()->WaitEvent([] {});
  }
  // A cue prerolled, then activated at the next update.
  void Run(triggering::PrerollCue cue) {
    const uint64_t handle = cue.handle;
    controller.EnqueueRequest(Request(std::move(cue)));
    ASSERT_TRUE(host->WaitFor("op " + std::to_string(handle) + " 1"));
    Activate(handle);
  }
  // Until the engine's update has seen the new time (bounded).
  void Tick(double seconds) {
    clock->Advance(static_cast<int64_t>(seconds * 1e9));
    const double target = static_cast<double>(clock->Now()) / 1e9 - 1e-6;
    for (int i = 0; i < 2000; ++i) {
      if (controller.Loop()->WaitEvent([&] { return controller.Engine()->GetCurrentTime(); }) >= target) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    controller.Loop()->WaitEvent([] {});
  }
  TavResult Stop() {
    auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
    for (int i = 0; i < 2000 && stopped.wait_for(1ms) != std::future_status::ready; ++i)
      clock->Advance(TriggerEngine::kUpdatePeriod);
    return stopped.get();
  }
  std::vector<std::string> LinesOf(uint64_t handle) const { return host->LinesOf(handle); }

  test::ReportRecorder reports;
  test::LogRecorder log;
  test::Journal journal;
  std::shared_ptr<test::FakeRenderer> renderer = std::make_shared<test::FakeRenderer>(journal);
  std::shared_ptr<test::FakeRenderFactory> factory = std::make_shared<test::FakeRenderFactory>(journal);
  std::shared_ptr<rendering::IRenderAccess> access = std::make_shared<Access>(*renderer);
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerController controller{TriggerControllerSeams{clock, 3'000'000'000, 10s, host}};
};

}  // namespace tav::test
