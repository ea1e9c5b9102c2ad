#include "zeapi/afx/zeAudioOut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioDeviceFactory.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"

namespace clk = tavplatform::clock;

struct zeAudioOut::DeviceRequest {
  zeAudioOutDevice* device = nullptr;
  bool add = true;
  bool done = false;
  int slot = -1;
};

namespace {

constexpr size_t kMaxDeviceNameLength = 1035;

class Hold {
 public:
  explicit Hold(zeCriticalSection& lock) : lock_(lock) { lock_.Lock(); }
  ~Hold() { lock_.Unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  zeCriticalSection& lock_;
};


}  // namespace

zeAudioOut::zeAudioOut() : startTime_(clk::NowSeconds()) {
  for (int d = 0; d < kMaxDevices; ++d) ResetSlotSettings(d);
  started_.SetName("AudioOut started");
  meter_.Reset();
}

zeAudioOut::~zeAudioOut() {
  StopThread();
  Hold clients(clientLock_);
  for (zeAudioClient* client : clients_) {
    client->Settle();
    client->ClearOutput();
  }
  clients_.clear();
  // A thread whose stop ran out of time still uses the members declared after it: it is waited
  // for before they go.
  thread_.reset();
}

int zeAudioOut::Init(const char* deviceId, int sampleRate, int channels) {
  deviceName_ = std::string(deviceId ? deviceId : "default").substr(0, kMaxDeviceNameLength);
  channelCount_ = std::clamp(channels, 0, static_cast<int>(kMaxMixChannels));
  sampleRate_ = sampleRate;
  const size_t samples = static_cast<size_t>(channelCount_) * std::max(sampleRate_, 0);
  mixBuffer_.assign(samples ? samples : static_cast<size_t>(std::max(sampleRate_, 0)) / sizeof(double) + 1, 0.0);
  // A pass needs 800 frames whatever the rate says.
  if (mixBuffer_.size() < static_cast<size_t>(kPassFrames) * channelCount_) {
    mixBuffer_.resize(static_cast<size_t>(kPassFrames) * channelCount_, 0.0);
  }
  Hold devices(deviceLock_);
  ownedDevice_ = zeCreateAudioOutDevice(deviceName_.c_str(), this);
  devices_[0] = ownedDevice_.get();
  deviceCount_.store(std::max(deviceCount_.load(), 1));
  return 0;
}

// Locks are always taken in the order device lock, run lock (the pass holds the first and takes the
// second in MixToDevice).
void zeAudioOut::Start() {
  {
    Hold devices(deviceLock_);
    Hold run(runLock_);
    state_.store(kStarted);
    running_.store(1);
    for (int i = 0; i < deviceCount_.load(); ++i) {
      if (devices_[i]) devices_[i]->Start();
    }
    threadRunning_.store(true);
  }
  Hold run(runLock_);
  thread_ = std::make_unique<zeThread>(99, this, [](void* self) { static_cast<zeAudioOut*>(self)->ThreadProc(); },
                                       "AudioOut thread");
  if (started_.Wait(1000) != 0) zeMessage(kMessageTypeError, "start audio out waited longer than expected. Error: %i", 1);
}

void zeAudioOut::StartWithoutThread() {
  Hold devices(deviceLock_);
  Hold run(runLock_);
  state_.store(kStarted);
  startTime_.store(clk::NowSeconds());
  for (int i = 0; i < deviceCount_.load(); ++i) {
    if (devices_[i]) devices_[i]->Start();
  }
}

void zeAudioOut::ThreadProc() {
  startTime_.store(clk::NowSeconds());
  started_.Signal();
  {
    Hold clients(clientLock_);
    for (zeAudioClient* client : clients_) client->ResetQueues();
  }
  int64_t deadline = clk::NowNs();
  while (running_.load()) {
    if (clk::NowNs() < deadline) {
      std::unique_lock<std::mutex> sleep(wakeMutex_);
      clk::WaitUntil(sleep, wake_, deadline, [this] { return running_.load() == 0; });
      if (!running_.load()) break;
    }
    // A late pass still counts as mixed when it was due: its clients' clocks keep pace with time
    // instead of stepping back by how late it ran.
    if (RunPassDue(static_cast<double>(deadline) / 1e9 - startTime_.load())) deadline += kPassNs;
  }
}

bool zeAudioOut::RunPass() { return RunPassDue(GetTime()); }

bool zeAudioOut::RunPassDue(double due) {
  elapsed_.store(due);
  if (!deviceLock_.TryLock()) return false;
  MixPass();
  deviceLock_.Unlock();
  passCount_.fetch_add(1);
  return true;
}

void zeAudioOut::MixPass() {
  const int channels = channelCount_;
  double* mix = mixBuffer_.data();
  const int meterChannels = std::min(channels, static_cast<int>(kMaxMixChannels));
  for (int c = 0; c < meterChannels; ++c) meter_.FeedRun<false>(c, mix + c, kPassFrames, channels);
  std::fill(mix, mix + static_cast<size_t>(kPassFrames) * channels, 0.0);
  {
    Hold clients(clientLock_);
    for (zeAudioClient* client : clients_) client->Process(mix, kPassFrames);
  }
  for (int i = 0; i < deviceCount_.load(); ++i) {
    zeAudioOutDevice* device = devices_[i];
    if (!device) continue;
    void* buffer = device->GetWriteBuffer();
    if (!buffer) continue;
    MixToDevice(i, buffer, device->GetChannels(), device->GetFormat(), kPassFrames);
    device->CommitBlock();
  }
  ApplyPendingRequests();
}

void zeAudioOut::ResetSlotSettings(int slot) {
  tonePhase_[slot] = 0.0;
  std::fill(std::begin(outputMute_[slot]), std::end(outputMute_[slot]), uint8_t{0});
  std::fill(std::begin(outputTone_[slot]), std::end(outputTone_[slot]), uint8_t{0});
  for (int o = 0; o < kMaxOutputChannels; ++o) {
    mapCount_[slot][o] = 1;
    map_[slot][o][0] = o % kMaxMixChannels;
  }
  std::fill(std::begin(scale_[slot]), std::end(scale_[slot]), 1.0);
  delay_[slot] = 0.0;
}

// A device keeps its own settings when an earlier one leaves and it moves down a slot.
void zeAudioOut::MoveSlotSettings(int from, int to) {
  devices_[to] = devices_[from];
  tonePhase_[to] = tonePhase_[from];
  std::copy(std::begin(outputMute_[from]), std::end(outputMute_[from]), outputMute_[to]);
  std::copy(std::begin(outputTone_[from]), std::end(outputTone_[from]), outputTone_[to]);
  std::copy(std::begin(mapCount_[from]), std::end(mapCount_[from]), mapCount_[to]);
  std::copy(&map_[from][0][0], &map_[from][0][0] + kMaxOutputChannels * kMaxMixChannels, &map_[to][0][0]);
  std::copy(std::begin(scale_[from]), std::end(scale_[from]), scale_[to]);
  delay_[to] = delay_[from];
}

void zeAudioOut::ApplyRequest(DeviceRequest& request) {
  int count = deviceCount_.load();
  if (request.add) {
    if (count < kMaxDevices) {
      devices_[count] = request.device;
      if (state_.load() == kStarted) request.device->Start();
      request.slot = count;
      deviceCount_.store(count + 1);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      if (devices_[i] != request.device) continue;
      for (int s = i; s + 1 < count; ++s) MoveSlotSettings(s + 1, s);
      ResetSlotSettings(count - 1);
      devices_[count - 1] = nullptr;
      deviceCount_.store(count - 1);
      request.slot = i;
      break;
    }
  }
  request.done = true;
}

void zeAudioOut::ApplyPendingRequests() {
  std::vector<std::shared_ptr<DeviceRequest>> requests;
  {
    Hold pending(pendingLock_);
    requests.swap(pending_);
    pendingAdds_ = 0;
  }
  if (requests.empty()) return;
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    for (auto& request : requests) ApplyRequest(*request);
  }
  requestDone_.notify_all();
}

