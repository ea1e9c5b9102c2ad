#include "tavcore/host/HostCallbacks.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/Log.h"

namespace tav {
namespace {

// A host's callbacks with the door they are called through. Records are never freed (a thread may
// hold one while it calls); one let go in time is used again.
struct HostRecord {
  TavCoreInstanceCreateInfo info{};
  HostDoor door;
};

struct HostRecords {
  std::mutex mutex;
  std::vector<HostRecord*> spare;
  HostRecord empty;  // current while no host's is
};

HostRecords& Records() {
  static auto* records = new HostRecords;
  return *records;
}

std::atomic<HostRecord*> g_record{&Records().empty};
std::atomic<bool> g_slotOccupied{false};

HostRecord* TakeRecord() {
  HostRecords& records = Records();
  std::lock_guard lock(records.mutex);
  if (records.spare.empty()) return new HostRecord;
  HostRecord* record = records.spare.back();
  records.spare.pop_back();
  return record;
}

// Makes `record` current; the one it replaces is kept for reuse unless a stop may still hold it (its
// door closed: the stop is bound to it), or `nothingLeft` says that nothing of its instance runs.
void MakeCurrent(HostRecord* record, bool nothingLeft = false) {
  SetCurrentHostDoor(&record->door);
  HostRecord* previous = g_record.exchange(record);
  if (previous == record || previous == &Records().empty || (!previous->door.IsOpen() && !nothingLeft)) return;
  std::lock_guard lock(Records().mutex);
  Records().spare.push_back(previous);
}

// Calls the pair's function with the arguments and the pair's user pointer, or reports its absence.
template <typename Function, typename... Args>
void Forward(Function function, void* user, const char* missing, Args... args) {
  const HostCall call;
  if (!call) return;
  if (function != nullptr) {
    function(args..., user);
    return;
  }
  ReportHandledException(missing);
}

// Serialises the message for one of the callbacks that take bytes.
template <typename Send>
void ForwardBytes(bool present, const char* missing, const google::protobuf::MessageLite& message, Send send) {
  const HostCall call;
  if (!call) return;
  if (!present) {
    ReportHandledException(missing);
    return;
  }
  const std::string bytes = message.SerializeAsString();
  send(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

using Pending = std::variant<std::promise<bh::data::SendData>, std::function<void(const bh::data::SendData&)>>;

struct PendingRequests {
  std::mutex mutex;
  int32_t nextId = 1;
  std::map<int32_t, Pending> entries;

  // Wraps back to 1 past the largest id, and never hands out an id that is still pending.
  int32_t TakeId() {
    int32_t id;
    do {
      id = nextId;
      nextId = nextId == INT32_MAX ? 1 : nextId + 1;
    } while (entries.count(id) != 0);
    return id;
  }
};

PendingRequests& Requests() {
  static PendingRequests requests;
  return requests;
}

void Register(bh::data::SendDataResponse& request, Pending pending) {
  PendingRequests& r = Requests();
  int32_t id;
  {
    std::lock_guard lock(r.mutex);
    id = r.TakeId();
    r.entries.emplace(id, std::move(pending));
  }
  request.set_message_id(id);
  InvokeSendDataResponseCallback(request);
}

// The handled-exception sink of the runtime while a host record is installed.
bool SendHandledException(const std::string& text, void*) {
  const TavCoreInstanceCreateInfo& slot = RecordSlot();
  TavSendDataResponseCallback function = slot.sendDataResponse;
  if (function == nullptr) return false;
  bh::data::SendDataResponse message;
  message.mutable_handled_exception()->set_description(text);
  const std::string bytes = message.SerializeAsString();
  function(slot.sendDataResponseUser, reinterpret_cast<const uint8_t*>(bytes.data()),
           static_cast<int32_t>(bytes.size()));
  return true;
}

}  // namespace

HostDoor& UseHostRecord(const TavCoreInstanceCreateInfo& info) {
  HostRecord* current = g_record.load();
  if (current != &Records().empty && current->door.IsOpen() &&
      std::memcmp(&current->info, &info, sizeof info) == 0)
    return current->door;
  HostRecord* record = TakeRecord();
  std::memcpy(&record->info, &info, sizeof record->info);
  record->door.Open();
  MakeCurrent(record);
  return record->door;
}

bool FillRecordSlot(const TavCoreInstanceCreateInfo& info) {
  if (g_slotOccupied.load()) return false;
  UseHostRecord(info);
  g_slotOccupied.store(true);
  SetHandledExceptionSink(&SendHandledException, nullptr);
  SetHostRequestSender(&SendRequestToHostWithCallback);
  SetSendDataResponseSink(&InvokeSendDataResponseCallback);
  return true;
}

void EmptyRecordSlot(bool nothingLeft) {
  SetHostRequestSender(nullptr);
  SetHandledExceptionSink(nullptr, nullptr);
  SetSendDataResponseSink(nullptr);
  g_slotOccupied.store(false);
  MakeCurrent(&Records().empty, nothingLeft);
}

bool IsRecordSlotOccupied() { return g_slotOccupied.load(); }

const TavCoreInstanceCreateInfo& RecordSlot() { return g_record.load()->info; }


void InvokeTriggerTransferCallback(void* clientContext, void* transfer) {
  const HostCall call;
  if (!call) return;
  const auto& s = RecordSlot();
  if (s.triggerTransfer == nullptr) {
    LogWarning("TriggerTransfer callback not set");
    return;
  }
  s.triggerTransfer(clientContext, transfer, s.triggerTransferUser);
}

void InvokeAsyncTriggerTransferCallback(void* clientContext, void* transfer) {
  const auto& s = RecordSlot();
  Forward(s.asyncTriggerTransfer, s.asyncTriggerTransferUser, "AsyncTriggerTransfer callback not set", clientContext,
          transfer);
}

void InvokeOperationStateChangedCallback(void* operation, int32_t state) {
  const auto& s = RecordSlot();
  Forward(s.operationStateChanged, s.operationStateChangedUser, "OperationStateChanged callback not set", operation,
          state);
}

void InvokeResourceStateChangedCallback(void* resource, int32_t state, void* detail) {
  const auto& s = RecordSlot();
  Forward(s.resourceStateChanged, s.resourceStateChangedUser, "ResourceStateChanged callback not set", resource, state,
          detail);
}

void InvokeTransportStatusChangedCallback(void* status, const TavUUID* object) {
  const auto& s = RecordSlot();
  Forward(s.transportStatusChanged, s.transportStatusChangedUser, "TransportStatusChanged callback not set", status,
          object);
}

void InvokeAudioInputStatusCallback(TavAudioInputStatus* status) {
  const auto& s = RecordSlot();
  Forward(s.audioInputStatus, s.audioInputStatusUser, "AudioInputStatus callback not set", status);
}

void InvokeScreenCaptureStatusChangedCallback(void* status) {
  const auto& s = RecordSlot();
  Forward(s.screenCaptureStatusChanged, s.screenCaptureStatusChangedUser,
          "ScreenCaptureStatusChanged callback not set", status);
}

void InvokeResiCallback(void* status) {
  const auto& s = RecordSlot();
  Forward(s.resi, s.resiUser, "Resi callback not set", status);
}

void InvokeCloseDisplayButtonCallback(int32_t mask) {
  const auto& s = RecordSlot();
  Forward(s.closeDisplayButton, s.closeDisplayButtonUser, "CloseDisplayButton callback not set", mask);
}

void InvokeVideoInputStatusCallback(void* status) {
  const auto& s = RecordSlot();
  Forward(s.videoInputStatus, s.videoInputStatusUser, "VideoInputStatus callback not set", status);
}

void InvokeImageRequestCallback(TavImageRequest* request) {
  const auto& s = RecordSlot();
  Forward(s.imageRequest, s.imageRequestUser, "ImageRequest callback not set", request);
}

void InvokeCommunicationCallback(const bh::data::Action_CommunicationType& message) {
  const auto& s = RecordSlot();
  ForwardBytes(s.communication != nullptr, "Communication callback not set", message,
               [&](const uint8_t* bytes, int32_t length) { s.communication(bytes, length, s.communicationUser); });
}

void InvokeAudioInputActionCallback(const bh::data::Action_AudioInputType& message) {
  const auto& s = RecordSlot();
  ForwardBytes(s.audioInputAction != nullptr, "AudioInputAction callback not set", message,
               [&](const uint8_t* bytes, int32_t length) { s.audioInputAction(bytes, length, s.audioInputActionUser); });
}

void InvokeSendDataResponseCallback(const bh::data::SendDataResponse& message) {
  const auto& s = RecordSlot();
  ForwardBytes(s.sendDataResponse != nullptr, "SendDataResponse callback not set", message,
               [&](const uint8_t* bytes, int32_t length) { s.sendDataResponse(s.sendDataResponseUser, bytes, length); });
}

std::future<bh::data::SendData> SendRequestToHost(bh::data::SendDataResponse& request) {
  std::promise<bh::data::SendData> promise;
  std::future<bh::data::SendData> answer = promise.get_future();
  Register(request, std::move(promise));
  return answer;
}

void SendRequestToHostWithCallback(bh::data::SendDataResponse& request,
                                   std::function<void(const bh::data::SendData&)> callback) {
  Register(request, std::move(callback));
}

bool ResolveHostRequest(const bh::data::SendData& answer) {
  const int32_t id = answer.message_id();
  if (id == 0) return false;
  PendingRequests& r = Requests();
  Pending pending;
  {
    std::lock_guard lock(r.mutex);
    // Never hand out an id the host has used; past the largest id the counter starts again at 1.
    if (id >= r.nextId) r.nextId = id == INT32_MAX ? 1 : id + 1;
    auto it = r.entries.find(id);
    if (it == r.entries.end()) return false;
    pending = std::move(it->second);
    r.entries.erase(it);
  }
  if (auto* promise = std::get_if<std::promise<bh::data::SendData>>(&pending)) {
    promise->set_value(answer);
  } else {
    std::get<std::function<void(const bh::data::SendData&)>>(pending)(answer);
  }
  return true;
}

int32_t PeekNextMessageId() {
  PendingRequests& r = Requests();
  std::lock_guard lock(r.mutex);
  return r.nextId;
}

}  // namespace tav
