#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/host/CoreInstance.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/FileSystemWatcher.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/StackWalk.h"
#include "tavcore/support/LogRecorder.h"
#include "support/ThreadState.h"
#include "tavcore/text/base/TextLog.h"
#include "tavcore/triggering/ITriggerController.h"
#include "tavworkspace.pb.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeHostGate.h"

namespace tav::host {
namespace {

// What the scripted controllers did, in order. A shut-down left behind on a time-out writes to it
// from its own thread, after the pass has returned.
class Trace {
 public:
  void Add(std::string entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::string Last() {
    std::lock_guard lock(mutex_);
    return entries_.empty() ? std::string() : entries_.back();
  }
  bool WaitFor(const std::string& entry) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A controller whose start result and shut-down the test scripts.
class ScriptedController : public Controller {
 public:
  ScriptedController(int32_t index, std::string name, TavResult start, Trace& trace)
      : Controller(index, std::move(name)), start_(start), trace_(trace) {}
  TavResult OnStartup(const TavCoreInstanceCreateInfo*, const char*) override {
    trace_.Add(std::string("start ") + Name());
    if (onStartup) onStartup();
    return start_;
  }
  TavResult OnShutdown() override {
    trace_.Add(std::string("stop ") + Name());
    if (onShutdown) return onShutdown();
    return 0;
  }
  std::function<TavResult()> onShutdown;
  std::function<void()> onStartup;

 private:
  TavResult start_;
  Trace& trace_;
};

class CoreInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetStartTableBuilder(nullptr);
    SetShutdownTimeLimit(std::chrono::seconds(10));
    EmptyRecordSlot();
  }

  // Scripted controllers in place of the eight, with the start results given.
  void Script(std::array<TavResult, 8> results) {
    scripted.clear();
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (int i = 0; i < 8; ++i)
      scripted.push_back(std::make_shared<ScriptedController>(i, names[i], results[i], trace));
    SetStartTableBuilder([this](TavCore&) {
      StartTable table;
      for (int i = 0; i < 8; ++i) table[i] = scripted[i];
      return table;
    });
  }

  // A scripted instance made and destroyed after an earlier one: it starts, and hears no report (the
  // multiple-instances one among them, which an earlier record still in memory would bring).
  void NextInstanceIsMadeAsTheFirst() {
    Script({0, 0, 0, 0, 0, 0, 0, 0});
    TavCoreInstanceCreateInfo info = Record();
    TavCoreInstance* next = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &next), 0);
    EXPECT_TRUE(log.Contains("0 Startup complete."));
    tavDestroyInstance(next);
    EXPECT_FALSE(IsRecordSlotOccupied());
    EXPECT_TRUE(handled.empty());
  }

  TavCoreInstanceCreateInfo Record() {
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;  // no font load: these tests are about the life cycle
    info.log = &test::LogRecorder::OnLog;
    info.logUser = &log;
    info.sendDataResponse = [](void* user, const uint8_t* bytes, int32_t length) {
      bh::data::SendDataResponse message;
      message.ParseFromArray(bytes, length);
      static_cast<CoreInstanceTest*>(user)->handled.push_back(message.handled_exception().description());
    };
    info.sendDataResponseUser = this;
    return info;
  }

  test::LogRecorder log;
  Trace trace;
  std::vector<std::string> handled;
  std::vector<std::shared_ptr<ScriptedController>> scripted;
};

TEST_F(CoreInstanceTest, NullRecordOrHandlePointerChangesNothing) {
  TavCoreInstance* handle = reinterpret_cast<TavCoreInstance*>(0x1234);
  EXPECT_EQ(tavCreateInstance(nullptr, "", &handle), -1);
  EXPECT_EQ(handle, reinterpret_cast<TavCoreInstance*>(0x1234));
  TavCoreInstanceCreateInfo info = Record();
  EXPECT_EQ(tavCreateInstance(&info, "", nullptr), -1);
  EXPECT_FALSE(IsRecordSlotOccupied());
  tavDestroyInstance(nullptr);
}

TEST_F(CoreInstanceTest, RealControllersStartAndStopInTheirOrders) {
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "/opt/tavimo", &handle), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(IsRecordSlotOccupied());
  // The registry holds the fourteen interfaces, two of them from constructors.
  EXPECT_NE(InterfaceRegistry::Current().Get<triggering::INetworkTriggerController>(), nullptr);
  EXPECT_NE(InterfaceRegistry::Current().Get<IRemoteStage>(), nullptr);
  EXPECT_NE(InterfaceRegistry::Current().Get<rendering::IRenderTransport>(), nullptr);
  EXPECT_NE(rendering::GetBH2D(), nullptr);
  tavDestroyInstance(handle);
  EXPECT_FALSE(IsRecordSlotOccupied());
  EXPECT_EQ(InterfaceRegistry::Current().Get<IIPCHub>(), nullptr);  // expired with the core
  EXPECT_EQ(rendering::GetBH2D(), nullptr);

  const std::vector<std::string> expected = {
      "0 Starting up...",
      "0 [BH2D] Library initialized",
      "0 BH2D Library Controller Started",
      "0 DataLinkResolver Controller Started",
      "0 Trigger Controller Started",
      "0 Resi Controller Started",
      "0 IPC HUB Controller Started",
      "0 Test Pattern Controller Controller Started",
      "0 FileSystemWatcher Controller Started",
      "0 Startup complete.",
      "0 Shutting down...",
      "0 Starting shutdown of controller class tav::FileSystemWatcher",
  };
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  EXPECT_EQ(lines.back(), "0 Shutdown complete.");
  std::vector<std::string> stopped;
  for (const auto& line : lines)
    if (line.rfind("0 Starting shutdown of controller class ", 0) == 0) stopped.push_back(line.substr(40));
  EXPECT_EQ(stopped, (std::vector<std::string>{"tav::FileSystemWatcher", "tav::TestPatternController",
                                               "tav::TavIPCHub", "tav::ResiController",
                                               "tav::TriggerController", "rendering::RenderEngineController",
                                               "tav::DataLinkResolver", "rendering::BH2DController"}));
  EXPECT_TRUE(handled.empty());
}

// The start order is the order of the roles; each real controller names its own role.
// The 2D library draws for the API the engine really runs: Direct3D falls back to OpenGL here.
TEST(LibraryOptions, TheEngineTypeFollowsTheModeAfterTheEnginesFallback) {
  const struct {
    int32_t mode;
    uint32_t type;
  } cases[] = {
      {0, bh2d::kRenderEngineOpenGL},   {1, bh2d::kRenderEngineNone},     {2, bh2d::kRenderEngineOpenGL},
      {3, bh2d::kRenderEngineSoftware}, {4, bh2d::kRenderEngineSoftware},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.mode);
    EXPECT_EQ(MakeLibraryOptions(entry.mode).renderEngineType, entry.type);
  }
}