int zeAudioOut::WaitForRequest(const std::shared_ptr<DeviceRequest>& request) {
  std::unique_lock<std::mutex> lock(requestMutex_);
  while (!request->done) {
    // The thread may have ended after the request was queued; then the request is applied here.
    if (!threadRunning_.load()) {
      lock.unlock();
      Hold devices(deviceLock_);
      ApplyPendingRequests();
      lock.lock();
      continue;
    }
    requestDone_.wait_for(lock, std::chrono::milliseconds(5));
  }
  return request->slot;
}

int zeAudioOut::AddDevice(zeAudioOutDevice* device) {
  if (!device) return -1;
  auto request = std::make_shared<DeviceRequest>();
  request->device = device;
  {
    Hold pending(pendingLock_);
    if (deviceCount_.load() + pendingAdds_ >= kMaxDevices) return -1;
    pending_.push_back(request);
    ++pendingAdds_;
  }
  return WaitForRequest(request);
}

void zeAudioOut::RemoveDevice(zeAudioOutDevice* device) {
  if (!HasDevice(device)) return;
  auto request = std::make_shared<DeviceRequest>();
  request->device = device;
  request->add = false;
  {
    Hold pending(pendingLock_);
    pending_.push_back(request);
  }
  WaitForRequest(request);
}

