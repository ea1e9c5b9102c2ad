// Live inputs through the facade: the input lists and the registry of device objects in use, the
// compositor's 64 video input slots, device arrivals and removals, and live video objects.
#include <algorithm>

#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeFacadeInputs.h"
#include "zeapi/input/zeAirplayInput.h"
#include "zeapi/input/zeAudioInDevice.h"
#include "zeapi/input/zeBaseAVInput.h"
#include "zeapi/input/zeDShowInput.h"
#include "zeapi/devices/decklink/zeDeckLinkInput.h"
#include "zeapi/input/zeInputRendererGL.h"
#include "zeapi/devices/ndi/zeNDIInput.h"
#include "zeapi/input/zeTCCapture.h"
#include "zeapi/slide/zeTexObjInput.h"

namespace {

constexpr const char* kUseIndex = "useIndex";
constexpr int kLiveBaseWidth = 1280;
constexpr int kLiveBaseHeight = 720;
// An NDI source's channels are known only as its sound arrives: its objects take all of them.
constexpr int kNDIChannels = 16;

bool ShowsPicture(const zeBaseInput* input) {
  const int kind = input->GetType();
  return (kind >= 1 && kind <= 6) || kind == kInputAirPlay;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < zeBHRender::Inputs::kSlots; }

// The renderer of a slot under the compositor's video-input lock, released with the scope.
class SlotRenderer {
 public:
  SlotRenderer(zeTexObjRenderer* compositor, int slot) : compositor_(compositor) {
    if (compositor_ != nullptr && ValidSlot(slot)) {
      renderer_ = static_cast<zeInputRendererGL*>(compositor_->LockVideoInput(slot));
      locked_ = true;
    }
  }
  ~SlotRenderer() { Unlock(); }
  SlotRenderer(const SlotRenderer&) = delete;
  SlotRenderer& operator=(const SlotRenderer&) = delete;
  void Unlock() {
    if (locked_) compositor_->UnlockVideoInput();
    locked_ = false;
  }
  zeInputRendererGL* get() const { return renderer_; }

 private:
  zeTexObjRenderer* compositor_;
  zeInputRendererGL* renderer_ = nullptr;
  bool locked_ = false;
};

}  // namespace

zeBHRender::Inputs::Inputs(zeBHRender& facade) : facade_(facade) {
  videoFinder = std::make_unique<zeInputFinder>(this, zeInputFinder::kModeVideo, nullptr, facade_.ndiFind_);
  audioFinder = std::make_unique<zeInputFinder>(this, zeInputFinder::kModeAudio);
  // Made on threads of their own (the two at once), joined here: an engine that is never destroyed
  // (a host that leaves without it) leaves no finished thread unjoined.
  videoFinder->FinishStart();
  audioFinder->FinishStart();
}

zeBHRender::Inputs::~Inputs() {
  {
    std::lock_guard lock(refLock);
    for (zeBaseInput* input : active) {
      if (input->GetType() != kInputAirPlay) delete input;
    }
    active.clear();
    refCounts.clear();
  }
  videoFinder.reset();
  audioFinder.reset();
}

void zeBHRender::StartInputs() {
  if (!inputs_) inputs_ = std::make_unique<Inputs>(*this);
  zeAirplayInput::SetDataTarget(inputs_->videoFinder.get());
}

void zeBHRender::StopInputs() {
  if (!inputs_) return;
  // Waits for a receiver's message being handled: the receivers go with the list.
  zeAirplayInput::ClearDataTarget(inputs_->videoFinder.get());
  // The live objects' renderers are the compositor's objects' and go with them; the slots'
  // renderers stay installed until the compositor goes.
  for (int slot = 0; slot < Inputs::kSlots && compositor_; ++slot) {
    SlotRenderer renderer(compositor_.get(), slot);
    if (renderer.get() != nullptr) {
      renderer.get()->SetVideoInput(nullptr);
      renderer.get()->SetAudioInput(nullptr);
    }
  }
  // Live objects may outlive the devices (the compositor releases them last): their renderers let go
  // of the devices now.
  {
    std::lock_guard lock(inputs_->liveLock);
    for (Inputs::LiveObjectEntry& entry : inputs_->liveObjects) {
      entry.renderer->SetVideoInput(nullptr);
      entry.renderer->SetAudioInput(nullptr);
    }
    inputs_->liveObjects.clear();
  }
  // The timecode capture stays (the facade's end deletes it), without its source.
  {
    std::lock_guard lock(timecodeLock_);
    if (timecodeCapture_) timecodeCapture_->SetAudioInput(nullptr);
  }
  // So may audio objects: the core removes them after the engine's inputs are gone.
  {
    std::lock_guard lock(inputs_->audioObjectsLock);
    for (auto& [renderer, entry] : inputs_->audioObjects) renderer->SetAudioInput(nullptr);
  }
  inputs_.reset();
}