TEST_F(CoreInstanceTest, EachControllerSitsAtItsIndexInTheStartTable) {
  TavCoreInstanceCreateInfo info = Record();
  TavCore core(info);
  core.bh2d = std::make_shared<rendering::BH2DController>(bh2d::CreateInfo{});
  core.renderEngine = std::make_shared<rendering::RenderEngineController>();
  core.trigger = std::make_shared<TriggerController>();
  core.hub = std::make_shared<TavIPCHub>();
  core.resi = std::make_shared<ResiController>(info, core.hub);
  core.testPattern = std::make_shared<TestPatternController>();
  core.dataLinks = std::make_shared<DataLinkResolver>();
  core.fileSystemWatcher = FileSystemWatcher::Create();
  const StartTable table = BuildStartTable(core);
  const char* names[] = {"BH2D Library", "DataLinkResolver", "Render Engine",           "Trigger",
                         "Resi",         "IPC HUB",          "Test Pattern Controller", "FileSystemWatcher"};
  ASSERT_EQ(table.size(), std::size(names));
  for (size_t i = 0; i < table.size(); ++i) {
    ASSERT_NE(table[i], nullptr) << i;
    EXPECT_EQ(table[i]->Index(), static_cast<int32_t>(i));
    EXPECT_STREQ(table[i]->Name(), names[i]);
  }
  EXPECT_EQ(table[static_cast<size_t>(ControllerRole::Trigger)], core.trigger);
}

TEST_F(CoreInstanceTest, NegativeStartRollsBackInReverseOrder) {
  Script({0, 1, 0, 0, kControllerFailed, 0, 0, 0});
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = reinterpret_cast<TavCoreInstance*>(0x1);
  EXPECT_EQ(tavCreateInstance(&info, "", &handle), kControllerFailed);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(IsRecordSlotOccupied());
  EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"start A", "start B", "start C", "start D", "start E",
                                                       "stop D", "stop C", "stop B", "stop A"}));
  EXPECT_TRUE(log.Contains("2 Couldn't start Controller: E"));
  EXPECT_FALSE(log.Contains("B Controller Started"));  // positive: not started, but stopped all the same
  EXPECT_TRUE(log.Contains("0 A Controller Started"));
}

TEST_F(CoreInstanceTest, PositiveStartCarriesOn) {
  Script({0, 5, 0, 0, 0, 0, 0, 2});
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  EXPECT_FALSE(log.Contains("B Controller Started"));
  EXPECT_FALSE(log.Contains("H Controller Started"));
  EXPECT_TRUE(log.Contains("0 G Controller Started"));
  EXPECT_FALSE(scripted[1]->IsStarted());
  tavDestroyInstance(handle);
  EXPECT_EQ(trace.Last(), "stop A");
  tavDestroyInstance(nullptr);
}

// Holds a scripted controller's shut-down until released, then returns `result`. Shared with the
// stop thread, which outlives the wait for it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  TavResult result = 0;
  std::promise<void> returned;

  static std::shared_ptr<Gate> Hold(ScriptedController& controller, TavResult result) {
    auto gate = std::make_shared<Gate>();
    gate->result = result;
    controller.onShutdown = [gate] {
      std::unique_lock lock(gate->m);
      gate->cv.wait(lock, [&] { return gate->release; });
      gate->returned.set_value();
      return gate->result;
    };
    return gate;
  }
  void Release() {
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
  }
};

constexpr auto kLateStopPatience = std::chrono::seconds(60);

TEST_F(CoreInstanceTest, AHungShutdownTimesOutAndTheNextCreationSaysSo) {
  Script({0, 0, 0, 0, 0, 0, 0, 0});
  auto gate = Gate::Hold(*scripted[5], 0);
  std::future<void> stopReturned = gate->returned.get_future();
  SetShutdownTimeLimit(std::chrono::milliseconds(20));
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* first = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &first), 0);
  // From here on only the core holds its controllers: whether they live tells whether it was released.
  std::vector<std::weak_ptr<ScriptedController>> firstControllers(scripted.begin(), scripted.end());
  scripted.clear();
  tavDestroyInstance(first);
  EXPECT_TRUE(log.Contains("2 Error shutting down tavcore; waiting on controller class "));
  EXPECT_TRUE(log.Contains("Shutdown timed out."));
  EXPECT_EQ(log.Lines().back(), "0 Shutdown complete.");
  // The ones after it were still stopped. Under load any stop can outlast the 20 ms limit, so a
  // stop may still be on its way when the pass returns.
  for (const char* later : {"stop E", "stop D", "stop C", "stop B", "stop A"})
    EXPECT_TRUE(trace.WaitFor(later)) << later;
  EXPECT_TRUE(IsRecordSlotOccupied());
  tavDestroyInstance(first);  // shutting down already: ignored
  EXPECT_FALSE(firstControllers[0].expired());

  // The old objects live on: the next creation says so and still completes. Its interfaces go to a
  // registry of its own: none of the kept core's is replaced (nor found) there.
  SetStartTableBuilder(nullptr);
  TavCoreInstance* second = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &second), 0);
  EXPECT_NE(std::find(handled.begin(), handled.end(),
                      "Multiple instances of CoreInstanceCreateInfo cannot be in memory at the same time."),
            handled.end());
  EXPECT_EQ(std::find(handled.begin(), handled.end(), "Cannot set an interface more than once"),
            handled.end());
  EXPECT_NE(std::find(handled.begin(), handled.end(), "AnalyticManager object should only get created once!"),
            handled.end());
  tavDestroyInstance(second);

  // Once the stuck stop returns 0 the abandoned core lets its objects and threads go; its handle
  // still answers as shutting down.
  gate->Release();
  ASSERT_EQ(stopReturned.wait_for(kLateStopPatience), std::future_status::ready);
  ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
  // Whether the release's log line reaches the host depends on how the second destruction went: a
  // late one lets the host go. The controllers tell.
  for (const auto& controller : firstControllers) EXPECT_TRUE(controller.expired());
  EXPECT_EQ(tavShowOutputs(first, 1), -3);
  tavDestroyInstance(first);  // still ignored
}

// A stop that outlives its wait may still draw with the engine and the 2D library it found before; the
// controllers stopped after it (the render engine's and the library's) free neither until it returned.
// Under AddressSanitizer the late stop's calls fail this when either was freed under it.
TEST_F(CoreInstanceTest, ALateStopStillReachesTheEngineAndLibraryItFound) {
  auto late =
      std::make_shared<ScriptedController>(static_cast<int32_t>(ControllerRole::Trigger), "late", 0, trace);
  auto gate = Gate::Hold(*late, 0);
  const auto held = late->onShutdown;
  std::promise<std::string> reached;
  std::future<std::string> reachedFuture = reached.get_future();
  SetStartTableBuilder([&](TavCore& core) {
    StartTable table;
    table[0] = core.bh2d;
    table[1] = core.dataLinks;
    table[2] = core.renderEngine;
    table[3] = late;
    table[4] = core.resi;
    table[5] = core.hub;
    table[6] = core.testPattern;
    table[7] = core.fileSystemWatcher;
    late->onShutdown = [&, renderEngine = core.renderEngine.get()] {
      IBHRender* engine = renderEngine->Engine();
      bh2d::IBH2D* library = rendering::GetBH2D();
      const TavResult result = held();
      // Long after the destruction returned and the later stops ended.
      std::string what = engine == nullptr ? "no engine" : library == nullptr ? "no library" : "";
      if (what.empty()) {
        what += engine->IsRunning() ? "engine running" : "engine stopped";
        what += library->GetTestPatternDefinitions().empty() ? ", no test patterns" : ", test patterns";
      }
      reached.set_value(what);
      return result;
    };
    return table;
  });
  // The held stop is late whatever the limit; the real stops after it end well within this one.
  SetShutdownTimeLimit(std::chrono::seconds(5));
  TavCoreInstanceCreateInfo info = Record();
  info.mode = 0;  // the render engine controller makes its own engine
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, TAV_TEST_GLSL_DIR, &handle), 0);
  tavDestroyInstance(handle);
  for (const char* later : {"Shutdown of controller class rendering::RenderEngineController took",
                            "Shutdown of controller class rendering::BH2DController took"})
    EXPECT_TRUE(log.Contains(later)) << later;
  gate->Release();
  ASSERT_EQ(reachedFuture.wait_for(kLateStopPatience), std::future_status::ready);
  EXPECT_EQ(reachedFuture.get(), "engine stopped, test patterns");
  ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
  EmptyRecordSlot();
}

