#include "tavcore/triggering/HostResponses.h"

#include <mutex>

namespace tav::triggering {
namespace {
std::mutex& ResponseSinkMutex() {
  static std::mutex mutex;
  return mutex;
}
SendDataResponseSink& ResponseSinkSlot() {
  static SendDataResponseSink sink;
  return sink;
}
}  // namespace

void SetSendDataResponseSink(SendDataResponseSink sink) {
  std::lock_guard lock(ResponseSinkMutex());
  ResponseSinkSlot() = std::move(sink);
}

void SendDataResponseToHost(const bh::data::SendDataResponse& response) {
  SendDataResponseSink sink;
  {
    std::lock_guard lock(ResponseSinkMutex());
    sink = ResponseSinkSlot();
  }
  if (sink) sink(response);
}

}  // namespace tav::triggering
