// A destruction asked for from inside one of the instance's own callbacks: on one of its loops (a
// log line, an operation's state) or on the host's thread inside an export (an enumeration's
// callback, a report). The destruction must not wait for its own thread: it returns, the instance is
// freed (not kept) once the callback has returned, and nothing of the host's is called after it
// returned. Before, each waited out the shut-down limit on itself and kept the instance. The test
// program's time-out guards the hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "tavcore/host/CoreInstance.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/rendering/MockBHRender.h"
#include "tavcore/runtime/Log.h"

namespace tav::host {
namespace {

using testing::Return;

constexpr auto kFinishPatience = std::chrono::seconds(60);

// A controller with a loop of its own, as the trigger controller's: the stop ends the loop and joins
// its thread, so a stop waiting for a thread that waits in a destruction never returns in time.
class KnockingLoop : public Controller {
 public:
  KnockingLoop() : Controller(ControllerRole::FileSystemWatcher, "Knocking loop") {}
  TavResult OnStartup(const TavCoreInstanceCreateInfo*, const char*) override {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty()) return;
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        lock.lock();
      }
    });
    return 0;
  }
  TavResult OnShutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return 0;
  }
  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> work_;
  bool stopping_ = false;
  std::thread thread_;
};

// Where the destruction is asked for.
enum class Inside { LogOnALoop, OperationOnALoop, EnumerationInAnExport, ReportInAnExport };

// What the host heard, and what it heard after the destruction returned.
struct ReentrantHost {
  TavCoreInstance* handle = nullptr;
  std::atomic<bool> returned{false};
  std::atomic<int> destructions{0};
  std::atomic<int> afterReturn{0};
  std::atomic<int> enumerated{0};

  void Heard() {
    if (returned.load()) afterReturn.fetch_add(1);
  }
  void Destroy() {
    if (destructions.fetch_add(1) != 0) return;
    tavDestroyInstance(handle);
    returned.store(true);
  }
};

class DestroyFromACallback : public testing::TestWithParam<Inside> {
 protected:
  void SetUp() override {
    ON_CALL(engine, Startup()).WillByDefault(Return(kErrorNone));
    // Three to list: the destruction comes at the first, the others must not reach the host.
    ON_CALL(engine, GetAvailableTransitions()).WillByDefault(Return(std::vector<zeTransition>(3)));
    SetStartTableBuilder([this](TavCore& core) {
      StartTable table;
      table[0] = core.bh2d;
      table[1] = core.dataLinks;
      table[2] = core.renderEngine;
      table[3] = core.trigger;
      table[4] = core.resi;
      table[5] = core.hub;
      table[6] = core.testPattern;
      table[7] = loop;
      return table;
    });
  }
  void TearDown() override {
    // A destruction still finishing reaches the engine and the loop: both outlive it.
    EXPECT_TRUE(WaitUntilNoPendingDestruction(kFinishPatience));
    SetStartTableBuilder(nullptr);
    EmptyRecordSlot();
  }

  TavCoreInstanceCreateInfo Record() {
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.engineObject = &engine;
    info.log = [](int32_t, const char* text, void* user) {
      auto* host = static_cast<ReentrantHost*>(user);
      host->Heard();
      if (std::string(text) == "knock") host->Destroy();
    };
    info.logUser = &host;
    info.operationStateChanged = [](void*, int32_t, void* user) {
      auto* host = static_cast<ReentrantHost*>(user);
      host->Heard();
      host->Destroy();
    };
    info.operationStateChangedUser = &host;
    info.sendDataResponse = [](void* user, const uint8_t*, int32_t) {
      auto* host = static_cast<ReentrantHost*>(user);
      host->Heard();
      host->Destroy();
    };
    info.sendDataResponseUser = &host;
    return info;
  }

  testing::NiceMock<MockBHRender> engine;
  std::shared_ptr<KnockingLoop> loop = std::make_shared<KnockingLoop>();
  ReentrantHost host;
};

TEST_P(DestroyFromACallback, ReturnsAndFreesTheInstanceAndCallsTheHostNoMore) {
  TavCoreInstanceCreateInfo info = Record();
  ASSERT_EQ(tavCreateInstance(&info, "", &host.handle), 0);
  std::promise<void> done;
  switch (GetParam()) {
    case Inside::LogOnALoop:
      loop->Post([&] {
        LogInfo("knock");
        done.set_value();
      });
      break;
    case Inside::OperationOnALoop:
      loop->Post([&] {
        int operation = 0;
        InvokeOperationStateChangedCallback(&operation, 1);
        done.set_value();
      });
      break;
    case Inside::EnumerationInAnExport:
      EXPECT_EQ(tavEnumerateAvailableTransitions(host.handle, &host,
                                                 [](const uint8_t*, int32_t, void* user) {
                                                   auto* reentrant = static_cast<ReentrantHost*>(user);
                                                   reentrant->Heard();
                                                   reentrant->enumerated.fetch_add(1);
                                                   reentrant->Destroy();
                                                 }),
                0);
      EXPECT_EQ(host.enumerated.load(), 1);
      done.set_value();
      break;
    case Inside::ReportInAnExport:
      // An unknown preview location is reported to the host; the call then goes on to refuse it.
      EXPECT_EQ(tavRenderPreview(host.handle, -1, nullptr, 16, 16), -1);
      done.set_value();
      break;
  }
  done.get_future().wait();
  EXPECT_EQ(host.destructions.load(), 1);
  EXPECT_TRUE(host.returned.load());
  ASSERT_TRUE(WaitUntilNoPendingDestruction(kFinishPatience));
  // Freed: the handle is unknown (a kept one answers -3) and the record slot is empty again.
  EXPECT_EQ(tavShowOutputs(host.handle, 1), -1);
  EXPECT_FALSE(IsRecordSlotOccupied());
  EXPECT_EQ(host.afterReturn.load(), 0);
}

std::string CaseName(const testing::TestParamInfo<Inside>& info) {
  const char* const names[] = {"LogOnALoop", "OperationOnALoop", "EnumerationInAnExport", "ReportInAnExport"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Callbacks, DestroyFromACallback,
                         testing::Values(Inside::LogOnALoop, Inside::OperationOnALoop, Inside::EnumerationInAnExport,
                                         Inside::ReportInAnExport),
                         CaseName);

}  // namespace
}  // namespace tav::host