// The process exits on its main thread while another thread of the host destroys the instance, one of
// the stops held until the exit has begun (the exiting thread's storage ends before any exit handler runs):
// the exit waits for the destruction, so that an exit handler registered before the instance (the process's
// statics' destructors) runs only once the destruction is complete: its core freed and its host's record
// let go (its closing log lines no longer reach the host, whose door the exit closes first). In a child
// process of its own, which the check ends with 3 when it is not.
struct ExitPoint {
  const char* what;
  size_t held;  // the scripted controller whose stop is held; stops run from the last to the first
};
void PrintTo(const ExitPoint& point, std::ostream* out) { *out << point.what; }

class ExitDuringADestruction : public CoreInstanceTest, public testing::WithParamInterface<ExitPoint> {};

// Runs `then` as the thread's storage ends: on the main thread, as exit() begins.
struct AsStorageEnds {
  std::function<void()> then;
  ~AsStorageEnds() {
    if (then) then();
  }
};

Trace* g_exitingTrace = nullptr;

TEST_P(ExitDuringADestruction, WaitsForTheDestructionOnAHostThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_exitingTrace = &trace;
        std::atexit([] {
          if (IsRecordSlotOccupied()) {
            std::fprintf(stderr, "the exit handlers ran after \"%s\"\n", g_exitingTrace->Last().c_str());
            std::_Exit(3);
          }
        });
        Script({0, 0, 0, 0, 0, 0, 0, 0});
        const auto gate = Gate::Hold(*scripted[GetParam().held], 0);
        SetShutdownTimeLimit(kLateStopPatience);
        TavCoreInstanceCreateInfo info = Record();
        TavCoreInstance* handle = nullptr;
        if (tavCreateInstance(&info, "", &handle) != 0) std::_Exit(4);
        std::thread([handle] { tavDestroyInstance(handle); }).detach();
        if (!trace.WaitFor(std::string("stop ") + scripted[GetParam().held]->Name())) std::_Exit(5);
        static thread_local AsStorageEnds exiting;
        exiting.then = [gate] { gate->Release(); };
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, ExitDuringADestruction,
                         testing::Values(ExitPoint{"TheFirst", 7}, ExitPoint{"AMiddleOne", 4},
                                         ExitPoint{"TheLast", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// A late stop is held to the same rule as one in time: a core is let go only when every stop
// returned 0; a late failure keeps it, as a failure in time does.
TEST_F(CoreInstanceTest, ALateStopReleasesTheCoreOnlyWhenItReturnsZero) {
  const struct {
    TavResult late;
    TavResult inTime;
    bool released;
  } cases[] = {{0, 0, true}, {kControllerFailed, 0, false}, {0, 7, false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(testing::Message() << entry.late << " " << entry.inTime);
    const size_t from = log.Lines().size();
    const auto logged = [&](const std::string& fragment) {
      const auto lines = log.Lines();
      return std::any_of(lines.begin() + from, lines.end(),
                         [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    };
    Script({0, 0, 0, 0, 0, 0, 0, 0});
    auto gate = Gate::Hold(*scripted[6], entry.late);
    scripted[1]->onShutdown = [result = entry.inTime] { return result; };
    SetShutdownTimeLimit(std::chrono::milliseconds(20));
    TavCoreInstanceCreateInfo info = Record();
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
    std::weak_ptr<ScriptedController> controller = scripted[0];
    scripted.clear();
    tavDestroyInstance(handle);
    EXPECT_FALSE(controller.expired());
    gate->Release();
    ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
    EXPECT_EQ(controller.expired(), entry.released);
    // The host was let go when the destruction returned: what the late stop says is not sent to it.
    EXPECT_FALSE(logged("returned late; releasing the instance's controllers."));
    EXPECT_EQ(logged("ScriptedController failed."), entry.inTime != 0);
    EXPECT_EQ(tavShowOutputs(handle, 1), -3);
    EmptyRecordSlot();
  }
}

// A stop that outlives the wait must not reach a host that has taken the return of the destruction
// as its end: it may have freed what its callbacks use, or have left.
TEST_F(CoreInstanceTest, ALateStopCallsNothingOfTheHostsOnceTheDestructionReturned) {
  struct Calls {
    std::atomic<bool> returned{false};
    std::atomic<int> afterReturn{0};
    void Count() {
      if (returned.load()) afterReturn.fetch_add(1);
    }
  } calls;
  Script({0, 0, 0, 0, 0, 0, 0, 0});
  auto gate = Gate::Hold(*scripted[4], 0);
  const auto held = scripted[4]->onShutdown;
  // Once released, the late stop tries each way into the host: a notification, a log line, a report.
  scripted[4]->onShutdown = [held] {
    const TavResult result = held();
    TavUUID none{};
    InvokeTransportStatusChangedCallback(nullptr, &none);
    LogInfo("late stop");
    ReportHandledException("late stop");
    return result;
  };
  SetShutdownTimeLimit(std::chrono::milliseconds(20));
  TavCoreInstanceCreateInfo info = Record();
  info.log = [](int32_t, const char*, void* user) { static_cast<Calls*>(user)->Count(); };
  info.logUser = &calls;
  info.sendDataResponse = [](void* user, const uint8_t*, int32_t) { static_cast<Calls*>(user)->Count(); };
  info.sendDataResponseUser = &calls;
  info.transportStatusChanged = [](void*, const TavUUID*, void* user) { static_cast<Calls*>(user)->Count(); };
  info.transportStatusChangedUser = &calls;
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  std::weak_ptr<ScriptedController> controller = scripted[0];
  scripted.clear();
  tavDestroyInstance(handle);
  calls.returned.store(true);
  gate->Release();
  // The late stop has made its calls once it let the core go.
  ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
  EXPECT_TRUE(controller.expired());
  EXPECT_EQ(calls.afterReturn.load(), 0);
}

// Each creation's host has a door of its own: a stop of an earlier instance left running past its
// destruction calls nothing of that host's even once a newer instance is created, and the newer host
// hears its own instance (and not the late stop).
TEST_F(CoreInstanceTest, ALateStopOfAnEarlierInstanceCallsNothingOnceANewerOneIsCreated) {
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::atomic<bool> returned{false};
    std::atomic<int> afterReturn{0};
    void Add(std::string text) {
      if (returned.load()) afterReturn.fetch_add(1);
      std::lock_guard lock(mutex);
      texts.push_back(std::move(text));
    }
    bool Has(const std::string& text) {
      std::lock_guard lock(mutex);
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
  } first, second;
  const auto hostOf = [](Heard& heard) {
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.log = [](int32_t, const char* text, void* user) { static_cast<Heard*>(user)->Add(text); };
    info.logUser = &heard;
    info.sendDataResponse = [](void* user, const uint8_t* bytes, int32_t length) {
      bh::data::SendDataResponse message;
      message.ParseFromArray(bytes, length);
      static_cast<Heard*>(user)->Add("report " + message.handled_exception().description());
    };
    info.sendDataResponseUser = &heard;
    info.transportStatusChanged = [](void*, const TavUUID*, void* user) {
      static_cast<Heard*>(user)->Add("transport");
    };
    info.transportStatusChangedUser = &heard;
    return info;
  };
  // Each way into the host: a notification, a log line, a report.
  const auto callEachWay = [](const char* text) {
    TavUUID none{};
    InvokeTransportStatusChangedCallback(nullptr, &none);
    LogInfo("%s", text);
    ReportHandledException(text);
  };
  Script({0, 0, 0, 0, 0, 0, 0, 0});
  auto gate = Gate::Hold(*scripted[4], 0);
  const auto held = scripted[4]->onShutdown;
  scripted[4]->onShutdown = [held, callEachWay] {
    const TavResult result = held();
    callEachWay("late stop");
    return result;
  };
  SetShutdownTimeLimit(std::chrono::milliseconds(20));
  TavCoreInstanceCreateInfo firstInfo = hostOf(first);
  TavCoreInstance* earlier = nullptr;
  ASSERT_EQ(tavCreateInstance(&firstInfo, "", &earlier), 0);
  std::weak_ptr<ScriptedController> controller = scripted[0];
  tavDestroyInstance(earlier);
  first.returned.store(true);

  Script({0, 0, 0, 0, 0, 0, 0, 0});
  TavCoreInstanceCreateInfo secondInfo = hostOf(second);
  TavCoreInstance* newer = nullptr;
  ASSERT_EQ(tavCreateInstance(&secondInfo, "", &newer), 0);
  EXPECT_TRUE(second.Has("Starting up..."));
  EXPECT_TRUE(second.Has(
      "report Multiple instances of CoreInstanceCreateInfo cannot be in memory at the same time."));
  gate->Release();
  ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
  scripted.clear();
  EXPECT_TRUE(controller.expired());
  EXPECT_EQ(first.afterReturn.load(), 0);
  EXPECT_FALSE(second.Has("late stop"));
  EXPECT_FALSE(second.Has("report late stop"));
  EXPECT_FALSE(second.Has("transport"));

  callEachWay("newer");
  EXPECT_TRUE(second.Has("transport"));
  EXPECT_TRUE(second.Has("newer"));
  EXPECT_TRUE(second.Has("report newer"));
  EXPECT_EQ(first.afterReturn.load(), 0);
  tavDestroyInstance(newer);
}

// Closing waits for a host call in progress on another thread; a call on the closing thread from
// inside a host call does not wait on itself.
TEST(HostCallDoor, ClosingWaitsForACallInProgress) {
  std::promise<void> inside;
  std::promise<void> leave;
  std::atomic<bool> left{false};
  std::thread caller([&] {
    const HostCall call;
    EXPECT_TRUE(static_cast<bool>(call));
    inside.set_value();
    leave.get_future().wait();
    left.store(true);
  });
  inside.get_future().wait();
  auto closed = std::async(std::launch::async, [&] {
    CloseHostCalls();
    return left.load();
  });
  leave.set_value();
  EXPECT_TRUE(closed.get());
  caller.join();
  EXPECT_FALSE(static_cast<bool>(HostCall()));
  OpenHostCalls();
  {
    const HostCall outer;
    EXPECT_TRUE(static_cast<bool>(outer));
    CloseHostCalls();  // returns: the only call in progress is this thread's own
    EXPECT_FALSE(static_cast<bool>(HostCall()));
  }
  OpenHostCalls();
}

// A bounded close says whether the calls in progress left within the bound: false while one is still
// held past it, true once it left; a call through the closed door is refused meanwhile.
TEST(HostCallDoor, ABoundedCloseSaysWhetherTheCallsLeft) {
  HostDoor door;
  std::promise<void> inside;
  std::promise<void> leave;
  std::thread caller([&] {
    const HostCall call(door);
    EXPECT_TRUE(static_cast<bool>(call));
    inside.set_value();
    leave.get_future().wait();
  });
  inside.get_future().wait();
  EXPECT_FALSE(door.Close(std::chrono::milliseconds(20)));
  EXPECT_FALSE(static_cast<bool>(HostCall(door)));
  leave.set_value();
  caller.join();
  EXPECT_TRUE(door.Close(std::chrono::milliseconds(20)));
  EXPECT_FALSE(static_cast<bool>(HostCall(door)));
  door.Open();
  EXPECT_TRUE(static_cast<bool>(HostCall(door)));
}

// Every call into the host is bracketed on its own thread (the engine's bracket gives an engine thread its
// binding back after host code, whatever that code bound): the enter before the host's function, the leave
// after, innermost first; a leave goes to the bracket its call entered with, whatever was installed meanwhile;
// a call the closed door refuses is not bracketed. The engine brackets its own calls too, so no test through
// the exports sees this one missing.
thread_local std::vector<std::string>* t_bracketed = nullptr;
void FirstBracket(bool entering) { t_bracketed->push_back(entering ? "first enter" : "first leave"); }
void SecondBracket(bool entering) { t_bracketed->push_back(entering ? "second enter" : "second leave"); }
void BracketedLog(int32_t, const char* text, void*) { t_bracketed->push_back(std::string("log ") + text); }

TEST(HostCallDoor, EachCallIsBracketedOnItsThreadInnermostFirst) {
  std::vector<std::string> events;
  t_bracketed = &events;
  SetLogCallback(&BracketedLog, nullptr);
  SetHostCallBracket(&FirstBracket);
  {
    const HostCall outer;
    ASSERT_TRUE(static_cast<bool>(outer));
    SetHostCallBracket(&SecondBracket);
    LogError("inner");
    events.emplace_back("outer again");
  }
  HostDoor closed;
  closed.Close();
  EXPECT_FALSE(static_cast<bool>(HostCall(closed)));
  LogError("next");
  SetHostCallBracket(&zeHostCallOut);
  SetLogCallback(nullptr, nullptr);
  t_bracketed = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"first enter", "second enter", "log inner", "second leave",
                                              "outer again", "first leave", "second enter", "log next",
                                              "second leave"}));
}

TEST_F(CoreInstanceTest, AThrowingShutdownIsReportedAsAFailure) {
  Script({0, 0, 0, 0, 0, 0, 0, 0});
  scripted[2]->onShutdown = []() -> TavResult { throw std::runtime_error("stuck"); };
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  tavDestroyInstance(handle);
  EXPECT_TRUE(log.Contains("2 Exception 0xe06d7363 at location 0x"));
  EXPECT_TRUE(log.Contains(
      "Shutdown of controller class tav::host::(anonymous namespace)::ScriptedController failed."));
}

// What creation hooks up for the rest of the core: text engine logging, the URL resolver's search
// paths from the preferences the host sends, the file system watcher in the registry.
TEST_F(CoreInstanceTest, CreationWiresTextLoggingPreferencesAndTheWatcher) {
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);

  bhtext::LogError("glyph %d missing", 7);
  EXPECT_TRUE(log.Contains("glyph 7 missing"));
  EXPECT_EQ(log.Lines().back().substr(0, 2), "2 ");

  bh::data::Preferences preferences;
  auto* path = preferences.mutable_advanced()->mutable_search_paths()->add_paths();
  path->set_enable(true);
  path->set_path("/srv/media");
  DocumentStateStore::Instance().preferences.Set(preferences);
  EXPECT_EQ(url::CurrentPreferences().SerializeAsString(), preferences.SerializeAsString());

  auto watcher = InterfaceRegistry::Current().Get<IFileSystemWatcher>();
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<Controller>(watcher)->Index(), 7);
  watcher.reset();
  tavDestroyInstance(handle);
  DocumentStateStore::Instance().preferences.Set(bh::data::Preferences());
}

TEST_F(CoreInstanceTest, CreationHandsTheStackWalkTheTriggerWatchdogPause) {
  Script({0, 0, 0, 0, 0, 0, 0, 0});  // no real trigger controller: a probe stands in for it
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  struct WatchdogProbe : triggering::ITriggerController {
    void KillWatchdog() override { ++kills; }
    void SuspendWatchdog() override { ++suspends; }
    void ResumeWatchdog() override { ++resumes; }
    int kills = 0, suspends = 0, resumes = 0;
  };
  auto probe = std::make_shared<WatchdogProbe>();
  InterfaceRegistry::Current().Set<triggering::ITriggerController>(probe);
  X64Context context;
  CaptureContext(context);
  std::u16string trace(4096, u'\0');
  StackWalk(context, trace.data(), 4096);
  EXPECT_EQ(probe->suspends, 1);
  EXPECT_EQ(probe->resumes, 1);
  EXPECT_EQ(probe->kills, 0);
  probe.reset();  // the entry expires with its object

  tavDestroyInstance(handle);
}

TEST_F(CoreInstanceTest, FeatureFlagsArePublishedOnlyFromRealBytes) {
  bh::data::ResolvedFeatureFlags flags;
  flags.set_props_update_enabled(true);
  const std::string bytes = flags.SerializeAsString();
  for (int32_t length : {static_cast<int32_t>(bytes.size()), 0, -4}) {
    TavCoreInstanceCreateInfo info = Record();
    info.featureFlags = reinterpret_cast<const uint8_t*>(bytes.data());
    info.featureFlagsLength = length;
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
    const bool published = DocumentStateStore::Instance().feature_flags.Get().props_update_enabled();
    EXPECT_EQ(published, length > 0) << length;
    tavDestroyInstance(handle);
  }
}

// The first workspace of an instance always reaches the trigger engine; an unchanged one sent again
// only updates delays (2). A new instance in the same process starts afresh.
TEST_F(CoreInstanceTest, AReSentWorkspaceReachesARecreatedInstance) {
  bh::data::TavimoWorkspace workspace;
  workspace.set_selected_library_name("Default Library");
  const std::string bytes = workspace.SerializeAsString();
  const auto send = [&](TavCoreInstance* handle) {
    return tavTriggerWorkspace(handle, 1, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()), 0);
  };
  TavCoreInstanceCreateInfo info = Record();
  for (int round = 0; round < 2; ++round) {
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
    EXPECT_EQ(send(handle), 0) << round;
    EXPECT_EQ(send(handle), 2) << round;
    tavDestroyInstance(handle);
  }
}

