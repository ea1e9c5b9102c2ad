#include "tavcore/network/CommandDirector.h"

#include <optional>

#include "hub/BHIPCCore.h"
#include "input.pb.h"
#include "tavApi.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostDoor.h"

namespace tav {

namespace {

// A hub context with the listeners its callbacks reach. They go only after the context is
// disconnected, when none of its callbacks runs any more; a callback that let go of the last hold
// itself keeps its own listener until it returns (ForwardEndpointData).
struct HubSession {
  void* context = nullptr;
  std::vector<std::shared_ptr<ICommandListener>> listeners;
  HubSession() = default;
  HubSession(const HubSession&) = delete;
  HubSession& operator=(const HubSession&) = delete;
  ~HubSession() {
    if (context != nullptr) disconnect_from_hub(context);
  }
};

// The hub's threads work for one instance: bound to its door for their life, what they log or call
// reaches that instance's host alone, and nothing once its door is closed.
void BindHubThread(void* door) {
  static thread_local std::optional<HostDoorBinding> binding;
  binding.emplace(static_cast<HostDoor*>(door));
}

HubConnection ConnectToHub(void* user, int32_t identifier, const HubPlace& place,
                           std::vector<std::shared_ptr<ICommandListener>> listeners = {}) {
  auto session = std::make_shared<HubSession>();
  session->listeners = std::move(listeners);
  session->context = connect_to_own_hub(place.folder.c_str(), place.door != nullptr ? &BindHubThread : nullptr,
                                        place.door, user, identifier, [](void*, status_t) {});
  return HubConnection(session, session->context);
}

bool IsBeamway(const bh::data::Media_VideoDevice& device) {
  return device.type() == bh::data::Media_VideoDevice::TYPE_BEAMWAY && device.has_beamway();
}

void FillAirplay(bh::data::AirplayConfiguration& airplay, const bh::data::Media_VideoDevice& device) {
  airplay.set_enable(true);
  airplay.set_uuid(device.unique_id());
  airplay.set_service_name(device.beamway().service_name());
  airplay.set_password(device.beamway().password());
  airplay.set_password_enabled(device.beamway().password_enabled());
}

}  // namespace

// ---------------------------------------------------------------------------------------- Director

TavCommandDirector::TavCommandDirector(AnalyticsSink analytics, HelperSwitch helperSwitch,
                                       ConfigurationObserver observer)
    : analytics_(std::move(analytics)), helperSwitch_(std::move(helperSwitch)), observer_(std::move(observer)) {
  // The screen-mirroring part of the configuration follows the input lists.
  const auto refresh = [this](const auto&) {
    std::vector<uint8_t> copy = ConfigurationData();
    if (!copy.empty()) SetConfigurationData({reinterpret_cast<const char*>(copy.data()), copy.size()});
  };
  auto& store = DocumentStateStore::Instance();
  videoInputs_ = store.video_inputs.changed.Add(refresh);
  audioInputs_ = store.audio_inputs.changed.Add(refresh);
}

TavCommandDirector::~TavCommandDirector() {
  videoInputs_ = {};
  audioInputs_ = {};
  Release(false);
}

// The connection goes outside the lock: its readers are joined, and a callback they run may be
// waiting for it (a host that sends a command while answering a request).
void TavCommandDirector::Release(bool tellHost) {
  HubConnection hub;
  std::map<int32_t, std::shared_ptr<ICommandListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    if (hub_ == nullptr) return;
    if (tellHost) {
      uint64_t zero = 0;
      hostCallbacks_.Close(kAllClients, kEveryKind, &zero);
    }
    hub = std::move(hub_);
    listeners.swap(listeners_);
    // A helper that starts again makes its channels anew; the hub reports each once it is there.
    messagesServed_ = configurationServed_ = false;
  }
  listeners.clear();
  hub.reset();
}

bool TavCommandDirector::IsConnected() const {
  std::lock_guard lock(mutex_);
  return hub_ != nullptr && hub_.get() != nullptr;
}

std::vector<uint8_t> TavCommandDirector::ConfigurationData() const {
  std::lock_guard lock(mutex_);
  return configurationData_;
}