std::vector<std::unique_ptr<zeInputRenderer>> zeBHRender::TakeSlotRenderers() {
  std::vector<std::unique_ptr<zeInputRenderer>> taken;
  for (int slot = 0; slot < Inputs::kSlots && compositor_; ++slot) {
    zeInputRendererGL* renderer = nullptr;
    {
      SlotRenderer held(compositor_.get(), slot);
      renderer = held.get();
    }
    if (renderer == nullptr) continue;
    // Their devices were let go when the inputs stopped.
    compositor_->SetVideoInput(slot, nullptr);
    renderer->ReleaseGpuObjects();
    taken.emplace_back(renderer);
  }
  return taken;
}

int zeBHRender::RefreshVideoInputs() { return inputs_ ? inputs_->videoFinder->Refresh() : 0; }

int zeBHRender::RefreshAudioInputs() { return inputs_ ? inputs_->audioFinder->Refresh() : 0; }

zeBaseInput* zeBHRender::GetVideoInput(int index) { return inputs_ ? inputs_->videoFinder->GetInput(index) : nullptr; }

zeBaseInput* zeBHRender::GetAudioInput(int index) { return inputs_ ? inputs_->audioFinder->GetInput(index) : nullptr; }

void zeBHRender::AddActiveInput(zeBaseInput* input) {
  std::lock_guard lock(inputs_->refLock);
  auto [entry, inserted] = inputs_->refCounts.try_emplace(input, 0);
  if (inserted) inputs_->active.push_back(input);
  ++entry->second;
}

void zeBHRender::RemoveActiveInput(zeBaseInput* input) {
  if (!inputs_ || input == nullptr) return;
  {
    std::lock_guard lock(inputs_->refLock);
    const auto entry = inputs_->refCounts.find(input);
    if (entry == inputs_->refCounts.end()) return;
    if (entry->second >= 2) {
      --entry->second;
      return;
    }
    if (entry->second == 0) {
      zeMessage(kMessageTypeError, std::string("ZE_ASSERT void zeBHRender::RemoveActiveInput(zeBaseInput *): ") +
                                       "search->second: " + std::to_string(entry->second));
      inputs_->refCounts.erase(entry);
      return;
    }
    inputs_->refCounts.erase(entry);
    auto& active = inputs_->active;
    active.erase(std::find(active.begin(), active.end(), input));
  }
  if (renderClock_) renderClock_->RemoveSource(input);
  // A slot switched away from its device, or a live object, may still show it: none keeps a device
  // whose last reference went.
  DetachEverywhere(input);
  // A receiver belongs to the video list, which keeps it.
  if (input->GetType() != kInputAirPlay) {
    input->StopInput();
    if (compositor_) compositor_->AddToGarbageCollector(input);
  }
}

void zeBHRender::DetachEverywhere(zeBaseInput* input) {
  const auto detach = [input](zeInputRendererGL* renderer) {
    if (renderer->GetVideoInput() == input) renderer->SetVideoInput(nullptr);
    if (renderer->GetAudioInput() == input) renderer->SetAudioInput(nullptr);
  };
  for (int index = 0; index < Inputs::kSlots && compositor_; ++index) {
    SlotRenderer slot(compositor_.get(), index);
    if (slot.get() != nullptr) detach(slot.get());
  }
  std::lock_guard lock(inputs_->liveLock);
  for (const Inputs::LiveObjectEntry& entry : inputs_->liveObjects) detach(entry.renderer);
}

