#include "tavcore/host/CoreInstance.h"

#include <cxxabi.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "clearGroups.pb.h"
#include "platform/exit/ExitStop.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/host/CreationFunctions.h"
#include "tavcore/host/DataIntake.h"
#include "tavcore/host/ExportServices.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/host/InstanceServices.h"
#include "tavcore/host/TriggerHostForwarder.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/ForcedUnwind.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/JThread.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/ProcessFolders.h"
#include "tavcore/runtime/ProtoSupport.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/StackWalk.h"
#include "tavcore/runtime/StructuredException.h"
#include "tavcore/runtime/TerminateHandler.h"
#include "tavcore/text/base/TextLog.h"
#include "tavcore/text/fonts/FontLibrary.h"
#include "tavcore/triggering/ITriggerController.h"
#include "zeapi/public/zeEngine.h"
#include "zeapi/public/zeHostGate.h"

namespace tav::host {
namespace {

// What a handle stands for: a copy of the record (destruction reads the mode from it) and the core.
struct InstanceEntry {
  TavCoreInstanceCreateInfo info;
  TavCore* core;
  // The door this instance's host is called through; its threads, exports and stops are bound to it.
  HostDoor* hostDoor = nullptr;
  // The creation that made it (see IfStillOwner).
  uint64_t creation = 0;
};

}  // namespace
}  // namespace tav::host

namespace tav::host {
namespace {

bool Adopts(int32_t mode) { return mode == static_cast<int32_t>(EngineMode::AdoptEngine); }

std::mutex g_seamMutex;

// Instances whose shut-down failed stay allocated for the rest of the process, here, where they can
// still be found.
std::mutex& g_abandonedMutex = *new std::mutex;
std::vector<InstanceEntry*>& g_abandoned = *new std::vector<InstanceEntry*>;
void KeepAbandoned(InstanceEntry* entry) {
  std::lock_guard lock(g_abandonedMutex);
  g_abandoned.push_back(entry);
}
// A kept instance that is freed after all (its held calls returned).
void ForgetAbandoned(InstanceEntry* entry) {
  std::lock_guard lock(g_abandonedMutex);
  std::erase(g_abandoned, entry);
}
StartTableBuilder& g_startTableBuilder = *new StartTableBuilder;
std::atomic<int64_t> g_shutdownLimitMs{10000};
std::chrono::milliseconds ShutdownLimit() { return std::chrono::milliseconds(g_shutdownLimitMs.load()); }

// The text engine's hooks are printf-style functions that return a count.
int TextInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TextWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TextError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TextHandledException(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

#define TAV_TEXT_HOOK(name, call)                  \
  int name(const char* format, ...) {              \
    va_list args;                                  \
    va_start(args, format);                        \
    const std::string text = Format(format, args); \
    va_end(args);                                  \
    call;                                          \
    return static_cast<int>(text.size());          \
  }

TAV_TEXT_HOOK(TextInfo, LogInfo("%s", text.c_str()))
TAV_TEXT_HOOK(TextWarning, LogWarning("%s", text.c_str()))
TAV_TEXT_HOOK(TextError, LogError("%s", text.c_str()))
TAV_TEXT_HOOK(TextHandledException, ReportHandledException(text))
#undef TAV_TEXT_HOOK

// A long stack walk holds its loop up: the trigger loop's watchdog must not count that as a hang.
void PauseTriggerWatchdog() {
  if (auto trigger = InterfaceRegistry::Current().Get<triggering::ITriggerController>())
    trigger->SuspendWatchdog();
}
void ResumeTriggerWatchdog() {
  if (auto trigger = InterfaceRegistry::Current().Get<triggering::ITriggerController>())
    trigger->ResumeWatchdog();
}

void LibraryInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogInfo("%s", Format(format, args).c_str());
  va_end(args);
}
void LibraryWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogWarning("%s", Format(format, args).c_str());
  va_end(args);
}
void LibraryError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogError("%s", Format(format, args).c_str());
  va_end(args);
}

// The engine's threads write into the host's records (render views) through the door of the host that
// made the view: once that host's door is closed, they write nothing, whichever host is current.
const zeHostGate kHostGate{
    .current = []() -> void* { return &CallingThreadsDoor(); },
    .enter = [](void* door) { return door == nullptr || EnterHostCall(*static_cast<HostDoor*>(door)); },
    .leave =
        [](void* door) {
          if (door != nullptr) LeaveHostCall();
        },
    .stay = [](void* door) { return door == nullptr || StayInHostCall(*static_cast<HostDoor*>(door)); },
};

}  // namespace

bh2d::CreateInfo MakeLibraryOptions(int32_t mode) {
  bh2d::CreateInfo options;
  options.fontsFolder = GetFontsFolder();
  options.urlResolver = &ResolveUrlForLibrary;
  options.logCallbacks = {&LibraryInfo, &LibraryWarning, &LibraryError, nullptr};
  options.mediaPreviewCallback = &MediaPreviewCallback;
  options.webCacheFolder = GetWebCacheFolder();
  switch (static_cast<EngineMode>(mode)) {
    case EngineMode::OpenGL:
      options.renderEngineType = bh2d::kRenderEngineOpenGL;
      break;
    case EngineMode::NoTextureWrappers:
      options.renderEngineType = bh2d::kRenderEngineNone;
      break;
    case EngineMode::Direct3D:
      // The library draws for the API the engine runs once it has fallen back, not the one asked for.
      options.renderEngineType = zeRenderAPIAfterFallback(kRenderAPIDirect3D11) == kRenderAPIDirect3D11
                                     ? bh2d::kRenderEngineD3D12
                                     : bh2d::kRenderEngineOpenGL;
      break;
    default:
      options.renderEngineType = bh2d::kRenderEngineSoftware;
      break;
  }
  return options;
}

