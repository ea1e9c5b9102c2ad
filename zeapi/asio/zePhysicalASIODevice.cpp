#include "zeapi/asio/zePhysicalASIODevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/clock/Clock.h"
#include "zeapi/asio/zeAudioInDeviceASIO.h"
#include "zeapi/asio/zeAudioOutDeviceASIO.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"

namespace asio = tavplatform::audio::asio;

namespace {

constexpr int kThreadPriority = 50;
constexpr int kThreadWaitMs = 20000;
constexpr int kAudioThreadWaitMs = 5;
constexpr int kCallbackOutputWaitMs = 5;
constexpr int kCallbackInputWaitMs = 40;
constexpr int32_t kMixedTypes = 41;
constexpr const char* kExcludedClsid = "{232E3A30-0FFF-4231-9AA8-6E66E0EBE74F}";

zePhysicalASIODevice s_physicalDevices[zePhysicalASIODevice::kMaxDevices];
int s_physicalDeviceCount = 0;
std::mutex s_scanLock;
bool s_scanned = false;
std::atomic<ASIO::IASIOInputFinder*> s_inputFinder{nullptr};

bool InRange(int deviceIndex, const char* signature) {
  if (deviceIndex >= 0 && deviceIndex < zePhysicalASIODevice::kMaxDevices) return true;
  zeMessage(kMessageTypeError, std::string("ZE_ASSERT ") + signature + ": deviceIndex " + std::to_string(deviceIndex) +
                                   " out of range");
  return false;
}

}  // namespace

int zePhysicalASIODevice::CopyRecords(_audioDeviceInfo* out, int max, bool inputs) {
  {
    std::lock_guard lock(s_scanLock);
    if (!s_scanned) ScanRegistry();
    s_scanned = true;
  }
  if (out && max > 0) {
    for (int i = 0; i < std::min(max, s_physicalDeviceCount); ++i) {
      const zePhysicalASIODevice* entry = zePhysicalASIODevice::Entry(i);
      out[i] = inputs ? entry->GetInputInfo() : entry->GetOutputInfo();
    }
  }
  return s_physicalDeviceCount;
}

// Set K of the callbacks serves table entry K: the driver's callbacks carry no pointer back.
template <int K>
struct zeASIOCallbackSet {
  static void OnBufferSwitch(long index, bool) { s_physicalDevices[K].OnBufferSwitch(index); }
  static void OnSampleRateDidChange(double rate) { s_physicalDevices[K].OnSampleRateDidChange(rate); }
  static long OnASIOMessage(long selector, long value, void*, double*) {
    return s_physicalDevices[K].OnASIOMessage(selector, value);
  }
  static void* OnBufferSwitchTimeInfo(void*, long index, bool directProcess) {
    OnBufferSwitch(index, directProcess);
    return nullptr;
  }
  static constexpr asio::Callbacks kSet = {&OnBufferSwitch, &OnSampleRateDidChange, &OnASIOMessage,
                                           &OnBufferSwitchTimeInfo};
};

namespace {

template <size_t... K>
std::array<asio::Callbacks, sizeof...(K)> MakeCallbacks(std::index_sequence<K...>) {
  return {zeASIOCallbackSet<static_cast<int>(K)>::kSet...};
}

std::array<asio::Callbacks, zePhysicalASIODevice::kMaxDevices> s_asioCallbacks =
    MakeCallbacks(std::make_index_sequence<zePhysicalASIODevice::kMaxDevices>());

}  // namespace

// An entry torn down at unload with its driver still running is stopped and released here rather
// than left started.
zePhysicalASIODevice::~zePhysicalASIODevice() {
  if (!audioThread_ && !HasDriver()) return;
  running_.store(false);
  if (audioThread_) audioThread_->WaitForExit(kThreadWaitMs);
  audioThread_.reset();
  DestroyPhysicalDevice(this);
}

zePhysicalASIODevice* zePhysicalASIODevice::Entry(int deviceIndex) {
  return deviceIndex >= 0 && deviceIndex < kMaxDevices ? &s_physicalDevices[deviceIndex] : nullptr;
}