zeBaseInput* zeBHRender::CreateDeviceFromGeneric(zeBaseInput* generic, const std::string& id) {
  zeBaseInput* device = generic;
  if (generic->GetType() == kInputDirectShowVideo || generic->GetType() == kInputDirectShowAudio) {
    auto* capture = new zeDShowInput();
    capture->SetUpFromGeneric(generic);
    device = capture;
  } else if (generic->GetType() == kInputDeckLink) {
    device = new zeDeckLinkInput(id);
  } else if (generic->GetType() == kInputNDI) {
    device = new zeNDIInput(id, ndiFind_);
  } else if (generic->GetType() == kInputWaveIn || generic->GetType() == kInputASIO) {
    device = CreateAudioInDevice(generic, id);
    if (device == nullptr) return nullptr;
  }
  device->CopyFromOther(generic);
  device->SetSignalChangeMonitor(inputs_.get());
  device->SetAvailable(true);
  return device;
}

zeBaseInput* zeBHRender::GetAVInputDevice(const std::string& deviceID, std::string_view audioDeviceID,
                                          int modeIndex) {
  if (modeIndex < 0 || deviceID.empty() || !inputs_) {
    zeMessage(kMessageTypeDebug, "GetAVInputDevice invalid param");
    return nullptr;
  }
  std::lock_guard lock(inputs_->listLock);
  for (zeBaseInput* input : inputs_->active) {
    if (input->GetUUID() != deviceID) continue;
    if (input->GetCurrentModeIndex() != modeIndex) input->SetMode(modeIndex);
    if (input->GetType() == kInputDirectShowVideo) {
      zeBaseInput* audio = inputs_->audioFinder->FindInput(audioDeviceID);
      auto* capture = dynamic_cast<zeDShowInput*>(input);
      if (audio != nullptr && capture != nullptr &&
          (audio->GetType() == kInputDirectShowAudio || audio->GetType() == kInputDirectShowVideo)) {
        capture->SetAudioSource(audio);
      }
    }
    AddActiveInput(input);
    return input;
  }
  zeBaseInput* generic = inputs_->videoFinder->FindInput(deviceID);
  if (generic == nullptr) return nullptr;
  zeBaseInput* device = CreateDeviceFromGeneric(generic, deviceID);
  if (device == nullptr) return nullptr;
  device->SetUUID(deviceID);
  device->SetMode(modeIndex);
  AddActiveInput(device);
  return device;
}

zeBaseInput* zeBHRender::GetAudioInputDevice(const std::string& id) {
  if (!inputs_) return nullptr;
  {
    std::lock_guard lock(inputs_->listLock);
    for (zeBaseInput* input : inputs_->active) {
      if (input->GetUUID() != id) continue;
      AddActiveInput(input);
      return input;
    }
  }
  zeBaseInput* generic = inputs_->videoFinder->FindInput(id);
  if (generic == nullptr) generic = inputs_->audioFinder->FindInput(id);
  bool afterRefresh = false;
  if (generic == nullptr) {
    inputs_->audioFinder->Refresh();
    generic = inputs_->audioFinder->FindInput(id);
    if (generic == nullptr) generic = inputs_->videoFinder->FindInput(id);
    afterRefresh = true;
  }
  if (generic == nullptr) {
    zeMessage(kMessageTypeDebug, "Couldn't find audio input device");
    return nullptr;
  }
  if (afterRefresh && !generic->HasAudio()) {
    zeMessage(kMessageTypeDebug, "Device found but does not have audio");
    return nullptr;
  }
  zeMessage(kMessageTypeDebug, "Creating new audio input device");
  zeBaseInput* device = CreateDeviceFromGeneric(generic, id);
  if (device == nullptr) return nullptr;
  std::lock_guard lock(inputs_->listLock);
  AddActiveInput(device);
  return device;
}

void zeBHRender::SetBeamwayInputs(std::vector<BeamwayInput> const& receivers) {
  if (!inputs_) return;
  zeInputFinder& finder = *inputs_->videoFinder;
  std::vector<zeBaseInput*> stale;
  finder.ForEachInput([&](zeBaseInput* input) {
    if (input->GetType() != kInputAirPlay) return false;
    const std::string id = input->GetUUID();
    const bool listed = std::any_of(receivers.begin(), receivers.end(),
                                    [&](const BeamwayInput& receiver) { return ze::EqualsNoCase(receiver.uniqueID, id); });
    if (!listed) stale.push_back(input);
    return false;
  });
  for (zeBaseInput* input : stale) finder.RemoveInput(input);
  // A receiver stays in the list once made, inactive while no list names it.
  for (const BeamwayInput& receiver : receivers) {
    zeBaseInput* input = finder.FindInput(receiver.uniqueID);
    if (input == nullptr) {
      auto* made = new zeAirplayInput(receiver.uniqueID, receiver.name);
      if (!finder.AddInput(made, false)) delete made;
      continue;
    }
    finder.AddInput(input, false);
  }
}

