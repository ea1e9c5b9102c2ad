#pragma once
// The capture questions the instance has put to the host (a Resi event's name, whether to stop) and
// what to do with each answer. An answer arrives on a host thread; its follow-up runs on the
// trigger loop. Closing (at shut-down) forgets every question, so a late answer does nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "tavcore/runtime/EventLoop.h"

namespace bh::data {
class Action_CaptureType;
class CaptureActionRequest;
class CaptureActionResponse;
}  // namespace bh::data

namespace tav::triggering {

class CaptureRequests {
 public:
  using AnswerHandler = std::function<void(const bh::data::CaptureActionResponse&)>;

  explicit CaptureRequests(std::weak_ptr<event_loop::IEventLoop> loop) : loop_(std::move(loop)) {}

  // Sends the question with a new message id (the first is 2) and keeps the handler for the answer.
  void Send(const bh::data::CaptureActionRequest& request, AnswerHandler handler);
  // Runs the handler of that id on the trigger loop and forgets the question; an unknown id, or
  // any id once closed, is ignored. Any thread.
  void Complete(int32_t messageId, const bh::data::CaptureActionResponse& response);
  // While a question waits, capture actions neither start nor stop anything.
  bool AnyPending() const;
  void Close();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<int32_t, AnswerHandler> pending_;
  std::weak_ptr<event_loop::IEventLoop> loop_;
  bool closed_ = false;
  std::atomic<int32_t> lastId_{1};
};

// Tells the host a capture action failed with the code; no answer is expected.
void ReportCaptureError(int32_t code, const bh::data::Action_CaptureType& capture);

}  // namespace tav::triggering