int zePhysicalASIODevice::Index() const { return static_cast<int>(this - s_physicalDevices); }

// The registry scan: SOFTWARE\ASIO's subkeys in order, at most 16 drivers.
void zePhysicalASIODevice::ScanRegistry() {
  const auto keys = asio::Drivers::ReadRegistry();
  if (!keys) return;
  for (const asio::RegistryKey& key : *keys) {
    if (s_physicalDeviceCount >= kMaxDevices) break;
    asio::Guid clsid;
    if (!key.clsid || !asio::ParseClsid(*key.clsid, &clsid) || !key.description) continue;
    if (*key.clsid == kExcludedClsid || key.description->find("Blackmagic") != std::string::npos ||
        key.description->find("Decklink") != std::string::npos) {
      continue;
    }
    const int n = s_physicalDeviceCount;
    _audioDeviceInfo& record = s_physicalDevices[n].outputInfo_;
    record = _audioDeviceInfo{};
    std::snprintf(record.id, sizeof record.id, "%s%s", "asio:", key.clsid->c_str());
    zeCopyText(record.name, key.description->c_str());
    record.channelCount = 2;
    record.formatCount = 1;
    record.formats[0] = zeAudioFormat(kSampleRate, 16);
    record.deviceNumber = n;
    record.deviceKind = kAudioDeviceASIO;
    s_physicalDevices[n].inputInfo_ = record;
    zeMessage(kMessageTypeInfo, "Detected ASIO \"%s\" audio device in registry (ID:%s)", record.name, record.id);
    ++s_physicalDeviceCount;
  }
}


void zePhysicalASIODevice::RescanForTests() {
  for (zePhysicalASIODevice& entry : s_physicalDevices) {
    entry.outputInfo_ = _audioDeviceInfo{};
    entry.inputInfo_ = _audioDeviceInfo{};
  }
  std::lock_guard lock(s_scanLock);
  s_physicalDeviceCount = 0;
  s_scanned = false;
}

int zePhysicalASIODevice::GetOutputDevices(_audioDeviceInfo* out, int max) { return CopyRecords(out, max, false); }

int zePhysicalASIODevice::GetInputDevices(_audioDeviceInfo* out, int max) { return CopyRecords(out, max, true); }

bool zePhysicalASIODevice::IsASIODeviceID(const char* id) { return id && std::strncmp(id, "asio:", 5) == 0; }

void zePhysicalASIODevice::SetInputFinder(ASIO::IASIOInputFinder* finder) { s_inputFinder.store(finder); }

bool zePhysicalASIODevice::InitializeOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex) {
  if (!InRange(deviceIndex, "static bool zePhysicalASIODevice::InitializeOutputDevice(zeAudioOutDeviceASIO *, int)")) {
    return false;
  }
  zePhysicalASIODevice& entry = s_physicalDevices[deviceIndex];
  std::lock_guard lock(entry.lock_);
  if (entry.HasDriver()) {
    for (auto& slot : entry.outputDevices_) {
      if (slot) continue;
      slot = device;
      zeMessage(kMessageTypeInfo, "[ASIO] %s: Mapping new device to existing physical device", device->GetName());
      device->BindToDriver(entry.outputInfo_);
      return true;
    }
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Failed to add map new to existing device", device->GetName());
    return false;
  }
  if (!entry.StartAudioThread()) return false;
  device->BindToDriver(entry.outputInfo_);
  entry.outputDevices_[0] = device;
  return true;
}

