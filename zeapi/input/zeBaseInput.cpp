#include "zeapi/input/zeBaseInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "zeapi/base/zeMessage.h"
#include "zeapi/slide/zeInputRenderer.h"
#include "zeapi/slide/zeTexObjInput.h"

zeCriticalSection zeBaseInput::s_modeChangeCallbackLock;
const void* zeBaseInput::s_modeChangeContext = nullptr;
zeIODeviceStatusCallback zeBaseInput::s_modeChangeCallback = nullptr;

namespace {

constexpr int32_t kDefaultSampleRate = 48000;
constexpr int32_t kDefaultBitsPerSample = 32;

}  // namespace

zeBaseInput::zeBaseInput(inputDeviceType type) : type_(type) {
  SetName("generic Input");
  for (int32_t channel = 0; channel < kNamedChannels; ++channel) {
    std::snprintf(channelNames_[channel], kChannelNameBytes, "Channel %d", channel);
  }
  audioFormats_[0].sampleRate = kDefaultSampleRate;
  audioFormats_[0].bitsPerSample = kDefaultBitsPerSample;
  audioFormats_[0].isFloat = 1;
}

zeBaseInput::~zeBaseInput() = default;

void zeBaseInput::SetIsInGarbageCollection() {}
void zeBaseInput::ReleaseGfxResources() {}
void zeBaseInput::ReleaseResources() {}
bool zeBaseInput::IsReadyForRelease() { return true; }

void zeBaseInput::ModeDidChange(int /*previousModeIndex*/) { CallStatusChangedCallback(); }

int zeBaseInput::SetMode(int index) {
  if (index < 0 || index >= GetNumModes()) return -1;
  if (index == currentModeIndex_.load() && modeSet_.load()) return 0;
  const int previous = currentModeIndex_.exchange(index);
  modeSet_.store(true);
  zeMessage(kMessageTypeDebug, "Updating input mode from %i\tto: %i", previous, index);
  ModeDidChange(previous);
  return 0;
}

int zeBaseInput::StopInput() { return 0; }
int zeBaseInput::StartInput() { return 0; }

void zeBaseInput::SetAvailable(bool available) { available_.exchange(available); }
bool zeBaseInput::IsAvailable() const { return available_.load(); }
inputDeviceType zeBaseInput::GetType() const { return type_; }
int zeBaseInput::GetNumModes() const { return static_cast<int>(modes_.size()); }
int zeBaseInput::GetCurrentModeIndex() const { return currentModeIndex_.load(); }
bool zeBaseInput::HasAudio() const { return audioChannelCount_ != 0; }
bool zeBaseInput::HasSignal() const { return hasSignal_.load(); }
void zeBaseInput::SetInputQueue(zePBuffer* queue) { inputQueue_.store(queue); }
zePBuffer* zeBaseInput::GetInputQueue() const { return inputQueue_.load(); }
void zeBaseInput::SetSignalChangeMonitor(zeSignalChangeMonitor* monitor) { signalMonitor_ = monitor; }

void zeBaseInput::SetHasSignal(bool signal) {
  SetIsStable(signal);
  // One exchange, so two threads reporting the same change raise it once.
  if (hasSignal_.exchange(signal) == signal) return;
  CallStatusChangedCallback();
  if (signalMonitor_ != nullptr && CanDriveRenderClock()) signalMonitor_->RenderClockSourceChange();
}

bool zeBaseInput::SupportsAlpha() const { return type_ == 5 || type_ == kInputNDI; }

int zeBaseInput::AddClient(zeTexObjInput* client) {
  ForEachRenderer([client](zeInputRenderer* renderer) { renderer->AddAudioObj(client); });
  return 0;
}

void zeBaseInput::RemoveClient(zeTexObjInput* client) {
  ForEachRenderer([client](zeInputRenderer* renderer) { renderer->RemoveAudioObj(client); });
}

void zeBaseInput::ClearContext() {
  ForEachRenderer([](zeInputRenderer* renderer) { renderer->ClearContext(); });
}

