#include "tavcore/triggering/actions/CaptureRequests.h"

#include "tavCore.pb.h"
#include "tavcore/runtime/HostRequests.h"

namespace tav::triggering {

void CaptureRequests::Send(const bh::data::CaptureActionRequest& request, AnswerHandler handler) {
  bh::data::SendDataResponse message;
  *message.mutable_capture_action_request() = request;
  const int32_t id = ++lastId_;
  message.set_message_id(id);
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_.emplace(id, std::move(handler));
  }
  SendDataResponseToHost(message);
}

void CaptureRequests::Complete(int32_t messageId, const bh::data::CaptureActionResponse& response) {
  AnswerHandler handler;
  std::shared_ptr<event_loop::IEventLoop> loop;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(messageId);
    if (closed_ || found == pending_.end()) return;
    handler = std::move(found->second);
    pending_.erase(found);
    loop = loop_.lock();
  }
  if (loop && handler) loop->Post([handler = std::move(handler), response] { handler(response); });
}

bool CaptureRequests::AnyPending() const {
  std::lock_guard lock(mutex_);
  return !pending_.empty();
}

void CaptureRequests::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_.clear();
  loop_.reset();
}

void ReportCaptureError(int32_t code, const bh::data::Action_CaptureType& capture) {
  bh::data::SendDataResponse message;
  message.set_message_id(0);
  auto* error = message.mutable_capture_action_request()->mutable_error();
  error->set_error_code(code);
  *error->mutable_capture_action() = capture;
  SendDataResponseToHost(message);
}

}  // namespace tav::triggering
