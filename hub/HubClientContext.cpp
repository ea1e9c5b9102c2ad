#include "hub/HubClientContext.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hub/HubLog.h"

namespace hub {

namespace {

// Readers whose own callback disconnected their context are joined on threads of their own. The
// library waits for those joins when it goes (at the process's exit or the host's unload), so no
// reader still runs its code or the host's then; a callback that never returns holds the exit only
// for a while.
class DeferredJoins {
 public:
  void Add(std::shared_ptr<IpcEndpoint> endpoint) {
    {
      std::lock_guard lock(state_->lock);
      ++state_->running;
    }
    std::thread([state = state_, endpoint = std::move(endpoint)]() mutable {
      endpoint.reset();
      std::lock_guard lock(state->lock);
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  }
  ~DeferredJoins() {
    std::unique_lock lock(state_->lock);
    state_->idle.wait_for(lock, std::chrono::seconds(5), [&] { return state_->running == 0; });
    // The state stays: a join still under way after the wait goes on using it.
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
  };
  State* state_ = new State;
};

DeferredJoins& Joins() {
  static DeferredJoins joins;
  return joins;
}

}  // namespace

HubClientContext::HubClientContext(void* user, connection_status_callback_t status, Place place)
    : user_(user), place_(std::move(place)) {
  std::lock_guard lock(lock_);
  if (status) status(user_, HUB_STATUS_CHANNEL_AVAILABLE);
}

HubClientContext::~HubClientContext() { Disconnect(); }

void HubClientContext::Disconnect() {
  std::unordered_map<endpoint_id_t, std::shared_ptr<IpcEndpoint>> dropped;
  {
    std::lock_guard lock(lock_);
    dropped.swap(channels_);
  }
  // What arrives from here on is dropped: the owner of the callbacks is going away.
  std::shared_ptr<IpcEndpoint> own;
  for (const auto& [channel, endpoint] : dropped) {
    endpoint->StopDelivering();
    if (endpoint->DeliversOnThisThread()) own = endpoint;
  }
  if (void (*hook)() = disconnect_began_for_test.load()) hook();
  // Every other reader is joined here, so once this returns no callback of the context runs but the
  // caller's own. That one's reader cannot be joined on itself: a thread of its own joins it once the
  // callback has returned.
  dropped.clear();
  if (own) Joins().Add(std::move(own));
}

int32_t HubClientContext::RegisterEndpoint(endpoint_id_t channel, endpoint_data_callback_t data,
                                           void* callback_context) {
  std::lock_guard lock(lock_);
  if (auto it = channels_.find(channel); it != channels_.end() && it->second->IsServer()) return channel;
  std::shared_ptr<IpcEndpoint> endpoint = IpcEndpoint::Create(user_, channel, data, callback_context, place_);
  if (!endpoint->Register()) return -1;
  // A client end this context opened earlier on the channel gives way to the server end.
  channels_[channel] = std::move(endpoint);
  return channel;
}

void HubClientContext::SetClientRegistrationCallback(endpoint_id_t channel, client_registration_callback_t callback) {
  std::lock_guard lock(lock_);
  auto it = channels_.find(channel);
  if (it == channels_.end()) {
    HUB_LOG_ERROR("Invalid endpoint ID in SetClientRegistrationCallback: %d", channel);
    return;
  }
  it->second->SetClientRegistrationCallback(callback);
}

template <typename GiveWay>
std::shared_ptr<IpcEndpoint> HubClientContext::FindOrConnectEndpoint(endpoint_id_t channel, GiveWay give_way,
                                                                     bool& opened) {
  std::lock_guard lock(lock_);
  opened = false;
  if (auto it = channels_.find(channel); it != channels_.end()) {
    // Writing to a channel this context serves itself would only loop back; nobody does it.
    if (it->second->IsServer()) return nullptr;
    if (!give_way(*it->second)) return it->second;
    channels_.erase(it);
  }
  std::shared_ptr<IpcEndpoint> endpoint = IpcEndpoint::Create(user_, channel, nullptr, nullptr, place_);
  if (!endpoint->Connect()) return nullptr;
  channels_[channel] = endpoint;
  opened = true;
  return endpoint;
}

template <typename Send>
void HubClientContext::WriteThrough(endpoint_id_t channel, const char* missing_message, bool refused,
                                    Send send) {
  // A server that went away (or was made anew) closed this context's connection to it: a write there
  // would be lost, so the channel is opened again. A write finds that out by itself, with nothing of
  // its message out; a refused one does not write, so it asks.
  bool opened = false;
  std::shared_ptr<IpcEndpoint> endpoint = FindOrConnectEndpoint(
      channel, [refused](const IpcEndpoint& e) { return refused && e.PeerHungUp(); }, opened);
  bool sent = endpoint && send(*endpoint);
  if (endpoint && !sent && !opened && endpoint->PeerGoneBeforeWrite()) {
    endpoint = FindOrConnectEndpoint(
        channel, [stale = endpoint.get()](const IpcEndpoint& e) { return &e == stale; }, opened);
    sent = endpoint && send(*endpoint);
  }
  if (!endpoint) {
    ErrorSink()(missing_message, channel);
    return;
  }
  if (sent || endpoint->IsConnected()) return;  // refused before sending; already logged
  // The server has gone, restarted, or turned this client away while out of descriptors: the message
  // is lost, and the writer's log says so. The next write opens the channel anew.
  HUB_LOG_ERROR("Could not deliver a message on channel %d: the server closed the connection", channel);
  std::lock_guard lock(lock_);
  if (auto it = channels_.find(channel); it != channels_.end() && it->second == endpoint) channels_.erase(it);
}

void HubClientContext::WriteData(endpoint_id_t channel, uint64_t client_id, const void* data, int32_t length) {
  WriteThrough(channel, "[IPC] Unable to find or create endpoint in WriteData: %d",
               !IpcEndpoint::TakesData(data, length),
               [&](IpcEndpoint& e) { return e.SendData(client_id, data, length); });
}

void HubClientContext::RegisterRemoteClient(endpoint_id_t channel, uint64_t client_id, bool registered) {
  if (registered) {
    WriteThrough(channel, "[IPC] Unable to find or create endpoint in RegisterRemoteClient: %d", false,
                 [&](IpcEndpoint& e) { return e.SendClientRegistered(client_id); });
  } else {
    WriteThrough(channel, "[IPC] Unable to find or create endpoint in UnregisterRemoteClient: %d", false,
                 [&](IpcEndpoint& e) { return e.SendClientUnregistered(client_id); });
  }
}

}  // namespace hub