namespace {

std::string Label(const Controller& controller) {
  int status = 0;
  const char* mangled = typeid(controller).name();
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return std::string("controller class ") + (status == 0 && name ? name.get() : mangled);
}

// Every handle handed out and not yet destroyed. A handle is a number, never an address: each creation
// takes the next one, so a destroyed handle stays unknown even once a newer instance has its memory.
// A handle that is not here, destroyed or never made, is answered without being read through.
std::shared_mutex g_liveMutex;
std::unordered_map<const TavCoreInstance*, InstanceEntry*>& LiveHandles() {
  static auto* handles = new std::unordered_map<const TavCoreInstance*, InstanceEntry*>();
  return *handles;
}
uintptr_t g_lastHandle = 0;  // under g_liveMutex

// Aligned like an allocation, and far from any small number a host might pass by mistake.
TavCoreInstance* NextHandle() {
  constexpr uintptr_t kBase = uintptr_t{1} << 40;
  return reinterpret_cast<TavCoreInstance*>(kBase + (++g_lastHandle << 4));
}

InstanceEntry* FindEntry(const TavCoreInstance* instance) {
  const auto found = LiveHandles().find(instance);
  return found != LiveHandles().end() ? found->second : nullptr;
}

// Counted in under the lock, so that a destruction, which erases the entry under it before it frees
// the core, either finds the call counted or leaves the handle unknown to it.
ExportServices* ResolveServices(TavCoreInstance* instance) {
  std::shared_lock lock(g_liveMutex);
  InstanceEntry* entry = FindEntry(instance);
  TavCore* core = entry != nullptr ? entry->core : nullptr;
  ExportServices* services = core != nullptr ? core->services.get() : nullptr;
  if (services != nullptr) services->EnterCall();
  return services;
}

// A count of threads still at work that others wait to see reach zero. Never destroyed: a host may
// exit while a detached thread still counts itself out. Notified under the lock: the thread counting
// is detached, and a waiter that wakes may end the process as soon as it has the lock back.
class DetachedWork {
 public:
  void Count(int change) {
    std::lock_guard lock(mutex_);
    count_ += change;
    changed_.notify_all();
  }
  bool WaitUntilNone(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Cores that wait on a late stop before they can be released (the test seam waits on it).
DetachedWork& g_lateCores = *new DetachedWork;
void CountLateCore(int change) { g_lateCores.Count(change); }

// What one destruction shares with the stop threads it starts. A stop whose wait gave up is late;
// once the pass is over, no stop is late any more and none failed, the core is released (what the
// destruction's `release` lets go), by the pass itself or by the stop thread that returned last.
class ShutdownPass {
 public:
  struct Stop {
    bool returned = false;
    bool late = false;
  };

  // The waiter gave up on `stop`: it is late unless its thread returned meanwhile.
  void GiveUp(Stop& stop) {
    std::lock_guard lock(mutex_);
    if (stop.returned) return;
    stop.late = true;
    ++late_;
  }

  // On the stop thread, once the controller's stop returned `value`.
  void Returned(Stop& stop, TavResult value, const std::string& label) {
    std::function<void()> release;
    {
      std::lock_guard lock(mutex_);
      stop.returned = true;
      failed_ = failed_ || value != 0;
      if (!stop.late) return;
      --late_;
      if (!ended_ || late_ > 0) return;
      if (!failed_) release = std::move(release_);
    }
    if (value != 0) LogError("Error shutting down tavcore; Shutdown of %s failed.", label.c_str());
    if (release) {
      LogInfo("Shutdown of %s returned late; releasing the instance's controllers.", label.c_str());
      release();
    }
    if (counted_) CountLateCore(-1);
  }

  // The pass is over and some stop failed or is late: the core stays behind its handle.
  void End(std::function<void()> release) {
    bool releaseNow = false;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      if (late_ > 0) {
        counted_ = !failed_;
        release_ = std::move(release);
      } else {
        releaseNow = !failed_;
      }
      if (counted_) CountLateCore(1);
    }
    if (releaseNow) release();
  }

 private:
  std::mutex mutex_;
  int late_ = 0;
  bool failed_ = false;
  bool counted_ = false;
  bool ended_ = false;
  std::function<void()> release_;
};

// Stops one controller on a thread of its own and waits for it at most the shut-down limit.
bool StopController(const std::shared_ptr<Controller>& controller, const std::shared_ptr<ShutdownPass>& pass,
                    HostDoor* hostDoor) {
  const std::string label = Label(*controller);
  LogInfo("Starting shutdown of %s", label.c_str());
  const auto begin = std::chrono::steady_clock::now();
  auto started = std::make_shared<std::promise<int>>();
  auto result = std::make_shared<std::promise<TavResult>>();
  auto stop = std::make_shared<ShutdownPass::Stop>();
  std::future<int> startedFuture = started->get_future();
  std::future<TavResult> resultFuture = result->get_future();
  // The thread owns what it touches, so that a thread left behind on a time-out keeps it alive.
  common::jthread thread([held = controller, started, result, pass, stop, label, hostDoor]() mutable {
    // A late stop calls its own host's door, closed once the destruction returned.
    const HostDoorBinding binding(hostDoor);
    started->set_value(1);
    TavResult value = kControllerFailed;
    event_loop::InvokeGuarded([&] { value = held->Stop(); });
    // A late stop may release the core from here: this thread must not hold a controller then.
    held.reset();
    result->set_value(value);
    pass->Returned(*stop, value, label);
  });
  startedFuture.wait();
  if (resultFuture.wait_for(ShutdownLimit()) == std::future_status::timeout) {
    pass->GiveUp(*stop);
    thread.detach();
    LogError("Error shutting down tavcore; waiting on %s. Shutdown timed out.", label.c_str());
    return false;
  }
  const TavResult value = resultFuture.get();
  thread.join();
  if (value != 0) {
    LogError("Error shutting down tavcore; Shutdown of %s failed.", label.c_str());
    return false;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  LogInfo("Shutdown of %s took %llums", label.c_str(), static_cast<unsigned long long>(elapsed.count()));
  return true;
}

void RegisterInterfaces(TavCore& core) {
  InterfaceRegistry& r = *core.registry;
  r.Set<rendering::BH2DController>(core.bh2d);
  r.Set<rendering::IRenderAccess>(std::shared_ptr<rendering::IRenderAccess>(core.renderEngine));
  r.Set<rendering::IRenderFactory>(std::shared_ptr<rendering::IRenderFactory>(core.renderEngine));
  r.Set<rendering::IRenderer>(std::shared_ptr<rendering::IRenderer>(core.renderEngine));
  r.Set<rendering::IRenderTimecode>(std::shared_ptr<rendering::IRenderTimecode>(core.renderEngine));
  r.Set<rendering::IRenderTransport>(std::shared_ptr<rendering::IRenderTransport>(core.renderEngine));
  r.Set<triggering::ITriggerController>(std::shared_ptr<triggering::ITriggerController>(core.trigger));
  r.Set<IResiController>(std::shared_ptr<IResiController>(core.resi));
  r.Set<IIPCHub>(std::shared_ptr<IIPCHub>(core.hub));
  r.Set<ITestPatternController>(std::shared_ptr<ITestPatternController>(core.testPattern));
  r.Set<IDataLinkResolver>(std::shared_ptr<IDataLinkResolver>(core.dataLinks));
  r.Set<IFileSystemWatcher>(std::shared_ptr<IFileSystemWatcher>(core.fileSystemWatcher));
  r.Set<INetworkApiDispatcher>(core.networkApi);
}

void PublishFeatureFlags(const TavCoreInstanceCreateInfo& info) {
  bh::data::ResolvedFeatureFlags flags;
  if (info.featureFlags != nullptr && info.featureFlagsLength > 0)
    flags.ParseFromArray(info.featureFlags, info.featureFlagsLength);
  DocumentStateStore::Instance().feature_flags.Set(std::move(flags));
}

}  // namespace

TavCore::TavCore(const TavCoreInstanceCreateInfo& record) : analytics(std::in_place), info(record) {}

TavCore::~TavCore() {
  services.reset();
  ReleaseObjects();
}

void TavCore::ReleaseObjects() {
  for (auto& entry : startTable) entry.reset();
  fileSystemWatcher.reset();
  dataLinks.reset();
  testPattern.reset();
  hub.reset();
  resi.reset();
  trigger.reset();
  renderEngine.reset();
  bh2d.reset();
  analytics.reset();
}

StartTable BuildStartTable(TavCore& core) {
  {
    std::lock_guard lock(g_seamMutex);
    if (g_startTableBuilder) return g_startTableBuilder(core);
  }
  StartTable table;
  for (std::shared_ptr<Controller> controller : std::initializer_list<std::shared_ptr<Controller>>{
           core.bh2d, core.dataLinks, core.renderEngine, core.trigger, core.resi, core.hub, core.testPattern,
           core.fileSystemWatcher}) {
    std::shared_ptr<Controller>& place = table.at(static_cast<size_t>(controller->Index()));
    if (place != nullptr)
      throw std::logic_error(std::string("two controllers at the index of ") + controller->Name());
    place = std::move(controller);
  }
  return table;
}

void SetStartTableBuilder(StartTableBuilder builder) {
  std::lock_guard lock(g_seamMutex);
  g_startTableBuilder = std::move(builder);
}

void SetShutdownTimeLimit(std::chrono::milliseconds limit) { g_shutdownLimitMs.store(limit.count()); }

bool WaitUntilNoLateShutdown(std::chrono::milliseconds bound) { return g_lateCores.WaitUntilNone(bound); }

namespace {

// Destructions under way. Those that run on threads of their own (one asked for from inside a callback,
// one whose wait for calls gave up) are waited for by a creation, since creation and destruction must not
// overlap, but only while each keeps within its limits. The process's exit waits for every one, on
// whatever thread it runs (a host's thread too, and the release of a core whose late stops came back), in
// the same way, so that the exit-time destructors never run under a destruction within its limits. Each step of a destruction (a wait for calls, a stop,
// the wait for its host's calls) is bounded by the shut-down limit, and `due` is when the step under way
// is over by it: a destruction past it is held up by a call or a callback that does not end, and the
// creation goes on beside it (a pending destruction leaves the process-wide pieces to a newer creation).
// Never destroyed: its threads are detached and may still look at it while the process exits.
class PendingDestructions {
 public:
  // `due`: the end of the step the destruction begins with (now, for one whose limit is spent already).
  // False once the process exits past the pending destructions: one that begins then is left as it is.
  // `creationWaits`: false for one a creation on another thread may overlap (a destruction on the thread
  // that asked for it, a late release), which only the exit waits for.
  bool Add(uint64_t creation, HostDoor* door, const ExportServices* services,
           std::chrono::steady_clock::time_point due, bool creationWaits = true) {
    std::lock_guard lock(mutex_);
    if (leaving_) return false;
    entries_.push_back({creation, door, services, due, creationWaits});
    changed_.notify_all();
    return true;
  }

