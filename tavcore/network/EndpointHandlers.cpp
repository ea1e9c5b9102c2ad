#include "tavcore/network/EndpointHandlers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "analyticsEvent.pb.h"
#include "hub/BHIPCCore.h"
#include "messages.pb.h"
#include "tavApi.pb.h"
#include "tavcore/network/NetworkApiMonitors.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/INetworkTriggerController.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/JsonHelpers.h"
#include "tavcore/runtime/Log.h"

namespace tav {

namespace {

// False when the envelope's top-level fields, read without parsing them, have no `handler_out`;
// bytes that cannot be read that way are left to the parser.
bool MayHoldHandlerOut(ByteView bytes) {
  using google::protobuf::internal::WireFormatLite;
  if (bytes.size > static_cast<uint64_t>(INT32_MAX)) return true;
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data),
                                               static_cast<int>(bytes.size));
  for (uint32_t tag = input.ReadTag(); tag != 0; tag = input.ReadTag()) {
    if (WireFormatLite::GetTagFieldNumber(tag) == bh::data::TavApiOut::kHandlerOutFieldNumber) return true;
    if (!WireFormatLite::SkipField(&input, tag)) return true;
  }
  return !input.ConsumedEntireMessage();
}

constexpr const char* kNotStartedWrite = "The client must be started and context set before writing data.";
constexpr const char* kNotStartedRegister = " The client must be started and context set before registering and endpoint.";
constexpr const char* kNotStartedEndpoint = "The client must be started and context set before registering an endpoint.";
constexpr uint64_t kMessagesClient = 4;
constexpr int32_t kMessagesKind = 2;
constexpr uint64_t kNetworkApiClient = 6;
constexpr int32_t kNetworkApiKind = 3;

void Write(const HubConnection& hub, int32_t channel, uint64_t client, ByteView bytes) {
  // The hub frames at most 64 MiB; nothing larger is cut to a wrong length.
  if (bytes.size > static_cast<uint64_t>(INT32_MAX)) {
    LogError("Dropped %llu bytes for channel %d: too large", static_cast<unsigned long long>(bytes.size), channel);
    return;
  }
  write_data(hub.get(), channel, client, bytes.data, static_cast<int32_t>(bytes.size));
}

// The first member of that name when it is a string; its text up to a zero character.
bool StringMember(const rapidjson::Value& object, const char* name, std::string& out) {
  const char* text = nullptr;
  if (!JsonGetCString(object, name, text)) return false;
  out = text;
  return true;
}

bool IsAuthenticate(const rapidjson::Value& root) {
  std::string action;
  return StringMember(root, "action", action) && action == "authenticate";
}

void RecordNetworkApp(const AnalyticsSink& sink, bh::analytics::trackedevents::NetworkApp::AppID app,
                      const std::string& device) {
  if (!sink) return;
  bh::analytics::Event event;
  auto* record = event.mutable_network_app();
  record->set_app_id(app);
  record->set_device_id(device);
  sink(event);
}

}  // namespace

bool WSCallbacks::Open(uint64_t client, int32_t kind, void* context) const {
  if (opened == nullptr) return false;
  const HostCall call(KeptDoor(door));
  if (call) opened(client, user, kind, context);
  return static_cast<bool>(call);
}

bool WSCallbacks::Close(uint64_t client, int32_t kind, void* context) const {
  if (closed == nullptr) return false;
  const HostCall call(KeptDoor(door));
  if (call) closed(client, kind, user, context);
  return static_cast<bool>(call);
}

int32_t WSCallbacks::Ask(uint64_t client, int32_t kind, void* handler, ClientRequest* asked,
                         ClientAnswer* answer) const {
  if (request == nullptr) return 0;
  const HostCall call(KeptDoor(door));
  return call ? request(client, kind, user, handler, asked, answer) : 0;
}

