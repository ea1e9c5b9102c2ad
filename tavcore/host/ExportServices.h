#pragma once
// What the exported functions reach through an instance: the controllers they hand work to (each
// through the interface its folder owns) and the process-wide services (state stores, pending host
// requests, registry look-ups). The exports own the checks, the parsing and the result codes;
// everything behind these interfaces is the controllers'. Tests put gmock doubles in their place.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/host/TavExports.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/network/IRemoteStage.h"
#include "tavcore/network/IResiController.h"
#include "tavcore/rendering/IRenderEngine.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/ITriggerController.h"
#include "tavcore/triggering/actions/ITestPatternController.h"

namespace bh::data {
class CaptureActionResponse;
class SendData;
class TavimoScreen;
class TavimoWorkspace;
class TestPatternDefinition;
class TestPatternRenderSettings;
class TestPatternState;
class VideoInput;
}  // namespace bh::data

namespace tav::host {

using rendering::ClientContextRecord;
using rendering::kResiStream;
using rendering::StartStopData;
using rendering::StartStopFunction;
// The exports' files say `using namespace tav::host`: the interfaces of `tav` are found from there too.
using tav::IIPCHub;
using tav::IRemoteStage;
using tav::IResiController;
using tav::ITestPatternController;

// Major, minor, patch and build of the host application.
using ApplicationVersionNumbers = int32_t[4];

// The 2D renderer library's test-pattern services.
class TestPatternLibraryFace {
 public:
  virtual ~TestPatternLibraryFace() = default;
  virtual std::vector<bh::data::TestPatternDefinition> TestPatternDefinitions() = 0;
  virtual std::string RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings& settings,
                                                 int32_t width, int32_t height) = 0;
};

// Writes to the process's document and runtime state stores. A property is named by its store's
// member, whose type fixes the message it takes: a mismatched message does not compile.
class StoreFace {
 public:
  virtual ~StoreFace() = default;

  // Sets the property to the message; its event is raised only on a real change.
  template <typename Store, typename T, typename Message>
  requires std::derived_from<Message, google::protobuf::Message> && std::convertible_to<const Message&, T>
  void Set(tav_data::DataWrapper<T> Store::*member, const Message& value) {
    tav_data::DataWrapper<T>& property = Store::Instance().*member;
    Write(&property, value, [&property, &value] { property.Set(value); });
  }
  // Sets a list property to the items of a collection message.
  template <typename Store, typename T>
  void SetItems(tav_data::DataWrapper<std::vector<T>> Store::*member,
                const google::protobuf::Message& collection,
                const google::protobuf::RepeatedPtrField<T>& items) {
    tav_data::DataWrapper<std::vector<T>>& property = Store::Instance().*member;
    Write(&property, collection,
          [&property, &items] { property.Set(std::vector<T>(items.begin(), items.end())); });
  }

  virtual void SetVideoInputsAndWait(std::vector<bh::data::VideoInput> inputs) = 0;
  virtual std::optional<bh::data::TestPatternState> CurrentTestPatternState() = 0;
  // Workspace: the stored screens; a set that reports whether the screens event fired (its delivery
  // awaited); and a plain set.
  virtual google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> StoredScreens() = 0;
  virtual bool SetWorkspaceAndWaitForScreens(const bh::data::TavimoWorkspace& workspace) = 0;
  virtual void SetWorkspace(const bh::data::TavimoWorkspace& workspace) = 0;

  // One write: `property` is the store's member written, `value` the message it is set from, and
  // `apply` does it.
  virtual void Write(const void* property, const google::protobuf::Message& value,
                     const std::function<void()>& apply) = 0;
};

// Everything an export reaches through one instance.
class ExportServices {
 public:
  virtual ~ExportServices() = default;
  virtual bool ShuttingDown() const = 0;