bool zePhysicalASIODevice::InitializeInputDevice(zeAudioInDeviceASIO* device, const std::string& id, int* deviceIndex) {
  *deviceIndex = -1;
  int found = -1;
  for (int i = 0; i < s_physicalDeviceCount && found < 0; ++i) {
    if (id == s_physicalDevices[i].inputInfo_.id) found = i;
  }
  if (found < 0) {
    zeMessage(kMessageTypeError, "[ASIO] Could not find device in list of known devices. Name=%s, ID=%s",
              device->GetDeviceName().c_str(), id.c_str());
    return false;
  }
  *deviceIndex = found;
  zePhysicalASIODevice& entry = s_physicalDevices[found];
  std::lock_guard lock(entry.lock_);
  if (entry.HasDriver()) {
    for (auto& slot : entry.inputDevices_) {
      if (slot) continue;
      slot = device;
      zeMessage(kMessageTypeInfo, "[ASIO] %s: Mapping new device to existing physical device", entry.inputInfo_.name);
      device->BindToDriver(entry.inputInfo_, id);
      return true;
    }
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Failed to add map new to existing device", entry.inputInfo_.name);
    return false;
  }
  if (!entry.StartAudioThread()) {
    zeMessage(kMessageTypeError, "[ASIO] Failed to initialize physical device. Name=%s, ID=%s",
              device->GetDeviceName().c_str(), id.c_str());
    return false;
  }
  device->BindToDriver(entry.inputInfo_, id);
  entry.inputDevices_[0] = device;
  return true;
}

namespace {

template <typename Device>
void SetRunning(Device* const (&slots)[zePhysicalASIODevice::kMaxLogical], uint8_t& mask, const Device* device,
                bool running, const char* name, const char* text) {
  for (int k = 0; k < zePhysicalASIODevice::kMaxLogical; ++k) {
    if (slots[k] != device) continue;
    const auto bit = static_cast<uint8_t>(1u << k);
    if (((mask & bit) != 0) == running) return;
    mask = static_cast<uint8_t>(running ? mask | bit : mask & ~bit);
    zeMessage(kMessageTypeInfo, text, name, k);
    return;
  }
}

template <typename Device>
bool Unbind(Device* (&slots)[zePhysicalASIODevice::kMaxLogical], const Device* device, const char* name) {
  for (auto& slot : slots) {
    if (slot != device) continue;
    slot = nullptr;
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Removing device mapping from physical device", name);
    return true;
  }
  return false;
}

}  // namespace

void zePhysicalASIODevice::StartOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex) {
  if (!InRange(deviceIndex, "static void zePhysicalASIODevice::StartOutputDevice(zeAudioOutDeviceASIO *, int)")) return;
  zePhysicalASIODevice& entry = s_physicalDevices[deviceIndex];
  std::lock_guard lock(entry.lock_);
  SetRunning(entry.outputDevices_, entry.outputRunning_, device, true, device->GetName(),
             "[ASIO] %s: Device %d output is now running");
}

void zePhysicalASIODevice::StopOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex) {
  if (!InRange(deviceIndex, "static void zePhysicalASIODevice::StopOutputDevice(zeAudioOutDeviceASIO *, int)")) return;
  zePhysicalASIODevice& entry = s_physicalDevices[deviceIndex];
  std::lock_guard lock(entry.lock_);
  SetRunning(entry.outputDevices_, entry.outputRunning_, device, false, device->GetName(),
             "[ASIO] %s: Device %d output is now stopped");
}

void zePhysicalASIODevice::ShutdownOutputDevice(zeAudioOutDeviceASIO* device, int deviceIndex) {
  if (!InRange(deviceIndex, "static void zePhysicalASIODevice::ShutdownOutputDevice(zeAudioOutDeviceASIO *, int)")) {
    return;
  }
  zePhysicalASIODevice& entry = s_physicalDevices[deviceIndex];
  {
    std::lock_guard lock(entry.lock_);
    Unbind(entry.outputDevices_, device, device->GetName());
  }
  entry.StopAudioThreadIfUnused();
}

void zePhysicalASIODevice::StartInputDevice(zeAudioInDeviceASIO* device, int deviceIndex) {
  if (!InRange(deviceIndex, "static void zePhysicalASIODevice::StartInputDevice(zeAudioInDeviceASIO *, int)")) return;
  zePhysicalASIODevice& entry = s_physicalDevices[deviceIndex];
  std::lock_guard lock(entry.lock_);
  SetRunning(entry.inputDevices_, entry.inputRunning_, device, true, entry.inputInfo_.name,
             "[ASIO] %s: Device %d input is now running");
}