bool ParseHelperJson(const char* data, size_t size, rapidjson::Document& document) {
  const size_t length = data == nullptr ? 0 : ::strnlen(data, size);
  // The parser's memory grows with the depth (64 MiB of "[" would take gigabytes and seconds).
  return tav::JsonParse(std::string_view(data == nullptr ? "" : data, length), document);
}

void ForwardEndpointData(void*, int32_t, uint64_t client, const char* data, uint64_t length, void* context) {
  auto* listener = static_cast<ICommandListener*>(context);
  // The callback may let go of the last hold on the connection, and with it of the listener.
  const std::shared_ptr<ICommandListener> hold = listener->weak_from_this().lock();
  listener->OnData(client, {data, length});
}

std::string FormatTimerValue(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  const auto whole = [](double v) {
    return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? -2147483647 - 1 : static_cast<int32_t>(v);
  };
  char text[48];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", whole(std::floor(seconds / 3600)),
                whole(std::floor(std::fmod(seconds / 60, 60))), whole(std::floor(std::fmod(seconds, 60))));
  return text;
}

// ------------------------------------------------------------------------------------------ Remote

void TavRemoteNetworkHandler::RegisterEndpoint(const WSCallbacks* callbacks) {
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException(kNotStartedRegister);
    return;
  }
  register_endpoint(hub.get(), 3, &ForwardEndpointData, static_cast<ICommandListener*>(this));
  registered_ = true;
  if (callbacks != nullptr) callbacks_ = *callbacks;
  set_client_registration_callback(hub.get(), 3, &OnClientRegistration);
}

void TavRemoteNetworkHandler::OnClientRegistration(void*, int32_t registered, uint64_t client, void* context) {
  auto* self = static_cast<TavRemoteNetworkHandler*>(static_cast<ICommandListener*>(context));
  if (self == nullptr) return;
  if (registered != 0)
    self->callbacks_.Open(client, 0, &self->clientContext_);
  else
    self->callbacks_.Close(client, 0, self->clientContext_);
}

void TavRemoteNetworkHandler::OnData(uint64_t client, ByteView bytes) {
  if (!registered_ || callbacks_.request == nullptr) return;
  rapidjson::Document document;
  if (ParseHelperJson(bytes.data, bytes.size, document) && document.IsObject() && IsAuthenticate(document)) {
    std::string device;
    if (StringMember(document, "deviceID", device)) {
      std::lock_guard lock(deviceMutex_);
      deviceId_ = device;
    }
  }
  ClientRequest request{bytes.data, bytes.size, 0};
  ClientAnswer answer{};
  if (callbacks_.Ask(client, 0, this, &request, &answer) != 0) {
    Send(client, {static_cast<const char*>(answer.data), answer.size});
    std::free(answer.data);
  }
}

void TavRemoteNetworkHandler::Send(uint64_t client, ByteView bytes) {
  if (!registered_) return;
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException(kNotStartedWrite);
    return;
  }
  rapidjson::Document document;
  if (ParseHelperJson(bytes.data, bytes.size, document) && document.IsObject() && IsAuthenticate(document)) {
    const auto accepted = document.FindMember("authenticated");
    if (accepted != document.MemberEnd() && accepted->value.IsInt() && accepted->value.GetInt() == 1)
      RecordNetworkApp(analytics_, bh::analytics::trackedevents::NetworkApp::TAVREMOTE, DeviceId());
  }
  Write(hub, 2, client, bytes);
}

std::string TavRemoteNetworkHandler::DeviceId() const {
  std::lock_guard lock(deviceMutex_);
  return deviceId_;
}

// ---------------------------------------------------------------------------------------- Messages

TavMessagesNetworkHandler::~TavMessagesNetworkHandler() {
  uint64_t zero = 0;
  callbacks_.Close(kMessagesClient, kMessagesKind, &zero);
}