std::string SendDataBytes(const std::function<void(bh::data::SendData&)>& fill) {
  bh::data::SendData message;
  fill(message);
  return message.SerializeAsString();
}

TavResult Send(TavCoreInstance* handle, const std::string& bytes) {
  return tavSendData(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int32_t>(bytes.size()));
}

// Under AddressSanitizer a read through the destroyed or the unknown handle fails this test.
TEST_F(CoreInstanceTest, DestroyedAndUnknownHandlesAnswerWithoutBeingRead) {
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* destroyed = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &destroyed), 0);
  ASSERT_EQ(tavAcquireTriggerHandle(destroyed), 1);  // live: the engine hands out its first handle
  tavDestroyInstance(destroyed);
  // Freed memory: never a handle, and any read of it is a fault the sanitizer reports.
  void* block = std::malloc(sizeof(void*) * 8);
  // Kept as a number the compiler does not follow: the test hands it on, it never reads through it.
  const volatile uintptr_t address = reinterpret_cast<uintptr_t>(block);
  std::free(block);
  auto* unknown = reinterpret_cast<TavCoreInstance*>(static_cast<uintptr_t>(address));
  const std::string timers = SendDataBytes([](auto& m) { m.mutable_timers_document(); });
  for (TavCoreInstance* handle : {destroyed, unknown}) {
    EXPECT_EQ(Send(handle, timers), -1);
    EXPECT_EQ(tavAcquireTriggerHandle(handle), -1);
    EXPECT_EQ(tavShowOutputs(handle, 1), -1);
    EXPECT_EQ(tavCreateRenderView(handle, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(tavNetStopListener(handle), -1);
    tavDestroyInstance(handle);  // changes nothing
  }
  // A live handle beside them still answers.
  TavCoreInstance* live = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &live), 0);
  EXPECT_EQ(Send(live, timers), 0);
  tavDestroyInstance(live);
}

