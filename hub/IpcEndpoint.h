#pragma once
// One end of one channel, owned by a hub-client context: a server end delivers each whole message
// to its owner's callbacks on the channel's reader thread; a client end writes messages.
#include <atomic>
#include <memory>

#include "hub/BHIPCCore.h"
#include "hub/HubFolder.h"
#include "hub/HubMessage.h"
#include "hub/PipeConnection.h"

namespace hub {

class IpcEndpoint {
 public:
  static std::shared_ptr<IpcEndpoint> Create(void* user, endpoint_id_t channel, endpoint_data_callback_t data,
                                             void* context, Place place = {});
  IpcEndpoint(const IpcEndpoint&) = delete;
  IpcEndpoint& operator=(const IpcEndpoint&) = delete;

  bool Register();  // become the channel's server end
  bool Connect();   // become a client end of the channel
  bool IsConnected() const { return connection_.IsConnected(); }
  bool PeerHungUp() const { return connection_.PeerHungUp(); }
  bool PeerGoneBeforeWrite() const { return connection_.PeerGoneBeforeWrite(); }
  bool IsServer() const { return server_; }
  bool DeliversOnThisThread() const { return connection_.ServesOnThisThread(); }
  void StopDelivering() { connection_.StopDelivering(); }
  endpoint_id_t Channel() const { return channel_; }

  // Whether SendData takes these arguments (it logs and refuses others).
  static bool TakesData(const void* data, int32_t length);
  bool SendData(uint64_t client_id, const void* data, int32_t length);
  bool SendClientRegistered(uint64_t client_id);
  bool SendClientUnregistered(uint64_t client_id);
  // Applies to registration messages delivered after the call; safe from inside a callback.
  void SetClientRegistrationCallback(client_registration_callback_t callback) { registration_.store(callback); }

 private:
  IpcEndpoint(void* user, endpoint_id_t channel, endpoint_data_callback_t data, void* context, Place place)
      : user_(user), channel_(channel), data_(data), context_(context), place_(std::move(place)) {}
  int64_t DispatchHubMessage(const char* bytes, size_t size);
  bool Send(HubMessageType type, uint64_t client_id, const char* payload, size_t size);

  void* const user_;
  const endpoint_id_t channel_;
  const endpoint_data_callback_t data_;
  void* const context_;
  const Place place_;
  std::atomic<client_registration_callback_t> registration_{nullptr};
  bool server_ = false;
  // Last: destroyed first, so the reader thread has stopped before the fields it reads go.
  PipeConnection connection_;
};

}  // namespace hub
