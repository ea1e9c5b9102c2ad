#pragma once
// A loop for an engine driven by hand: timers are ignored, and posted functions wait until the test
// runs them on its own thread.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tavcore/runtime/EventLoop.h"

namespace tav::test {

class HeldEventLoop final : public event_loop::IEventLoop {
 public:
  void Start(uint32_t) override {}
  void Stop() override {}
  void StopAndDetach() override {}
  void AddTimer(std::shared_ptr<event_loop::Timer>) override {}
  void RemoveTimer(std::shared_ptr<event_loop::Timer>) override {}
  bool IsRunning() override { return true; }
  void Post(std::function<void()> function) override { posted.push_back(std::move(function)); }
  std::shared_ptr<event_loop::Timer> CreateTimer(const std::function<void()>&, int64_t, bool) override {
    return nullptr;
  }
  // Runs what was posted, including what that posts in turn; returns how many ran.
  size_t RunPosted() {
    size_t ran = 0;
    while (!posted.empty()) {
      const auto now = std::exchange(posted, {});
      for (const auto& function : now) function();
      ran += now.size();
    }
    return ran;
  }
  std::vector<std::function<void()>> posted;

 private:
  std::shared_ptr<event_loop::Job> InternalQueueJob(const std::function<void()>&,
                                                    const std::function<void(event_loop::JobStatus)>&) override {
    return nullptr;
  }
};

}  // namespace tav::test
