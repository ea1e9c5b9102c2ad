#include "zeapi/devices/decklink/zeDecklinkOutput.h"

#include <cinttypes>
#include <cstdio>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/devices/decklink/zeSDIFrames.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/output/zeOutputAudioDevice.h"

namespace dl = tavplatform::decklink;

namespace {

constexpr const char* kUnknownDeckLink = "Unknown DeckLink";

std::string CutName(std::string name) {
  if (name.size() > 255) name.resize(255);
  return name;
}

std::string NameOr(int result, const std::string& name) { return CutName(result == 0 && !name.empty() ? name : kUnknownDeckLink); }

zeIOFieldDominance DominanceOf(uint32_t dominance) {
  switch (dominance) {
    case dl::kProgressive: return kFieldProgressive;
    case dl::kUpperFirst: return kFieldUpperFirst;
    case dl::kLowerFirst: return kFieldLowerFirst;
    default: return kFieldUnknown;
  }
}

}  // namespace

const zeDeviceSchedulerKind zeDecklinkOutput::kScheduler{
    [](std::function<void(int)> countFrame) -> std::unique_ptr<zeDeviceScheduler> {
      return std::make_unique<zeSDIFrames>(std::move(countFrame));
    }};

zeDecklinkOutput::zeDecklinkOutput() {
  outputType_ = kOutputTypeSDI;
  ownsReadbackTarget_ = true;
  bufferFormat_ = 0;
  shared_ = false;
}

zeDecklinkOutput::~zeDecklinkOutput() {
  if (mixer_ && audioDevice_) mixer_->RemoveDevice(audioDevice_.get());
  if (output_) {
    output_->SetAudioCallback(nullptr);
    output_->DisableVideoOutput();
    output_->DisableAudioOutput();
  }
}

std::string zeDecklinkOutput::DeviceIdentifier(dl::IDeckLink* device) {
  if (!device || !device->HasAttributes()) return {};
  int64_t id = 0;
  if (device->GetInt(dl::kPersistentID, &id) == 0 || device->GetInt(dl::kTopologicalID, &id) == 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(id));
    return text;
  }
  std::string name;
  return NameOr(device->GetDisplayName(&name), name);
}

int zeDecklinkOutput::SetDevice(dl::IDeckLink* device) {
  device_ = device;
  std::string name;
  const std::string displayName = NameOr(device->GetDisplayName(&name), name);
  SetName(displayName);
  SetDeviceName(displayName);
  SetUUID(DeviceIdentifier(device));
  std::string model;
  modelName = NameOr(device->GetModelName(&model), model);
  manufacturerName = "Blackmagic Designs";
  highResolution_ = false;
  if (device->HasAttributes()) {
    bool flag = false;
    highResolution_ = (device->GetFlag(dl::kDualLink, &flag) == 0 && flag) ||
                      (device->GetFlag(dl::kQuadLink, &flag) == 0 && flag);
    if (device->GetFlag(dl::kPlaybackGroupSync, &flag) == 0 && flag) {
      playbackGroup_ = true;
      device->SetInt(dl::kPlaybackGroup, 2);
    }
  }
  // A rebinding lists the key modes afresh rather than appending them again.
  supportedKeyModes.clear();
  keyer_ = nullptr;
  if (dl::IDeckLinkKeyer* keyer = device->Keyer()) {
    bool internal = false, external = false;
    device->GetFlag(dl::kInternalKeying, &internal);
    device->GetFlag(dl::kExternalKeying, &external);
    if (internal || external) {
      keyer_ = keyer;
      supportedKeyModes = {{1, 1}, {3, 1}};
      if (internal) supportedKeyModes.emplace_back(2, 1);
      if (external) supportedKeyModes.emplace_back(2, 0);
    }
  }
  ClearModes();
  output_ = device->Output();
  if (!output_) return -1;
  if (!output_->HasModeIterator()) return 0;
  for (const dl::DisplayMode& mode : output_->DisplayModes()) {
    displayModes_.push_back(mode);
    const zeIOFieldDominance dominance = DominanceOf(mode.fieldDominance);
    float rate = mode.frameDuration != 0 ? static_cast<float>(mode.timeScale) / static_cast<float>(mode.frameDuration) : -1.0f;
    if (ze::IsInterlaced(dominance)) rate *= 2.0f;
    zeBaseOutput::AddMode(mode.width, mode.height, rate, dominance);
    modes_[modeCount_ - 1].name = mode.name;
    if (mode.width > 3839) highResolution_ = true;
    frameDuration_ = mode.frameDuration;
    timeScale_ = mode.timeScale;
  }
  return 0;
}

void zeDecklinkOutput::ClearModes() {
  displayModes_.clear();
  modes_.reset();
  modeCount_ = 0;
}

