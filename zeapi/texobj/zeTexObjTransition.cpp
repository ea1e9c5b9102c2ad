// Effect lists and the transition state machine of a texture object, driven by render time.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

bool IsContinuous(const zeBHFX* fx) { return fx && fx->motionEnabled != 0; }

bool IsDefault(const zeBHFX* fx) {
  return fx && fx->definition && fx->definition->uuid == zeTexObj::kDefaultTransition;
}

// Background-effect count kept on the device by objects that carry one.
std::atomic<int>& BackgroundCount(zeGfxDevice* device) {
  static std::atomic<int> none{0};
  return device ? device->backgroundEffectObjects : none;
}

}  // namespace

void zeTexObj::AddFX(const zeBHFX* fx, int list) {
  if (!fx || list < 0 || list > 2) return;
  zeBHFX* clone = fx->ReleaseAndClone(nullptr);
  if (!clone) return;
  clone->SetTransitionState(kTransitionShown, 0.0f, renderTime);
  std::lock_guard<zeCriticalSection> guard(fxLock);
  fxLists[list].push_back(clone);
}

void zeTexObj::SetNewFXList(const std::vector<zeBHFX*>& list, int index, float fadeDuration) {
  if (index < 0 || index > 2) return;
  std::lock_guard<zeCriticalSection> guard(fxLock);
  auto& current = fxLists[index];
  for (zeBHFX* fx : current) {
    if (!fx) continue;
    const bool kept = std::any_of(list.begin(), list.end(), [&](const zeBHFX* n) { return n && fx->IsSameInstance(*n); });
    if (!kept)
      fx->SetTransitionState(fadeDuration > 0 ? kTransitionOut : kTransitionFinished, fadeDuration, renderTime);
  }
  for (const zeBHFX* n : list) {
    if (!n || !n->definition) continue;
    auto same = std::find_if(current.begin(), current.end(), [&](const zeBHFX* fx) {
      return fx && fx->definition && fx->definition->uuid == n->definition->uuid;
    });
    if (same != current.end()) {
      (*same)->CopyValuesFrom(*n);
      continue;
    }
    zeBHFX* clone = n->ReleaseAndClone(nullptr);
    if (!clone) continue;
    clone->SetTransitionState(kTransitionIn, fadeDuration, renderTime);
    current.push_back(clone);
  }
}

void zeTexObj::UpdateFX(const zeBHFX* fx, int list) {
  if (!fx || list < 0 || list > 2) return;
  std::lock_guard<zeCriticalSection> guard(fxLock);
  for (zeBHFX* mine : fxLists[list]) {
    if (mine && mine->IsSameInstance(*fx)) {
      mine->CopyValuesFrom(*fx);
      return;
    }
  }
}

void zeTexObj::UpdateFX(const zeEffect& effect, int list) {
  if (list < 0 || list > 2) return;
  std::lock_guard<zeCriticalSection> guard(fxLock);
  for (zeBHFX* mine : fxLists[list]) {
    if (mine && mine->IsSameInstance(effect)) {
      mine->CopyValuesFrom(effect);
      return;
    }
  }
}

void zeTexObj::CleanupFX() {
  std::lock_guard<zeCriticalSection> guard(fxLock);
  for (auto& list : fxLists) {
    auto finished = std::stable_partition(list.begin(), list.end(),
                                          [](const zeBHFX* fx) { return !fx || fx->TransitionState() != 6; });
    for (auto it = finished; it != list.end(); ++it) delete *it;
    list.erase(finished, list.end());
  }
}

void zeTexObj::AddBackgroundFX(std::shared_ptr<zeBHFX> fx) {
  if (!fx) return;
  if (backgroundFX) --BackgroundCount(device);
  backgroundFX = std::move(fx);
  ++BackgroundCount(device);
  if (m_TransIn) m_TransIn->SetSubFX(backgroundFX);
  if (m_TransOut) m_TransOut->SetSubFX(backgroundFX);
}

void zeTexObj::RemoveBackgroundFX(const std::shared_ptr<zeBHFX>& fx) {
  if (!fx || fx != backgroundFX) return;
  --BackgroundCount(device);
  backgroundFX.reset();
}

void zeTexObj::TriggerIn(double time) {
  std::lock_guard<zeCriticalSection> guard(*transitionLock);
  inStart = time;
  inEnd = time + (m_TransIn ? m_TransIn->TransitionDuration() : 0.0);
  inDuration = inEnd - time;
  transitionState = kTransitionTriggered;
}

void zeTexObj::SetInTransition(double start, double end, int) {
  std::lock_guard<zeCriticalSection> guard(*transitionLock);
  inStart = start, inEnd = end, inDuration = end - start;
}

