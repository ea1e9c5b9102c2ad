// The whole core as a host loads it, plus one reader of the document state store, so that a host
// written in another language can check what its messages changed, and held stops, so that it can
// check what a core kept behind its handle does.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "tavcore/host/CoreInstance.h"
#include "tavcore/network/ProcessManager.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "timers.pb.h"

// The stored timers document, serialized; its length, or -1 when it does not fit.
extern "C" __attribute__((visibility("default"))) int32_t tavtest_StoredTimersDocument(uint8_t* buffer,
                                                                                       int32_t capacity) {
  const std::string bytes = DocumentStateStore::Instance().timers_document.Get().SerializeAsString();
  if (static_cast<int64_t>(bytes.size()) > capacity) return -1;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

// Stops that outlive the shut-down's wait, for hosts that test what a kept core does: the roles in
// `roles` (bit n: the controller at index n) have their stops held until tavtest_ReleaseHeldStops, and
// the wait for each stop is `limitMs`. Applies to instances created from here on; 0 restores the real
// start table and the 10-second wait.
namespace {

struct StopHold {
  std::mutex mutex;
  std::condition_variable released;
  uint64_t generation = 0;  // raised by each release
};
StopHold& Hold() {
  static auto* hold = new StopHold;  // a held stop may still wait on it at exit
  return *hold;
}

// Starts as the controller it stands for; its stop waits for a release that came after the instance
// was made, then stops that one.
class HeldStopController : public tav::Controller {
 public:
  explicit HeldStopController(std::shared_ptr<tav::Controller> inner)
      : Controller(inner->Index(), inner->Name()), inner_(std::move(inner)) {
    std::lock_guard lock(Hold().mutex);
    madeAt_ = Hold().generation;
  }
  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override {
    return inner_->Start(info, installPath);
  }
  TavResult OnShutdown() override {
    StopHold& hold = Hold();
    {
      std::unique_lock lock(hold.mutex);
      hold.released.wait(lock, [&] { return hold.generation != madeAt_; });
    }
    return inner_->Stop();
  }

 private:
  std::shared_ptr<tav::Controller> inner_;
  uint64_t madeAt_ = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void tavtest_HoldStops(uint32_t roles, int32_t limitMs) {
  if (roles == 0) {
    tav::host::SetStartTableBuilder(nullptr);
    tav::host::SetShutdownTimeLimit(std::chrono::seconds(10));
    return;
  }
  tav::host::SetShutdownTimeLimit(std::chrono::milliseconds(limitMs));
  tav::host::SetStartTableBuilder([roles](tav::host::TavCore& core) {
    tav::host::StartTable table;
    for (std::shared_ptr<tav::Controller> controller : std::initializer_list<std::shared_ptr<tav::Controller>>{
             core.bh2d, core.dataLinks, core.renderEngine, core.trigger, core.resi, core.hub, core.testPattern,
             core.fileSystemWatcher}) {
      const auto index = static_cast<size_t>(controller->Index());
      table.at(index) = (roles >> index) & 1u ? std::make_shared<HeldStopController>(controller) : controller;
    }
    return table;
  });
}

// Lets every held stop go on; true when no core waits on a late stop any more within `boundMs`.
extern "C" __attribute__((visibility("default"))) int32_t tavtest_ReleaseHeldStops(int32_t boundMs) {
  StopHold& hold = Hold();
  {
    std::lock_guard lock(hold.mutex);
    ++hold.generation;
  }
  hold.released.notify_all();
  return tav::host::WaitUntilNoLateShutdown(std::chrono::milliseconds(boundMs)) ? 1 : 0;
}

// Waits at most `boundMs` until every destruction asked for from inside a callback has ended; 1 when
// none runs any more.
extern "C" __attribute__((visibility("default"))) int32_t tavtest_WaitUntilNoPendingDestruction(
    int32_t boundMs) {
  return tav::host::WaitUntilNoPendingDestruction(std::chrono::milliseconds(boundMs)) ? 1 : 0;
}

// Instances kept allocated so far, their shut-down failed or late.
extern "C" __attribute__((visibility("default"))) int32_t tavtest_KeptInstances() {
  return static_cast<int32_t>(tav::host::KeptInstanceCount());
}

// The shut-down's waits without held stops: `stopMs` for each controller's stop, `helpersMs` for the hub's
// helper processes to end before its stop goes on (10000 and 5000 restore them), for hosts that test what
// a stop does with a helper's exit still being handled past its wait.
extern "C" __attribute__((visibility("default"))) void tavtest_SetStopWaits(int32_t stopMs, int32_t helpersMs) {
  tav::host::SetShutdownTimeLimit(std::chrono::milliseconds(stopMs));
  tav::SetProcessShutdownWait(int64_t{helpersMs} * 1'000'000);
}
