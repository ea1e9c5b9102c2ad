// Audio inputs through the facade: an audio object for a source id (a sound card or driver input,
// or the sound of a video device), handed to the compositor's audio-input manager, configured by
// mode, level and channels, and given back whole when removed.
#include <optional>
#include <string>

#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/input/zeAudioInDevice.h"
#include "zeapi/input/zeInputRendererGL.h"
#include "zeapi/slide/zeTexObjInput.h"

namespace {

bool IsAudioDevice(int kind) { return kind >= 8 && kind <= 10; }

bool CarriesVideoSound(int kind) {
  return kind == kInputDirectShowVideo || kind == kInputDeckLink || kind == kInputNDI ||
         kind == kInputAirPlay;
}

}  // namespace

void* zeBHRender::AllocAudioObj(char const* id, bool useInspectorOutput) {
  if (id == nullptr || !liveInputs_.Running() || !Created()) return nullptr;
  const std::string source = id;
  zeBaseInput* device = GetAudioInputDevice(source);
  if (device == nullptr) {
    liveInputs_.RequestAudioObject(source);
    return nullptr;
  }
  zeAudioOut* out = useInspectorOutput ? inspectorAudioOut_.get() : mainAudioOut_.get();
  const int kind = device->GetType();
  zeInputRendererGL* renderer = nullptr;
  zeAudioObj* object = nullptr;
  if (IsAudioDevice(kind)) {
    auto* capture = dynamic_cast<zeAudioInDevice*>(device);
    if (capture == nullptr) {
      zeMessage(kMessageTypeError,
                "ZE_ASSERT auto zeBHRender::AllocAudioObj(const char *, bool)::(anonymous "
                "class)::operator()() const: Exected audio device of type zeAudioInDevice!");
      RemoveActiveInput(device);
      return nullptr;
    }
    renderer = new zeInputRendererGL(Device());
    renderer->SetVideoEnabled(false);
    object = new zeAudioObj();
    object->SetAudioOut(out);
    object->SetChannelCount(capture->GetAudioChannelCount());
    object->SetEnableStatusCallback(!useInspectorOutput);
    object->SetName(source);
    renderer->SetAudioInput(capture);
    renderer->AddAudioObj(object);
    capture->StartInput();
  } else if (CarriesVideoSound(kind)) {
    renderer = new zeInputRendererGL(Device());
    renderer->SetVideoEnabled(false);
    // The texture object owns this renderer: the last one to leave it deletes it.
    renderer->SetKeep(false);
    auto* direct = new zeTexObjDirect(Device());
    direct->SetAudio(out, 0);
    direct->SetChannelCount(kind == kInputNDI ? 16 : device->GetAudioChannelCount());
    direct->SetEnableStatusCallback(!useInspectorOutput);
    direct->SetName(source);
    direct->positionAlignment = 4;
    renderer->SetAudioInput(device);
    direct->CreateForInput(renderer, 0, 0, 1920, 1080, 0.0f);
    if (kind != kInputAirPlay) device->StartInput();
    object = direct;
  } else {
    RemoveActiveInput(device);
    return nullptr;
  }
  liveInputs_.AddAudioObject(renderer, {source, device, object}, IsAudioDevice(kind));
  return static_cast<zeInputRenderer*>(renderer);
}

void zeBHRender::AddAudioObj(void* handle) {
  if (handle == nullptr || !compositor_) return;
  compositor_->AddAudioObject(static_cast<zeInputRenderer*>(handle));
}

// Gives back everything AllocAudioObj took: the renderer leaves the manager and its device, the
// object and the renderer go, the device reference is returned and the request is forgotten.
void zeBHRender::RemoveAudioObject(void* handle) {
  if (handle == nullptr) return;
  auto* renderer = static_cast<zeInputRenderer*>(handle);
  if (compositor_) compositor_->RemoveAudioObject(renderer);
  const std::optional<zeLiveInputs::AudioObject> taken = liveInputs_.TakeAudioObject(renderer);
  if (!taken) return;
  const zeLiveInputs::AudioObject& entry = *taken;
  auto* owned = static_cast<zeInputRendererGL*>(renderer);
  owned->SetAudioInput(nullptr);
  if (auto* direct = dynamic_cast<zeTexObjDirect*>(entry.object)) {
    // Its release takes it off the renderer, which then goes with it.
    if (compositor_) compositor_->AddToGarbageCollector(direct);
  } else {
    owned->RemoveAudioObj(entry.object);
    delete entry.object;
    delete owned;
  }
  RemoveActiveInput(entry.device);
}

void zeBHRender::UpdateAudioObj(void* handle, _audioChannelInfo const* channels, int count, double level,
                                zeAudioInBehaviorMode mode) {
  if (handle == nullptr || !compositor_) return;
  compositor_->UpdateAudioObject(handle, channels, count, level, static_cast<int>(mode),
                                 ForegroundVideoActive());
}

void zeBHRender::SetAudioInputModeTransitionDuration(double seconds) {
  if (compositor_) compositor_->SetInputModeTransitionDuration(seconds);
}

void zeBHRender::EnableAudioInputAutoOff(void* handle, void* source) {
  if (handle == nullptr || source == nullptr || !compositor_) return;
  compositor_->EnableAudioInputAutoOff(static_cast<zeInputRenderer*>(handle), source);
}

void zeBHRender::DisableAudioInputAutoOff(void* handle) {
  if (handle != nullptr && compositor_)
    compositor_->DisableAudioInputAutoOff(static_cast<zeInputRenderer*>(handle));
}

void zeBHRender::EnableAudioInputAutoOn(void* handle, int const* videoInputs, int count) {
  if (handle == nullptr || !compositor_) return;
  compositor_->EnableAudioInputAutoOn(static_cast<zeInputRenderer*>(handle), videoInputs, count);
}

void zeBHRender::DisableAudioInputAutoOn(void* handle) {
  if (handle != nullptr && compositor_)
    compositor_->DisableAudioInputAutoOn(static_cast<zeInputRenderer*>(handle));
}

// A source the core asked for while it was missing gets its object when it arrives.
void zeBHRender::AudioInputArrived(zeBaseInput* device) {
  if (!liveInputs_.Running() || device == nullptr) return;
  const std::string id = device->GetUUID();
  if (!liveInputs_.AwaitsAudioObject(id)) return;
  if (void* object = AllocAudioObj(id.c_str(), false)) AddAudioObj(object);
}

// Wave inputs that cannot be opened are not made; a driver input that cannot be opened is still
// made (and logged), as the driver may come back.
void zeBHRender::FreeAudioDevices() {
  for (zeBaseInput* device :
       liveInputs_.TakeInUse([](const zeBaseInput* d) { return d->GetType() == kInputASIO; })) {
    delete device;
  }
}
