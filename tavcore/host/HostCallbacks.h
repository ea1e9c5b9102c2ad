#pragma once
// Everything that flows from the core back to the host goes through here: the process-wide copy of
// the creation record with its callback pairs, the notification forwarders, handled exceptions and
// the requests the core sends to the host and waits on.
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/runtime/Log.h"

namespace bh::data {
class Action_AudioInputType;
class Action_CommunicationType;
class SendData;
class SendDataResponse;
}  // namespace bh::data

namespace tav {

class HostDoor;
class InterfaceRegistry;

// Each instance's record of the host's callbacks, with a door of its own (every call into the host
// goes through a door, and the door leads to its record's callbacks). The instance binds the door to
// the threads it starts and to the exports called on it; threads bound to none use the record made
// current last. `occupied` tells whether another instance's record was still in memory (the record
// slot was occupied): runtime handled exceptions go to the host as SendDataResponse messages while
// any record is.
HostDoor& OpenHostRecord(const TavCoreInstanceCreateInfo& info, bool* occupied);
// Closes the record's door (no thread bound to it calls its host again), waits at most `bound` for the
// calls in progress through it, and makes it current no more. `nothingLeft`: no thread of the record's
// instance runs any more, so that the record is out of memory (the slot counts it no more) and can be
// used again once no call is in progress through it; otherwise it stays closed for good. False when a
// call was still in progress past the bound.
bool ReleaseHostRecord(HostDoor& door, bool nothingLeft,
                       std::chrono::milliseconds bound = std::chrono::milliseconds::max());
// The interface registry of the instance whose record `door` (one OpenHostRecord gave) leads to, set
// on the door: threads bound to it find that instance's controllers only. Kept with the record, which
// is never freed, and emptied when the record serves a new instance.
InterfaceRegistry& OpenInstanceRegistry(HostDoor& door);
// For tests that act as a host without an instance: fill makes a record current when no record is
// in memory (false when one is); empty lets every record go and makes none current.
bool FillRecordSlot(const TavCoreInstanceCreateInfo& info);
void EmptyRecordSlot();
bool IsRecordSlotOccupied();
// The record of the calling thread's door (the empty record when the door leads to none).
const TavCoreInstanceCreateInfo& RecordSlot();

// Notification forwarders: the pair's function with the caller's arguments and the pair's user
// pointer; a missing function drops the notification and says so ("<Name> callback not set").
void InvokeTriggerTransferCallback(void* clientContext, void* transfer);
void InvokeAsyncTriggerTransferCallback(void* clientContext, void* transfer);
void InvokeOperationStateChangedCallback(void* operation, int32_t state);
void InvokeResourceStateChangedCallback(void* resource, int32_t state, void* detail);
void InvokeTransportStatusChangedCallback(void* status, const TavUUID* object);
void InvokeAudioInputStatusCallback(TavAudioInputStatus* status);
void InvokeScreenCaptureStatusChangedCallback(void* status);
void InvokeResiCallback(void* status);
void InvokeCloseDisplayButtonCallback(int32_t mask);
void InvokeVideoInputStatusCallback(void* status);
void InvokeImageRequestCallback(TavImageRequest* request);
void InvokeCommunicationCallback(const bh::data::Action_CommunicationType& message);
void InvokeAudioInputActionCallback(const bh::data::Action_AudioInputType& message);
void InvokeSendDataResponseCallback(const bh::data::SendDataResponse& message);

// Requests to the host, paired with its answer by message id. No time-out here: a caller that waits
// chooses its own limit.
std::future<bh::data::SendData> SendRequestToHost(bh::data::SendDataResponse& request);
void SendRequestToHostWithCallback(bh::data::SendDataResponse& request,
                                   std::function<void(const bh::data::SendData&)> callback);
// True when the answer completed a pending request (the message is then consumed).
bool ResolveHostRequest(const bh::data::SendData& answer);

// The id the next request gets (for tests of the pairing rules).
int32_t PeekNextMessageId();

}  // namespace tav