void TavMessagesNetworkHandler::RegisterEndpoint(const WSCallbacks* callbacks) {
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException(kNotStartedRegister);
    return;
  }
  register_endpoint(hub.get(), 7, &ForwardEndpointData, static_cast<ICommandListener*>(this));
  if (callbacks != nullptr) callbacks_ = *callbacks;
  uint64_t scratch = 0;
  callbacks_.Open(kMessagesClient, kMessagesKind, &scratch);
}

void TavMessagesNetworkHandler::OnData(uint64_t, ByteView bytes) {
  if (callbacks_.request == nullptr) return;
  // The request is spliced into the host's JSON unescaped: only one whole JSON value may go in.
  rapidjson::Document document;
  if (!ParseHelperJson(bytes.data, bytes.size, document) || ::strnlen(bytes.data, bytes.size) != bytes.size) {
    LogWarning("Dropped a message request that is not one JSON value (%llu bytes)",
               static_cast<unsigned long long>(bytes.size));
    return;
  }
  std::string envelope = "{\"action\":\"show\",\"message\":";
  envelope.append(bytes.data, bytes.size);
  envelope += "}";
  ClientRequest request{envelope.data(), envelope.size(), 0};
  ClientAnswer answer{};
  if (callbacks_.Ask(kMessagesClient, kMessagesKind, this, &request, &answer) != 0)
    std::free(answer.data);
}

int32_t TavMessagesNetworkHandler::UpdateMessages(ByteView bytes) {
  bh::data::MessageDocument document;
  if (bytes.size > static_cast<uint64_t>(INT32_MAX) ||
      !document.ParseFromArray(bytes.data, static_cast<int>(bytes.size)))
    return -4;
  rapidjson::Document root(rapidjson::kArrayType);
  auto& alloc = root.GetAllocator();
  const auto text = [&](const std::string& s) { return rapidjson::Value(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), alloc); };
  for (const auto& message : document.messages()) {
    if (!message.visible_on_network()) continue;
    rapidjson::Value object(rapidjson::kObjectType);
    object.AddMember("id", text(message.uuid().string()), alloc);
    object.AddMember("name", text(message.title()), alloc);
    rapidjson::Value fields(rapidjson::kArrayType);
    for (const auto& token : message.tokens()) {
      rapidjson::Value field(rapidjson::kObjectType);
      field.AddMember("id", text(token.uuid().string()), alloc);
      if (token.has_timer()) {
        field.AddMember("type", "timer", alloc);
        field.AddMember("name", text(token.timer().name()), alloc);
        std::string value;
        for (const auto& entry : message.token_values()) {
          if (entry.token_id().string() != token.uuid().string()) continue;
          if (entry.has_timer()) {
            const auto& configuration = entry.timer().configuration();
            double seconds = 0;
            if (configuration.has_countdown())
              seconds = configuration.countdown().duration();
            else if (configuration.has_countdown_to_time())
              seconds = configuration.countdown_to_time().time_of_day();
            value = FormatTimerValue(seconds);
          }
          break;
        }
        field.AddMember("value", text(value), alloc);
      } else if (token.has_text()) {
        field.AddMember("type", "text", alloc);
        field.AddMember("name", text(token.text().name()), alloc);
      } else {
        continue;
      }
      fields.PushBack(field, alloc);
    }
    object.AddMember("fields", fields, alloc);
    root.PushBack(object, alloc);
  }
  std::string list = JsonToString(root);
  {
    std::unique_lock lock(lock_);
    cached_ = std::move(list);
  }
  SendMessages();
  return 0;
}

void TavMessagesNetworkHandler::SendMessages() {
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException(kNotStartedWrite);
    return;
  }
  std::shared_lock lock(lock_);
  Write(hub, 6, 6, {cached_.data(), cached_.size()});
}

std::string TavMessagesNetworkHandler::CachedText() const {
  std::shared_lock lock(lock_);
  return cached_;
}

// ------------------------------------------------------------------------------------- Network API

