#pragma once
// The compositor's share of the network clock synchronisation: it owns the running context, keeps
// the network start time and the clock offset that the synchronisation corrects, and gives the
// render clock and the synchronisation its times (IRenderTime). The compositor derives from it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zeapi/clock/ClockSync.h"
#include "zeapi/clock/IRenderTime.h"

class zeCompositorNetworkTime : public IRenderTime {
 public:
  using NetworkFactory = std::function<std::unique_ptr<ClockSync::INetwork>(uint16_t port)>;

  zeCompositorNetworkTime();
  ~zeCompositorNetworkTime() override;
  zeCompositorNetworkTime(const zeCompositorNetworkTime&) = delete;
  zeCompositorNetworkTime& operator=(const zeCompositorNetworkTime&) = delete;

  uint64_t GetLocalTime() const override;
  uint64_t GetNetworkTime() const override;
  uint64_t NetworkTimeToLocalTime(uint64_t time) const override;
  // A time stamp of the synchronisation's transport on the network clock (the exchange's times).
  uint64_t TransportTimeToNetworkTime(uint64_t time) const;

  void SetGroupSyncEnable(bool enable) { groupSync_.store(enable); }
  bool GetGroupSyncEnable() const { return groupSync_.load(); }
  // Null when the synchronisation could not start.
  ClockSync::ClockSyncContext* StartNetworkClockSync(uint16_t port, std::function<void(uint64_t)> onFrameTime);
  void StopNetworkClockSync();
  void SetClockSyncMachineList(const std::vector<ClockSync::SyncMachine>& machines);
  uint64_t GetClockSyncNetworkLatency();
  int64_t GetClockSyncRemoteOffset() const { return clockOffset_.load(); }
  ClockSync::ClockSyncContext* GetClockSyncContext();

  // The transport the next start uses; by default the machine's own interfaces.
  void SetNetworkFactory(NetworkFactory factory);

  void SetNetworkStartTime(uint64_t time);
  void UpdateNetworkStartTime(uint64_t time);
  void SetClockOffset(int64_t delta);

 private:
  void OnFrameTime(uint64_t time);

  double constructionTime_;
  std::atomic<int64_t> networkStartTime_{0};
  std::atomic<bool> groupSync_{true};
  std::mutex contextLock_;  // serialises start and stop
  std::atomic<ClockSync::ClockSyncContext*> context_{nullptr};
  std::atomic<int64_t> clockOffset_{0};
  std::mutex frameCallbackLock_;
  std::function<void(uint64_t)> frameCallback_;
  NetworkFactory networkFactory_;
};