void TavCommandDirector::Connect() {
  std::lock_guard lock(mutex_);
  if (hub_ != nullptr && hub_.get() != nullptr) return;
  std::vector<std::shared_ptr<ICommandListener>> made;
  for (int32_t id : {kRemoteListener, kMessagesListener, kNetworkApiListenerId, kHelperConfigListener,
                     kAirplayListener}) {
    std::shared_ptr<ICommandListener> listener;
    switch (id) {
      case kRemoteListener: listener = std::make_shared<TavRemoteNetworkHandler>(analytics_); break;
      case kMessagesListener: listener = std::make_shared<TavMessagesNetworkHandler>(); break;
      case kNetworkApiListenerId: {
        auto api = std::make_shared<TavNetworkAPINetworkHandler>();
        api->SetLinkCallbacks(machines_, enable_);
        listener = std::move(api);
        break;
      }
      case kHelperConfigListener: listener = std::make_shared<TavNetworkHelperConfigHandler>(); break;
      default: listener = std::make_shared<AirplayReceiver>(); break;
    }
    listeners_[id] = listener;
    made.push_back(std::move(listener));
  }
  hub_ = ConnectToHub(this, 0, place_, std::move(made));
  for (const auto& [id, listener] : listeners_) {
    listener->SetHub(hub_);
    listener->RegisterEndpoint(&hostCallbacks_);
  }
  SendConfigurationToAll();
  SendMessageData();
}

void TavCommandDirector::SetPlace(HubPlace place) {
  std::lock_guard lock(mutex_);
  place_ = std::move(place);
}

void TavCommandDirector::Disconnect() { Release(true); }

bool TavCommandDirector::OnNewChannel(int32_t channel) {
  std::lock_guard lock(mutex_);
  switch (channel) {
    case 2:
    case 10: return true;
    case 6:
      messagesServed_ = true;
      SendMessageData();
      return true;
    case 12:
      configurationServed_ = true;
      SendConfigurationToAll();
      return true;
    default: return false;
  }
}

void TavCommandDirector::SendCommand(int32_t listener, uint64_t client, ByteView bytes) {
  std::lock_guard lock(mutex_);
  const auto found = listeners_.find(listener);
  if (found != listeners_.end() && found->second != nullptr) found->second->Send(client, bytes);
}

void TavCommandDirector::SetNetworkMessageData(ByteView bytes) {
  std::lock_guard lock(mutex_);
  messageData_.assign(bytes.data, bytes.data + bytes.size);
  SendMessageData();
}

void TavCommandDirector::SetConfigurationData(ByteView bytes) {
  bh::data::TavApiNetworkConfiguration configuration;
  if (bytes.size <= static_cast<uint64_t>(INT32_MAX) &&
      configuration.ParseFromArray(bytes.data, static_cast<int>(bytes.size))) {
    auto& airplay = *configuration.mutable_airplay();
    airplay.set_enable(false);
    auto& store = DocumentStateStore::Instance();
    store.video_inputs.Read([&](const std::vector<bh::data::VideoInput>& inputs) {
      for (const auto& input : inputs)
        if (input.has_video_input_device() && IsBeamway(input.video_input_device())) {
          FillAirplay(airplay, input.video_input_device());
          break;
        }
      for (const auto& input : inputs)
        if (input.has_video_device() && IsBeamway(input.video_device())) {
          FillAirplay(airplay, input.video_device());
          break;
        }
    });
    store.audio_inputs.Read([&](const std::vector<bh::data::AudioInput>& inputs) {
      for (const auto& input : inputs)
        if (input.has_video_device() && IsBeamway(input.video_device())) {
          FillAirplay(airplay, input.video_device());
          break;
        }
    });
    if (helperSwitch_) helperSwitch_(configuration.enable_network() || airplay.enable());
    if (observer_) observer_(configuration);
    std::string serialised;
    configuration.SerializeToString(&serialised);
    std::lock_guard lock(mutex_);
    configurationData_.assign(serialised.begin(), serialised.end());
  }
  std::lock_guard lock(mutex_);
  SendConfigurationToAll();
}

void TavCommandDirector::SetHostCallbacks(void* user, void* opened, void* closed, void* request) {
  std::lock_guard lock(mutex_);
  hostCallbacks_.opened = reinterpret_cast<WSCallbacks::Opened>(opened);
  hostCallbacks_.closed = reinterpret_cast<WSCallbacks::Closed>(closed);
  hostCallbacks_.request = reinterpret_cast<WSCallbacks::Request>(request);
  hostCallbacks_.user = user;
  hostCallbacks_.door = &CallingThreadsDoor();
}