bool zeAudioOut::HasDevice(zeAudioOutDevice* device) {
  Hold devices(deviceLock_);
  return device && std::find(devices_, devices_ + deviceCount_.load(), device) != devices_ + deviceCount_.load();
}

zeAudioOutDevice* zeAudioOut::GetDevice(int slot) {
  Hold devices(deviceLock_);
  return slot >= 0 && slot < deviceCount_.load() ? devices_[slot] : nullptr;
}

void zeAudioOut::StopThread() {
  {
    Hold run(runLock_);
    std::lock_guard<std::mutex> sleep(wakeMutex_);
    running_.store(0);
  }
  wake_.notify_all();
  if (thread_) {
    if (thread_->WaitForExit(20000) == 0) {
      thread_.reset();
      threadRunning_.store(false);
    }
  } else {
    threadRunning_.store(false);
  }
  if (!threadRunning_.load()) {
    Hold devices(deviceLock_);
    ApplyPendingRequests();
  }
}

void zeAudioOut::SettleClients() {
  if (threadRunning_.load()) return;
  Hold clients(clientLock_);
  for (zeAudioClient* client : clients_) client->Settle();
}

void zeAudioOut::Stop() {
  {
    Hold devices(deviceLock_);
    Hold run(runLock_);
    state_.store(kStopping);
    for (int i = 0; i < deviceCount_.load(); ++i) {
      if (devices_[i]) devices_[i]->Stop();
    }
  }
  StopThread();
  SettleClients();
  state_.store(kIdle);
}

void zeAudioOut::Shutdown() {
  {
    Hold clients(clientLock_);
    for (zeAudioClient* client : clients_) {
      client->Settle();
      client->ClearOutput();
    }
    clients_.clear();
  }
  {
    Hold devices(deviceLock_);
    Hold run(runLock_);
    state_.store(kStopping);
    for (int i = 0; i < deviceCount_.load(); ++i) {
      if (devices_[i]) devices_[i]->Close();
    }
  }
  StopThread();
  state_.store(kIdle);
}

void zeAudioOut::SetDevice(const char* deviceId) {
  const std::string id = std::string(deviceId ? deviceId : "default").substr(0, kMaxDeviceNameLength);
  if (state_.load() == kIdle) {
    deviceName_ = id;
    return;
  }
  if (id == deviceName_) return;
  Stop();
  {
    Hold devices(deviceLock_);
    devices_[0] = nullptr;
    ownedDevice_.reset();
    deviceName_ = id;
    ownedDevice_ = zeCreateAudioOutDevice(deviceName_.c_str(), this);
    devices_[0] = ownedDevice_.get();
  }
  Start();
}

zeAudioClient* zeAudioOut::CreateClient(double duration, const char* name) {
  Hold clients(clientLock_);
  auto* client = new zeAudioClient(this);
  clients_.push_back(client);
  client->Init(duration, GetTime(), name);
  return client;
}

void zeAudioOut::RemoveClient(zeAudioClient* client) {
  Hold clients(clientLock_);
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it != clients_.end()) clients_.erase(it);
}

int zeAudioOut::GetClientCount() {
  Hold clients(clientLock_);
  return static_cast<int>(clients_.size());
}

double zeAudioOut::GetTime() { return clk::NowSeconds() - startTime_.load(); }

void zeAudioOut::GetPeakLevels(double* out) { meter_.GetPeakLevels(out); }

