#pragma once
// Everything that flows from the core back to the host goes through here: the process-wide copy of
// the creation record with its callback pairs, the notification forwarders, handled exceptions and
// the requests the core sends to the host and waits on.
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

// The process-wide record slot: the current host record. Filled by creation when empty; emptied (zeroed) by a destruction
// that stopped every controller and by a failed creation. While it is filled, the runtime's
// handled exceptions go to the host as SendDataResponse messages (dropped when it has no such callback).
bool FillRecordSlot(const TavCoreInstanceCreateInfo& info);  // false when already occupied
// Each creation's record of its own, with its own door: from here on calls go to this host, while a
// stop bound to an earlier record's closed door calls nothing. Returns the record's door (the same
// record when the current one is open and holds the same callbacks).
HostDoor& UseHostRecord(const TavCoreInstanceCreateInfo& info);
// `nothingLeft`: no thread of the record's instance runs any more, so that the record can be used
// again even though its door was closed early (a destruction from inside a callback).
void EmptyRecordSlot(bool nothingLeft = false);
bool IsRecordSlotOccupied();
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
