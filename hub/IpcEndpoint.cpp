#include "hub/IpcEndpoint.h"

#include "hub/HubLog.h"

namespace hub {

std::shared_ptr<IpcEndpoint> IpcEndpoint::Create(void* user, endpoint_id_t channel, endpoint_data_callback_t data,
                                                 void* context, Place place) {
  return std::shared_ptr<IpcEndpoint>(new IpcEndpoint(user, channel, data, context, std::move(place)));
}

bool IpcEndpoint::Register() {
  server_ = true;
  return connection_.Create(
      channel_, [this](const char* bytes, size_t size) { return DispatchHubMessage(bytes, size); }, place_);
}

bool IpcEndpoint::Connect() {
  server_ = false;
  return connection_.Open(channel_, place_);  // nothing is ever read from a client end
}

int64_t IpcEndpoint::DispatchHubMessage(const char* bytes, size_t size) {
  if (size < HubMessageHeader::kSize) return 0;
  HubMessageHeader h = HubMessageHeader::Read(bytes);
  if (!h.LengthIsSound()) {
    // Nothing after a bad length can be framed: the connection goes, the channel stays.
    HUB_LOG_ERROR("Invalid message length %llu on channel %d", static_cast<unsigned long long>(h.total_length),
                  channel_);
    return kGarbage;
  }
  if (h.total_length > size) return 0;
  switch (static_cast<HubMessageType>(h.type)) {
    case HubMessageType::Data:
      if (data_) data_(user_, h.channel, h.client_id, bytes + HubMessageHeader::kSize,
                       h.total_length - HubMessageHeader::kSize, context_);
      break;
    case HubMessageType::ClientRegistered:
    case HubMessageType::ClientUnregistered:
      if (client_registration_callback_t cb = registration_.load()) {
        cb(user_, h.type == static_cast<uint32_t>(HubMessageType::ClientRegistered) ? 1 : 0, h.client_id, context_);
      }
      break;
  }
  return static_cast<int64_t>(h.total_length);
}

bool IpcEndpoint::TakesData(const void* data, int32_t length) {
  return length >= 0 &&
         static_cast<uint64_t>(length) <= HubMessageHeader::kMaxTotalLength - HubMessageHeader::kSize &&
         (length == 0 || data);
}

bool IpcEndpoint::SendData(uint64_t client_id, const void* data, int32_t length) {
  if (!TakesData(data, length)) {
    HUB_LOG_ERROR("Invalid length %d in a write on channel %d", length, channel_);
    return false;
  }
  return Send(HubMessageType::Data, client_id, static_cast<const char*>(data), static_cast<size_t>(length));
}

bool IpcEndpoint::SendClientRegistered(uint64_t client_id) {
  return Send(HubMessageType::ClientRegistered, client_id, nullptr, 0);
}

bool IpcEndpoint::SendClientUnregistered(uint64_t client_id) {
  return Send(HubMessageType::ClientUnregistered, client_id, nullptr, 0);
}

bool IpcEndpoint::Send(HubMessageType type, uint64_t client_id, const char* payload, size_t size) {
  HubMessageHeader h;
  h.type = static_cast<uint32_t>(type);
  h.total_length = HubMessageHeader::kSize + size;
  h.channel = channel_;
  h.client_id = client_id;
  char head[HubMessageHeader::kSize];
  h.Write(head);
  return connection_.Write(head, sizeof head, payload, size) > 0;
}

}  // namespace hub
