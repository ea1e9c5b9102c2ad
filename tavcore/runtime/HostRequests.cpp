#include "tavcore/runtime/HostRequests.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/clock/Clock.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/Event.h"

namespace tav {
namespace {

std::mutex g_hostSenderMutex;
// Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
// engine's) may reach it.
HostRequestSender& g_hostSender = *new HostRequestSender;
SendDataResponseSink& g_hostNoticeSink = *new SendDataResponseSink;

struct HostAnswerSlot {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<bh::data::SendData> answer;
  bool ended = false;  // the instance is being destroyed: no answer can come any more
};

// The questions waiting for their answers, so that a destruction can end their waits.
std::mutex g_waitingMutex;
// Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
// engine's) may reach it.
std::unordered_set<HostAnswerSlot*>& g_waiting = *new std::unordered_set<HostAnswerSlot*>;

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
  {
    // Counted before the flag is read: a destruction that raised it after this either finds the slot
    // or was seen here.
    std::lock_guard lock(g_waitingMutex);
    if (tav_data::IsShuttingDown()) return std::nullopt;
    g_waiting.insert(slot.get());
  }
  sender(request, [slot](const bh::data::SendData& answer) {
    std::lock_guard lock(slot->mutex);
    slot->answer = answer;
    slot->arrived.notify_all();
  });
  {
    std::unique_lock lock(slot->mutex);
    tavplatform::clock::WaitForMs(lock, slot->arrived, timeoutMs,
                                  [&] { return slot->answer.has_value() || slot->ended; });
  }
  std::lock_guard lock(g_waitingMutex);
  g_waiting.erase(slot.get());
  return std::move(slot->answer);
}

void EndHostRequests() {
  std::lock_guard lock(g_waitingMutex);
  for (HostAnswerSlot* slot : g_waiting) {
    std::lock_guard slotLock(slot->mutex);
    slot->ended = true;
    slot->arrived.notify_all();
  }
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
