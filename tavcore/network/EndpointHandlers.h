#pragma once
// The command director's listeners (each receives on an odd hub channel and sends on the one below)
// and the stage clients' handler.
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "tavcore/network/IRemoteInterface.h"
#include "tavcore/network/IpcClient.h"
#include "tavcore/network/LinkGroupObserver.h"

namespace tav {

// Listener ids of the director.
inline constexpr int32_t kRemoteListener = 1;
inline constexpr int32_t kMessagesListener = 5;
inline constexpr int32_t kNetworkApiListenerId = 7;
inline constexpr int32_t kHelperConfigListener = 9;
inline constexpr int32_t kAirplayListener = 11;

// The hub's data callback of every listener: the context is the listener.
void ForwardEndpointData(void* user, int32_t channel, uint64_t client, const char* data, uint64_t length,
                         void* context);

// Remote application clients: 3 in, 2 out, client kind 0.
class TavRemoteNetworkHandler final : public ICommandListener {
 public:
  explicit TavRemoteNetworkHandler(AnalyticsSink analytics) : analytics_(std::move(analytics)) {}
  void OnData(uint64_t client, ByteView bytes) override;
  void Send(uint64_t client, ByteView bytes) override;
  void RegisterEndpoint(const WSCallbacks* callbacks) override;
  void Configure(ByteView) override {}
  std::string DeviceId() const;

 private:
  static void OnClientRegistration(void* user, int32_t registered, uint64_t client, void* context);
  AnalyticsSink analytics_;
  WSCallbacks callbacks_;
  void* clientContext_ = nullptr;
  bool registered_ = false;
  // Written on the hub's thread, read on the host's.
  mutable std::mutex deviceMutex_;
  std::string deviceId_;
};

// The host's messages: the visible list out on 6, show requests in on 7 as pseudo-client 4.
class TavMessagesNetworkHandler final : public ICommandListener {
 public:
  ~TavMessagesNetworkHandler() override;
  void OnData(uint64_t client, ByteView bytes) override;
  void Send(uint64_t, ByteView) override {}
  void RegisterEndpoint(const WSCallbacks* callbacks) override;
  void Configure(ByteView) override {}
  // 0 when rebuilt and sent; -4 when the bytes are no message document.
  int32_t UpdateMessages(ByteView bytes);
  void SendMessages();
  std::string CachedText() const;

 private:
  WSCallbacks callbacks_;
  mutable std::shared_mutex lock_;
  std::string cached_;
};

// The network API: the core's dispatcher answers what it can, the host's request callback the rest;
// 11 in, 10 out, client kind 3.
// Link actions go to the network trigger controller first; the link group observer sees the traffic
// both ways and the configuration.
class TavNetworkAPINetworkHandler final : public ICommandListener {
 public:
  ~TavNetworkAPINetworkHandler() override;
  void OnData(uint64_t client, ByteView bytes) override;
  void Send(uint64_t client, ByteView bytes) override;
  void RegisterEndpoint(const WSCallbacks* callbacks) override;
  void Configure(ByteView bytes) override;
  void SetLinkCallbacks(LinkGroupObserver::MembersCallback members, LinkGroupObserver::StateCallback state) {
    linkObserver_.SetCallbacks(std::move(members), std::move(state));
  }

 private:
  // What the observer and the link controller learn from an envelope sent on 10.
  void ObserveSent(const bh::data::TavApiOut& envelope);

  WSCallbacks callbacks_;
  bool registered_ = false;
  LinkGroupObserver linkObserver_;
};

// The helper's configuration, written bare on 12; what arrives on 13 is ignored.
class TavNetworkHelperConfigHandler final : public ICommandListener {
 public:
  void OnData(uint64_t, ByteView) override {}
  void Send(uint64_t client, ByteView bytes) override;
  void RegisterEndpoint(const WSCallbacks* callbacks) override;
  void Configure(ByteView bytes) override { Send(0, bytes); }
};

// Screen-mirroring bytes on 15, handed to the engine.
class AirplayReceiver final : public ICommandListener {
 public:
  void OnData(uint64_t client, ByteView bytes) override;
  void Send(uint64_t client, ByteView bytes) override;
  void RegisterEndpoint(const WSCallbacks* callbacks) override;
  void Configure(ByteView) override {}
};

// Stage display clients: 5 in, 4 out. The stage service answers through the data callback.
class RidAriroNetworkHandler final : public IpcClient, public IRemoteInterface {
 public:
  explicit RidAriroNetworkHandler(AnalyticsSink analytics) : analytics_(std::move(analytics)) {}
  void SetCallbacks(ClientFunction connected, ClientFunction disconnected, DataFunction data) override;
  void Send(uint64_t client, ByteView bytes) override;
  // Picture bytes, bare, on channel 8.
  void SendPicture(uint64_t client, ByteView bytes);
  void OnClientData(uint64_t client, ByteView bytes);
  void OnClientConnected(uint64_t client);
  void OnClientDisconnected(uint64_t client);

 private:
  AnalyticsSink analytics_;
  ClientFunction connected_;
  ClientFunction disconnected_;
  DataFunction data_;
};

// "%d:%02d:%02d" of whole hours, minutes and seconds; a time that is no finite number reads 0:00:00.
std::string FormatTimerValue(double seconds);

}  // namespace tav
