#include "zeapi/input/zeAudioInDevice.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeMultiChannelDelay.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/input/zeAudioInDeviceWaveIn.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace {

constexpr int kClientQueueSlots = 20;

zeCriticalSection s_configurationLock;
const void* s_configurationContext = nullptr;
zeAudioInDevice::ConfigurationChangeCallback s_configurationCallback = nullptr;

std::mutex s_kindsLock;
std::map<inputDeviceType, zeAudioInDevice* (*)()>& Kinds() {
  static std::map<inputDeviceType, zeAudioInDevice* (*)()> kinds;
  return kinds;
}

}  // namespace

struct zeAudioInDevice::Client {
  zeAudioClient* client = nullptr;
  std::unique_ptr<zeBufferQueue> queue;
  std::vector<SAMPLE_HEADER> packets;
};

zeAudioInDevice::zeAudioInDevice(inputDeviceType type) : zeBaseInput(type) {}

zeAudioInDevice::~zeAudioInDevice() {
  std::lock_guard lock(clientLock_);
  // Clients still registered stay with their owners: stopped, so that no pass reads the queue that
  // goes with the device, and no longer handed back here.
  for (auto& entry : clients_) {
    entry->client->Stop();
    entry->client->m_InputDevice = nullptr;
    for (SAMPLE_HEADER& packet : entry->packets) std::free(packet.lpData);
  }
}

int zeAudioInDevice::StopInput() {
  StopDevice();
  return 0;
}

int zeAudioInDevice::StartInput() {
  StartDevice();
  return 0;
}

int zeAudioInDevice::Open(const std::string&, int, zeAudioInputFormat) { return 0; }

void zeAudioInDevice::DeliverSamples(const void* data, int bytes, int channels, zeAudioInputFormat format) {
  const int width = zeAudioInputBytesPerSample(format);
  const int frames = width > 0 && channels > 0 ? bytes / width / channels : 0;
  ForEachRenderer([&](zeInputRenderer* renderer) {
    renderer->ProcessAudioData(this, data, frames, channels, format, channels, 48000);
  });
  if (frames > 0 && format != AUDIO_IN_FORMAT_FLOAT_P && format != AUDIO_IN_FORMAT_INT16_P) {
    FeedClients(data, frames, channels, format);
  }
}

void zeAudioInDevice::FeedClients(const void* data, int frames, int channels, zeAudioInputFormat format) {
  std::lock_guard lock(clientLock_);
  for (auto& entry : clients_) {
    // A client that does not keep up loses the block rather than hold the capture thread.
    void* buffer = nullptr;
    if (entry->queue->AcquireWrite(&buffer, 0, 1) != 0 || buffer == nullptr) continue;
    auto& packet = *static_cast<SAMPLE_HEADER*>(buffer);
    if (!zeFitSamplePacket(packet, frames * channels * 8)) {
      entry->queue->ReleaseWrite(true);
      continue;
    }
    zeMultiChannelDelay::DecodeBlock(packet.lpData, data, 0, frames, channels, format, 0);
    entry->queue->ReleaseWrite(false);
  }
}

int zeAudioInDevice::AddAudioClient(zeAudioClient* client) {
  if (!client) return 0;
  client->m_InputDevice = this;
  {
    std::lock_guard lock(clientLock_);
    for (auto& entry : clients_) {
      if (entry->client == client) return 0;
    }
    auto entry = std::make_unique<Client>();
    entry->client = client;
    entry->queue = std::make_unique<zeBufferQueue>();
    entry->queue->Init(kClientQueueSlots);
    entry->packets.resize(kClientQueueSlots);
    for (int i = 0; i < kClientQueueSlots; ++i)
      entry->queue->SetBuffer(&entry->packets[static_cast<size_t>(i)], i);
    clients_.push_back(std::move(entry));
  }
  return 0;
}

void zeAudioInDevice::RemoveAudioClient(zeAudioClient* client) {
  std::lock_guard lock(clientLock_);
  auto found = std::find_if(clients_.begin(), clients_.end(),
                            [&](const auto& entry) { return entry->client == client; });
  if (found != clients_.end()) {
    for (SAMPLE_HEADER& packet : (*found)->packets) std::free(packet.lpData);
    clients_.erase(found);
  }
  delete client;
}

zeBufferQueue* zeAudioInDevice::GetClientQueue(const zeAudioClient* client) {
  std::lock_guard lock(clientLock_);
  for (auto& entry : clients_) {
    if (entry->client == client) return entry->queue.get();
  }
  return nullptr;
}

zeBufferQueue* zeAudioInDevice::GetClientQueue(int index) {
  std::lock_guard lock(clientLock_);
  return index >= 0 && index < static_cast<int>(clients_.size())
             ? clients_[static_cast<size_t>(index)]->queue.get()
             : nullptr;
}

void zeAudioInDevice::SetConfigurationChangeObserver(const void* context,
                                                     ConfigurationChangeCallback callback) {
  std::lock_guard lock(s_configurationLock);
  s_configurationContext = context;
  s_configurationCallback = callback;
}

void zeAudioInDevice::ClearConfigurationChangeObserver() { SetConfigurationChangeObserver(nullptr, nullptr); }

void zeAudioInDevice::NotifyDeviceChange(zeAudioInDevice* device) {
  const void* context;
  ConfigurationChangeCallback callback;
  {
    std::lock_guard lock(s_configurationLock);
    context = s_configurationContext;
    callback = s_configurationCallback;
  }
  if (!callback) return;
  const zeHostCallOutScope callOut;
  callback(context, kDeviceTypeAudioInput, device, static_cast<zeDeviceChangeFlags>(0));
}

zeAudioInDevice* zeAudioInDevice::Create(inputDeviceType kind) {
  if (kind == kInputWaveIn) return new zeAudioInDeviceWaveIn();
  std::lock_guard lock(s_kindsLock);
  const auto found = Kinds().find(kind);
  return found != Kinds().end() ? found->second() : nullptr;
}

void zeAudioInDevice::RegisterKind(inputDeviceType kind, zeAudioInDevice* (*make)()) {
  std::lock_guard lock(s_kindsLock);
  Kinds()[kind] = make;
}
