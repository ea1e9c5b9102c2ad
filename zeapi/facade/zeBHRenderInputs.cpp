// Live inputs through the facade: the input lists, the device objects in use, the 64 video input
// slots, device arrivals and removals, and live video objects, all held by the live-input owner.
#include <algorithm>

#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"
#include "zeapi/devices/ndi/zeNDIInput.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeFacadeInputs.h"
#include "zeapi/input/zeAirplayInput.h"
#include "zeapi/input/zeAudioInDevice.h"
#include "zeapi/input/zeBaseAVInput.h"
#include "zeapi/input/zeDShowInput.h"
#include "zeapi/input/zeInputRendererGL.h"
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

// The facade makes every slot's renderer on OpenGL.
zeInputRendererGL* GL(const zeLiveInputs::Slot& slot) { return static_cast<zeInputRendererGL*>(slot.get()); }

}  // namespace

void zeBHRender::StartInputs() {
  if (!inputNotices_) inputNotices_ = std::make_unique<InputNotices>(*this);
  if (!liveInputs_.Running()) {
    auto video =
        std::make_unique<zeInputFinder>(inputNotices_.get(), zeInputFinder::kModeVideo, nullptr, ndiFind_);
    auto audio = std::make_unique<zeInputFinder>(inputNotices_.get(), zeInputFinder::kModeAudio);
    // Made on threads of their own (the two at once), joined here: an engine that is never destroyed
    // (a host that leaves without it) leaves no finished thread unjoined.
    video->FinishStart();
    audio->FinishStart();
    liveInputs_.Start(std::move(video), std::move(audio));
  }
  zeAirplayInput::SetDataTarget(liveInputs_.VideoList());
}

void zeBHRender::StopInputs() {
  if (!liveInputs_.Running()) return;
  // Waits for a receiver's message being handled: the receivers go with the list.
  zeAirplayInput::ClearDataTarget(liveInputs_.VideoList());
  // The slots' renderers stay installed until the compositor goes; live objects and audio objects
  // may outlive the devices (the compositor releases them last, the core removes audio objects after
  // the engine's inputs are gone): every renderer lets go of its devices now.
  liveInputs_.DetachAll();
  // The timecode capture stays (the facade's end deletes it), without its source.
  {
    std::lock_guard lock(timecodeLock_);
    if (timecodeCapture_) timecodeCapture_->SetAudioInput(nullptr);
  }
  liveInputs_.Stop();
}

std::vector<std::unique_ptr<zeInputRenderer>> zeBHRender::TakeSlotRenderers() {
  std::vector<std::unique_ptr<zeInputRenderer>> taken;
  // Their devices were let go when the inputs stopped.
  for (zeInputRenderer* renderer : liveInputs_.TakeSlotRenderers()) {
    renderer->ReleaseGpuObjects();
    taken.emplace_back(renderer);
  }
  return taken;
}

int zeBHRender::RefreshVideoInputs() {
  zeInputFinder* list = liveInputs_.VideoList();
  return list != nullptr ? list->Refresh() : 0;
}

int zeBHRender::RefreshAudioInputs() {
  zeInputFinder* list = liveInputs_.AudioList();
  return list != nullptr ? list->Refresh() : 0;
}

zeBaseInput* zeBHRender::GetVideoInput(int index) {
  zeInputFinder* list = liveInputs_.VideoList();
  return list != nullptr ? list->GetInput(index) : nullptr;
}

zeBaseInput* zeBHRender::GetAudioInput(int index) {
  zeInputFinder* list = liveInputs_.AudioList();
  return list != nullptr ? list->GetInput(index) : nullptr;
}

void zeBHRender::RemoveActiveInput(zeBaseInput* input) {
  if (input == nullptr || !liveInputs_.Running()) return;
  if (liveInputs_.ReleaseReference(input) != zeLiveInputs::Release::kLast) return;
  if (renderClock_) renderClock_->RemoveSource(input);
  // A slot switched away from its device, or a live object, may still show it: none keeps a device
  // whose last reference went.
  liveInputs_.DetachEverywhere(input);
  // A receiver belongs to the video list, which keeps it.
  if (input->GetType() != kInputAirPlay) {
    input->StopInput();
    if (compositor_) compositor_->AddToGarbageCollector(input);
  }
}

zeBaseInput* zeBHRender::CreateDeviceFromGeneric(zeBaseInput* generic, const std::string& id) {
  // Each kind's device object comes from the maker its module registered with the input lists.
  const zeInputFinder* video = liveInputs_.VideoList();
  zeBaseInput* device = video != nullptr ? video->MakeDevice(*generic, id) : generic;
  if (device == nullptr) return nullptr;
  device->CopyFromOther(generic);
  device->SetSignalChangeMonitor(inputNotices_.get());
  device->SetAvailable(true);
  return device;
}

