#pragma once
// The core's two hub connections while the network helper runs: the command director with its five
// listeners, and the stage endpoint group with the stage clients' handler and service.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tavcore/network/EndpointHandlers.h"
#include "tavcore/network/IpcClient.h"
#include "tavcore/network/RemoteStageService.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/Event.h"

namespace bh::data {
class TavApiNetworkConfiguration;
}

namespace tav {

using ClockSyncMachineListFunction = std::function<void(const std::vector<ClockSync::SyncMachine>&)>;
using ClockSyncEnableFunction = std::function<void(bool enabled, uint16_t port)>;

class TavCommandDirector {
 public:
  // Asked to run or stop the helper for each configuration applied; told of each applied configuration.
  using HelperSwitch = std::function<void(bool wanted)>;
  using ConfigurationObserver = std::function<void(const bh::data::TavApiNetworkConfiguration&)>;

  TavCommandDirector(AnalyticsSink analytics, HelperSwitch helperSwitch, ConfigurationObserver observer);
  ~TavCommandDirector();

  // Where the next connections are made.
  void SetPlace(HubPlace place);
  void Connect();
  void Disconnect();
  bool OnNewChannel(int32_t channel);
  void SendCommand(int32_t listener, uint64_t client, ByteView bytes);
  void SetNetworkMessageData(ByteView bytes);
  void SetConfigurationData(ByteView bytes);
  void SetHostCallbacks(void* user, void* opened, void* closed, void* request);
  void SetClockSyncCallbacks(ClockSyncMachineListFunction machines, ClockSyncEnableFunction enable);
  std::pair<ClockSyncMachineListFunction, ClockSyncEnableFunction> ClockSyncCallbacks() const;

  bool IsConnected() const;
  std::vector<uint8_t> ConfigurationData() const;

 private:
  void SendConfigurationToAll();
  void SendMessageData();
  // Lets go of the connection and the listeners (telling the host first when asked); they go once no
  // hub callback runs in them.
  void Release(bool tellHost);

  const AnalyticsSink analytics_;
  const HelperSwitch helperSwitch_;
  const ConfigurationObserver observer_;
  mutable std::recursive_mutex mutex_;
  std::map<int32_t, std::shared_ptr<ICommandListener>> listeners_;
  std::vector<uint8_t> messageData_;
  std::vector<uint8_t> configurationData_;
  // Whether the helper serves its message list (6) and configuration (12) channels: until it does, what
  // goes there is kept here and written once the hub reports the channel.
  bool messagesServed_ = false;
  bool configurationServed_ = false;
  WSCallbacks hostCallbacks_;
  HubPlace place_;
  HubConnection hub_;
  ClockSyncMachineListFunction machines_;
  ClockSyncEnableFunction enable_;
  tav_data::EventId videoInputs_;
  tav_data::EventId audioInputs_;
};

class StageEndpointGroup {
 public:
  explicit StageEndpointGroup(AnalyticsSink analytics);
  ~StageEndpointGroup();

  void SetPlace(HubPlace place);
  void Connect();
  void Disconnect();
  bool OnNewChannel(int32_t channel) const { return channel == 4; }
  // A picture request of channel 9, answered on 8.
  void OnImageRequest(uint64_t client, ByteView bytes);
  const std::shared_ptr<RemoteStageService>& Service() const { return service_; }
  const std::shared_ptr<RidAriroNetworkHandler>& Handler() const { return handler_; }

 private:
  std::shared_ptr<RidAriroNetworkHandler> handler_;
  std::shared_ptr<RemoteStageService> service_;
  std::mutex mutex_;  // over Connect and Disconnect
  HubPlace place_;
  HubConnection hub_;
};

}  // namespace tav