void zeAudioOut::GetRMSLevels(double* out) { meter_.GetRMSLevels(out); }

int zeAudioOut::FindAudioDevices(_audioDeviceInfo* records, int max) { return zeFindAudioOutDevices(records, max); }

namespace {

// How one output channel of a device is made in a pass.
struct OutputPlan {
  enum Kind { kSilent, kTone, kSum } kind = kSilent;
  int count = 0;
  int channels[zeAudioOut::kMaxMixChannels];
  double scales[zeAudioOut::kMaxMixChannels];
};

template <zeAudioOutputFormat Format>
inline void Store(void* buffer, size_t index, double v) {
  if constexpr (Format == kAudioOutputInt16) {
    static_cast<int16_t*>(buffer)[index] = static_cast<int16_t>(v * 32767.0);
  } else if constexpr (Format == kAudioOutputInt32) {
    static_cast<int32_t*>(buffer)[index] = static_cast<int32_t>(v * 2147483648.0);
  } else {
    static_cast<float*>(buffer)[index] = static_cast<float>(v);
  }
}

inline double Evaluate(const OutputPlan& plan, const double* frame, double tone) {
  if (plan.kind == OutputPlan::kSilent) return 0.0;
  if (plan.kind == OutputPlan::kTone) return tone;
  double sum = 0.0;
  for (int k = 0; k < plan.count; ++k) sum += frame[plan.channels[k]] * plan.scales[k];
  return std::clamp(sum, -1.0, 0.99);
}

template <zeAudioOutputFormat Format>
void WriteInterleaved(void* buffer, int channels, int used, int frames, const OutputPlan* plans, const double* mix,
                      int stride, double& phase) {
  for (int f = 0; f < frames; ++f) {
    const double tone = 0.6 * std::sin(phase);
    phase += zeAudioOut::kToneIncrement;
    const double* frame = mix + static_cast<size_t>(f) * stride;
    const size_t base = static_cast<size_t>(f) * channels;
    for (int o = 0; o < used; ++o) Store<Format>(buffer, base + o, Evaluate(plans[o], frame, tone));
    for (int o = used; o < channels; ++o) Store<Format>(buffer, base + o, 0.0);
  }
}

void WritePlanar(float* buffer, int channels, int used, int frames, const OutputPlan* plans, const double* mix,
                 int stride, double& phase) {
  const double start = phase;
  double reached = start + frames * zeAudioOut::kToneIncrement;
  for (int o = 0; o < channels; ++o) {
    float* out = buffer + static_cast<size_t>(o) * frames;
    if (o >= used) {
      std::fill(out, out + frames, 0.0f);
      continue;
    }
    double p = start;
    for (int f = 0; f < frames; ++f) {
      const double tone = 0.6 * std::sin(p);
      p += zeAudioOut::kToneIncrement;
      out[f] = static_cast<float>(Evaluate(plans[o], mix + static_cast<size_t>(f) * stride, tone));
    }
    reached = p;
  }
  phase = reached;
}

}  // namespace

