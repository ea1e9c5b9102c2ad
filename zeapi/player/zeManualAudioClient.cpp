#include "zeapi/player/zeManualAudioClient.h"

#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/player/zeMediaPlayer.h"

bool zeManualAudioClient::AddSource(int index, zeBufferQueue* queue, int channels) {
  std::lock_guard<std::mutex> guard(lock);
  if (index < 0 || index > 19 || channels <= 0) return false;
  if (static_cast<int>(sources.size()) <= index) sources.resize(static_cast<size_t>(index) + 1);
  sources[static_cast<size_t>(index)] = {queue, channels};
  return true;
}

void zeManualAudioClient::GetPeakLevels(double* levels) {
  for (int i = 0; i < 64; ++i) levels[i] = -100.0;
}

void zeManualAudioClient::GetRMSLevels(double* levels) {
  for (int i = 0; i < 64; ++i) levels[i] = -100.0;
}

int zeManualAudioClient::SourceChannels(int index) {
  std::lock_guard<std::mutex> guard(lock);
  return index >= 0 && index < static_cast<int>(sources.size()) ? sources[static_cast<size_t>(index)].second : 0;
}

int zeManualAudioClient::Drain(int index, const std::function<void(const double*, int, double)>& take) {
  zeBufferQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= static_cast<int>(sources.size())) return 0;
    queue = sources[static_cast<size_t>(index)].first;
  }
  if (!queue) return 0;
  int taken = 0;
  void* pointer = nullptr;
  while (queue->TryPeek(&pointer) == 0) {
    const auto* buffer = static_cast<const mediaSampleBuffer*>(pointer);
    if (take) take(buffer->lpData, buffer->dwBytes, buffer->time);
    queue->ReleaseRead(false);
    ++taken;
  }
  return taken;
}

namespace ze {

ScopedManualAudioClients::ScopedManualAudioClients() {
  previous = SetPlayerAudioClientFactory([this](zeAudioOut*, int, double, const std::string&) {
    auto client = std::make_unique<zeManualAudioClient>();
    client->outputRunning = outputRunning.load();
    last = client.get();
    ++made;
    return client;
  });
}

ScopedManualAudioClients::~ScopedManualAudioClients() { SetPlayerAudioClientFactory(std::move(previous)); }

}  // namespace ze
