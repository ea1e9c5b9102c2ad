#include "zeapi/clock/zeRenderClockNetworkSync.h"

#include <algorithm>

#include "platform/clock/Clock.h"

void zeRenderClockNetworkSync::SetTimeSource(const IRenderTime* time) {
  std::lock_guard<std::mutex> guard(mutex_);
  time_ = time;
  nextDeadline_ = static_cast<int64_t>(LocalTime()) + period_;
}

void zeRenderClockNetworkSync::SetClockSyncContext(ClockSync::ClockSyncContext* context) {
  // Once this returns no frame uses the previous context: its owner destroys it next.
  std::lock_guard<std::mutex> use(contextUse_);
  ClockSync::ClockSyncContext* previous = context_.exchange(context);
  if (previous == nullptr && context != nullptr) firstFrameTime_.store(true);
}

void zeRenderClockNetworkSync::SetFrameCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> guard(callbackLock_);
  frameCallback_ = std::move(callback);
}

bool zeRenderClockNetworkSync::WaitNextFrame() {
  bool follower = false;
  {
    std::lock_guard<std::mutex> use(contextUse_);
    ClockSync::ClockSyncContext* context = context_.load();
    follower = context != nullptr && !context->IsMaster();
  }
  if (follower) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const int64_t local = static_cast<int64_t>(LocalTime());
      if (local >= nextDeadline_) break;
      // The local time runs with the engine clock; a master frame time may move the deadline,
      // so every wake-up reads it again.
      const uint64_t version = deadlineVersion_;
      tavplatform::clock::WaitUntil(lock, condition_, tavplatform::clock::DeadlineAfterNs(nextDeadline_ - local),
                                    [&] { return deadlineVersion_ != version; });
    }
    nextDeadline_ += period_;
    return false;
  }
  const bool result = zeRenderClock::WaitNextFrame();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    nextDeadline_ = static_cast<int64_t>(LocalTime()) + period_;
  }
  if (!result) return result;
  {
    std::lock_guard<std::mutex> use(contextUse_);
    ClockSync::ClockSyncContext* context = context_.load();
    if (context == nullptr) return result;
    context->PublishFrameTime(time_ != nullptr ? time_->GetNetworkTime() : 0);
  }
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback = frameCallback_;
  }
  if (callback) callback();
  return true;
}

void zeRenderClockNetworkSync::OnMasterFrameTime(uint64_t networkTime) {
  if (time_ == nullptr) return;
  const int64_t t = static_cast<int64_t>(time_->NetworkTimeToLocalTime(networkTime));
  std::lock_guard<std::mutex> guard(mutex_);
  if (firstFrameTime_.exchange(false)) {
    lastMasterFrameTime_ = t;
    return;
  }
  const int64_t error =
      std::clamp<int64_t>(t - (lastMasterFrameTime_ + period_), -kMaxPeriodStepNs, kMaxPeriodStepNs);
  period_ = static_cast<uint32_t>(static_cast<int64_t>(period_) + error);
  nextDeadline_ = t + period_;
  const int64_t local = static_cast<int64_t>(LocalTime());
  // Whole periods at once: a frame time from far back must not cost one step per period.
  if (nextDeadline_ < local && period_ > 0)
    nextDeadline_ += (local - nextDeadline_ + period_ - 1) / period_ * static_cast<int64_t>(period_);
  ++deadlineVersion_;
  condition_.notify_all();
  lastMasterFrameTime_ = t;
}

void zeRenderClockNetworkSync::SetFramesPerSecond(float rate) {
  if (!(rate > 0.0f)) return;
  std::lock_guard<std::mutex> guard(mutex_);
  period_ = static_cast<uint32_t>(1e9f / rate);
  nextDeadline_ = static_cast<int64_t>(LocalTime()) + period_;
}

uint32_t zeRenderClockNetworkSync::GetPeriod() {
  std::lock_guard<std::mutex> guard(mutex_);
  return period_;
}

int64_t zeRenderClockNetworkSync::GetNextDeadline() {
  std::lock_guard<std::mutex> guard(mutex_);
  return nextDeadline_;
}
