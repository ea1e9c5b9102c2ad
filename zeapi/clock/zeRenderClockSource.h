#pragma once
// Base of every input and output that can pace the frames: the source signals each of its frames,
// the frame driver waits for the next one. An interlaced source gives two ticks per signal, the
// second half a frame period after the first.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/public/zeClockTypes.h"
#include "zeapi/public/zeExport.h"

// The class is the engine's own: only the operations below marked for export reach other libraries.
class zeRenderClockSource {
 public:
  static constexpr int32_t kKindInput = 0;
  static constexpr int32_t kKindOutput = 1;

  zeRenderClockSource() = default;
  virtual ~zeRenderClockSource() = default;
  zeRenderClockSource(const zeRenderClockSource&) = delete;
  zeRenderClockSource& operator=(const zeRenderClockSource&) = delete;

  ZE_EXPORT virtual void SetName(std::string_view name);
  ZE_EXPORT void SetUUID(std::string_view uuid);
  ZE_EXPORT void SetDeviceName(std::string_view name);
  ZE_EXPORT std::string GetUUID() const;
  ZE_EXPORT std::string GetName() const;
  ZE_EXPORT std::string GetDeviceName() const;

  // Out of line, so that the library exports them.
  ZE_EXPORT void SetDefaultTime(int32_t milliseconds);
  int32_t GetWaitTimeout() const { return timeoutMs_.load(); }
  ZE_EXPORT void SetInterlaced(bool interlaced);
  bool IsInterlaced() const { return interlaced_.load(); }
  ZE_EXPORT bool IsStable() const;
  ZE_EXPORT void SetIsStable(bool stable);
  ZE_EXPORT void SetFramesPerSecond(float rate);
  int64_t GetHalfFramePeriodNs() const { return halfFramePeriodNs_.load(); }
  int32_t GetSourceKind() const { return sourceKind_; }
  // Whether the device delivers frames at its own rate, so the render clock may follow it.
  void SetCanDriveRenderClock(bool can) { canDrive_.store(can); }
  bool CanDriveRenderClock() const { return canDrive_.load(); }

  // From the source's own thread, once per frame.
  ZE_EXPORT void SignalNextFrame();
  // The frame driver's wait: true at a signal (or the second field's time), false on a time-out.
  ZE_EXPORT bool WaitNextFrame();
  // Drops pending signals.
  ZE_EXPORT void Reset();

 protected:
  int32_t sourceKind_ = kKindInput;

 private:
  static constexpr int32_t kMaxPendingSignals = 2;
  static constexpr int32_t kTimeoutsBeforeUnstable = 4;

  std::atomic<int32_t> timeoutMs_{14};
  mutable std::mutex namesLock_;
  std::string uuid_;
  std::string name_;
  std::string deviceName_;
  zeCountingEvent frameEvent_;
  std::atomic<int64_t> halfFramePeriodNs_{15'000'000};
  int64_t waitCounter_ = 0;  // the frame driver's alone
  std::atomic<bool> interlaced_{false};
  std::atomic<bool> canDrive_{false};
  std::atomic<bool> stable_{false};
  int32_t consecutiveTimeouts_ = 0;  // the frame driver's alone
  int64_t secondFieldDeadlineNs_ = 0;
};