uint32_t zeDecklinkOutput::TakeCurrentMode() {
  if (currentMode_ < 0 || currentMode_ >= static_cast<int32_t>(displayModes_.size())) return 0;
  const dl::DisplayMode& mode = displayModes_[static_cast<size_t>(currentMode_)];
  frameDuration_ = mode.frameDuration;
  timeScale_ = mode.timeScale;
  return mode.code;
}

int zeDecklinkOutput::SetMode(int index) {
  if (index < 0 || index >= modeCount_) return -1;
  if (index != lastMode_) RequestBufferReset();
  zeBaseOutput::SetMode(index);
  lastMode_ = index;
  SetInterlaced(IsInterlaced());
  return 0;
}

void zeDecklinkOutput::Start() {
  zeBaseOutput::Start();
  frameCounter_ = 0;
  // A target made before stays.
  if (!readbackTarget_) MakeReadbackTarget("zeDecklinkOutput::OutputBuffer");
}

bool zeDecklinkOutput::ShouldRender(long frame, double time) { return PairedShouldRender(frame, time); }
void zeDecklinkOutput::FinishRender(int target, double time) { PairedFinishRender(target, time); }
bool zeDecklinkOutput::NeedsReadback(long frame) { return PairedNeedsReadback(frame); }

int32_t zeDecklinkOutput::ReadbackPixelFormat() const { return texturePixelFormatBGRA; }

void zeDecklinkOutput::ApplyKey(ScreenAlphaKeyMode mode) {
  if (!keyer_) return;
  if (mode == kAlphaKeyNone) {
    keyer_->Disable();
    return;
  }
  keyer_->Enable(keyExternal_ == 1);
  keyer_->SetLevel(static_cast<uint8_t>(static_cast<int>(keyLevel_ * 255.0)));
}

bool zeDecklinkOutput::SetAlphaKeyMode(ScreenAlphaKeyMode mode) {
  const bool changed = zeBaseOutput::SetAlphaKeyMode(mode);
  if (changed) ApplyKey(mode);
  return changed;
}

void zeDecklinkOutput::SetDeviceProps(std::weak_ptr<const IDisplayDeviceProps> props) {
  const std::shared_ptr<const IDisplayDeviceProps> held = props.lock();
  const auto* keying = dynamic_cast<const DecklinkDisplayProps*>(held.get());
  if (!keying || (keying->keyMode == keyExternal_ && keying->blend == keyLevel_)) return;
  keyExternal_ = keying->keyMode;
  keyLevel_ = keying->blend;
  ApplyKey(GetAlphaKeyMode());
}

zeAudioOutDevice* zeDecklinkOutput::GetAudioDevice() const { return audioDevice_.get(); }

int zeDecklinkOutput::StartAudio(zeAudioOut* mixer) {
  mixer_ = mixer;
  // The device is in place before the card may pull from it.
  if (mixer_ && audioDevice_) mixer_->RemoveDevice(audioDevice_.get());
  audioDevice_ = std::make_unique<zeOutputAudioDevice>("SDI Audio Output", kAudioChannels, kAudioDeviceSDI,
                                                       kAudioOutputInt32, this);
  if (output_) {
    output_->EnableAudioOutput(48000, 32, kAudioChannels);
    output_->SetAudioCallback(this);
  }
  return mixer ? mixer->AddDevice(audioDevice_.get()) : -1;
}

int zeDecklinkOutput::StopAudio(zeAudioOut* mixer) {
  if (mixer && audioDevice_) mixer->RemoveDevice(audioDevice_.get());
  // Out of the mixer now, which may go before this output does (the engine's shut-down).
  mixer_ = nullptr;
  if (!output_) return -1;
  output_->SetAudioCallback(nullptr);
  return output_->DisableAudioOutput();
}

int zeDecklinkOutput::RenderAudioSamples(bool) {
  zeOutputAudioDevice* device = audioDevice_.get();
  if (!device || !output_) return 0;
  const int bytes = device->GetFormat() != kAudioOutputInt16 ? 4 : 2;
  if (!audioData_) audioData_.reset(new uint8_t[static_cast<size_t>(kAudioChannels) * bytes * kAudioFrames]());
  if (!device->ReadSamples(audioData_.get(), kAudioFrames, 0)) {
    // Silence goes out only once the card runs short of sound.
    uint32_t buffered = 0;
    output_->GetBufferedAudioSampleFrameCount(&buffered);
    if (buffered >= static_cast<uint32_t>(kAudioFrames)) return 0;
  }
  uint32_t written = 0;
  output_->WriteAudioSamplesSync(audioData_.get(), kAudioFrames, &written);
  return 0;
}