TavNetworkAPINetworkHandler::~TavNetworkAPINetworkHandler() {
  callbacks_.Close(kNetworkApiClient, kNetworkApiKind, this);
  if (const auto link = InterfaceRegistry::Current().Get<triggering::INetworkTriggerController>())
    link->SetLinkEnabled(false);
}

void TavNetworkAPINetworkHandler::Configure(ByteView bytes) {
  bh::data::TavApiNetworkConfiguration configuration;
  if (bytes.size > static_cast<uint64_t>(INT32_MAX) ||
      !configuration.ParseFromArray(bytes.data, static_cast<int>(bytes.size)))
    return;
  linkObserver_.Configure(configuration);
  if (const auto link = InterfaceRegistry::Current().Get<triggering::INetworkTriggerController>())
    link->SetLinkEnabled(configuration.enable_network() && configuration.link_enable());
}

void TavNetworkAPINetworkHandler::RegisterEndpoint(const WSCallbacks* callbacks) {
  const HubConnection hub = LockHub();
  if (hub == nullptr) ReportHandledException(" The client must be started and context set before registering an endpoint.");
  register_endpoint(hub.get(), 11, &ForwardEndpointData, static_cast<ICommandListener*>(this));
  if (callbacks != nullptr) callbacks_ = *callbacks;
  registered_ = true;
  uint64_t zero = 0;
  callbacks_.Open(kNetworkApiClient, kNetworkApiKind, &zero);
}

void TavNetworkAPINetworkHandler::OnData(uint64_t client, ByteView bytes) {
  if (callbacks_.request == nullptr) return;
  bh::data::TavApiIn envelope;
  // The observer sees the envelope as far as it was read, whichever way the message went.
  struct Observe {
    LinkGroupObserver& observer;
    const bh::data::TavApiIn& envelope;
    ~Observe() { observer.ObserveIncoming(envelope); }
  } observe{linkObserver_, envelope};
  ClientRequest request{bytes.data, bytes.size, 1};
  std::string reserialised;
  if (bytes.size <= static_cast<uint64_t>(INT32_MAX) &&
      envelope.ParseFromArray(bytes.data, static_cast<int>(bytes.size))) {
    if (envelope.has_network_api() && envelope.network_api().has_action())
      if (const auto link = InterfaceRegistry::Current().Get<triggering::INetworkTriggerController>())
        if (!link->LinkMessageReceived(envelope.network_api().action())) return;
    if (const auto dispatcher = InterfaceRegistry::Current().Get<INetworkApiDispatcher>()) {
      // Not shown to the link observer: it looks only at `handler_out`, which a core answer never has.
      if (const auto out = dispatcher->Answer(envelope)) {
        if (const HubConnection hub = LockHub()) Write(hub, 10, client, {out->data(), out->size()});
        return;
      }
    }
    if (envelope.SerializeToString(&reserialised)) {
      request.data = reserialised.data();
      request.size = reserialised.size();
    }
  }
  ClientAnswer answer{};
  callbacks_.Ask(client, kNetworkApiKind, this, &request, &answer);
  if (answer.data != nullptr && answer.size != 0) Send(client, {static_cast<const char*>(answer.data), answer.size});
  std::free(answer.data);
}

void TavNetworkAPINetworkHandler::Send(uint64_t client, ByteView bytes) {
  if (bytes.data == nullptr || bytes.size == 0) return;
  if (const HubConnection hub = LockHub()) Write(hub, 10, client, bytes);
  // What is sent is looked at for `handler_out` alone: the link messages of every trigger are not parsed.
  if (!MayHoldHandlerOut(bytes)) return;
  bh::data::TavApiOut envelope;
  if (bytes.size > static_cast<uint64_t>(INT32_MAX) ||
      !envelope.ParseFromArray(bytes.data, static_cast<int>(bytes.size)))
    return;
  ObserveSent(envelope);
}