void zeBHRender::SendAirplayData(char const* data, uint64_t length) { zeAirplayInput::RouteData(data, length); }

void zeBHRender::SetActiveVideoInputDeviceMode(void* device, int modeIndex) {
  if (device == nullptr || !inputs_) return;
  std::lock_guard lock(inputs_->listLock);
  const auto found = std::find(inputs_->active.begin(), inputs_->active.end(), static_cast<zeBaseInput*>(device));
  if (found == inputs_->active.end()) return;
  zeBaseInput* input = *found;
  if (input->GetType() == 4 || input->GetType() == 5) return;
  if (modeIndex < 0 || modeIndex == input->GetCurrentModeIndex() || modeIndex >= input->GetNumModes()) return;
  input->StopInput();
  input->SetMode(modeIndex);
  input->StartInput();
}

void zeBHRender::SetVideoInput(VideoInput const& input) {
  if (!inputs_ || !compositor_) return;
  if (!ValidSlot(input.renderIndex)) {
    zeMessage(kMessageTypeError, "Video input slot " + std::to_string(input.renderIndex) + " is outside 0 to 63");
    return;
  }
  {
    std::lock_guard lock(inputs_->slotDevicesLock);
    inputs_->slotDevices[input.renderIndex] = input.deviceID;
  }
  SlotRenderer slot(compositor_.get(), input.renderIndex);
  zeInputRendererGL* renderer = slot.get();
  if (renderer != nullptr) {
    zeBaseInput* current = renderer->GetVideoInput();
    if (current != nullptr && current->GetUUID() == input.deviceID) current->StopInput();
  } else {
    renderer = new zeInputRendererGL(Device());
    compositor_->SetVideoInput(input.renderIndex, renderer);
  }
  zeBaseInput* device = GetAVInputDevice(input.deviceID, input.audioDeviceID, input.modeIndex);
  if (device != nullptr && renderClock_) renderClock_->AddSource(device);
  Inputs::VideoInputParams params;
  params.modeIndex = input.modeIndex;
  params.audioDeviceID = input.audioDeviceID;
  if (input.audioChannels != nullptr && input.numAudioChannels > 0) {
    params.audioChannels.assign(input.audioChannels, input.audioChannels + input.numAudioChannels);
  }
  params.audioLevel = input.audioLevel;
  params.alphaType = input.alphaType;
  {
    std::lock_guard lock(inputs_->paramsLock);
    inputs_->params.try_emplace(input.deviceID, std::move(params));
  }
  renderer->SetVideoInput(device);
  renderer->SetAlphaType(input.alphaType);
  if (device != nullptr && ShowsPicture(device)) device->StartInput();
  zeBaseInput* audio = GetAudioInputDevice(input.audioDeviceID);
  renderer->SetAudioInput(audio);
  if (audio != nullptr) audio->StartInput();
}

void zeBHRender::UpdateVideoInput(VideoInput const& input) {
  if (!inputs_ || !compositor_ || !ValidSlot(input.renderIndex)) return SetVideoInput(input);
  SlotRenderer slot(compositor_.get(), input.renderIndex);
  zeInputRendererGL* renderer = slot.get();
  if (renderer == nullptr) {
    slot.Unlock();
    return SetVideoInput(input);
  }
  std::unique_lock paramsLock(inputs_->paramsLock);
  if (const auto stored = inputs_->params.find(input.deviceID); stored != inputs_->params.end()) {
    stored->second.modeIndex = input.modeIndex;
    stored->second.audioDeviceID = input.audioDeviceID;
    stored->second.audioChannels.clear();
    if (input.audioChannels != nullptr && input.numAudioChannels > 0) {
      stored->second.audioChannels.assign(input.audioChannels, input.audioChannels + input.numAudioChannels);
    }
    stored->second.audioLevel = input.audioLevel;
    stored->second.alphaType = input.alphaType;
  }
  paramsLock.unlock();
  zeBaseInput* device = GetAVInputDevice(input.deviceID, input.audioDeviceID, input.modeIndex);
  zeBaseInput* audio = input.audioDeviceID == "default" ? nullptr : GetAudioInputDevice(input.audioDeviceID);
  if (device != nullptr && device == renderer->GetVideoInput() && audio == renderer->GetAudioInput()) {
    renderer->SetAlphaType(input.alphaType);
    return;
  }
  slot.Unlock();
  SetVideoInput(input);
}