  // One entry: a destruction deferred from a callback may hand its stops to a later thread, which
  // counts itself in too.
  void Remove(uint64_t creation, bool creationWaits = true) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& p) {
      return p.creation == creation && p.creationWaits == creationWaits;
    });
    if (it != entries_.end()) entries_.erase(it);
    changed_.notify_all();
  }

  // The destruction of `creation` begins a step bounded by the limit. False once the process exits
  // past the pending destructions: what has not begun is left as it is.
  bool Step(uint64_t creation) {
    std::lock_guard lock(mutex_);
    if (leaving_) return false;
    const auto due = StepEnd();
    for (Entry& p : entries_)
      if (p.creation == creation) p.due = due;
    changed_.notify_all();
    return true;
  }

  // True when the calling thread is inside a callback of an instance whose destruction is pending (in
  // one of its exports, or in a host call through its door): that destruction waits for this thread.
  bool InsideACallback() {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& p) { return p.creationWaits && WaitsForThisThread(p); });
  }

  // Until none a creation waits for is pending, or each is past its step's limit; true when none is.
  bool WaitWithinLimits() {
    std::unique_lock lock(mutex_);
    return WaitWithinLimits(lock, /*all=*/false);
  }

  // At exit: waits for every destruction under way, within its limits, then leaves the ones still held
  // up as they are: from here on none begins a step. One that waits for the exiting thread itself (an
  // exit called inside one of the instance's callbacks: a frame, a view's last call, a log line) is not
  // waited for: it could not end before its limit.
  void LeaveAtExit() {
    std::unique_lock lock(mutex_);
    WaitWithinLimits(lock, /*all=*/true);
    leaving_ = true;
  }

  // The doors of the destructions under way.
  std::vector<HostDoor*> Doors() {
    std::lock_guard lock(mutex_);
    std::vector<HostDoor*> doors;
    for (const Entry& p : entries_) doors.push_back(p.door);
    return doors;
  }

  bool WaitUntilNone(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] {
      return std::none_of(entries_.begin(), entries_.end(), [](const Entry& p) { return p.creationWaits; });
    });
  }

  static std::chrono::steady_clock::time_point StepEnd() {
    // A step that ended on its limit is followed by the next one a moment later: the slack keeps a
    // creation from going on between the two.
    constexpr std::chrono::milliseconds kSlack{500};
    return std::chrono::steady_clock::now() + ShutdownLimit() + kSlack;
  }

 private:
  struct Entry {
    uint64_t creation;
    HostDoor* door;
    const ExportServices* services;  // compared, never read through
    std::chrono::steady_clock::time_point due;
    bool creationWaits;
  };

  // The calling thread is inside a callback of the entry's instance (in one of its exports, or in a host
  // call through its door): that destruction waits for this thread.
  static bool WaitsForThisThread(const Entry& p) {
    return p.door->EnteredOnThisThread() || CallHold::OnThisThread(p.services);
  }

  bool WaitWithinLimits(std::unique_lock<std::mutex>& lock, bool all) {
    for (;;) {
      auto latest = std::chrono::steady_clock::time_point::min();
      bool any = false;
      for (const Entry& p : entries_) {
        if (!all && !p.creationWaits) continue;
        if (all && WaitsForThisThread(p)) continue;
        any = true;
        latest = std::max(latest, p.due);
      }
      if (!any) return true;
      if (latest <= std::chrono::steady_clock::now()) return false;
      changed_.wait_until(lock, latest);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  bool leaving_ = false;
};
PendingDestructions& g_pending = *new PendingDestructions;

// A creation from inside the destroyed instance's own callback cannot wait for it: the destruction
// waits for that callback. Any other creation waits, within the destructions' limits.
void WaitForPendingDestructions() {
  if (!g_pending.InsideACallback()) g_pending.WaitWithinLimits();
}

// Once the process exits nothing of any instance calls its host any more, whether it is alive or being
// destroyed: the host is going (its exit runs the exit-time destructors of its libraries and its own; a
// scripting host's interpreter may be finalized by now). No wait for a host call in progress: it may be
// the one that called exit.
void CloseDoorsAtExit() {
  std::vector<HostDoor*> doors = g_pending.Doors();
  {
    std::shared_lock live(g_liveMutex);
    for (const auto& [handle, entry] : LiveHandles()) doors.push_back(entry->hostDoor);
  }
  for (HostDoor* door : doors) door->Close(std::chrono::milliseconds(0));
}

// A host that exits while a destruction runs, on a thread of the core's or on one of its own, must not
// run the exit-time destructors (the font library's among them) under it: exit waits for it, within its
// limits. Registered as the first destruction begins, after the objects it protects were made, so that it
// runs before their destructors; what a destruction or a late stop reaches that is made later is never
// destroyed. A destruction held up past its limits by a call that does not end is left as it is, its core
// kept: once the exit has left it, it begins no further step.
// The engine's own exit stop, which runs ahead of every exit handler, asks for the same wait first.
void WaitForPendingDestructionsAtExit() {
  CloseDoorsAtExit();
  g_pending.LeaveAtExit();
}
void WaitAtExit() { tavplatform::StopAtExit(&WaitForPendingDestructionsAtExit); }

// How long a destruction that began at `begin` waits for the host calls still in progress through its
// door: what is left of one limit, and at least a tenth of one or a second, so that a notice or a frame
// under way when a stop gave up still ends before the destruction returns. The second is the host's
// time, not the stops': a host callback entered on a loaded machine (a scripting host's waits for its
// interpreter lock among a dozen threads) takes no less because a shorter limit was set for the stops.
// A callback held up longer finishes behind the closed door.
std::chrono::milliseconds DoorWait(std::chrono::steady_clock::time_point begin) {
  constexpr std::chrono::milliseconds kLeastDoorWait{1000};
  const auto limit = ShutdownLimit();
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  return std::max({limit - spent, limit / 10, kLeastDoorWait});
}

// The process-wide pieces (the state stores, the font library, libxml2's parser) belong to the
// latest creation: a pending destruction shuts them only while no newer creation has begun (one made
// inside the destroyed instance's callback, which does not wait for it).
std::mutex& g_ownerMutex = *new std::mutex;
uint64_t g_lastCreation = 0;  // under g_ownerMutex

uint64_t BeginCreation() {
  std::lock_guard lock(g_ownerMutex);
  return ++g_lastCreation;
}

template <typename Work>
void IfStillOwner(const InstanceEntry& entry, Work&& work) {
  std::lock_guard lock(g_ownerMutex);
  if (g_lastCreation == entry.creation) work();
}

// Stops the controllers from the last to the first, each a step of the destruction of `creation`; true
// when every one stopped in time.
// `leftAtExit`, when given, is set once the process exits past the destruction: the stops not begun
// by then are left as they are.
bool StopAll(const TavCore& core, uint64_t creation, HostDoor* hostDoor, const std::shared_ptr<ShutdownPass>& pass,
             bool* leftAtExit = nullptr) {
  bool allStopped = true;
  for (size_t i = core.startTable.size(); i-- > 0;) {
    if (!g_pending.Step(creation)) {
      if (leftAtExit != nullptr) *leftAtExit = true;
      return false;
    }
    allStopped = StopController(core.startTable[i], pass, hostDoor) && allStopped;
  }
  return allStopped;
}

// Runs `work` bound to `door` on a thread of its own and returns once that thread has ended. A teardown
// (an engine's, whose GL contexts it makes current to free what they hold) leaves per-thread state in the
// libraries it used (the GL driver's, its shader compiler's), which they free only as the thread ends: a
// detached thread that counted its work done and then ended would do that beside an exit its count let go,
// while the same libraries' exit-time destructors run. Joined here, that ending comes before the count.
// While it waits, the calling thread makes the calls into the host through the door (the work's log lines,
// responses and notices, and those of the stops and loops it ends): a host whose callbacks wait for the
// thread that asked for the destruction (a blocking invoke onto it, or a lock it holds around the call) is
// called on that very thread, as it would be had the work run there. A teardown begun while the door's calls
// are relayed already hands them on to the same waiting thread.
// A process that can start no thread any more still has the work done, on the calling thread.
template <typename Work>
TAV_LETS_FORCED_UNWIND_THROUGH void TearDownApart(HostDoor* door, Work&& work) {
  std::shared_ptr<HostCallRelay> relay;
  if (door->Relay() == nullptr) {
    relay = std::make_shared<HostCallRelay>(*door);
    door->SetRelay(relay);
  }
  const auto bound = [door, &work, relay] {
    {
      const HostDoorBinding binding(door);
      work();
    }
    if (relay) relay->End();
  };
  std::thread apart;
  try {
    apart = std::thread(bound);
  } catch (const std::system_error&) {
    if (relay) door->SetRelay(nullptr);
    const HostDoorBinding binding(door);
    work();
    return;
  }
  if (relay) {
    try {
      relay->Serve();
    } catch (const abi::__forced_unwind&) {
      // The host ends the waiting thread inside one of the calls it was given: the relay has ended, and the
      // work, which makes its calls where they are from here on, is still joined before the thread goes.
      door->SetRelay(nullptr);
      apart.join();
      throw;
    }
    door->SetRelay(nullptr);
  }
  apart.join();
}

// One destruction of a handle: every step from the first tavDestroyInstance to the core freed or kept,
// in their order. A second destroy of the same handle (a window's close path beside an exit path) joins
// it and returns when the first returns, so that no call of the instance reaches its host once either
// has returned. Shared with the threads it hands its later steps to.
class Destruction : public std::enable_shared_from_this<Destruction> {
 public:
  Destruction(TavCoreInstance* handle, InstanceEntry* entry)
      : handle_(handle),
        entry_(entry),
        core_(entry->core),
        door_(entry->hostDoor),
        services_(entry->core->services.get()),
        creation_(entry->creation) {}

  // The destruction of `instance`, begun by this call (`first`) or by an earlier one still under way;
  // null for a handle that is unknown or whose destruction is over (the core freed or kept).
  static std::shared_ptr<Destruction> Claim(TavCoreInstance* instance, bool* first);

  // The first caller's road. The destruction works for the instance's host, whichever thread asks.
  void Run() {
    // Whatever ends this road (a host that ends the thread inside one of the calls it makes here among it),
    // the callers that joined are let go.
    struct LetsGo {
      Destruction& destruction;
      ~LetsGo() { destruction.LetGo(); }
    } const letsGo{*this};
    {
      const HostDoorBinding binding(door_);
      LogInfo("Shutting down...");
      if (InsideACallback()) {
        Defer();
      } else if (g_pending.Add(creation_, door_, services_, PendingDestructions::StepEnd(),
                               /*creationWaits=*/false)) {
        // Asked for on the host's thread: the exit waits for it as for a deferred one. The work runs on a
        // joined thread of its own all the same: the GL libraries keep per-thread state for any thread
        // that binds a context (the dispatcher's EGL state), which they free as that thread ends and, for
        // every thread still alive, again in their exit-time destructor. Left on the host's thread, a host
        // that ends that thread while the process exits (a quit path's destroying thread) frees it twice.
        WaitAtExit();
        struct Removes {
          uint64_t creation;
          ~Removes() { g_pending.Remove(creation, /*creationWaits=*/false); }
        } const removes{creation_};
        TearDownApart(door_, [this] { Finish(); });
      }
    }
  }

  // A later caller's: returns once the first has. One asked for from inside a callback of the instance
  // cannot wait for a destruction that waits for that callback: it lets the host go as a first one
  // asked for there does, by closing the door.
  void Join() {
    if (InsideACallback()) {
      door_->Close(ShutdownLimit());
      return;
    }
    std::unique_lock lock(mutex_);
    letGo_.wait(lock, [this] { return letGone_; });
  }

 private:
  // The calling thread is in one of the instance's exports or in a host call through its door: what the
  // destruction waits for includes this very thread.
  bool InsideACallback() const { return CallHold::OnThisThread(services_) || door_->EnteredOnThisThread(); }

  // Asked for from inside a callback of the instance's own (in an export, on one of its loops): the host
  // is let go now; the rest runs on a thread of its own, which waits for this callback to return like any
  // other call.
  void Defer() {
    door_->Close(ShutdownLimit());
    g_pending.Add(creation_, door_, services_, PendingDestructions::StepEnd());
    WaitAtExit();
    std::thread([self = shared_from_this()] {
      TearDownApart(self->door_, [&] { self->Finish(); });
      g_pending.Remove(self->creation_);
    }).detach();
  }

  // Everything after the flag: the calls under way, the stops, and the core freed or kept. Once it
  // returns nothing of the instance calls its host: the door is closed, and with a freed core the log
  // function is the built-in one again.
  void Finish() {
    const auto begin = std::chrono::steady_clock::now();
    // New calls are refused from here on; the ones under way end against a core that still runs.
    if (!g_pending.Step(creation_)) return;
    const bool callsEnded = services_->WaitForCalls(ShutdownLimit());
    if (!g_pending.Step(creation_)) return;
    IfStillOwner(*entry_, [] { tav_data::ShutdownStores(); });
    if (!callsEnded) {
      LogError("Error shutting down tavcore; an exported function is still running.");
      StopOnceCallsEnd(begin);
      return;
    }
    auto pass = std::make_shared<ShutdownPass>();
    bool leftAtExit = false;
    const bool allStopped = StopAll(*core_, creation_, door_, pass, &leftAtExit);
    if (leftAtExit || !g_pending.Step(creation_)) return;
    IfStillOwner(*entry_, [&] {
      if (allStopped && !Adopts(entry_->info.mode)) bhtext::FontLibrary::Release();
      xmlCleanupParser();
    });
    LogInfo("Shutdown complete.");
    if (!g_pending.Step(creation_)) return;
    if (!allStopped) {
      KeepAbandoned(entry_);
      // Released once the late stops are back.
      pass->End([self = shared_from_this()] { self->ReleaseKept(); });
      // A late stop thread goes on after this returns, and the host may be gone by then: its record
      // stays closed for good and in memory (a later creation says so).
      ReleaseHostRecord(*door_, /*nothingLeft=*/false, DoorWait(begin));
      return;
    }
    {
      std::unique_lock lock(g_liveMutex);
      LiveHandles().erase(handle_);
    }
    // A call that found the handle before it went is only being refused; the core goes once it left, and
    // once no host call is in progress through the door any more (it returns into the core).
    if (!services_->WaitForCalls(ShutdownLimit()) || !door_->Close(DoorWait(begin))) {
      ReleaseHostRecord(*door_, /*nothingLeft=*/false, std::chrono::milliseconds(0));
      FreeOnceCallsEnd();
      return;
    }
    Free();
  }

  // A call that outlived the destruction's wait may still reach any controller (a metadata read in the
  // engine's compositor, a codec probe, an identification drawing): none is stopped beneath it. The core
  // stays whole behind its handle and its host is let go now; the controllers stop in their order on a
  // thread of their own once the calls are over, and the core is released as after a late stop. The
  // next creation waits for those stops, as for any destruction still under way, but not for the calls:
  // their limit is spent.
  void StopOnceCallsEnd(std::chrono::steady_clock::time_point begin) {
    KeepAbandoned(entry_);
    CountLateCore(1);
    g_pending.Add(creation_, door_, services_, std::chrono::steady_clock::now());
    WaitAtExit();
    LogInfo("Shutdown complete.");
    ReleaseHostRecord(*door_, /*nothingLeft=*/false, DoorWait(begin));
    std::thread([self = shared_from_this()] {
      const HostDoorBinding binding(self->door_);
      while (!self->services_->WaitForCalls(std::chrono::minutes(1))) {
      }
      // The process exits past this destruction: the core stays as it is.
      if (g_pending.Step(self->creation_)) {
        TearDownApart(self->door_, [&] {
          auto pass = std::make_shared<ShutdownPass>();
          StopAll(*self->core_, self->creation_, self->door_, pass);
          pass->End([self] { self->ReleaseKept(); });
        });
        g_pending.Remove(self->creation_);
      }
      CountLateCore(-1);
    }).detach();
  }

  // Every controller stopped, but a call that found the handle before it went, or a host call in
  // progress through the door (one the host holds up), outlived its wait: the host is let go with the
  // call behind the closed door, and the core is kept while either runs. Once both have returned it is
  // freed as a clean destruction frees it; the process exiting first leaves it as it is.
  void FreeOnceCallsEnd() {
    KeepAbandoned(entry_);
    CountLateCore(1);
    WaitAtExit();
    std::thread([self = shared_from_this()] {
      const HostDoorBinding binding(self->door_);
      while (!self->services_->WaitForCalls(std::chrono::minutes(1))) {
      }
      self->door_->Close();
      if (g_pending.Add(self->creation_, self->door_, self->services_, PendingDestructions::StepEnd())) {
        TearDownApart(self->door_, [&] { self->Free(); });
        g_pending.Remove(self->creation_);
      }
      CountLateCore(-1);
    }).detach();
  }

  // A kept core whose stops are all back and none failed: what a clean destruction would have freed
  // goes, but for the shell behind the handle and its record (the handle still answers as shutting
  // down): the controllers, the font library unless a newer creation owns it by now, and the pages
  // they took (the engine's threads freed into arenas of their own, which glibc keeps mapped).
  // The exit waits for it like a destruction's step; one that would begin once the exit has gone past
  // leaves the core as it is.
  void ReleaseKept() {
    if (!g_pending.Add(creation_, door_, services_, PendingDestructions::StepEnd(), /*creationWaits=*/false))
      return;
    WaitAtExit();
    TearDownApart(door_, [this] {
      IfStillOwner(*entry_, [this] {
        if (!Adopts(entry_->info.mode)) bhtext::FontLibrary::Release();
      });
      core_->ReleaseObjects();
    });
    malloc_trim(0);
    g_pending.Remove(creation_, /*creationWaits=*/false);
  }

  // Nothing of the instance runs or calls its host any more.
  void Free() {
    ForgetAbandoned(entry_);
    delete core_;
    // Its record leaves memory and may serve a later host.
    ReleaseHostRecord(*door_, /*nothingLeft=*/true);
    delete entry_;
    // The instance's threads freed into arenas of their own, which glibc keeps mapped for the next
    // allocation on each; a host that makes and destroys instances gets those pages back here.
    malloc_trim(0);
  }

  // The first caller returns: so do the ones that joined, and a later one finds the destruction over.
  void LetGo();

  TavCoreInstance* const handle_;
  InstanceEntry* const entry_;  // freed with the core
  TavCore* const core_;
  HostDoor* const door_;  // never freed
  ExportServices* const services_;
  const uint64_t creation_;
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool letGone_ = false;
};

// The destructions whose first caller has not returned yet, by handle. Never destroyed: a detached
// thread may still hold one of them at exit.
std::mutex& g_destructionsMutex = *new std::mutex;
std::unordered_map<const TavCoreInstance*, std::shared_ptr<Destruction>>& g_destructions =
    *new std::unordered_map<const TavCoreInstance*, std::shared_ptr<Destruction>>;

std::shared_ptr<Destruction> Destruction::Claim(TavCoreInstance* instance, bool* first) {
  std::lock_guard lock(g_destructionsMutex);
  if (const auto found = g_destructions.find(instance); found != g_destructions.end()) {
    *first = false;
    return found->second;
  }
  // Held while the entry is read, so that it cannot be freed meanwhile.
  std::shared_lock live(g_liveMutex);
  InstanceEntry* entry = FindEntry(instance);
  // A handle already shutting down and not in the table is one whose destruction is over.
  if (entry == nullptr || entry->core == nullptr || entry->core->shuttingDown.exchange(true)) return nullptr;
  auto destruction = std::make_shared<Destruction>(instance, entry);
  g_destructions.emplace(instance, destruction);
  *first = true;
  return destruction;
}

void Destruction::LetGo() {
  {
    std::lock_guard lock(g_destructionsMutex);
    g_destructions.erase(handle_);
  }
  {
    std::lock_guard lock(mutex_);
    letGone_ = true;
  }
  letGo_.notify_all();
}

}  // namespace