  // Calls in flight. A call is counted in before it tests the shutting-down flag and out once it
  // returned; a destruction raises the flag first and then waits for the count to drain, so a call
  // it did not see refused is one it waits for, and nothing is freed under a host thread. One atomic
  // each way: the lock is taken only on the way out of a call that a destruction waits for.
  // The moment the count reaches 0 the waiting destruction may free these services: the decrement is
  // the call's last touch of them. While a destruction waits, the call that would be the last makes it
  // under the waiter's lock, so the waiter sees it only once the lock is let go; a call that read the
  // flag just before it was raised decrements without waking anyone, and the waiter looks at the count
  // again every few milliseconds.
  void EnterCall() { calls_.fetch_add(1); }
  void LeaveCall() {
    if (draining_.load()) {
      int64_t count = calls_.load();
      while (count > 1 && !calls_.compare_exchange_weak(count, count - 1)) {
      }
      if (count > 1) return;  // another call is still counted in: the services stay
      std::lock_guard lock(drainMutex_);
      if (calls_.fetch_sub(1) == 1) drained_.notify_all();
      return;
    }
    calls_.fetch_sub(1);
  }
  // Waits at most `bound` until no call is in flight; true when none is.
  bool WaitForCalls(std::chrono::milliseconds bound) {
    draining_.store(true);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(drainMutex_);
    while (calls_.load() != 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      drained_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kDrainLook));
    }
    return true;
  }
  virtual const ApplicationVersionNumbers& ApplicationVersion() const = 0;
  // The door of the instance's host, bound to the thread of every call on the instance (none: the
  // calling thread keeps its own), so that what the call reaches calls this host and no other.
  void SetHostDoor(HostDoor* door) { hostDoor_.store(door); }
  HostDoor* GetHostDoor() const { return hostDoor_.load(); }

  // The controllers.
  virtual triggering::ITriggerController& Trigger() = 0;
  virtual rendering::IRenderEngine& RenderEngine() = 0;
  virtual IIPCHub& Hub() = 0;
  virtual IResiController& Resi() = 0;
  virtual ITestPatternController& TestPattern() = 0;
  virtual StoreFace& Stores() = 0;

  // Look-ups that may find nothing. Shared, so that a host thread keeps what it found alive while
  // another thread looks it up again.
  virtual std::shared_ptr<TestPatternLibraryFace> TestPatternLibrary() = 0;  // the 2D renderer library
  virtual std::shared_ptr<IRemoteStage> RemoteStage() = 0;                   // from the interface registry

  virtual TavResult MigrateDocument(const char* input, const char* output, int32_t kind) = 0;
  // Pending requests of the core to the host: true when the message answered one.
  virtual bool ResolveHostRequest(const bh::data::SendData& message) = 0;
  virtual void CompleteCaptureActionRequest(int32_t messageId,
                                            const bh::data::CaptureActionResponse& response) = 0;
  // Asks the host, through its TriggerTransfer callback, for the client context of a new trigger.
  virtual triggering::ClientContextValue RequestClientContext(uint64_t handle) = 0;
  virtual void LoadLocalizedStrings(const std::string& language) = 0;

 private:
  static constexpr std::chrono::milliseconds kDrainLook{10};
  std::atomic<int64_t> calls_{0};
  std::atomic<bool> draining_{false};
  std::atomic<HostDoor*> hostDoor_{nullptr};
  std::mutex drainMutex_;
  std::condition_variable drained_;
};

// How an instance handle leads to its services; installed by the instance life cycle (and by tests).
// The resolver counts the call in (`EnterCall`) where the services cannot be freed meanwhile.
using ServicesResolver = ExportServices* (*)(TavCoreInstance* instance);
void SetServicesResolver(ServicesResolver resolver);

// One call on an instance: its services, counted in for as long as the hold lives (null for a
// handle that leads nowhere), and the thread bound to the instance's host door meanwhile.
class CallHold {
 public:
  explicit CallHold(TavCoreInstance* instance);
  ~CallHold();
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;
  ExportServices* get() const { return services_; }
  ExportServices* operator->() const { return services_; }
  explicit operator bool() const { return services_ != nullptr; }
  // True while the calling thread is inside a call on `services` (a host callback made from one).
  static bool OnThisThread(const ExportServices* services);

 private:
  ExportServices* services_;
  std::optional<HostDoorBinding> binding_;
};

}  // namespace tav::host