void zeBaseInput::AddRenderer(zeInputRenderer* renderer) {
  if (renderer == nullptr) return;
  std::lock_guard guard(rendererLock_);
  zeInputRenderer** end = renderers_.data() + rendererCount_;
  if (rendererCount_ >= kMaxRenderers || std::find(renderers_.data(), end, renderer) != end) return;
  renderers_[rendererCount_++] = renderer;
}

void zeBaseInput::RemoveRenderer(zeInputRenderer* renderer) {
  std::lock_guard guard(rendererLock_);
  zeInputRenderer** end = renderers_.data() + rendererCount_;
  zeInputRenderer** found = std::find(renderers_.data(), end, renderer);
  if (found == end) return;
  std::copy(found + 1, end, found);
  renderers_[--rendererCount_] = nullptr;
}

int zeBaseInput::AddMode(int width, int height, float fps, zeIOFieldDominance dominance, std::string_view name,
                         zeIOPixelFormat pixelFormat) {
  zeIOMode mode;
  mode.name.assign(name);
  mode.width = width;
  mode.height = height;
  mode.frameRate = fps;
  mode.fieldDominance = dominance;
  mode.pixelFormat = pixelFormat;
  return AddMode(&mode);
}

int zeBaseInput::AddMode(const zeIOMode* mode) {
  if (mode == nullptr) return -1;
  modes_.push_back(*mode);
  modes_.back().EnsureName();
  return GetNumModes();
}

void zeBaseInput::ClearModes() { modes_.clear(); }

zeIOMode* zeBaseInput::GetMode(int index) {
  if (index < 0 || index >= GetNumModes()) return nullptr;
  return &modes_[static_cast<size_t>(index)];
}

zeIOMode* zeBaseInput::GetCurrentMode() { return GetMode(GetCurrentModeIndex()); }

void zeBaseInput::CopyFromOther(zeBaseInput* other) {
  if (other == nullptr) return;
  if (other != this) SetUUID(other->GetUUID());
  SetMode(other->GetCurrentModeIndex());
}

void zeBaseInput::SetStatusChangeCallback(const void* context, zeIODeviceStatusCallback callback) {
  std::lock_guard guard(s_modeChangeCallbackLock);
  s_modeChangeContext = context;
  s_modeChangeCallback = callback;
}

void zeBaseInput::ClearModeChangeCallback() { SetStatusChangeCallback(nullptr, nullptr); }

void zeBaseInput::CallStatusChangedCallback() {
  zeIODeviceStatus status;
  status.uuid = GetUUID();
  status.mode = GetCurrentModeIndex();
  if (const zeIOMode* mode = GetMode(status.mode)) status.name = mode->name;
  status.signal = HasSignal() ? 1 : 0;
  CallStatusChangeCallback(status);
}

void zeBaseInput::CallStatusChangeCallback(const zeIODeviceStatus& status) {
  zeMessage(kMessageTypeDebug, "[BaseInput] Status Callback. name: %s\tmode: %i\tsignal: %i\tuuid: %s",
            status.name.c_str(), status.mode, static_cast<int>(status.signal), status.uuid.c_str());
  const void* context = nullptr;
  zeIODeviceStatusCallback callback = nullptr;
  {
    std::lock_guard guard(s_modeChangeCallbackLock);
    context = s_modeChangeContext;
    callback = s_modeChangeCallback;
  }
  // Outside the lock: the callback may register or clear the callback itself.
  if (callback == nullptr) return;
  const zeHostCallOutScope callOut;
  callback(context, &status);
}

void zeBaseInput::SetChannelName(int index, std::string_view name) {
  if (index < 0 || index >= kChannelNameSlots) return;
  size_t length = std::min(name.size(), static_cast<size_t>(kChannelNameBytes - 1));
  // A UTF-8 character cut in two is left out whole.
  if (length < name.size()) {
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(channelNames_[index], name.data(), length);
  channelNames_[index][length] = '\0';
}
