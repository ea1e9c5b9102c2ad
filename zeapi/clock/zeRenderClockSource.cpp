#include "zeapi/clock/zeRenderClockSource.h"

#include "platform/clock/Clock.h"

void zeRenderClockSource::SetName(std::string_view name) {
  std::lock_guard<std::mutex> guard(namesLock_);
  name_.assign(name);
}

void zeRenderClockSource::SetUUID(std::string_view uuid) {
  std::lock_guard<std::mutex> guard(namesLock_);
  uuid_.assign(uuid);
}

void zeRenderClockSource::SetDeviceName(std::string_view name) {
  std::lock_guard<std::mutex> guard(namesLock_);
  deviceName_.assign(name);
}

std::string zeRenderClockSource::GetUUID() const {
  std::lock_guard<std::mutex> guard(namesLock_);
  return uuid_;
}

std::string zeRenderClockSource::GetName() const {
  std::lock_guard<std::mutex> guard(namesLock_);
  return name_;
}

std::string zeRenderClockSource::GetDeviceName() const {
  std::lock_guard<std::mutex> guard(namesLock_);
  return deviceName_;
}

void zeRenderClockSource::SetDefaultTime(int32_t milliseconds) { timeoutMs_.store(milliseconds); }

void zeRenderClockSource::SetInterlaced(bool interlaced) { interlaced_.store(interlaced); }

bool zeRenderClockSource::IsStable() const { return stable_.load(); }

void zeRenderClockSource::SetIsStable(bool stable) { stable_.store(stable); }

void zeRenderClockSource::SetFramesPerSecond(float rate) {
  if (!(rate > 0.0f)) return;
  const float half = 1.0f / rate * 0.5f * 1'000'000'000.0f;
  halfFramePeriodNs_.store(static_cast<int64_t>(half));
}

void zeRenderClockSource::SignalNextFrame() {
  stable_.store(true);
  timeoutMs_.store(60);
  frameEvent_.SignalIfBelow(kMaxPendingSignals);
}

bool zeRenderClockSource::WaitNextFrame() {
  const int64_t call = waitCounter_++;
  if (interlaced_.load() && call % 2 == 0) {
    // The second field: sleep in whole milliseconds, rounded up, until its deadline.
    for (;;) {
      const int64_t remaining = secondFieldDeadlineNs_ - tavplatform::clock::NowNs();
      if (remaining <= 0) break;
      const int64_t milliseconds = remaining / 1'000'000 + (remaining % 1'000'000 != 0 ? 1 : 0);
      tavplatform::clock::SleepForNs(milliseconds * 1'000'000);
    }
    return true;
  }
  const bool signalled = frameEvent_.Wait(timeoutMs_.load()) == 0;
  secondFieldDeadlineNs_ = tavplatform::clock::NowNs() + halfFramePeriodNs_.load();
  if (signalled) {
    consecutiveTimeouts_ = 0;
    stable_.store(true);
    return true;
  }
  if (consecutiveTimeouts_++ >= kTimeoutsBeforeUnstable) stable_.store(false);
  return false;
}

void zeRenderClockSource::Reset() { frameEvent_.Reset(); }
