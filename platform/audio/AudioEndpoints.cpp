#include "platform/audio/AudioEndpoints.h"

#include <algorithm>
#include <utility>

namespace tavplatform::audio {

namespace {

std::vector<DeviceSpec> DefaultDevices() {
  DeviceSpec speakers;
  speakers.flow = Flow::kRender;
  speakers.endpointId = "{0.0.0.00000000}.{6A1B2C3D-0000-4000-8000-000000000001}";
  speakers.friendlyName = "Speakers (Virtual Audio)";
  speakers.productName = "Speakers (Virtual Audio)";
  DeviceSpec microphone;
  microphone.flow = Flow::kCapture;
  microphone.endpointId = "{0.0.1.00000000}.{6A1B2C3D-0000-4000-8000-000000000002}";
  microphone.friendlyName = "Microphone (Virtual Audio)";
  microphone.productName = "Microphone (Virtual Audio)";
  return {speakers, microphone};
}

}  // namespace

AudioEndpoints& AudioEndpoints::Instance() {
  static AudioEndpoints instance;
  return instance;
}

AudioEndpoints::AudioEndpoints() { Reset(); }

void AudioEndpoints::Reset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    enumerationFailure_ = 0;
    failNextOpen_ = false;
  }
  for (const DeviceSpec& spec : DefaultDevices()) Add(spec);
}

void AudioEndpoints::Add(const DeviceSpec& spec) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry entry;
  entry.spec = spec;
  if (entry.spec.productName.size() > kMaxProductName) entry.spec.productName.resize(kMaxProductName);
  entry.order = nextOrder_++;
  entries_.push_back(std::move(entry));
}

void AudioEndpoints::Clear(Flow flow) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [flow](const Entry& entry) { return entry.spec.flow == flow; });
}

bool AudioEndpoints::Unplug(Flow flow, const std::string& endpointId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.spec.flow == flow && entry.spec.endpointId == endpointId && entry.plugged) {
      entry.plugged = false;
      return true;
    }
  }
  return false;
}

bool AudioEndpoints::Replug(Flow flow, const std::string& endpointId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.spec.flow == flow && entry.spec.endpointId == endpointId && !entry.plugged) {
      entry.plugged = true;
      entry.order = nextOrder_++;
      return true;
    }
  }
  return false;
}

void AudioEndpoints::FailEnumeration(int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  enumerationFailure_ = code;
}

void AudioEndpoints::FailNextWaveOutOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  failNextOpen_ = true;
}

bool AudioEndpoints::TakeWaveOutOpenFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(failNextOpen_, false);
}

std::vector<Endpoint> AudioEndpoints::Enumerate(Flow flow, int stateMask, int32_t* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (error) *error = enumerationFailure_;
  if (enumerationFailure_ != 0) return {};
  std::vector<Endpoint> endpoints;
  for (const Entry& entry : entries_) {
    if (entry.spec.flow != flow || !entry.spec.hasEndpoint) continue;
    const int state = entry.plugged ? kEndpointActive : kEndpointUnplugged;
    if ((state & stateMask) == 0) continue;
    endpoints.push_back(Endpoint{entry.spec.endpointId, entry.spec.friendlyName, state, true});
  }
  return endpoints;
}

std::vector<const AudioEndpoints::Entry*> AudioEndpoints::WaveOrder(Flow flow) const {
  std::vector<const Entry*> order;
  for (const Entry& entry : entries_) {
    if (entry.spec.flow == flow && entry.plugged && entry.spec.hasWaveDevice) order.push_back(&entry);
  }
  std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
  return order;
}

int AudioEndpoints::WaveDeviceCount(Flow flow) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(WaveOrder(flow).size());
}

std::optional<WaveDevice> AudioEndpoints::GetWaveDevice(Flow flow, int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto order = WaveOrder(flow);
  if (index < 0 || index >= static_cast<int>(order.size())) return std::nullopt;
  const DeviceSpec& spec = order[index]->spec;
  return WaveDevice{spec.productName, spec.hasInstanceId ? spec.endpointId : std::string(), spec.channels,
                    spec.sourcePath};
}

int AudioEndpoints::MapperChannels(Flow flow) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto order = WaveOrder(flow);
  return order.empty() ? 2 : order.front()->spec.channels;
}

}  // namespace tavplatform::audio