void zePhysicalASIODevice::StopInputDevice(zeAudioInDeviceASIO* device, int deviceIndex) {
  if (!InRange(deviceIndex, "static void zePhysicalASIODevice::StopInputDevice(zeAudioInDeviceASIO *, int)")) return;
  zePhysicalASIODevice& entry = s_physicalDevices[deviceIndex];
  std::lock_guard lock(entry.lock_);
  SetRunning(entry.inputDevices_, entry.inputRunning_, device, false, entry.inputInfo_.name,
             "[ASIO] %s: Device %d input is now stopped");
}

void zePhysicalASIODevice::ShutdownInputDevice(zeAudioInDeviceASIO* device, int deviceIndex) {
  if (!InRange(deviceIndex, "static void zePhysicalASIODevice::ShutdownInputDevice(zeAudioInDeviceASIO *, int)")) {
    return;
  }
  zePhysicalASIODevice& entry = s_physicalDevices[deviceIndex];
  {
    std::lock_guard lock(entry.lock_);
    Unbind(entry.inputDevices_, device, entry.inputInfo_.name);
  }
  entry.StopAudioThreadIfUnused();
}

bool zePhysicalASIODevice::StartAudioThread() {
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Starting audio thread...", Name());
  startResult_ = std::promise<bool>();
  std::future<bool> result = startResult_.get_future();
  audioThread_ = std::make_unique<zeThread>(kThreadPriority, this, &AudioThreadProc, Name());
  const bool started = result.get();
  if (started) {
    if (ASIO::IASIOInputFinder* finder = s_inputFinder.load()) finder->DeviceStarted(inputInfo_);
  } else {
    audioThread_->WaitForExit(kThreadWaitMs);
    audioThread_.reset();
  }
  return started;
}

void zePhysicalASIODevice::StopAudioThreadIfUnused() {
  {
    std::lock_guard lock(lock_);
    for (int k = 0; k < kMaxLogical; ++k) {
      if (outputDevices_[k] || inputDevices_[k]) return;
    }
  }
  if (!audioThread_) return;
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Waiting for audio thread to exit...", Name());
  running_.exchange(false);
  audioThread_->WaitForExit(kThreadWaitMs);
  audioThread_.reset();
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Audio thread exited", Name());
}