// Creations after destructions tend to get the memory the destroyed ones freed: a handle that stood
// for an address would then drive the newer instance.
TEST_F(CoreInstanceTest, AStaleHandleNeverReachesANewerInstance) {
  TavCoreInstanceCreateInfo info = Record();
  const std::string timers = SendDataBytes([](auto& m) { m.mutable_timers_document(); });
  std::vector<TavCoreInstance*> stale;
  for (int i = 0; i < 12; ++i) {
    TavCoreInstance* live = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &live), 0);
    ASSERT_EQ(std::count(stale.begin(), stale.end(), live), 0) << "handle " << i << " was handed out before";
    for (TavCoreInstance* old : stale) {
      EXPECT_EQ(Send(old, timers), -1);
      EXPECT_EQ(tavAcquireTriggerHandle(old), -1);
      tavDestroyInstance(old);  // changes nothing
    }
    EXPECT_EQ(Send(live, timers), 0);
    EXPECT_EQ(tavAcquireTriggerHandle(live), 1);
    tavDestroyInstance(live);
    stale.push_back(live);
  }
}

// The render engine controller holds no engine object yet: validating an encoder says so.
TEST_F(CoreInstanceTest, EncoderValidationWithoutAnEngineObject) {
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  const std::string bytes = SendDataBytes([](auto& m) {
    m.set_message_id(3);
    m.mutable_validate_encoder_request()->mutable_encoder();
  });
  EXPECT_EQ(Send(handle, bytes), -1000000000);
  tavDestroyInstance(handle);
}