void zeAudioOut::MixToDevice(int slot, void* buffer, int channels, zeAudioOutputFormat format, int frames) {
  if (format < kAudioOutputInt16 || format > kAudioOutputFloat32Planar) {
    zeMessage(kMessageTypeError,
              std::string("ZE_ASSERT void zeAudioOut::MixToDevice(int, void *, int, zeAudioOutputFormat, int): "
                          "Unknown audio format"));
    return;
  }
  if (slot < 0 || slot >= kMaxDevices || !buffer || frames <= 0) return;
  Hold run(runLock_);
  Hold clients(clientLock_);
  if (state_.load() == kIdle) {
    if (channels > 0) std::memset(buffer, 0, static_cast<size_t>(channels) * frames * zeAudioBytesPerSample(format));
    return;
  }
  double& phase = tonePhase_[slot];
  if (channels <= 0) {
    phase += frames * kToneIncrement;
    return;
  }
  // Channels from 64 on have no routing state: they stay silent.
  const int used = std::min(channels, static_cast<int>(kMaxOutputChannels));
  const int mixChannels = channelCount_;
  OutputPlan plans[kMaxOutputChannels];
  bool muted[kMaxMixChannels];
  bool toned[kMaxMixChannels];
  for (int k = 0; k < kMaxMixChannels; ++k) {
    muted[k] = channelMute_[k].load(std::memory_order_relaxed) != 0;
    toned[k] = channelTone_[k].load(std::memory_order_relaxed) != 0;
  }
  for (int o = 0; o < used; ++o) {
    OutputPlan& plan = plans[o];
    if (outputMute_[slot][o]) continue;
    if (outputTone_[slot][o]) {
      plan.kind = OutputPlan::kTone;
      continue;
    }
    if (mapCount_[slot][o] <= 0) continue;
    plan.kind = OutputPlan::kSum;
    for (int m = 0; m < mapCount_[slot][o]; ++m) {
      const int k = map_[slot][o][m];
      if (k < 0 || k >= kMaxMixChannels || muted[k]) continue;
      if (toned[k]) {
        plan.kind = OutputPlan::kTone;
        break;
      }
      // A mix channel the output does not have adds nothing.
      if (k >= mixChannels) continue;
      plan.channels[plan.count] = k;
      plan.scales[plan.count] = scale_[slot][k];
      ++plan.count;
    }
  }
  const double* mix = mixBuffer_.data();
  switch (format) {
    case kAudioOutputInt16:
      WriteInterleaved<kAudioOutputInt16>(buffer, channels, used, frames, plans, mix, mixChannels, phase);
      break;
    case kAudioOutputInt32:
      WriteInterleaved<kAudioOutputInt32>(buffer, channels, used, frames, plans, mix, mixChannels, phase);
      break;
    case kAudioOutputFloat32:
      WriteInterleaved<kAudioOutputFloat32>(buffer, channels, used, frames, plans, mix, mixChannels, phase);
      break;
    case kAudioOutputFloat32Planar:
      WritePlanar(static_cast<float*>(buffer), channels, used, frames, plans, mix, mixChannels, phase);
      break;
  }
}

std::vector<int> zeAudioOut::GetMap(int slot, int outputChannel) const {
  if (slot < 0 || slot >= kMaxDevices || outputChannel < 0 || outputChannel >= kMaxOutputChannels) return {};
  const int count = std::max(0, mapCount_[slot][outputChannel]);
  return std::vector<int>(map_[slot][outputChannel], map_[slot][outputChannel] + count);
}

std::vector<std::pair<int, std::string>> zeAudioOut::StatsLines() {
  std::vector<std::pair<int, std::string>> lines;
  if (!running_.load()) return lines;
  char text[1200];
  {
    Hold devices(deviceLock_);
    for (int i = 0; i < deviceCount_.load(); ++i) {
      if (!devices_[i]) continue;
      std::snprintf(text, sizeof text, "Audio device: %s", devices_[i]->GetName());
      lines.emplace_back(0, text);
      std::snprintf(text, sizeof text, "Dropped samples in callback %d", devices_[i]->GetDroppedCount());
      lines.emplace_back(2, text);
    }
  }
  Hold clients(clientLock_);
  static const char* const kStates[] = {"Resample state is idle", "Resample state is contracting",
                                        "Resample state is expanding"};
  int index = 1;
  for (zeAudioClient* client : clients_) {
    std::snprintf(text, sizeof text, "Audio client %d: %s", index++, client->GetName().c_str());
    lines.emplace_back(0, text);
    std::snprintf(text, sizeof text, "GetPacket() fail count %d", client->GetUnderrunCount());
    lines.emplace_back(2, text);
    int filled = 0;
    int percent = 0;
    if (zeBufferQueue* queue = client->GetSourceCount() > 0 ? client->GetSource(0) : nullptr) {
      filled = queue->GetCount();
      const int capacity = queue->GetCapacity();
      percent = capacity > 0 ? static_cast<int>(filled * 100.0 / capacity + 0.5) : 0;
    }
    std::snprintf(text, sizeof text, "Sample queue count %d %d%%", filled, percent);
    lines.emplace_back(2, text);
    std::snprintf(text, sizeof text, "Current sample rate %5.2lf", client->m_IncomingRate.load());
    lines.emplace_back(2, text);
    const int state = client->m_ResampleState.load();
    lines.emplace_back(2, kStates[state >= 0 && state <= 2 ? state : 0]);
  }
  return lines;
}