// Each failure releases what the steps before took; the driver is stored only at the end.
bool zePhysicalASIODevice::CreatePhysicalDevice() {
  asio::Guid clsid;
  const char* text = outputInfo_.id;
  if (std::strlen(text) < 5 || !asio::ParseClsid(text + 5, &clsid)) {
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Failed to parse ASIO CLSID", Name());
    return false;
  }
  asio::IASIO* driver = nullptr;
  const int32_t created = asio::Drivers::CreateInstance(clsid, &driver);
  if (created < 0 || !driver) {
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Create instance failed (%s)", Name(),
              asio::Drivers::ErrorText(created).c_str());
    return false;
  }
  const auto fail = [&](const std::string& message, bool destroy) {
    zeMessage(kMessageTypeInfo, "[ASIO] %s: %s", Name(), message.c_str());
    if (destroy) DestroyPhysicalDevice(this);
    driver->Release();
    return false;
  };
  if (!driver->init(nullptr)) return fail("Device failed to initialize", false);
  long inputs = 0;
  long outputs = 0;
  if (driver->getChannels(&inputs, &outputs) != asio::kASEOk) return fail("getChannels() failed", false);
  if (outputs <= 0) return fail("Device has no output channels", false);
  if (inputs <= 0) return fail("Device has no input channels", false);
  outputs = std::min<long>(outputs, kMaxChannels);
  inputs = std::min<long>(inputs, kMaxChannels);
  asio::ChannelInfo channels[2 * kMaxChannels];
  for (long i = 0; i < outputs + inputs; ++i) {
    channels[i] = asio::ChannelInfo{};
    channels[i].isInput = i >= outputs;
    channels[i].channel = static_cast<int32_t>(channels[i].isInput ? i - outputs : i);
    if (driver->getChannelInfo(&channels[i]) != asio::kASEOk) return fail("Channel query failed", false);
  }
  ASIOSampleType type = channels[0].type;
  for (long i = 1; i < outputs + inputs; ++i) {
    if (channels[i].type != channels[0].type) type = kMixedTypes;
  }
  zeASIOFormat format;
  if (!TryParseFormat(type, &format.format, &format.scale, &format.littleEndian, &format.shift)) {
    return fail("Device wants to use a sample format that we don't support", false);
  }
  if (driver->setSampleRate(kSampleRate) != asio::kASEOk) {
    return fail("Failed to set sample rate to " + std::to_string(kSampleRate), false);
  }
  long minimum = 0;
  long maximum = 0;
  long frames = 0;
  long granularity = 0;
  if (driver->getBufferSize(&minimum, &maximum, &frames, &granularity) != asio::kASEOk || frames <= 0) {
    return fail("Failed to get buffer sizes", false);
  }
  int depth = static_cast<int>(std::ceil(1920.0f / static_cast<float>(frames)));
  if (depth < 5) depth = 4;
  const int bytes = format.format.bitsPerSample / 8;
  // The queues carry interleaved floats: the callback converts as it (de)interleaves.
  const size_t block = static_cast<size_t>(frames) * sizeof(float);
  const auto makeQueue = [&](std::unique_ptr<zeBufferQueue>& queue, std::unique_ptr<uint8_t[]>& blocks, long channels) {
    const size_t size = block * static_cast<size_t>(channels);
    queue = std::make_unique<zeBufferQueue>();
    queue->Init(depth);
    blocks.reset(new uint8_t[size * static_cast<size_t>(depth)]);
    std::memset(blocks.get(), 0, size);
    for (int i = 0; i < depth; ++i) queue->SetBuffer(blocks.get() + size * static_cast<size_t>(i), i);
  };
  makeQueue(outputQueue_, outputBlocks_, outputs);
  makeQueue(inputQueue_, inputBlocks_, inputs);
  mixScratch_.reset(new float[static_cast<size_t>(frames * outputs)]);
  for (long i = 0; i < outputs + inputs; ++i) {
    bufferInfos_[i] = asio::BufferInfo{};
    bufferInfos_[i].isInput = channels[i].isInput;
    bufferInfos_[i].channelNum = channels[i].channel;
  }
  outputs_ = static_cast<int32_t>(outputs);
  inputs_ = static_cast<int32_t>(inputs);
  bufferFrames_ = static_cast<int32_t>(frames);
  sampleBytes_ = bytes;
  depth_ = depth;
  format_ = format;
  if (driver->createBuffers(bufferInfos_, outputs + inputs, frames, &s_asioCallbacks[static_cast<size_t>(Index())]) !=
      asio::kASEOk) {
    return fail("Failed to associate audio buffers with device", true);
  }
  // The driver is visible to the callbacks from its start on (outputReady).
  driver_.store(driver);
  if (driver->start() != asio::kASEOk) {
    driver_.store(nullptr);
    driver->disposeBuffers();
    return fail("Failed to start device", true);
  }
  const auto describe = [&](_audioDeviceInfo& record, long count, const asio::ChannelInfo* first) {
    record.channelCount = static_cast<int32_t>(count);
    for (long i = 0; i < count; ++i) zeCopyText(record.channelNames[i], first[i].name);
    record.formatCount = 1;
    record.formats[0] = format.format;
  };
  describe(outputInfo_, outputs, channels);
  describe(inputInfo_, inputs, channels + outputs);
  sampleScale_ = format.scale;
  littleEndian_ = format.littleEndian;
  sampleShift_ = format.shift;
  for (zeAudioOutDeviceASIO* device : outputDevices_) {
    if (device) device->SetDriverChannels(outputs_);
  }
  for (zeAudioInDeviceASIO* device : inputDevices_) {
    if (device) device->SetDriverChannels(inputs_);
  }
  zeMessage(kMessageTypeInfo,
            "[ASIO] %s: Created device (%d output channels, %d input channels | %d sample buffers, queue depth %d | "
            "%d-bit %s %s samples @ %d Hz)",
            Name(), outputs_, inputs_, bufferFrames_, depth, format.format.bitsPerSample,
            format.littleEndian ? "LE" : "BE", format.format.isFloat ? "float" : "int", kSampleRate);
  return true;
}