void zeBHRender::StartUpdateInputs() {
  if (!inputs_ || !compositor_) return;
  for (int index = 0; index < Inputs::kSlots; ++index) {
    SlotRenderer slot(compositor_.get(), index);
    zeInputRendererGL* renderer = slot.get();
    inputs_->savedVideo[static_cast<size_t>(index)] = renderer != nullptr ? renderer->GetVideoInput() : nullptr;
    inputs_->savedAudio[static_cast<size_t>(index)] = renderer != nullptr ? renderer->GetAudioInput() : nullptr;
  }
}

void zeBHRender::SwitchVideoInput(int from, int to) {
  if (!inputs_ || !compositor_) return;
  if (!ValidSlot(from) || !ValidSlot(to)) {
    zeMessage(kMessageTypeError, "Video input slots " + std::to_string(from) + " and " + std::to_string(to) +
                                     " must lie in 0 to 63");
    return;
  }
  SlotRenderer slot(compositor_.get(), to);
  if (slot.get() == nullptr) return;
  slot.get()->SetVideoInput(inputs_->savedVideo[static_cast<size_t>(from)]);
  slot.get()->SetAudioInput(inputs_->savedAudio[static_cast<size_t>(from)]);
}

void zeBHRender::RemoveVideoInput(int slot) { QueueVideoInputRemoval(slot); }

zeBaseInput* zeBHRender::ActiveDeviceOfSlot(int slot) {
  std::string id;
  {
    std::lock_guard lock(inputs_->slotDevicesLock);
    const auto entry = inputs_->slotDevices.find(slot);
    if (entry == inputs_->slotDevices.end()) {
      zeMessage(kMessageTypeError, std::string("ZE_ASSERT zeBHRender::GetActiveDeviceIterByRenderIndex: ") +
                                       "index out of range: " + std::to_string(slot));
      return nullptr;
    }
    id = entry->second;
  }
  std::lock_guard lock(inputs_->refLock);
  for (zeBaseInput* input : inputs_->active) {
    if (input->GetUUID() == id) return input;
  }
  return nullptr;
}

void zeBHRender::RemoveVideoInputActual(int slot) {
  if (!inputs_ || !compositor_) return;
  zeBaseInput* device = ActiveDeviceOfSlot(slot);
  if (device == nullptr) return;
  std::string audioId;
  {
    std::lock_guard lock(inputs_->paramsLock);
    if (const auto stored = inputs_->params.find(device->GetUUID()); stored != inputs_->params.end()) {
      audioId = stored->second.audioDeviceID;
    }
  }
  {
    SlotRenderer renderer(compositor_.get(), slot);
    if (renderer.get() != nullptr) {
      compositor_->DeviceWillBeDestroyed(device);
      renderer.get()->SetVideoInput(nullptr);
      renderer.get()->SetAudioInput(nullptr);
      RemoveActiveInput(device);
    }
  }
  if (audioId.empty()) return;
  zeBaseInput* audio = nullptr;
  {
    std::lock_guard lock(inputs_->refLock);
    for (zeBaseInput* input : inputs_->active) {
      if (input->GetUUID() == audioId) {
        audio = input;
        break;
      }
    }
  }
  RemoveActiveInput(audio);
}

IBHRender::VideoInputInfo zeBHRender::GetVideoInputInfo(int slot) {
  VideoInputInfo info;
  if (!compositor_) return info;
  SlotRenderer renderer(compositor_.get(), slot);
  if (renderer.get() == nullptr) return info;
  renderer.get()->FrameSize(&info.width, &info.height);
  if (auto* input = dynamic_cast<zeBaseAVInput*>(renderer.get()->GetVideoInput())) {
    info.frameRate = input->ActiveFrameRate();
  }
  zeBaseInput* audio = renderer.get()->GetAudioInput();
  if (audio == nullptr) audio = renderer.get()->GetVideoInput();
  info.numAudioChannels = audio != nullptr ? audio->GetAudioChannelCount() : 0;
  return info;
}

