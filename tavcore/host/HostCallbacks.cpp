#include "tavcore/host/HostCallbacks.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <variant>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"

namespace tav {
namespace {

// A host's callbacks with the door they are called through (the door leads back to them). Records
// are never freed (a thread may hold one while it calls); one whose instance left nothing running is
// used again.
struct HostRecord {
  HostRecord() { door.SetRecord(&info); }
  HostDoor door;  // first: a record's door leads back to the record
  TavCoreInstanceCreateInfo info{};
  // Made for the record's first instance, never freed (a kept core's threads may still look up).
  InterfaceRegistry* registry = nullptr;
};
static_assert(std::is_standard_layout_v<HostRecord>);

struct HostRecords {
  std::mutex mutex;
  std::vector<HostRecord*> spare;
  HostRecord empty;  // current while no host's is
  int inMemory = 0;  // records of instances not let go (the slot is occupied while there is one)
};

HostRecords& Records() {
  static auto* records = new HostRecords;
  return *records;
}

// The record of threads bound to no door; it changes, with the current door, under the records' lock.
std::atomic<HostRecord*> g_record{&Records().empty};

void MakeCurrent(HostRecord* record) {
  g_record.store(record);
  SetCurrentHostDoor(&record->door);
}

// The record whose door this is (every door that OpenHostRecord handed out is one).
HostRecord* RecordOf(HostDoor& door) { return reinterpret_cast<HostRecord*>(&door); }

HostRecord* TakeRecord(const TavCoreInstanceCreateInfo& info) {
  HostRecords& records = Records();
  HostRecord* record = nullptr;
  {
    std::lock_guard lock(records.mutex);
    if (!records.spare.empty()) {
      record = records.spare.back();
      records.spare.pop_back();
    }
  }
  if (record == nullptr) record = new HostRecord;
  std::memcpy(&record->info, &info, sizeof record->info);
  record->door.Open();
  return record;
}

// The runtime's handled exceptions and requests go to the host while a record is in memory; each
// finds its host through the calling thread's door.
void InstallSinks(bool installed);

// Counts a record of an instance in or out (under the records' lock); the sinks follow the count.
bool CountInMemory(int change) {
  HostRecords& records = Records();
  std::lock_guard lock(records.mutex);
  const bool occupied = records.inMemory > 0;
  records.inMemory += change;
  if (records.inMemory < 0) records.inMemory = 0;
  if (occupied != (records.inMemory > 0)) InstallSinks(records.inMemory > 0);
  return occupied;
}

// `record` is not the current one any more (when it was): threads bound to no door get the empty
// record, never a newer instance's taken away.
void StopBeingCurrent(HostRecord* record) {
  std::lock_guard lock(Records().mutex);
  if (g_record.load() == record) MakeCurrent(&Records().empty);
}

void Spare(HostRecord* record) {
  std::lock_guard lock(Records().mutex);
  Records().spare.push_back(record);
}

// The record of the host a call (in progress on this thread) went through.
const TavCoreInstanceCreateInfo& CalledRecord() {
  const HostDoor* door = InnermostHostCallDoor();
  const TavCoreInstanceCreateInfo* record = door != nullptr ? door->Record() : nullptr;
  return record != nullptr ? *record : Records().empty.info;
}

using Info = TavCoreInstanceCreateInfo;

// Calls the pair's function with the arguments and the pair's user pointer, or reports its absence:
// the pair of the host whose door the call went through.
template <auto Function, auto User, typename... Args>
void Forward(const char* missing, Args... args) {
  CallHost(CallingThreadsDoor(), [&] {
    const Info& s = CalledRecord();
    if (s.*Function != nullptr) {
      (s.*Function)(args..., s.*User);
      return;
    }
    ReportHandledException(missing);
  });
}

// Serialises the message for one of the callbacks that take bytes.
template <auto Function, typename Send>
void ForwardBytes(const char* missing, const google::protobuf::MessageLite& message, Send send) {
  CallHost(CallingThreadsDoor(), [&] {
    const Info& s = CalledRecord();
    if (s.*Function == nullptr) {
      ReportHandledException(missing);
      return;
    }
    const std::string bytes = message.SerializeAsString();
    send(s, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  });
}

using Pending =
    std::variant<std::promise<bh::data::SendData>, std::function<void(const bh::data::SendData&)>>;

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
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static PendingRequests& requests = *new PendingRequests;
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
// Runs inside the report's host call: the report goes to the host whose door it went through.
bool SendHandledException(const std::string& text, void*) {
  const TavCoreInstanceCreateInfo& slot = CalledRecord();
  TavSendDataResponseCallback function = slot.sendDataResponse;
  if (function == nullptr) return false;
  bh::data::SendDataResponse message;
  message.mutable_handled_exception()->set_description(text);
  const std::string bytes = message.SerializeAsString();
  function(slot.sendDataResponseUser, reinterpret_cast<const uint8_t*>(bytes.data()),
           static_cast<int32_t>(bytes.size()));
  return true;
}

void InstallSinks(bool installed) {
  SetHandledExceptionSink(installed ? &SendHandledException : nullptr, nullptr);
  SetHostRequestSender(installed ? HostRequestSender(&SendRequestToHostWithCallback) : HostRequestSender());
  SetSendDataResponseSink(installed ? SendDataResponseSink(&InvokeSendDataResponseCallback)
                                    : SendDataResponseSink());
}

}  // namespace

HostDoor& OpenHostRecord(const TavCoreInstanceCreateInfo& info, bool* occupied) {
  HostRecord* record = TakeRecord(info);
  const bool was = CountInMemory(1);
  if (occupied != nullptr) *occupied = was;
  {
    std::lock_guard lock(Records().mutex);
    MakeCurrent(record);
  }
  return record->door;
}

bool ReleaseHostRecord(HostDoor& door, bool nothingLeft, std::chrono::milliseconds bound) {
  HostRecord* record = RecordOf(door);
  const bool left = door.Close(bound);
  StopBeingCurrent(record);
  if (!nothingLeft) return left;
  CountInMemory(-1);
  // A call still in progress goes on reading the record and leaves through its door: the record stays
  // closed for good rather than open for a later host beneath that call.
  if (left) Spare(record);
  return left;
}

InterfaceRegistry& OpenInstanceRegistry(HostDoor& door) {
  HostRecord* record = RecordOf(door);
  // A record is used again only once nothing of its earlier instance runs: what its registry still
  // holds has expired.
  if (record->registry == nullptr)
    record->registry = new InterfaceRegistry;
  else
    record->registry->Clear();
  door.SetRegistry(record->registry);
  return *record->registry;
}

bool FillRecordSlot(const TavCoreInstanceCreateInfo& info) {
  if (IsRecordSlotOccupied()) return false;
  OpenHostRecord(info, nullptr);
  return true;
}

void EmptyRecordSlot() {
  HostRecords& records = Records();
  std::lock_guard lock(records.mutex);
  if (records.inMemory > 0) InstallSinks(false);
  records.inMemory = 0;
  HostRecord* previous = g_record.load();
  MakeCurrent(&records.empty);
  // A test host's record, still open, is let go; one an instance closed may still be bound to a thread.
  if (previous != &records.empty && previous->door.IsOpen()) records.spare.push_back(previous);
}

bool IsRecordSlotOccupied() {
  std::lock_guard lock(Records().mutex);
  return Records().inMemory > 0;
}

const TavCoreInstanceCreateInfo& RecordSlot() {
  const TavCoreInstanceCreateInfo* record = CallingThreadsDoor().Record();
  return record != nullptr ? *record : Records().empty.info;
}

void InvokeTriggerTransferCallback(void* clientContext, void* transfer) {
  CallHost(CallingThreadsDoor(), [&] {
    const Info& s = CalledRecord();
    if (s.triggerTransfer == nullptr) {
      LogWarning("TriggerTransfer callback not set");
      return;
    }
    s.triggerTransfer(clientContext, transfer, s.triggerTransferUser);
  });
}

void InvokeAsyncTriggerTransferCallback(void* clientContext, void* transfer) {
  Forward<&Info::asyncTriggerTransfer, &Info::asyncTriggerTransferUser>(
      "AsyncTriggerTransfer callback not set", clientContext, transfer);
}

void InvokeOperationStateChangedCallback(void* operation, int32_t state) {
  Forward<&Info::operationStateChanged, &Info::operationStateChangedUser>(
      "OperationStateChanged callback not set", operation, state);
}

void InvokeResourceStateChangedCallback(void* resource, int32_t state, void* detail) {
  Forward<&Info::resourceStateChanged, &Info::resourceStateChangedUser>(
      "ResourceStateChanged callback not set", resource, state, detail);
}

void InvokeTransportStatusChangedCallback(void* status, const TavUUID* object) {
  Forward<&Info::transportStatusChanged, &Info::transportStatusChangedUser>(
      "TransportStatusChanged callback not set", status, object);
}

void InvokeAudioInputStatusCallback(TavAudioInputStatus* status) {
  Forward<&Info::audioInputStatus, &Info::audioInputStatusUser>("AudioInputStatus callback not set", status);
}

void InvokeScreenCaptureStatusChangedCallback(void* status) {
  Forward<&Info::screenCaptureStatusChanged, &Info::screenCaptureStatusChangedUser>(
      "ScreenCaptureStatusChanged callback not set", status);
}

void InvokeResiCallback(void* status) {
  Forward<&Info::resi, &Info::resiUser>("Resi callback not set", status);
}

void InvokeCloseDisplayButtonCallback(int32_t mask) {
  Forward<&Info::closeDisplayButton, &Info::closeDisplayButtonUser>("CloseDisplayButton callback not set",
                                                                    mask);
}

void InvokeVideoInputStatusCallback(void* status) {
  Forward<&Info::videoInputStatus, &Info::videoInputStatusUser>("VideoInputStatus callback not set", status);
}

void InvokeImageRequestCallback(TavImageRequest* request) {
  Forward<&Info::imageRequest, &Info::imageRequestUser>("ImageRequest callback not set", request);
}

void InvokeCommunicationCallback(const bh::data::Action_CommunicationType& message) {
  ForwardBytes<&Info::communication>("Communication callback not set", message,
                                     [](const Info& s, const uint8_t* bytes, int32_t length) {
                                       s.communication(bytes, length, s.communicationUser);
                                     });
}

void InvokeAudioInputActionCallback(const bh::data::Action_AudioInputType& message) {
  ForwardBytes<&Info::audioInputAction>("AudioInputAction callback not set", message,
                                        [](const Info& s, const uint8_t* bytes, int32_t length) {
                                          s.audioInputAction(bytes, length, s.audioInputActionUser);
                                        });
}

void InvokeSendDataResponseCallback(const bh::data::SendDataResponse& message) {
  ForwardBytes<&Info::sendDataResponse>("SendDataResponse callback not set", message,
                                        [](const Info& s, const uint8_t* bytes, int32_t length) {
                                          s.sendDataResponse(s.sendDataResponseUser, bytes, length);
                                        });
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