void zeTexObj::SetOutTransition(double start, double end, int) {
  std::lock_guard<zeCriticalSection> guard(*transitionLock);
  outStart = start, outEnd = end, outDuration = end - start;
}

void zeTexObj::SetTransitionState(int32_t state) {
  std::lock_guard<zeCriticalSection> guard(*transitionLock);
  transitionState = state;
}

void zeTexObj::TriggerOut(double time, bool rebuild, const std::optional<zeTransition>& transition) {
  std::lock_guard<zeCriticalSection> guard(*transitionLock);
  if (!partner) abTransition = false;
  if (rebuild && abTransition) rebuildTransitionVerts = true;
  if (transition && owner) {
    delete m_TransOut;
    m_TransOut = owner->CreateTX(&*transition);
    rebuildTransitionVerts = true;
  }
  if (transitionState > kTransitionOutRequested) return;
  if (transitionState <= kTransitionTriggered) outRequestTime = time;
  outStart = time;
  for (_targetTexture& entry : targetTextures) {
    if (!entry.props.keepActive) entry.active = time >= entry.props.activeStart + entry.props.activeDelay;
  }
  if (time < inEnd) {
    outDeferred = true;
    deferredOutStart = inEnd;
    deferredOutDuration = inEnd - time;
    return;
  }
  outEnd = time + (m_TransOut ? m_TransOut->TransitionDuration() : 0.0);
  outDuration = outEnd - time;
  if (IsContinuous(m_TransIn) && outProgress != 0.0) outDuration /= outProgress;
  if (transitionState > kTransitionTriggered) transitionState = kTransitionOutRequested;
}

bool zeTexObj::LoadDefaultTransition(zeBHFX** member, const char* message) {
  if (*member) return true;
  *member = owner->GetTX(kDefaultTransition, true);
  if (!*member) {
    ZE_ASSERT(false, message);
    return false;
  }
  if (backgroundFX) (*member)->SetSubFX(backgroundFX);
  return true;
}

void zeTexObj::SetUpTransition(zeBHFX* transition, bool ab) {
  if (!transition) return;
  randomValue = zeBHFX::RandomValue();
  const bool preMultiplied = blendMode == 2 && premultipliedAlpha;
  transition->LoadShader(ab, false, preMultiplied, isChild);
  transition->SetRandom(randomValue);
  transitionClone = transition->ReleaseAndClone(transitionClone);
  if (transitionClone) {
    transitionClone->SetSubFX(transition->subFX);
    transitionClone->LoadShader(ab, true, preMultiplied, isChild);
    transitionClone->SetRandom(randomValue);
  }
  transitionUsesDepth = transition->definition && transition->definition->usesDepth ? 1 : 0;
}