// One bad UTF-8 string field: protobuf's complaint reaches the core's log as a warning, not stderr.
TEST_F(CoreInstanceTest, ProtobufComplaintsGoToTheLogAsWarnings) {
  TavCoreInstanceCreateInfo info = Record();
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  std::string bytes =
      SendDataBytes([](auto& m) { m.mutable_preferences()->mutable_general()->set_language("@@"); });
  const size_t at = bytes.find("@@");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 2, "\xff\xfe");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Send(handle, bytes), -1);
  const std::string stderrText = testing::internal::GetCapturedStderr();
  tavDestroyInstance(handle);
  EXPECT_EQ(stderrText.find("UTF-8"), std::string::npos) << stderrText;
  bool warned = false;
  for (const std::string& line : log.Lines())
    warned =
        warned || (line.rfind("1 protobuf: ", 0) == 0 && line.find("invalid UTF-8") != std::string::npos);
  EXPECT_TRUE(warned);
}

// A host whose TriggerTransfer callback holds the calling thread until released (a changed workspace
// asks the host for a client context on the thread of its export), and whose log lines can be awaited.
struct HoldingHost {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  std::vector<std::string> lines;

  static void Transfer(void*, void*, void* user) {
    auto& self = *static_cast<HoldingHost*>(user);
    std::unique_lock lock(self.m);
    self.entered = true;
    self.cv.notify_all();
    self.cv.wait(lock, [&] { return self.release; });
  }
  static void Log(int32_t level, const char* text, void* user) {
    auto& self = *static_cast<HoldingHost*>(user);
    std::lock_guard lock(self.m);
    self.lines.push_back(std::to_string(level) + " " + text);
    self.cv.notify_all();
  }
  bool Heard(const std::string& fragment) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
  }
  bool AwaitLine(const std::string& fragment) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return Heard(fragment); });
  }
  bool AwaitEntered() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return entered; });
  }
  bool HeardNow(const std::string& fragment) {
    std::lock_guard lock(m);
    return Heard(fragment);
  }
  void Release() {
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
  }
};

// A workspace whose one screen is new to the stores, so that sending it asks the host for a context.
std::string NewScreenWorkspace(const std::string& screen) {
  return SendDataBytes([&](bh::data::SendData& m) {
    m.mutable_workspace()->add_tav_screens()->mutable_uuid()->set_string(screen);
  });
}

// A destruction refuses new calls at once and frees nothing under a call still running: it waits for
// the call (bounded by the shut-down limit), and a call that outlives the wait keeps the core whole,
// its handle answering as shutting down: no controller stops beneath the call, they stop once it is
// out. Under AddressSanitizer a core freed under the held call fails
// the past-limit case at the call's return.
TEST_F(CoreInstanceTest, DestructionWaitsForCallsInFlightAndRefusesNewOnes) {
  const std::string timers = SendDataBytes([](auto& m) { m.mutable_timers_document(); });
  for (const bool pastLimit : {false, true}) {
    SCOPED_TRACE(pastLimit ? "past the limit" : "in time");
    HoldingHost host;
    TavCoreInstanceCreateInfo info = Record();
    info.log = &HoldingHost::Log;
    info.logUser = &host;
    info.triggerTransfer = &HoldingHost::Transfer;
    info.triggerTransferUser = &host;
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
    TavResult held = 1;
    std::thread caller(
        [&] { held = Send(handle, NewScreenWorkspace(pastLimit ? "held-screen-2" : "held-screen-1")); });
    ASSERT_TRUE(host.AwaitEntered());
    if (pastLimit) SetShutdownTimeLimit(std::chrono::milliseconds(20));
    auto destroyed = std::async(std::launch::async, [&] { tavDestroyInstance(handle); });
    ASSERT_TRUE(host.AwaitLine("0 Shutting down..."));
    // Refused from the moment the destruction began, while the held call still runs.
    EXPECT_EQ(Send(handle, timers), -3);
    EXPECT_EQ(tavShowOutputs(handle, 1), -3);
    EXPECT_EQ(tavAcquireTriggerHandle(handle), -1);
    // Past the limit the destruction returns with the call still held in the host's callback: it lets
    // its host go, and the callback finishes behind the closed door.
    if (pastLimit) {
      ASSERT_TRUE(host.AwaitLine("0 Shutdown complete."));
      EXPECT_EQ(destroyed.wait_for(kLateStopPatience), std::future_status::ready);
    }
    // No controller stops under the call, whether the destruction waited for it or gave up waiting.
    EXPECT_FALSE(host.HeardNow("Starting shutdown of"));
    host.Release();
    destroyed.get();
    caller.join();
    EXPECT_EQ(held, 0);
    if (pastLimit) {
      EXPECT_TRUE(host.HeardNow("an exported function is still running"));
      EXPECT_EQ(Send(handle, timers), -3);  // kept, shutting down
      // The controllers stop once the call is out, and the core is then let go.
      ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
      EmptyRecordSlot();
      SetShutdownTimeLimit(std::chrono::seconds(10));
    } else {
      EXPECT_EQ(Send(handle, timers), -1);  // freed once the call was out
    }
  }
}

// Host threads calling exports while another destroys: each call either works or is refused, and once
// refused a thread is refused for good. Under AddressSanitizer any read of the freed core fails it.
TEST_F(CoreInstanceTest, ExportsHammeredDuringADestruction) {
  const std::string timers = SendDataBytes([](auto& m) { m.mutable_timers_document(); });
  TavCoreInstanceCreateInfo info = Record();
  for (int round = 0; round < 3; ++round) {
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
    std::atomic<bool> destroyedAll{false};
    std::atomic<int> callsBefore{0};
    std::vector<std::thread> threads;
    std::vector<std::string> faults(8);
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        bool refused = false;
        for (int i = 0;; ++i) {
          const bool last = destroyedAll.load();
          const std::string workspace = NewScreenWorkspace("hammer-" + std::to_string(round) + "-" +
                                                           std::to_string(t) + "-" + std::to_string(i % 3));
          const TavResult result = t % 2 == 0
                                       ? Send(handle, i % 2 == 0 ? timers : workspace)
                                       : static_cast<TavResult>(tavAcquireTriggerHandle(handle) > 0 ? 0 : -3);
          if (result != 0 && result != -3 && result != -1) faults[t] = "result " + std::to_string(result);
          if (refused && result == 0) faults[t] = "worked after being refused";
          refused = refused || result != 0;
          if (!refused) callsBefore.fetch_add(1);
          if (last) break;
        }
      });
    }
    while (callsBefore.load() < 16) std::this_thread::yield();
    tavDestroyInstance(handle);
    destroyedAll.store(true);
    for (auto& thread : threads) thread.join();
    for (const auto& fault : faults) EXPECT_EQ(fault, "") << round;
    // A core kept for a call or a stop past its wait, or for a stop that failed, says which in its
    // error lines: the failure shows them.
    std::string errors;
    for (const std::string& line : log.Lines())
      if (line.starts_with("2 ")) errors += line + "\n";
    EXPECT_FALSE(IsRecordSlotOccupied()) << "round " << round << ", the errors logged:\n" << errors;
  }
}

