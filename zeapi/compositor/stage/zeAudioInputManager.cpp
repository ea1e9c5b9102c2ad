#include "zeapi/compositor/stage/zeAudioInputManager.h"

#include <algorithm>

#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace {

enum : int { kModeOff = 0, kModeOn = 1, kModeAutoOff = 2, kModeAutoOn = 3 };

// While a mode ramp runs the automatic value steers its target; once it has ended, the multiplier
// carries the value itself.
void SteerInputMode(zeAudioObj& object, double value, double time, void (zeAudioObj::*multiplier)(double)) {
  zeValueTransition& mode = object.InputModeTransition();
  if (mode.IsTransitioning()) {
    mode.SetTarget(value, time);
    (object.*multiplier)(1.0);
  } else {
    mode.SetValue(1.0);
    (object.*multiplier)(value);
  }
}

}  // namespace

// The renderer leaves its device (a removed input stops capturing); the owner gets the object back.
void zeAudioInputManager::Remove(zeInputRenderer* renderer) {
  if (!renderer) return;
  zeAudioObj* object = nullptr;
  {
    std::lock_guard lock(m_Lock);
    Entry* e = FindLocked(renderer);
    if (e) {
      object = renderer->LockAudioObj(0);
      if (object) object->RemoveFromInputDevice();
      renderer->UnlockAudioObjs();
      m_Entries.erase(m_Entries.begin() + (e - m_Entries.data()));
    }
  }
  renderer->SetAudioInput(nullptr);
  if (object && m_Release) m_Release(renderer, object);
}

void zeAudioInputManager::UpdateObject(zeInputRenderer* renderer, const _audioChannelInfo* channels, int count,
                                       double level, int mode, bool foregroundVideoActive, double time) {
  std::lock_guard lock(m_Lock);
  Entry* e = FindLocked(renderer);
  if (!e) return;
  zeAudioObj* object = renderer->LockAudioObj(0);
  if (object) {
    renderer->SetChannelInfo(count, channels);
    object->SetAttached(true);
    object->SetMasterAudioLevel(level);
    if (e->firstUpdate || mode != e->mode) {
      zeValueTransition& transition = object->InputModeTransition();
      const double duration = e->firstUpdate ? 0.0 : TransitionDuration();
      const double start =
          transition.GetValue(time) * object->GetAutoOnAudioMultiplier() * object->GetAutoOffAudioMultiplier();
      object->SetAutoOnAudioMultiplier(1.0);
      object->SetAutoOffAudioMultiplier(1.0);
      if (mode >= kModeOff && mode <= kModeAutoOn) {
        const double target = mode == kModeOn || (mode == kModeAutoOff && !foregroundVideoActive) ? 1.0 : 0.0;
        transition.Transition(start, target, time, time, duration);
      }
      e->firstUpdate = false;
    }
  }
  e->mode = mode;
  renderer->UnlockAudioObjs();
}

void zeAudioInputManager::UpdateAutoOff(Entry& entry, zeAudioObj& object, double time) {
  if (entry.pendingAutoOffSource && m_Sources && m_Sources->IsPlaced(entry.pendingAutoOffSource)) {
    entry.autoOffSource = std::exchange(entry.pendingAutoOffSource, nullptr);
  }
  const std::optional<double> coverage =
      entry.autoOffSource && m_Sources ? m_Sources->Coverage(entry.autoOffSource) : std::nullopt;
  if (!coverage) {
    object.InputModeTransition().SetTarget(1.0, time);
    object.SetAutoOffAudioMultiplier(1.0);
    return;
  }
  SteerInputMode(object, 1.0 - std::min(1.0, *coverage), time, &zeAudioObj::SetAutoOffAudioMultiplier);
}

void zeAudioInputManager::UpdateAutoOn(const Entry& entry, zeAudioObj& object, double time,
                                       zeInputRenderer* const* videoInputs, int count) {
  double on = 0.0;
  for (int index : entry.autoOnInputs) {
    if (on >= 1.0) break;
    if (index < 0 || index >= count || !videoInputs || !videoInputs[index]) continue;
    zeInputRenderer* input = videoInputs[index];
    if (zeAudioObj* const* slots = input->LockAudioObjs()) {
      for (int s = 0; s < 16; ++s) {
        if (slots[s] && slots[s]->DrivesAutoOn()) on = std::max(on, slots[s]->GetVideoTransitionAudioMultiplier());
      }
    }
    input->UnlockAudioObjs();
  }
  SteerInputMode(object, on, time, &zeAudioObj::SetAutoOnAudioMultiplier);
}

void zeAudioInputManager::Update(double time, int frame, zeInputRenderer* const* videoInputs, int count) {
  std::lock_guard lock(m_Lock);
  for (Entry& entry : m_Entries) {
    zeAudioObj* object = entry.renderer ? entry.renderer->LockAudioObj(0) : nullptr;
    if (object && object->IsAttached()) {
      if (entry.mode == kModeAutoOff) UpdateAutoOff(entry, *object, time);
      if (entry.mode == kModeAutoOn) UpdateAutoOn(entry, *object, time, videoInputs, count);
      object->RenderSetup(time, frame);
      object->PreRender(time, frame);
      object->Render(time, frame);
    }
    if (entry.renderer) entry.renderer->UnlockAudioObjs();
  }
}
