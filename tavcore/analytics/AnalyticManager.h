#pragma once
// The gate between the producers of analytic records and the recorder: records wait while the
// user's analytics preference is unknown, are dropped while it is off, and go to the recorder on
// the manager's own loop while it is on, so that no producer waits for the network. Nothing leaves
// the process, an earlier run's cache included, before the preference is known to be on.
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/runtime/Event.h"
#include "tavcore/runtime/EventLoop.h"

namespace bh::data {
class Preferences;
}  // namespace bh::data

class AnalyticManager {
 public:
  explicit AnalyticManager(std::shared_ptr<tav::event_loop::LoopClock> clock = tav::event_loop::LoopClock::Steady());
  ~AnalyticManager();
  AnalyticManager(const AnalyticManager&) = delete;
  AnalyticManager& operator=(const AnalyticManager&) = delete;

  // The one entry of producers, from any thread.
  static void PostEvent(const std::string& record);
  void HandleEvent(const std::string& record);
  void OnPreferencesChanged(const bh::data::Preferences& preferences);

  // Runs `function` on the manager's loop after every job posted so far (tests wait on it).
  void WaitIdle();

 private:
  void RecordEvent(const std::string& record);
  void FlushPendingEvents();
  void CreateRecorder();

  std::vector<std::string> pending_records_;
  std::mutex mutex_;
  std::atomic<void*> recorder_{nullptr};
  bool recorder_posted_ = false;     // under mutex_
  std::atomic<bool> recorder_failed_{false};
  std::atomic<bool> closing_{false};
  tav::event_loop::EventLoop loop_;
  std::optional<bool> analytics_enabled_;
  tav_data::EventId preferences_subscription_;
  std::once_flag flush_once_;
  std::shared_future<void> flush_task_;  // under mutex_
  std::shared_ptr<tav::event_loop::Timer> preferences_timer_;
};

// The recorder's callback for each cache discard it counted: one analytic_reset event.
void RecordAnalyticResetEvent();
