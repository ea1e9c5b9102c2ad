#include "zeapi/clock/zeCompositorNetworkTime.h"

#include "zeapi/base/zeThread.h"
#include "zeapi/clock/ClockSyncNetwork.h"

zeCompositorNetworkTime::zeCompositorNetworkTime() : constructionTime_(ze::GetTimeSeconds()) {}

zeCompositorNetworkTime::~zeCompositorNetworkTime() { StopNetworkClockSync(); }

uint64_t zeCompositorNetworkTime::GetLocalTime() const {
  return static_cast<uint64_t>((ze::GetTimeSeconds() - constructionTime_) * 1e9);
}

uint64_t zeCompositorNetworkTime::GetNetworkTime() const {
  ClockSync::ClockSyncContext* context = context_.load();
  if (context == nullptr) return GetLocalTime() + static_cast<uint64_t>(clockOffset_.load());
  return TransportTimeToNetworkTime(context->Now());
}

// Network time is local time plus the offset on every machine: the exchange's time stamps, the
// master's announced times and its frame times all live on that one clock, which the follower's
// offset correction makes common. (Subtracting the offset here, or the start time again when a
// frame time comes back, would put a follower's frames at a phase of its own.)
uint64_t zeCompositorNetworkTime::NetworkTimeToLocalTime(uint64_t time) const {
  return time - static_cast<uint64_t>(clockOffset_.load());
}

uint64_t zeCompositorNetworkTime::TransportTimeToNetworkTime(uint64_t time) const {
  return time - static_cast<uint64_t>(networkStartTime_.load()) + static_cast<uint64_t>(clockOffset_.load());
}

void zeCompositorNetworkTime::SetNetworkStartTime(uint64_t time) {
  networkStartTime_.store(static_cast<int64_t>(time - GetLocalTime()));
}

void zeCompositorNetworkTime::UpdateNetworkStartTime(uint64_t time) {
  const int64_t start = networkStartTime_.load();
  const uint64_t local = GetLocalTime();
  networkStartTime_.store(start + static_cast<int64_t>(time - static_cast<uint64_t>(start) - local));
}

void zeCompositorNetworkTime::SetClockOffset(int64_t delta) { clockOffset_.fetch_add(delta); }

void zeCompositorNetworkTime::OnFrameTime(uint64_t time) {
  std::function<void(uint64_t)> callback;
  {
    std::lock_guard<std::mutex> guard(frameCallbackLock_);
    callback = frameCallback_;
  }
  // An empty callback drops the time rather than end the synchronisation's thread.
  if (callback) callback(time);
}

void zeCompositorNetworkTime::SetNetworkFactory(NetworkFactory factory) {
  std::lock_guard<std::mutex> guard(contextLock_);
  networkFactory_ = std::move(factory);
}

ClockSync::ClockSyncContext* zeCompositorNetworkTime::StartNetworkClockSync(
    uint16_t port, std::function<void(uint64_t)> onFrameTime) {
  {
    std::lock_guard<std::mutex> guard(frameCallbackLock_);
    frameCallback_ = std::move(onFrameTime);
  }
  std::lock_guard<std::mutex> guard(contextLock_);
  if (ClockSync::ClockSyncContext* running = context_.load()) {
    running->SetPort(port);
    return running;
  }
  ClockSync::Callbacks callbacks;
  callbacks.getNetworkTime = [this] { return GetNetworkTime(); };
  callbacks.adjustClockOffset = [this](int64_t delta) { SetClockOffset(delta); };
  callbacks.setNetworkStartTime = [this](uint64_t time) { SetNetworkStartTime(time); };
  callbacks.updateNetworkStartTime = [this](uint64_t time) { UpdateNetworkStartTime(time); };
  callbacks.networkTimeToLocalTime = [this](uint64_t time) { return TransportTimeToNetworkTime(time); };
  callbacks.onFrameTime = [this](uint64_t time) { OnFrameTime(time); };
  std::unique_ptr<ClockSync::INetwork> network =
      networkFactory_ ? networkFactory_(port) : ClockSync::MakeLinuxNetwork(port);
  ClockSync::ClockSyncContext* context = nullptr;
  ClockSync::ClockSyncContext::Create(std::move(network), &callbacks, &context);
  context_.store(context);
  return context;
}

void zeCompositorNetworkTime::StopNetworkClockSync() {
  ClockSync::ClockSyncContext* context;
  {
    std::lock_guard<std::mutex> guard(contextLock_);
    context = context_.exchange(nullptr);
  }
  if (context != nullptr) ClockSync::ClockSyncContext::Destroy(context);
}

void zeCompositorNetworkTime::SetClockSyncMachineList(const std::vector<ClockSync::SyncMachine>& machines) {
  std::lock_guard<std::mutex> guard(contextLock_);
  if (ClockSync::ClockSyncContext* context = context_.load()) context->SetMachineList(machines);
}

uint64_t zeCompositorNetworkTime::GetClockSyncNetworkLatency() {
  std::lock_guard<std::mutex> guard(contextLock_);
  ClockSync::ClockSyncContext* context = context_.load();
  return context != nullptr ? context->GetNetworkLatency() : 0;
}

ClockSync::ClockSyncContext* zeCompositorNetworkTime::GetClockSyncContext() { return context_.load(); }