size_t KeptInstanceCount() {
  std::lock_guard lock(g_abandonedMutex);
  return g_abandoned.size();
}

bool WaitUntilNoPendingDestruction(std::chrono::milliseconds bound) { return g_pending.WaitUntilNone(bound); }

}  // namespace tav::host

using namespace tav;
using namespace tav::host;

TavResult tavCreateInstance(const TavCoreInstanceCreateInfo* info, const char* installPath,
                            TavCoreInstance** out) {
  VerifySchemaRuntimeVersion();
  // A destruction still under way (one asked for from a callback) ends with libxml2's clean-up: the
  // process-wide libraries are set up again only once it is over, or once it is held up past its
  // limits. The process-wide pieces are this creation's before they are set up, so that such a
  // destruction's clean-up cannot come after.
  WaitForPendingDestructions();
  const uint64_t creation = info != nullptr && out != nullptr ? BeginCreation() : 0;
  LIBXML_TEST_VERSION
  xmlInitParser();
  // libxml2 keeps its error hook per thread: the default covers threads that first parse later.
  xmlSetGenericErrorFunc(nullptr, &XmlErrorForwarder);
  xmlThrDefSetGenericErrorFunc(nullptr, &XmlErrorForwarder);
  google::protobuf::SetLogHandler(&ProtobufLogForwarder);
  OPENSSL_init_ssl(0, nullptr);
  OPENSSL_init_crypto(0, nullptr);
  if (info == nullptr || out == nullptr) return -1;

  InstallTerminateHandler();
  zeSetHostGate(&kHostGate);
  zeSetExitWait(&WaitForPendingDestructionsAtExit);
  SetHostCallBracket(&zeHostCallOut);
  // Each instance gets a record and a door of its own, bound to this thread for the creation: every
  // thread its controllers start is bound to it too, so that nothing of this instance reaches another
  // instance's host, and nothing of an earlier one (a kept core, a pending destruction) reaches this.
  bool occupied = false;
  HostDoor& hostDoor = OpenHostRecord(*info, &occupied);
  const HostDoorBinding binding(&hostDoor);
  tav_data::ClearShuttingDown();
  bhtext::SetLogHooks(&TextInfo, &TextWarning, &TextError, &TextHandledException);
  SetWalkPauseHooks(&PauseTriggerWatchdog, &ResumeTriggerWatchdog);
  PublishFeatureFlags(*info);
  // Every URL the core resolves looks in the search paths of the preferences the host sent last.
  url::SetPreferencesSource([] { return DocumentStateStore::Instance().preferences.Get(); });
  *out = nullptr;
  // A re-created instance behaves like the first: the next workspace counts as the first again.
  ResetFirstWorkspace();

  // The entry and the core are owned here until the instance is handed out.
  auto entry = std::make_unique<InstanceEntry>();
  entry->hostDoor = &hostDoor;
  entry->creation = creation;
  auto owned = std::make_unique<TavCore>(*info);
  TavCore* core = owned.get();
  // Before any controller is made: their constructors register and look up through this thread's door.
  core->registry = &OpenInstanceRegistry(hostDoor);
  if (occupied)
    ReportHandledException(
        "Multiple instances of CoreInstanceCreateInfo cannot be in memory at the same time.");
  LogInfo("Starting up...");
  const bool loadFonts = !Adopts(info->mode);
  if (loadFonts)
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>(std::filesystem::path(GetFontsFolder()));

  core->bh2d = std::make_shared<rendering::BH2DController>(MakeLibraryOptions(info->mode));
  core->renderEngine = std::make_shared<rendering::RenderEngineController>();
  core->renderEngine->SetHostNotices(
      {.closeDisplayButton = &InvokeCloseDisplayButtonCallback,
       .videoInputStatus =
           [](rendering::VideoInputStatusRecord* record) { InvokeVideoInputStatusCallback(record); },
       .audioInputStatus = &InvokeAudioInputStatusCallback,
       .screenCaptureStatus = &InvokeScreenCaptureStatusChangedCallback,
       .sendDataResponse = &InvokeSendDataResponseCallback});
  core->renderEngine->SetLayerTransportNotice([](TavLayerIndex, const rendering::TavTransportStatus& status) {
    // A layer's status concerns no object: the all-zero UUID.
    const TavUUID none{};
    auto record = status;
    InvokeTransportStatusChangedCallback(&record, &none);
  });
  core->trigger =
      std::make_shared<TriggerController>(TriggerControllerSeams{.host = MakeTriggerHostForwarder()});
  core->networkApi = std::make_shared<ipc_v1::Dispatcher>();
  core->hub = std::make_shared<TavIPCHub>();
  core->resi = std::make_shared<ResiController>(*info, core->hub);
  const NetworkHostNotices networkNotices{.resi = &InvokeResiCallback,
                                          .imageRequest = &InvokeImageRequestCallback,
                                          .sendDataResponse = &InvokeSendDataResponseCallback,
                                          .analytics = &RecordAnalyticEvent};
  core->hub->SetHostNotices(networkNotices);
  core->resi->SetHostNotices(networkNotices);
  core->testPattern = std::make_shared<TestPatternController>();
  core->dataLinks = std::make_shared<DataLinkResolver>();
  core->fileSystemWatcher = FileSystemWatcher::Create();
  RegisterInterfaces(*core);
  core->startTable = BuildStartTable(*core);
  core->services = MakeInstanceServices(*core);
  core->services->SetHostDoor(&hostDoor);

  auto network = core->registry->Get<triggering::INetworkTriggerController>();
  core->hub->SetClockSyncCallbacks(MakeClockSyncMachineListFunction(core->renderEngine.get()),
                                   MakeClockSyncEnableFunction(core->renderEngine.get(), network));

  for (size_t i = 0; i < core->startTable.size(); ++i) {
    Controller& controller = *core->startTable[i];
    const TavResult result = controller.Start(&core->info, installPath);
    if (result == 0) {
      LogInfo("%s Controller Started", controller.Name());
    } else if (result < 0) {
      LogError("Couldn't start Controller: %s", controller.Name());
      for (size_t j = i; j-- > 0;) core->startTable[j]->Stop();
      owned.reset();
      ReleaseHostRecord(hostDoor, /*nothingLeft=*/true);
      return result;
    }
  }

  entry->info = core->info;
  entry->core = owned.release();
  TavCoreInstance* handle = nullptr;
  {
    std::unique_lock lock(g_liveMutex);
    handle = NextHandle();
    LiveHandles().emplace(handle, entry.release());
  }
  SetServicesResolver(&ResolveServices);
  LogInfo("Startup complete.");
  *out = handle;
  return 0;
}

void tavDestroyInstance(TavCoreInstance* instance) {
  bool first = false;
  const std::shared_ptr<Destruction> destruction = Destruction::Claim(instance, &first);
  if (destruction == nullptr) return;
  if (first)
    destruction->Run();
  else
    destruction->Join();
}