void TavNetworkAPINetworkHandler::ObserveSent(const bh::data::TavApiOut& envelope) {
  linkObserver_.ObserveOutgoing(envelope);
  if (envelope.has_handler_out() && envelope.handler_out().has_configuration())
    if (const auto link = InterfaceRegistry::Current().Get<triggering::INetworkTriggerController>()) {
      const auto& configuration = envelope.handler_out().configuration();
      link->SetLinkEnabled(configuration.enable_network() && configuration.link_enable());
    }
}

// --------------------------------------------------------------------------- Helper configuration

void TavNetworkHelperConfigHandler::RegisterEndpoint(const WSCallbacks*) {
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException(kNotStartedEndpoint);
    return;
  }
  register_endpoint(hub.get(), 13, [](void*, int32_t, uint64_t, const char*, uint64_t, void*) {}, nullptr);
}

void TavNetworkHelperConfigHandler::Send(uint64_t, ByteView bytes) {
  if (const HubConnection hub = LockHub()) Write(hub, 12, 0, bytes);
}

// ----------------------------------------------------------------------------------------- AirPlay

void AirplayReceiver::RegisterEndpoint(const WSCallbacks*) {
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException(kNotStartedEndpoint);
    return;
  }
  register_endpoint(
      hub.get(), 15,
      [](void* user, int32_t channel, uint64_t, const char* data, uint64_t length, void* context) {
        ForwardEndpointData(user, channel, 0, data, length, context);
      },
      static_cast<ICommandListener*>(this));
}

void AirplayReceiver::OnData(uint64_t, ByteView bytes) {
  if (auto renderer = InterfaceRegistry::Current().Get<rendering::IRenderer>())
    renderer->SendAirplayData(bytes.data, bytes.size);
}

void AirplayReceiver::Send(uint64_t client, ByteView bytes) {
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException("The client must be started and context set before sending data.");
    return;
  }
  Write(hub, 14, client, bytes);
}

// ------------------------------------------------------------------------------------------- Stage

void RidAriroNetworkHandler::SetCallbacks(ClientFunction connected, ClientFunction disconnected, DataFunction data) {
  connected_ = std::move(connected);
  disconnected_ = std::move(disconnected);
  data_ = std::move(data);
}

void RidAriroNetworkHandler::OnClientData(uint64_t client, ByteView bytes) {
  if (!data_) return;
  const std::string answer = data_(client, bytes);
  if (answer.empty()) return;
  rapidjson::Document reply;
  // Only a handshake reply is read again; the service writes "acn" first.
  if (answer.starts_with(R"({"acn":"ath",)") && ParseHelperJson(answer.data(), answer.size(), reply) &&
      reply.IsObject()) {
    std::string action;
    const auto ath = reply.FindMember("ath");
    if (StringMember(reply, "acn", action) && action == "ath" && ath != reply.MemberEnd() && ath->value.IsTrue()) {
      std::string device;
      rapidjson::Document request;
      if (ParseHelperJson(bytes.data, bytes.size, request) && request.IsObject()) StringMember(request, "deviceID", device);
      RecordNetworkApp(analytics_, bh::analytics::trackedevents::NetworkApp::RIDARIRO, device);
    }
  }
  Send(client, {answer.data(), answer.size()});
}

void RidAriroNetworkHandler::Send(uint64_t client, ByteView bytes) {
  const HubConnection hub = LockHub();
  if (hub == nullptr) {
    ReportHandledException(kNotStartedWrite);
    return;
  }
  Write(hub, 4, client, bytes);
}

void RidAriroNetworkHandler::SendPicture(uint64_t client, ByteView bytes) {
  if (const HubConnection hub = LockHub()) Write(hub, 8, client, bytes);
}

void RidAriroNetworkHandler::OnClientConnected(uint64_t client) {
  if (connected_) connected_(client);
}

void RidAriroNetworkHandler::OnClientDisconnected(uint64_t client) {
  if (disconnected_) disconnected_(client);
}

}  // namespace tav