// A server on 127.0.0.1 that takes every connection and never answers.
class SilentServer {
 public:
  SilentServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no listening socket");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        pollfd wanted{listener_, POLLIN, 0};
        if (poll(&wanted, 1, 50) <= 0) continue;
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        held_.push_back(connection);
        taken_.notify_all();
      }
    });
  }
  ~SilentServer() {
    stop_.store(true);
    thread_.join();
    for (int connection : held_) close(connection);
    close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool AwaitConnection() {
    std::unique_lock lock(mutex_);
    return taken_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_.empty(); });
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable taken_;
  std::vector<int> held_;
  std::thread thread_;
};

// The destruction waits for the state stores' handlers, and Planning Center's makes requests that wait
// 30 s each for an answer: a server that never answers must not hold the host that long.
TEST_F(CoreInstanceTest, ASilentPlanningCenterDoesNotHoldTheDestruction) {
  SilentServer server;
  setenv("TAV_PCO_API_BASE", server.Url().c_str(), 1);
  setenv("TAV_PCO_WEB_ORIGIN", server.Url().c_str(), 1);
  // The host answers the token request at once, as the application does.
  static TavCoreInstance* handle = nullptr;
  TavCoreInstanceCreateInfo info = Record();
  info.sendDataResponse = [](void*, const uint8_t* bytes, int32_t length) {
    bh::data::SendDataResponse request;
    if (!request.ParseFromArray(bytes, length) || !request.has_request_webfill_token_and_cookies()) return;
    const std::string answer = SendDataBytes([&](bh::data::SendData& m) {
      m.set_message_id(request.message_id());
      m.mutable_webfill_token_and_cookies()->set_token("token");
    });
    Send(handle, answer);
  };
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  const std::string plan = SendDataBytes([](bh::data::SendData& m) {
    m.mutable_pco_data()->set_service_type_id("1");
    m.mutable_pco_data()->set_plan_id("2");
  });
  ASSERT_EQ(Send(handle, plan), 0);
  ASSERT_TRUE(server.AwaitConnection());
  auto destroyed = std::async(std::launch::async, [] { tavDestroyInstance(handle); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the destruction waited on the server";
  destroyed.wait();
  unsetenv("TAV_PCO_API_BASE");
  unsetenv("TAV_PCO_WEB_ORIGIN");
  RuntimeStateStore::Instance().pco_data.Set(bh::data::PCOData());
}

TEST_F(CoreInstanceTest, RepeatedCreationBehavesLikeTheFirst) {
  TavCoreInstanceCreateInfo info = Record();
  for (int i = 0; i < 20; ++i) {
    info.mode = i % 2 == 0 ? 0 : 3;  // every other one loads and releases the fonts
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0) << i;
    tavDestroyInstance(handle);
    ASSERT_FALSE(IsRecordSlotOccupied());
  }
  EXPECT_TRUE(handled.empty());
}

// A host that notes each of its callbacks that ran, or still ran, once one of its destroys had returned
// (`Returned`, on the destroying thread), and whose log lines can be awaited. Its "held" line waits until
// let go, or until the line `heldUntil` has been heard and then `linger` more.
struct WatchfulHost {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lines;
  bool letGo = false;
  std::string heldUntil;
  std::chrono::milliseconds linger{0};
  std::atomic<int> inside{0};
  std::atomic<int> returned{0};
  std::atomic<int> afterReturn{0};

  static void Log(int32_t, const char* text, void* user) {
    auto& self = *static_cast<WatchfulHost*>(user);
    self.inside.fetch_add(1);
    if (self.returned.load() > 0) self.afterReturn.fetch_add(1);
    const bool held = std::string(text) == "held";
    {
      std::unique_lock lock(self.m);
      self.lines.emplace_back(text);
      self.cv.notify_all();
      if (held)
        self.cv.wait(lock, [&] { return self.letGo || (!self.heldUntil.empty() && self.Heard(self.heldUntil)); });
    }
    if (held) std::this_thread::sleep_for(self.linger);
    self.inside.fetch_sub(1);
  }
  TavCoreInstanceCreateInfo Record(TavCoreInstanceCreateInfo info) {
    info.log = &Log;
    info.logUser = this;
    return info;
  }
  void Returned() {
    returned.fetch_add(1);
    if (inside.load() > 0) afterReturn.fetch_add(1);
  }
  bool Heard(const std::string& fragment) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
  }
  bool Has(const std::string& fragment) {
    std::lock_guard lock(m);
    return Heard(fragment);
  }
  bool Await(const std::string& fragment) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return Heard(fragment); });
  }
  size_t Count() {
    std::lock_guard lock(m);
    return lines.size();
  }
  void LetGo() {
    {
      std::lock_guard lock(m);
      letGo = true;
    }
    cv.notify_all();
  }
};

// A thread of the instance's own (bound to its door) whose log line "held" its host holds up.
std::thread HoldAHostCall(HostDoor* door) {
  return std::thread([door] {
    const HostDoorBinding binding(door);
    LogInfo("held");
  });
}

// Two host threads tear one instance down at once (a window's close path and an exit path): the one
// that asked second returns only once the first has, so that no callback of the instance runs after
// either returned. The second comes while a stop is under way, once the handle has left while a host
// call still holds the door, or at the same moment as the first with the real controllers. Then the
// handle is unknown, a third destroy returns at once, and the next instance is made as the first.
TEST_F(CoreInstanceTest, ASecondDestroyOfAHandleReturnsOnlyOnceTheFirstHas) {
  enum class When { DuringAStop, OnceTheHandleLeft, AtOnce };
  for (const When when : {When::DuringAStop, When::OnceTheHandleLeft, When::AtOnce}) {
    SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(when));
    WatchfulHost host;
    HostDoor* door = nullptr;
    std::shared_ptr<Gate> gate;
    if (when == When::AtOnce) {
      SetStartTableBuilder(nullptr);
    } else {
      Script({0, 0, 0, 0, 0, 0, 0, 0});
      scripted[0]->onStartup = [&door] { door = BoundHostDoor(); };
      if (when == When::DuringAStop) gate = Gate::Hold(*scripted[5], 0);
    }
    TavCoreInstanceCreateInfo info = host.Record(Record());
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "/opt/tavimo", &handle), 0);
    scripted.clear();
    std::thread held;
    if (when == When::OnceTheHandleLeft) {
      held = HoldAHostCall(door);
      ASSERT_TRUE(host.Await("held"));
    }
    const auto destroy = [&] {
      tavDestroyInstance(handle);
      host.Returned();
    };
    std::thread first;
    std::thread second;
    std::latch both(2);
    if (when == When::AtOnce) {
      const auto together = [&] {
        both.arrive_and_wait();
        destroy();
      };
      first = std::thread(together);
      second = std::thread(together);
    } else {
      first = std::thread(destroy);
      if (when == When::DuringAStop) {
        ASSERT_TRUE(trace.WaitFor("stop F"));
      } else {
        // Unknown from the moment the destruction let the handle go, with the held call still at the door.
        const auto until = std::chrono::steady_clock::now() + kLateStopPatience;
        while (tavShowOutputs(handle, 1) != -1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_EQ(tavShowOutputs(handle, 1), -1);
      }
      std::promise<pid_t> id;
      second = std::thread([&] {
        id.set_value(tavtest::CurrentThreadId());
        destroy();
      });
      tavtest::WaitUntilSleeping(id.get_future().get());  // false when it returned at once
      if (gate != nullptr) gate->Release();
      host.LetGo();
    }
    first.join();
    second.join();
    if (held.joinable()) held.join();
    EXPECT_EQ(host.returned.load(), 2);
    EXPECT_EQ(host.afterReturn.load(), 0);
    EXPECT_TRUE(host.Has("Shutdown complete."));
    EXPECT_EQ(tavShowOutputs(handle, 1), -1);
    tavDestroyInstance(handle);
    EXPECT_FALSE(IsRecordSlotOccupied());
    EXPECT_EQ(host.afterReturn.load(), 0);
  }
  NextInstanceIsMadeAsTheFirst();
}