void zePhysicalASIODevice::DestroyPhysicalDevice(zePhysicalASIODevice* device) {
  if (asio::IASIO* driver = device->driver_.load()) {
    // A callback may wait on the queues: a silent block and emptied inputs let it finish before
    // the driver's stop waits for it.
    void* block = nullptr;
    if (device->outputQueue_ && device->outputQueue_->AcquireWrite(&block, 0, 1) == 0) {
      std::memset(block, 0, static_cast<size_t>(device->bufferFrames_) * device->outputs_ * sizeof(float));
      device->outputQueue_->ReleaseWrite(false);
    }
    while (device->inputQueue_ && device->inputQueue_->PeekRead(&block, 0) == 0) device->inputQueue_->ReleaseRead(false);
    driver->stop();
    driver->disposeBuffers();
    const unsigned long left = driver->Release();
    if (left != 0) {
      zeMessage(kMessageTypeError,
                "ZE_ASSERT static void zePhysicalASIODevice::DestroyPhysicalDevice(zePhysicalASIODevice *): "
                "Nonzero ASIO refCount: " + std::to_string(left));
    }
    device->driver_.store(nullptr);
  }
  device->outputQueue_.reset();
  device->inputQueue_.reset();
  device->mixScratch_.reset();
  device->outputBlocks_.reset();
  device->inputBlocks_.reset();
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Destroyed device", device->Name());
}

void zePhysicalASIODevice::AudioThreadProc(void* argument) {
  auto* self = static_cast<zePhysicalASIODevice*>(argument);
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Entering audio thread proc", self->Name());
  if (!self->CreatePhysicalDevice()) {
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Audio thread didn't start because creation failed", self->Name());
    self->startResult_.set_value(false);
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Exiting audio thread proc", self->Name());
    return;
  }
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Audio thread running", self->Name());
  // A request left by a restart that failed is answered by this fresh driver.
  self->resetRequested_.exchange(false);
  self->running_.exchange(true);
  self->startResult_.set_value(true);
  while (self->running_.load()) {
    if (self->resetRequested_.load()) {
      self->AwaitSilentSwitch();
      zeMessage(kMessageTypeInfo, "[ASIO] %s: Attempting to restart device", self->Name());
      std::lock_guard lock(self->lock_);
      DestroyPhysicalDevice(self);
      if (self->CreatePhysicalDevice()) {
        zeMessage(kMessageTypeInfo, "[ASIO] %s: Device restarted", self->Name());
        self->resetRequested_.exchange(false);
      } else {
        self->running_.exchange(false);
        zeMessage(kMessageTypeInfo, "[ASIO] %s: Failed to restart device", self->Name());
        break;
      }
    }
    self->MixOutput();
    self->DeliverInput();
  }
  DestroyPhysicalDevice(self);
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Exiting audio thread proc", self->Name());
}

// While a reset is pending the callbacks play silence: one silent buffer reaches the driver before
// it is taken down, so the sound stops there rather than at whatever the driver last held. Bounded
// by a few buffer periods: a driver that stopped calling back is restarted all the same.
void zePhysicalASIODevice::AwaitSilentSwitch() {
  const int64_t period = static_cast<int64_t>(bufferFrames_) * 1'000'000'000 / static_cast<int64_t>(kSampleRate);
  const int64_t before = silentSwitches_.load();
  const int64_t deadline = tavplatform::clock::DeadlineAfterNs(4 * period);
  while (silentSwitches_.load() == before && tavplatform::clock::NowNs() < deadline) {
    tavplatform::clock::SleepForNs(std::max<int64_t>(period / 4, 1));
  }
}

void zePhysicalASIODevice::MixOutput() {
  void* block = nullptr;
  if (outputQueue_->AcquireWrite(&block, kAudioThreadWaitMs, 1) != 0) return;
  const size_t count = static_cast<size_t>(bufferFrames_) * static_cast<size_t>(outputs_);
  auto* mix = static_cast<float*>(block);
  std::fill_n(mix, count, 0.0f);
  {
    std::lock_guard lock(lock_);
    for (int k = 0; k < kMaxLogical; ++k) {
      if (!outputDevices_[k] || !(outputRunning_ & (1u << k))) continue;
      outputDevices_[k]->ReadSamples(mixScratch_.get(), bufferFrames_, 0);
      for (size_t i = 0; i < count; ++i) mix[i] += mixScratch_[i];
    }
  }
  outputQueue_->ReleaseWrite(false);
}

