#pragma once
// The facade's render clock: a plain render clock on its own or on the synchronisation's master,
// and on every other machine one period after each of the master's frames, its period trimmed
// towards the master's spacing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "zeapi/clock/ClockSync.h"
#include "zeapi/clock/IRenderTime.h"
#include "zeapi/clock/zeRenderClock.h"

class zeRenderClockNetworkSync : public zeRenderClock {
 public:
  static constexpr int64_t kMaxPeriodStepNs = 100'000;

  zeRenderClockNetworkSync() = default;

  bool WaitNextFrame() override;
  void SetFramesPerSecond(float rate) override;

  void SetTimeSource(const IRenderTime* time);
  void SetClockSyncContext(ClockSync::ClockSyncContext* context);
  void SetFrameCallback(std::function<void()> callback);
  // On the synchronisation's thread, for each frame time the master publishes.
  void OnMasterFrameTime(uint64_t networkTime);

  uint32_t GetPeriod();
  int64_t GetNextDeadline();

 private:
  uint64_t LocalTime() const { return time_ != nullptr ? time_->GetLocalTime() : 0; }

  std::atomic<ClockSync::ClockSyncContext*> context_{nullptr};
  // Held while a frame reads the context and while it is replaced, so a replaced one is not in use.
  std::mutex contextUse_;
  std::atomic<bool> firstFrameTime_{true};
  uint32_t period_ = 16'666'666;
  int64_t lastMasterFrameTime_ = 0;
  int64_t nextDeadline_ = 0;
  uint64_t deadlineVersion_ = 0;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::mutex callbackLock_;
  std::function<void()> frameCallback_;
  const IRenderTime* time_ = nullptr;
};