// Every controller stopped, but a host call of the instance's own still held its door past the wait:
// the destruction returns with the call behind the closed door and keeps the core while the call runs.
// Once the call returned, the core is freed as a clean destruction frees it: its controllers, its
// record (the next creation hears no multiple-instances report) and its place among the kept ones.
TEST_F(CoreInstanceTest, ACoreKeptForAHeldHostCallIsFreedOnceTheCallReturns) {
  WatchfulHost host;
  HostDoor* door = nullptr;
  Script({0, 0, 0, 0, 0, 0, 0, 0});
  scripted[0]->onStartup = [&door] { door = BoundHostDoor(); };
  SetShutdownTimeLimit(std::chrono::milliseconds(100));
  TavCoreInstanceCreateInfo info = host.Record(Record());
  TavCoreInstance* handle = nullptr;
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  std::vector<std::weak_ptr<ScriptedController>> controllers(scripted.begin(), scripted.end());
  scripted.clear();
  const size_t keptBefore = KeptInstanceCount();
  std::thread held = HoldAHostCall(door);
  ASSERT_TRUE(host.Await("held"));
  tavDestroyInstance(handle);
  const size_t heardAtReturn = host.Count();
  EXPECT_EQ(host.inside.load(), 1);  // the held call, behind the closed door
  EXPECT_EQ(KeptInstanceCount(), keptBefore + 1);
  EXPECT_FALSE(controllers[0].expired());
  EXPECT_TRUE(IsRecordSlotOccupied());
  host.LetGo();
  held.join();
  ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
  for (const auto& controller : controllers) EXPECT_TRUE(controller.expired());
  EXPECT_EQ(KeptInstanceCount(), keptBefore);
  EXPECT_FALSE(IsRecordSlotOccupied());
  EXPECT_EQ(tavShowOutputs(handle, 1), -1);
  EXPECT_EQ(host.Count(), heardAtReturn);

  SetShutdownTimeLimit(std::chrono::seconds(10));
  NextInstanceIsMadeAsTheFirst();
  EXPECT_EQ(host.Count(), heardAtReturn);
}

// A destruction asked for from inside one of the instance's callbacks goes on on a thread of its own
// once the callback returned. A creation on another thread meanwhile waits for it: no controller of the
// newer instance starts before the last of the earlier one has stopped.
TEST_F(CoreInstanceTest, ACreationWaitsForADestructionStillUnderWay) {
  HostDoor* door = nullptr;
  Script({0, 0, 0, 0, 0, 0, 0, 0});
  scripted[0]->onStartup = [&door] { door = BoundHostDoor(); };
  // The first stop takes a moment, so that a creation that does not wait comes before the last.
  scripted[7]->onShutdown = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
  };
  static TavCoreInstance* handle = nullptr;
  TavCoreInstanceCreateInfo info = Record();
  info.log = [](int32_t, const char* text, void*) {
    if (std::string(text) == "knock") tavDestroyInstance(handle);
  };
  ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
  std::thread([door] {
    const HostDoorBinding binding(door);
    LogInfo("knock");
  }).join();
  Script({0, 0, 0, 0, 0, 0, 0, 0});
  TavCoreInstanceCreateInfo next = Record();
  TavCoreInstance* newer = nullptr;
  ASSERT_EQ(tavCreateInstance(&next, "", &newer), 0);
  const auto entries = trace.Entries();
  // Where the entry was added last; -1 when it never was.
  const auto lastAt = [&entries](const char* entry) {
    const auto found = std::find(entries.rbegin(), entries.rend(), entry);
    return found == entries.rend() ? -1 : static_cast<int>(entries.rend() - found) - 1;
  };
  EXPECT_NE(lastAt("stop A"), -1);
  EXPECT_LT(lastAt("stop A"), lastAt("start A"));
  tavDestroyInstance(newer);
  ASSERT_TRUE(WaitUntilNoPendingDestruction(kLateStopPatience));
  EXPECT_FALSE(IsRecordSlotOccupied());
  EXPECT_TRUE(handled.empty());
}

// A stop that gave up has spent the destruction's limit; a host call that is about to end when the
// destruction lets its host go still ends before the destruction returns: the door waits a tenth of
// the limit for it, and never less than a second, however short a limit was set for the stops (a call
// that lingers 30 ms outlasts a tenth of 20 ms).
TEST_F(CoreInstanceTest, AfterAStopGaveUpTheDoorStillWaitsForACallAboutToEnd) {
  for (const auto limit : {std::chrono::milliseconds(4000), std::chrono::milliseconds(20)}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit.count() << " ms");
    WatchfulHost host;
    host.heldUntil = "Shutdown complete.";
    host.linger = std::chrono::milliseconds(30);
    HostDoor* door = nullptr;
    Script({0, 0, 0, 0, 0, 0, 0, 0});
    scripted[0]->onStartup = [&door] { door = BoundHostDoor(); };
    auto gate = Gate::Hold(*scripted[5], 0);
    SetShutdownTimeLimit(limit);
    TavCoreInstanceCreateInfo info = host.Record(Record());
    TavCoreInstance* handle = nullptr;
    ASSERT_EQ(tavCreateInstance(&info, "", &handle), 0);
    scripted.clear();
    std::thread held = HoldAHostCall(door);
    ASSERT_TRUE(host.Await("held"));
    tavDestroyInstance(handle);
    host.Returned();
    EXPECT_EQ(host.afterReturn.load(), 0) << "the destruction returned with the call still running";
    EXPECT_TRUE(host.Has("Shutdown timed out."));
    held.join();
    gate->Release();
    ASSERT_TRUE(WaitUntilNoLateShutdown(kLateStopPatience));
    EXPECT_EQ(host.afterReturn.load(), 0);
    EXPECT_EQ(tavShowOutputs(handle, 1), -3);  // kept for its late stop, shutting down
    EmptyRecordSlot();
  }
}

}  // namespace
}  // namespace tav::host