void zeBHRender::VideoInputChanged(zeBaseInput* device, zeDeviceChangeFlags flags) {
  if (!inputs_) return;
  if (device->CanDriveRenderClock()) RenderClockSourceChange();
  const std::string id = device->GetUUID();
  // The slots are read under their lock and changed after it is released: a frame start holds the
  // removal lock while it reads the slots.
  std::vector<int> slots;
  {
    std::lock_guard lock(inputs_->slotDevicesLock);
    for (const auto& [slot, slotId] : inputs_->slotDevices) {
      if (slotId == id) slots.push_back(slot);
    }
  }
  if ((flags & kDeviceArrived) != 0) {
    Inputs::VideoInputParams params;
    params.modeIndex = device->GetCurrentModeIndex();
    {
      std::lock_guard lock(inputs_->paramsLock);
      if (const auto stored = inputs_->params.find(id); stored != inputs_->params.end()) params = stored->second;
    }
    for (int slot : slots) {
      VideoInput input;
      input.renderIndex = slot;
      input.deviceID = id;
      input.modeIndex = params.modeIndex;
      input.audioDeviceID = params.audioDeviceID;
      input.numAudioChannels = static_cast<int32_t>(params.audioChannels.size());
      input.audioChannels = params.audioChannels.empty() ? nullptr : params.audioChannels.data();
      input.audioLevel = params.audioLevel;
      input.alphaType = params.alphaType;
      SetVideoInput(input);
    }
    return;
  }
  if ((flags & kDeviceRemoved) != 0) {
    for (int slot : slots) RemoveVideoInput(slot);
  }
}

zeTexObj* zeBHRender::AllocLiveObj(const std::string& deviceID, const std::string& audioDeviceID, int modeIndex,
                                   int withAudio, int scaleMode, bool useInspectorAudio, int alphaType) {
  if (!inputs_ || !Created()) return nullptr;
  zeBaseInput* device = GetAVInputDevice(deviceID, audioDeviceID, modeIndex);
  if (device == nullptr) return nullptr;
  auto* renderer = new zeInputRendererGL(Device());
  renderer->SetKeep(false);
  renderer->SetAlphaType(alphaType);
  std::vector<zeBaseInput*> references{device};
  zeBaseInput* audio = nullptr;
  if (withAudio != 0) {
    audio = GetAudioInputDevice(audioDeviceID.empty() ? deviceID : audioDeviceID);
    if (audio != nullptr) references.push_back(audio);
  }
  const auto giveBack = [this, references] {
    for (zeBaseInput* input : references) RemoveActiveInput(input);
  };
  if (!ShowsPicture(device)) {
    giveBack();
    delete renderer;
    return nullptr;
  }
  renderer->SetDestroyNotification([this, giveBack](zeInputRendererGL* gone) {
    if (!inputs_) return;
    {
      std::lock_guard lock(inputs_->liveLock);
      auto& list = inputs_->liveObjects;
      list.erase(std::remove_if(list.begin(), list.end(), [gone](const auto& e) { return e.renderer == gone; }),
                 list.end());
    }
    giveBack();
  });
  {
    std::lock_guard lock(inputs_->liveLock);
    inputs_->liveObjects.push_back({deviceID, audioDeviceID, renderer, modeIndex, references});
  }
  if (dynamic_cast<zeBaseAVInput*>(device) != nullptr) renderer->SetVideoInput(device);
  renderer->SetAudioInput(audio);
  auto* object = new zeTexObjDirect(Device());
  object->scaleMode = scaleMode;
  object->positionAlignment = 4;
  object->SetAudio(useInspectorAudio ? inspectorAudioOut_.get() : mainAudioOut_.get(), 0);
  const int channels = device->GetType() == kInputNDI ? kNDIChannels : device->GetAudioChannelCount();
  object->SetChannelCount(withAudio != 0 ? channels : 0);
  int width = 1920, height = 1080;
  // A card's picture has the size of the mode it captures.
  if (const zeIOMode* mode = device->GetType() == kInputDeckLink ? device->GetCurrentMode() : nullptr) {
    width = mode->width;
    height = mode->height;
  }
  object->CreateForInput(renderer, 0, 0, width, height, 0.0f);
  if (auto* ndi = dynamic_cast<zeNDIInput*>(device)) {
    ndi->RefreshSource();
  } else if (device->GetType() != kInputAirPlay) {
    device->StartInput();
  }
  object->baseWidth = kLiveBaseWidth;
  object->baseHeight = kLiveBaseHeight;
  if (audio != nullptr) audio->StartInput();
  return object;
}