zeBaseInput* zeBHRender::GetAVInputDevice(const std::string& deviceID, std::string_view audioDeviceID,
                                          int modeIndex) {
  if (modeIndex < 0 || deviceID.empty() || !liveInputs_.Running()) {
    zeMessage(kMessageTypeDebug, "GetAVInputDevice invalid param");
    return nullptr;
  }
  // Held throughout: two callers asking for the same device get one object.
  zeLiveInputs::Hold hold = liveInputs_.Lock();
  if (zeBaseInput* input = liveInputs_.FindInUse(deviceID)) {
    if (input->GetCurrentModeIndex() != modeIndex) input->SetMode(modeIndex);
    if (input->GetType() == kInputDirectShowVideo) {
      zeBaseInput* audio = liveInputs_.AudioList()->FindInput(audioDeviceID);
      auto* capture = dynamic_cast<zeDShowInput*>(input);
      if (audio != nullptr && capture != nullptr &&
          (audio->GetType() == kInputDirectShowAudio || audio->GetType() == kInputDirectShowVideo)) {
        capture->SetAudioSource(audio);
      }
    }
    liveInputs_.AddReference(input);
    return input;
  }
  zeBaseInput* generic = liveInputs_.VideoList()->FindInput(deviceID);
  if (generic == nullptr) return nullptr;
  zeBaseInput* device = CreateDeviceFromGeneric(generic, deviceID);
  if (device == nullptr) return nullptr;
  device->SetUUID(deviceID);
  device->SetMode(modeIndex);
  liveInputs_.AddReference(device);
  return device;
}