int zeTexObj::HandleTransition(double time) {
  if (!m_NoTrans) {
    if (!owner) return -1;
    if (!LoadDefaultTransition(&m_NoTrans, "Unable to load default transition for m_NoTrans")) {
      currentTransition = nullptr;
    } else {
      currentTransition = m_NoTrans;
    }
  }
  if (owner) {
    LoadDefaultTransition(&m_TransIn, "Unable to load default transition for m_TransIn");
    LoadDefaultTransition(&m_TransOut, "Unable to load default transition for m_TransOut");
  }
  int stage = 0;
  double b = 0.5, c = 1.0;
  bool changed = false;
  {
    std::lock_guard<zeCriticalSection> guard(*transitionLock);
    int state = transitionState;
    if (state == kTransitionTriggered) {
      SetUpTransition(m_TransIn, abTransition);
      currentTransition = m_TransIn;
      if (time < inStart && !partner) return -1;
      OnTransitionIn();
      state = transitionState = kTransitionIn;
    }
    switch (state) {
      case kTransitionIn: {
        inTransitionActive = true;
        currentTransition = m_TransIn;
        // A default transition that takes time is a dissolve and carries the sound too (the core sets
        // the sound to 0 for any timed transition in and leaves the rise to the engine).
        changed = !IsDefault(m_TransIn) || inDuration != 0.0;
        if (time <= inEnd) {
          b = inDuration != 0.0 ? 1.0 - (inEnd - time) / inDuration : 1.0;
          c = std::clamp(b, 0.0, 1.0);
          if (outDeferred && deferredOutDuration != 0.0)
            opacity = static_cast<float>((deferredOutStart - time) / deferredOutDuration);
          if (partner && partner->transitionState <= kTransitionShown) {
            partner->transitionState = kTransitionOutRequested;
            partner->drawnByPartner = 1;
          }
          stage = 0;
        } else {
          transitionState = kTransitionShown;
          if (partner) partner->transitionState = kTransitionFinished;
          outProgress = 0.0;
          if (IsContinuous(m_TransIn)) {
            SetUpTransition(m_TransOut, abOutTransition && abTransition);
            currentTransition = m_NoTrans;
            const double F = std::clamp(static_cast<double>(m_TransIn->motionSpeed) - 80.0, 0.0, 20.0);
            outDuration = (20.0 - F) * 2.0 + 6.0;
            outEnd = time + outDuration;
            outStart = time;
          } else {
            currentTransition = m_NoTrans;
            if (m_NoTrans) {
              m_NoTrans->LoadShader(false, false, blendMode == 2 && premultipliedAlpha, isChild);
              transitionClone = m_NoTrans->ReleaseAndClone(transitionClone);
              if (transitionClone) transitionClone->LoadShader(false, true, blendMode == 2 && premultipliedAlpha, isChild);
            }
          }
          if (outDeferred) transitionState = kTransitionFinished;
          stage = 0, b = 0.5, c = 1.0;
        }
        break;
      }
      case kTransitionShown: {
        transitionUsesDepth = 0;
        if (IsContinuous(m_TransIn)) {
          c = outDuration != 0.0 ? (outEnd - time) / outDuration : 1.0;
          outProgress = c;
          b = 1.0 - c;
          if (time > outEnd) transitionState = kTransitionFinished;
          stage = 2;
        } else {
          currentTransition = m_NoTrans;
          stage = 1, b = 0.5, c = 1.0;
        }
        if (outRequestTime == 0.0 || time < outRequestTime) break;
        transitionState = kTransitionOutRequested;
      }
        [[fallthrough]];
      case kTransitionOutRequested:
        SetUpTransition(m_TransOut, abOutTransition && abTransition);
        transitionState = kTransitionOut;
        [[fallthrough]];
      case kTransitionOut:
        currentTransition = m_TransOut;
        changed = true;
        stage = 2;
        if (time >= outStart) {
          c = std::clamp(outDuration != 0.0 ? (outEnd - time) / outDuration : 1.0, 0.0, 1.0);
          if (time > outEnd) transitionState = kTransitionFinished;
          b = 1.0 - c;
        } else {
          b = 0.0, c = 1.0;
        }
        break;
      case kTransitionFinished:
        inTransitionActive = false;
        return -1;
      case kTransitionNone:
        return -1;
      default:
        stage = 0, b = 0.5, c = 1.0;
        break;
    }
  }
  if (currentTransition) {
    transitionUsesDepth = currentTransition->definition && currentTransition->definition->usesDepth ? 1 : 0;
    currentTransition->Enable();
    const double linear = std::max(b, 0.0);
    double eased = 1.0 - (std::cos(3.14159265358979 * linear) * 0.5 + 0.5);
    if (IsContinuous(m_TransIn) && transitionState > kTransitionIn) eased = linear;
    for (zeBHFX* fx : {currentTransition, transitionClone}) {
      if (!fx) continue;
      fx->SetTransitionVars(stage, static_cast<float>(eased), static_cast<float>(linear), static_cast<float>(c),
                            opacity, isChild ? -1.0f : 1.0f);
      fx->UpdateTransitionVars();
      fx->UpdateVars();
    }
    const bool quiet = (transitionState == kTransitionShown && !changed) || (IsDefault(currentTransition) && !changed);
    if (!quiet) {
      SetVideoTransitionAudioMultiplier(outDeferred ? c * opacity : c);
      if (partner) partner->SetVideoTransitionAudioMultiplier(1.0 - c);
    }
  }
  effectiveOpacity = static_cast<float>(c) * opacity;
  if (device) {
    device->EnableDepthTest(transitionUsesDepth != 0);
    device->EnableCulling(true);
  }
  return 0;
}

void zeTexObj::Flatten(double time, float, long) {
  double a = 1.0;
  switch (transitionState) {
    case kTransitionNone:
    case kTransitionFinished:
      a = 0.0;
      break;
    case kTransitionTriggered:
    case kTransitionIn:
      if (transitionState == kTransitionTriggered && time < inStart) {
        a = 1.0;
      } else if (time <= inEnd) {
        a = inDuration != 0.0 ? 1.0 - (inEnd - time) / inDuration : 1.0;
      }
      break;
    case kTransitionOutRequested:
    case kTransitionOut:
      if (time >= outStart) a = outDuration != 0.0 ? (outEnd - time) / outDuration : 1.0;
      break;
    default:
      break;
  }
  effectiveOpacity = static_cast<float>(a) * opacity;
}
