#pragma once
// What connect_to_hub hands out: the channels one participant serves and the client ends that its
// writes opened, at most one endpoint per channel.
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "hub/BHIPCCore.h"
#include "hub/HubFolder.h"
#include "hub/IpcEndpoint.h"

namespace hub {

class HubClientContext {
 public:
  HubClientContext(void* user, connection_status_callback_t status, Place place = {});
  ~HubClientContext();

  int32_t RegisterEndpoint(endpoint_id_t channel, endpoint_data_callback_t data, void* callback_context);
  void SetClientRegistrationCallback(endpoint_id_t channel, client_registration_callback_t callback);
  void WriteData(endpoint_id_t channel, uint64_t client_id, const void* data, int32_t length);
  void RegisterRemoteClient(endpoint_id_t channel, uint64_t client_id, bool registered);
  // Drops every endpoint; what arrives on them meanwhile is dropped. Reader threads are joined after
  // the lock is released: their callbacks may be waiting for it (a write from inside a callback). On
  // return no callback of the context runs, except the one the caller runs in, if any.
  void Disconnect();

  // Tests only: called by Disconnect once the endpoints are out of the map and before their readers
  // are joined, so a test can act at the moment a callback's write races the disconnect.
  static inline std::atomic<void (*)()> disconnect_began_for_test{nullptr};

 private:
  // The channel's client end; a new connection when there is none or `give_way` says the present one
  // must go. `opened` tells which.
  template <typename GiveWay>
  std::shared_ptr<IpcEndpoint> FindOrConnectEndpoint(endpoint_id_t channel, GiveWay give_way, bool& opened);
  // `refused` says that `send` will refuse its message without writing (and log why).
  template <typename Send>
  void WriteThrough(endpoint_id_t channel, const char* missing_message, bool refused, Send send);

  void* const user_;
  const Place place_;
  std::mutex lock_;
  std::unordered_map<endpoint_id_t, std::shared_ptr<IpcEndpoint>> channels_;
};

}  // namespace hub