void zePhysicalASIODevice::DeliverInput() {
  void* block = nullptr;
  int waitMs = kAudioThreadWaitMs;
  const int count = bufferFrames_ * inputs_;
  while (inputQueue_->PeekRead(&block, waitMs) == 0) {
    waitMs = 0;
    std::lock_guard lock(lock_);
    for (int k = 0; k < kMaxLogical; ++k) {
      if (!inputDevices_[k] || !(inputRunning_ & (1u << k))) continue;
      inputDevices_[k]->DeliverSamples(block, count * 4, inputs_, AUDIO_IN_FORMAT_FLOAT);
    }
    inputQueue_->ReleaseRead(false);
  }
}

// Whole blocks only: the queues' float blocks are converted straight into and out of the halves
// (one pass each way). While a restart is pending the callback neither waits nor takes input (the
// audio thread is busy re-creating).
void zePhysicalASIODevice::OnBufferSwitch(long index) {
  if (!running_.load()) return;
  const int half = static_cast<int>(index & 1);
  const int frames = bufferFrames_;
  void* block = nullptr;
  const bool reset = resetRequested_.load();
  if (reset || outputQueue_->PeekRead(&block, kCallbackOutputWaitMs) != 0 || resetRequested_.load()) {
    for (int c = 0; c < outputs_; ++c) {
      std::memset(bufferInfos_[c].buffers[half], 0, static_cast<size_t>(frames) * sampleBytes_);
    }
    if (block) outputQueue_->ReleaseRead(false);
    if (reset || resetRequested_.load()) silentSwitches_.fetch_add(1);
  } else {
    uint8_t* halves[kMaxChannels];
    for (int c = 0; c < outputs_; ++c) halves[c] = static_cast<uint8_t*>(bufferInfos_[c].buffers[half]);
    ConvertToDriverHalves(static_cast<const float*>(block), outputs_, frames, halves, format_);
    outputQueue_->ReleaseRead(false);
  }
  if (!reset && inputQueue_->AcquireWrite(&block, kCallbackInputWaitMs, 1) == 0) {
    const uint8_t* halves[kMaxChannels];
    for (int c = 0; c < inputs_; ++c) halves[c] = static_cast<const uint8_t*>(bufferInfos_[outputs_ + c].buffers[half]);
    ConvertFromDriverHalves(halves, inputs_, frames, static_cast<float*>(block), format_);
    inputQueue_->ReleaseWrite(false);
  }
  if (asio::IASIO* driver = driver_.load()) driver->outputReady();
}

void zePhysicalASIODevice::OnSampleRateDidChange(double rate) {
  if (!running_.load() || std::fabs(rate - kSampleRate) <= 48.0) return;
  zeMessage(kMessageTypeInfo, "[ASIO] %s: Driver changed sample rate; requesting reset", Name());
  resetRequested_.exchange(true);
}

long zePhysicalASIODevice::OnASIOMessage(long selector, long value) {
  switch (selector) {
    case 1:
      return value == 2 || value == 3 || value == 5 || value == 6 || value == 7 || value == 8 || value == 10 ? 1 : 0;
    case 2:
      return 2;
    case 3:
      zeMessage(kMessageTypeInfo, "[ASIO] %s: Driver requested device reset", Name());
      resetRequested_.exchange(true);
      return 1;
    case 5:
      zeMessage(kMessageTypeInfo, "[ASIO] %s: Driver requested device resync", Name());
      resetRequested_.exchange(true);
      return 1;
    case 6:
      zeMessage(kMessageTypeInfo, "[ASIO] %s: Driver changed latencies", Name());
      return 1;
    case 7:
    case 8:
    case 10:
      return 0;
    default:
      zeMessage(kMessageTypeInfo, "[ASIO] %s: ASIOMessage unknown selector", Name());
      return 0;
  }
}