zeBaseInput* zeBHRender::GetAudioInputDevice(const std::string& id) {
  zeInputFinder* video = liveInputs_.VideoList();
  zeInputFinder* audio = liveInputs_.AudioList();
  if (video == nullptr || audio == nullptr) return nullptr;
  {
    zeLiveInputs::Hold hold = liveInputs_.Lock();
    if (zeBaseInput* input = liveInputs_.FindInUse(id)) {
      liveInputs_.AddReference(input);
      return input;
    }
  }
  zeBaseInput* generic = video->FindInput(id);
  if (generic == nullptr) generic = audio->FindInput(id);
  bool afterRefresh = false;
  if (generic == nullptr) {
    audio->Refresh();
    generic = audio->FindInput(id);
    if (generic == nullptr) generic = video->FindInput(id);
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
  liveInputs_.AddReference(device);
  return device;
}

void zeBHRender::SetBeamwayInputs(std::vector<BeamwayInput> const& receivers) {
  zeInputFinder* list = liveInputs_.VideoList();
  if (list == nullptr) return;
  zeInputFinder& finder = *list;
  std::vector<zeBaseInput*> stale;
  finder.ForEachInput([&](zeBaseInput* input) {
    if (input->GetType() != kInputAirPlay) return false;
    const std::string id = input->GetUUID();
    const bool listed = std::any_of(receivers.begin(), receivers.end(), [&](const BeamwayInput& receiver) {
      return ze::EqualsNoCase(receiver.uniqueID, id);
    });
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

void zeBHRender::SendAirplayData(char const* data, uint64_t length) {
  zeAirplayInput::RouteData(data, length);
}

void zeBHRender::SetActiveVideoInputDeviceMode(void* device, int modeIndex) {
  if (device == nullptr || !liveInputs_.Running()) return;
  zeLiveInputs::Hold hold = liveInputs_.Lock();
  auto* input = static_cast<zeBaseInput*>(device);
  if (!liveInputs_.InUse(input)) return;
  if (input->GetType() == 4 || input->GetType() == 5) return;
  if (modeIndex < 0 || modeIndex == input->GetCurrentModeIndex() || modeIndex >= input->GetNumModes()) return;
  input->StopInput();
  input->SetMode(modeIndex);
  input->StartInput();
}

namespace {

zeLiveInputs::SlotParams ParamsOf(const IBHRender::VideoInput& input) {
  zeLiveInputs::SlotParams params;
  params.modeIndex = input.modeIndex;
  params.audioDeviceID = input.audioDeviceID;
  if (input.audioChannels != nullptr && input.numAudioChannels > 0) {
    params.audioChannels.assign(input.audioChannels, input.audioChannels + input.numAudioChannels);
  }
  params.audioLevel = input.audioLevel;
  params.alphaType = input.alphaType;
  return params;
}

}  // namespace

void zeBHRender::SetVideoInput(VideoInput const& input) {
  if (!liveInputs_.Running() || !compositor_) return;
  if (!zeLiveInputs::ValidSlot(input.renderIndex)) {
    zeMessage(kMessageTypeError,
              "Video input slot " + std::to_string(input.renderIndex) + " is outside 0 to 63");
    return;
  }
  liveInputs_.SetSlotDevice(input.renderIndex, input.deviceID);
  zeLiveInputs::Slot slot(liveInputs_, input.renderIndex);
  zeInputRendererGL* renderer = GL(slot);
  if (renderer != nullptr) {
    zeBaseInput* current = renderer->GetVideoInput();
    if (current != nullptr && current->GetUUID() == input.deviceID) current->StopInput();
  } else {
    renderer = new zeInputRendererGL(Device());
    liveInputs_.SetSlotRenderer(input.renderIndex, renderer);
  }
  zeBaseInput* device = GetAVInputDevice(input.deviceID, input.audioDeviceID, input.modeIndex);
  if (device != nullptr && renderClock_) renderClock_->AddSource(device);
  liveInputs_.RememberParams(input.deviceID, ParamsOf(input));
  renderer->SetVideoInput(device);
  renderer->SetAlphaType(input.alphaType);
  if (device != nullptr && ShowsPicture(device)) device->StartInput();
  zeBaseInput* audio = GetAudioInputDevice(input.audioDeviceID);
  renderer->SetAudioInput(audio);
  if (audio != nullptr) audio->StartInput();
}

void zeBHRender::UpdateVideoInput(VideoInput const& input) {
  if (!liveInputs_.Running() || !compositor_ || !zeLiveInputs::ValidSlot(input.renderIndex))
    return SetVideoInput(input);
  zeLiveInputs::Slot slot(liveInputs_, input.renderIndex);
  zeInputRendererGL* renderer = GL(slot);
  if (renderer == nullptr) {
    slot.Unlock();
    return SetVideoInput(input);
  }
  liveInputs_.UpdateParams(input.deviceID, ParamsOf(input));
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
  if (!liveInputs_.Running() || !compositor_) return;
  liveInputs_.SaveSlotDevices();
}

void zeBHRender::SwitchVideoInput(int from, int to) {
  if (!liveInputs_.Running() || !compositor_) return;
  if (!zeLiveInputs::ValidSlot(from) || !zeLiveInputs::ValidSlot(to)) {
    zeMessage(kMessageTypeError, "Video input slots " + std::to_string(from) + " and " + std::to_string(to) +
                                     " must lie in 0 to 63");
    return;
  }
  zeLiveInputs::Slot slot(liveInputs_, to);
  if (slot.get() == nullptr) return;
  const auto [video, audio] = liveInputs_.SavedDevices(from);
  slot.get()->SetVideoInput(video);
  slot.get()->SetAudioInput(audio);
}

void zeBHRender::RemoveVideoInput(int slot) { QueueVideoInputRemoval(slot); }

void zeBHRender::QueueVideoInputRemoval(int slot) { liveInputs_.QueueRemoval(slot); }

zeBaseInput* zeBHRender::ActiveDeviceOfSlot(int slot) {
  const std::optional<std::string> id = liveInputs_.SlotDevice(slot);
  if (!id) {
    zeMessage(kMessageTypeError, std::string("ZE_ASSERT zeBHRender::GetActiveDeviceIterByRenderIndex: ") +
                                     "index out of range: " + std::to_string(slot));
    return nullptr;
  }
  return liveInputs_.FindInUse(*id);
}

void zeBHRender::RemoveVideoInputActual(int slot) {
  if (!liveInputs_.Running() || !compositor_) return;
  zeBaseInput* device = ActiveDeviceOfSlot(slot);
  if (device == nullptr) return;
  const std::optional<zeLiveInputs::SlotParams> params = liveInputs_.Params(device->GetUUID());
  const std::string audioId = params ? params->audioDeviceID : std::string();
  {
    zeLiveInputs::Slot renderer(liveInputs_, slot);
    if (renderer.get() != nullptr) {
      compositor_->DeviceWillBeDestroyed(device);
      renderer.get()->SetVideoInput(nullptr);
      renderer.get()->SetAudioInput(nullptr);
      RemoveActiveInput(device);
    }
  }
  if (audioId.empty()) return;
  RemoveActiveInput(liveInputs_.FindInUse(audioId));
}

IBHRender::VideoInputInfo zeBHRender::GetVideoInputInfo(int slot) {
  VideoInputInfo info;
  if (!compositor_) return info;
  zeLiveInputs::Slot held(liveInputs_, slot);
  zeInputRendererGL* renderer = GL(held);
  if (renderer == nullptr) return info;
  renderer->FrameSize(&info.width, &info.height);
  if (auto* input = dynamic_cast<zeBaseAVInput*>(renderer->GetVideoInput())) {
    info.frameRate = input->ActiveFrameRate();
  }
  zeBaseInput* audio = renderer->GetAudioInput();
  if (audio == nullptr) audio = renderer->GetVideoInput();
  info.numAudioChannels = audio != nullptr ? audio->GetAudioChannelCount() : 0;
  return info;
}

void zeBHRender::VideoInputChanged(zeBaseInput* device, zeDeviceChangeFlags flags) {
  if (!liveInputs_.Running()) return;
  if (device->CanDriveRenderClock()) RenderClockSourceChange();
  const std::string id = device->GetUUID();
  const std::vector<int> slots = liveInputs_.SlotsOfDevice(id);
  if ((flags & kDeviceArrived) != 0) {
    zeLiveInputs::SlotParams params;
    params.modeIndex = device->GetCurrentModeIndex();
    if (std::optional<zeLiveInputs::SlotParams> stored = liveInputs_.Params(id)) params = std::move(*stored);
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

zeTexObj* zeBHRender::AllocLiveObj(const std::string& deviceID, const std::string& audioDeviceID,
                                   int modeIndex, int withAudio, int scaleMode, bool useInspectorAudio,
                                   int alphaType) {
  if (!liveInputs_.Running() || !Created()) return nullptr;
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
    if (!liveInputs_.Running()) return;
    liveInputs_.RemoveLiveRenderer(gone);
    giveBack();
  });
  liveInputs_.AddLiveRenderer(renderer);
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
  if (!IsReady() || !liveInputs_.Running() || !zeLiveInputs::ValidSlot(slot)) return nullptr;
  zeLiveInputs::Slot empty(liveInputs_, slot);
  if (empty.get() == nullptr) {
    empty.Unlock();
    static const std::vector<_audioChannelInfo> kDefaultChannels(64);
    VideoInput placeholder;
    placeholder.renderIndex = slot;
    placeholder.audioDeviceID = "default";
    placeholder.audioChannels = kDefaultChannels.data();
    placeholder.audioLevel = 0.0;
    placeholder.alphaType = 1;
    SetVideoInput(placeholder);
  }
  zeLiveInputs::Slot held(liveInputs_, slot);
  zeInputRendererGL* renderer = GL(held);
  if (renderer == nullptr) {
    zeMessage(kMessageTypeError,
              "ZE_ASSERT auto zeBHRender::AllocLiveObjByIndex(int, bool, bool)::(anonymous "
              "class)::operator()() const: No zeInputRenderer for preview");
    return nullptr;
  }
  zeBaseInput* input = renderer->LockVideoInput();
  auto* object = new zeTexObjDirect(Device());
  object->positionAlignment = 4;
  object->SetAudio(useInspectorAudio ? inspectorAudioOut_.get() : mainAudioOut_.get(), 0);
  object->EnableDrivingAutoOn(drivesAutoOn);
  zeBaseInput* audio = renderer->GetAudioInput();
  object->SetChannelCount(audio != nullptr ? audio->GetAudioChannelCount()
                                           : (input != nullptr ? input->GetAudioChannelCount() : 0));
  if (input == nullptr) {
    object->CreateForInput(renderer, 0, 0, kLiveBaseWidth, kLiveBaseHeight, 0.0f);
  } else if (input->GetType() == kInputDirectShowVideo) {
    object->CreateForInput(renderer, 0, 0, 1920, 1080, 0.0f);
    input->StartInput();
  } else if (input->GetType() == kInputDeckLink) {
    const zeIOMode* mode = input->GetCurrentMode();
    object->CreateForInput(renderer, 0, 0, mode ? mode->width : 1920, mode ? mode->height : 1080, 0.0f);
    input->StartInput();
  } else if (auto* ndi = dynamic_cast<zeNDIInput*>(input)) {
    ndi->RefreshSource();
    object->CreateForInput(renderer, 0, 0, 1920, 1080, 0.0f);
  } else if (input->GetType() == kInputAirPlay) {
    object->CreateForInput(renderer, 0, 0, 1920, 1080, 0.0f);
  }
  object->baseWidth = kLiveBaseWidth;
  object->baseHeight = kLiveBaseHeight;
  renderer->UnlockVideoInput();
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