void TavCommandDirector::SetClockSyncCallbacks(ClockSyncMachineListFunction machines, ClockSyncEnableFunction enable) {
  std::lock_guard lock(mutex_);
  machines_ = std::move(machines);
  enable_ = std::move(enable);
  if (const auto found = listeners_.find(kNetworkApiListenerId); found != listeners_.end() && found->second)
    static_cast<TavNetworkAPINetworkHandler&>(*found->second).SetLinkCallbacks(machines_, enable_);
}

std::pair<ClockSyncMachineListFunction, ClockSyncEnableFunction> TavCommandDirector::ClockSyncCallbacks() const {
  std::lock_guard lock(mutex_);
  return {machines_, enable_};
}

void TavCommandDirector::SendConfigurationToAll() {
  if (configurationData_.empty()) return;
  const ByteView bytes{reinterpret_cast<const char*>(configurationData_.data()), configurationData_.size()};
  for (auto& [id, listener] : listeners_)
    if (listener != nullptr && (id != kHelperConfigListener || configurationServed_)) listener->Configure(bytes);
}

void TavCommandDirector::SendMessageData() {
  const auto found = listeners_.find(kMessagesListener);
  if (!messagesServed_ || found == listeners_.end() || found->second == nullptr) return;
  static_cast<TavMessagesNetworkHandler&>(*found->second)
      .UpdateMessages({reinterpret_cast<const char*>(messageData_.data()), messageData_.size()});
}

// ------------------------------------------------------------------------------------ Stage group

StageEndpointGroup::StageEndpointGroup(AnalyticsSink analytics)
    : handler_(std::make_shared<RidAriroNetworkHandler>(std::move(analytics))),
      service_(std::make_shared<RemoteStageService>(std::weak_ptr<IRemoteInterface>(handler_))) {}

StageEndpointGroup::~StageEndpointGroup() = default;

// A restart's start and the previous run's exit come on different threads.
void StageEndpointGroup::Connect() {
  std::lock_guard lock(mutex_);
  // Ends the earlier run before its pushes could reach the new connection (a restart may come
  // before the earlier helper's exit).
  service_->Stop();
  hub_ = ConnectToHub(this, 2, place_);
  handler_->SetHub(hub_);
  register_endpoint(
      hub_.get(), 5,
      [](void* user, int32_t, uint64_t client, const char* data, uint64_t length, void*) {
        static_cast<StageEndpointGroup*>(user)->handler_->OnClientData(client, {data, length});
      },
      nullptr);
  set_client_registration_callback(hub_.get(), 5, [](void* user, int32_t registered, uint64_t client, void*) {
    auto& handler = *static_cast<StageEndpointGroup*>(user)->handler_;
    if (registered != 0)
      handler.OnClientConnected(client);
    else
      handler.OnClientDisconnected(client);
  });
  register_endpoint(
      hub_.get(), 9,
      [](void* user, int32_t, uint64_t client, const char* data, uint64_t length, void*) {
        static_cast<StageEndpointGroup*>(user)->OnImageRequest(client, {data, length});
      },
      nullptr);
  service_->Start();
}

// Unauthenticated, as the protocol has it: only the local helper reaches the channel, and only pictures
// of the slides and chart on offer are answered.
void StageEndpointGroup::OnImageRequest(uint64_t client, ByteView bytes) {
  if (bytes.data == nullptr || bytes.size > RemoteStageService::kRequestLimit + 3) return;
  const std::string answer = service_->GetImage(std::string(bytes.data, bytes.size));
  if (!answer.empty()) handler_->SendPicture(client, {answer.data(), answer.size()});
}

void StageEndpointGroup::SetPlace(HubPlace place) {
  std::lock_guard lock(mutex_);
  place_ = std::move(place);
}

void StageEndpointGroup::Disconnect() {
  std::lock_guard lock(mutex_);
  // The hub's stop disconnects again what a helper's exit already did.
  if (hub_ == nullptr) return;
  service_->Stop();
  handler_->OnClientDisconnected(kAllClients);
  hub_.reset();
}

}  // namespace tav
