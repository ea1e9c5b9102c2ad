#include "tavcore/runtime/HostRequests.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/clock/Clock.h"
#include "tavCore.pb.h"

namespace tav {
namespace {

std::mutex g_hostSenderMutex;
HostRequestSender g_hostSender;
SendDataResponseSink g_hostNoticeSink;

struct HostAnswerSlot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<bh::data::SendData> answer;
};

}  // namespace

void SetHostRequestSender(HostRequestSender sender) {
  std::lock_guard lock(g_hostSenderMutex);
  g_hostSender = std::move(sender);
}

std::optional<bh::data::SendData> AskHost(bh::data::SendDataResponse& request, int64_t timeoutMs) {
  HostRequestSender sender;
  {
    std::lock_guard lock(g_hostSenderMutex);
    sender = g_hostSender;
  }
  if (!sender) return std::nullopt;
  // Shared with the handler: an answer after the wait gave up lands in a slot nobody reads.
  auto slot = std::make_shared<HostAnswerSlot>();
  sender(request, [slot](const bh::data::SendData& answer) {
    std::lock_guard lock(slot->mutex);
    slot->answer = answer;
    slot->arrived.notify_all();
  });
  std::unique_lock lock(slot->mutex);
  tavplatform::clock::WaitForMs(lock, slot->arrived, timeoutMs, [&] { return slot->answer.has_value(); });
  return std::move(slot->answer);
}

void SetSendDataResponseSink(SendDataResponseSink sink) {
  std::lock_guard lock(g_hostSenderMutex);
  g_hostNoticeSink = std::move(sink);
}

void SendDataResponseToHost(const bh::data::SendDataResponse& response) {
  SendDataResponseSink sink;
  {
    std::lock_guard lock(g_hostSenderMutex);
    sink = g_hostNoticeSink;
  }
  if (sink) sink(response);
}

}  // namespace tav