zeTexObj* zeBHRender::AllocLiveObjByIndex(int slot, bool useInspectorAudio, bool drivesAutoOn) {
  if (!IsReady() || !inputs_ || !ValidSlot(slot)) return nullptr;
  SlotRenderer held(compositor_.get(), slot);
  if (held.get() == nullptr) {
    held.Unlock();
    static const std::vector<_audioChannelInfo> kDefaultChannels(64);
    VideoInput placeholder;
    placeholder.renderIndex = slot;
    placeholder.audioDeviceID = "default";
    placeholder.audioChannels = kDefaultChannels.data();
    placeholder.audioLevel = 0.0;
    placeholder.alphaType = 1;
    SetVideoInput(placeholder);
  }
  SlotRenderer renderer(compositor_.get(), slot);
  if (renderer.get() == nullptr) {
    zeMessage(kMessageTypeError, "ZE_ASSERT auto zeBHRender::AllocLiveObjByIndex(int, bool, bool)::(anonymous "
                                 "class)::operator()() const: No zeInputRenderer for preview");
    return nullptr;
  }
  zeBaseInput* input = renderer.get()->LockVideoInput();
  auto* object = new zeTexObjDirect(Device());
  object->positionAlignment = 4;
  object->SetAudio(useInspectorAudio ? inspectorAudioOut_.get() : mainAudioOut_.get(), 0);
  object->EnableDrivingAutoOn(drivesAutoOn);
  zeBaseInput* audio = renderer.get()->GetAudioInput();
  object->SetChannelCount(audio != nullptr ? audio->GetAudioChannelCount()
                                           : (input != nullptr ? input->GetAudioChannelCount() : 0));
  if (input == nullptr) {
    object->CreateForInput(renderer.get(), 0, 0, kLiveBaseWidth, kLiveBaseHeight, 0.0f);
  } else if (input->GetType() == kInputDirectShowVideo) {
    object->CreateForInput(renderer.get(), 0, 0, 1920, 1080, 0.0f);
    input->StartInput();
  } else if (input->GetType() == kInputDeckLink) {
    const zeIOMode* mode = input->GetCurrentMode();
    object->CreateForInput(renderer.get(), 0, 0, mode ? mode->width : 1920, mode ? mode->height : 1080, 0.0f);
    input->StartInput();
  } else if (auto* ndi = dynamic_cast<zeNDIInput*>(input)) {
    ndi->RefreshSource();
    object->CreateForInput(renderer.get(), 0, 0, 1920, 1080, 0.0f);
  } else if (input->GetType() == kInputAirPlay) {
    object->CreateForInput(renderer.get(), 0, 0, 1920, 1080, 0.0f);
  }
  object->baseWidth = kLiveBaseWidth;
  object->baseHeight = kLiveBaseHeight;
  renderer.get()->UnlockVideoInput();
  return object;
}

void zeBHRender::SetInputDevicesForLiveVideoPreview(const videoInputDevice* devices, int count) {
  if (!compositor_) return;
  compositor_->RemoveAllLivePreviews();
  for (int i = 0; devices != nullptr && i < count; ++i) {
    const videoInputDevice& d = devices[i];
    zeTexObj* object = AllocLiveObj(d.deviceID, d.audioDeviceID, d.modeIndex, 0, 0, true, d.alphaType);
    if (object == nullptr) continue;
    const int shown = compositor_->LivePreviewCount();
    compositor_->AddLivePreview(object);
    // The grid is full: the object, and with it its hold on the device, goes at once.
    if (compositor_->LivePreviewCount() == shown) ReleaseObject(object);
  }
}

void zeBHRender::SetFramesForLiveVideoPreview(const zeRect<int>* frames, int count) {
  if (compositor_) compositor_->SetFramesForLiveVideoPreview(frames, count);
}

void zeBHRender::EndLiveVideoPreview() {
  if (compositor_) compositor_->RemoveAllLivePreviews();
}

zeTexObj* zeBHRender::AllocLiveVideoPlayer(_prerollLiveVideoProps const* props) {
  if (props == nullptr) return nullptr;
  if (props->deviceID == kUseIndex) {
    return AllocLiveObjByIndex(props->renderIndex, props->useInspectorAudio, props->drivesAutoOn);
  }
  return AllocLiveObj(props->deviceID, props->audioDeviceID, props->modeIndex, props->withAudio ? 1 : 0,
                      props->scaleMode, props->useInspectorAudio, props->alphaType);
}
