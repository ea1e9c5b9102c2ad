#include "zeapi/slide/zeTexObjGroup.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/slide/zeTexObjTarget.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {
constexpr uint32_t kStatsColour = 0x7FD0D0D0u;
}  // namespace

zeTexObjGroup::zeTexObjGroup(zeGfxDevice* device) : zeTexObj(device) {
  objectKind = kObjectKind;
  needsInit = 1;
  blendMode = 2;
  usesBufferTexture = false;
  // The children render into the buffer as into any OpenGL target, bottom row first: the slide is
  // shown the other way up, as every picture the engine renders is.
  sourceFlip = 1;
}

zeTexObjGroup::~zeTexObjGroup() {
  for (Child& entry : children) delete entry.object;
  children.clear();
  groupBuffer.reset();
  sharedBuffer.reset();
}

bool zeTexObjGroup::IsVisible(const Child& entry, double t) {
  if (t >= entry.outTime) return false;
  return t >= entry.inTime ||
         (entry.triggerWithSlide && entry.object->GetTransitionState() > kTransitionNone);
}

void zeTexObjGroup::AddChild(zeTexObj* child, bool triggerWithSlide) {
  if (!child || secondary.load()) return;
  if (triggerWithSlide) child->SetCreatePreview(false);
  child->SetIsChild(true);
  std::lock_guard<zeCriticalSection> guard(groupLock);
  child->SetZOffset(kChildZStep * static_cast<float>(children.size()));
  children.push_back(Child{child, kNever, kNever, triggerWithSlide, false});
}

int zeTexObjGroup::TriggerChild(zeBasicRenderer* compositor, zeTexObj* child, bool out, double time) {
  if (secondary.load()) return -1;
  std::lock_guard<zeCriticalSection> guard(groupLock);
  Child* entry = nullptr;
  for (Child& c : children) {
    if (c.object == child) entry = &c;
  }
  if (!entry || (!out && entry->triggerWithSlide)) return -1;
  zeTexObj::SetOwner(compositor);
  if (time <= 0.0 && compositor) time = compositor->GetRenderTime();
  if (out) {
    child->TriggerOut(time, false, std::nullopt);
    entry->outTime = time + (child->m_TransOut ? child->m_TransOut->TransitionDuration() : 0.0);
  } else {
    child->TriggerIn(time);
    entry->inTime = time;
  }
  return 0;
}

void zeTexObjGroup::AddSecondary(zeTexObjGroup* other) {
  if (!other || other == this) return;
  other->secondary.store(true);
  std::lock_guard<zeCriticalSection> guard(groupLock);
  {
    std::lock_guard<zeCriticalSection> theirs(other->groupLock);
    other->sharedBuffer = groupBuffer;
  }
  secondaries.push_back(other);
}

bool zeTexObjGroup::SetOwner(zeBasicRenderer* compositor) {
  if (!zeTexObj::SetOwner(compositor)) return false;
  std::lock_guard<zeCriticalSection> guard(groupLock);
  for (Child& entry : children) entry.object->SetOwner(compositor);
  return true;
}

std::vector<zeTexObjGroup::Child> zeTexObjGroup::Children() {
  std::lock_guard<zeCriticalSection> guard(groupLock);
  return children;
}

void zeTexObjGroup::InitIfNeeded() {
  if (!needsInit) return;
  Init();
  width = baseWidth;
  height = baseHeight;
  needsInit = 0;
  resourcesPending = true;
}

void zeTexObjGroup::RenderSetup(double time, long row) {
  std::lock_guard<zeCriticalSection> guard(groupLock);
  if (updatePending.load()) {
    for (Child& entry : children) entry.object->PublishUpdate();
  }
  InitIfNeeded();
  for (Child& entry : children) {
    if (!IsVisible(entry, time)) continue;
    entry.object->SetPreviousViewport(0, 0, width, height);
    entry.object->RenderSetup(time, row);
    entry.object->blankTexture = blankTexture;
    entry.setUp = true;
  }
  updatePending.store(false);
}

void zeTexObjGroup::PreRender(double time, long row) {
  InitIfNeeded();
  std::lock_guard<zeCriticalSection> guard(groupLock);
  for (Child& entry : children) {
    if (!entry.setUp || !IsVisible(entry, time)) continue;
    entry.object->SetPreviousViewport(0, 0, width, height);
    entry.object->PreRender(time, row);
  }
}

void zeTexObjGroup::Flatten(double time, float, long row) {
  InitIfNeeded();
  const zeCOLOR& c = backgroundColour;
  const float clear[4] = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
  const bool begun = groupBuffer && groupBuffer->BeginTargetIndex(0, clear, true, 0, "TexObjGroup::flatten");
  if (device) device->SetBlendMode(2);
  if (begun) {
    std::lock_guard<zeCriticalSection> guard(groupLock);
    for (Child& entry : children) {
      if (!entry.setUp || !IsVisible(entry, time)) continue;
      zeTexObj* child = entry.object;
      child->abTransition = false;
      child->zeTexObj::SetOwner(owner);
      child->SetPreviousViewport(0, 0, width, height);
      // OpenGL counts the buffer's rows from the bottom, the background composites from the top.
      child->backgroundRowsFrom = device && device->GetYAxisSign() > 0.0f ? height : 0;
      child->Render(time, row);
      child->SetVideoTransitionAudioMultiplier(GetVideoTransitionAudioMultiplier());
    }
  }
  if (begun) groupBuffer->EndTarget(false);
  {
    std::lock_guard<zeCriticalSection> guard(groupLock);
    zeRenderTexture* shown = secondary.load() ? sharedBuffer.get() : groupBuffer.get();
    currentTexture = shown ? shown->GetTexture(0) : nullptr;
  }
  ++flattenCount;
  if (pendingPartner) {
    // The object this slide replaces leaves with this slide's in-transition.
    partner = pendingPartner;
    partner->abTransition = abTransition;
    if (m_TransIn) partner->m_TransOut = m_TransIn->ReleaseAndClone(partner->m_TransOut);
    pendingPartner = nullptr;
  }
}

void zeTexObjGroup::RenderForTargets(double time, long row, bool clear, bool passOnly,
                                     zeTexObjDrawer& drawer) {
  timeSinceIn = static_cast<float>(time - inStart);
  renderTime = static_cast<float>(time);
  if (renderThroughTargets) {
    lastRenderTime = time;
    frameNumber = static_cast<uint32_t>(row);
    drawnTexture = currentTexture;
    RenderTargetTextures(time, clear, passOnly, drawer);
    return;
  }
  const int result = HandleTransition(time);
  if (result < 0) std::fprintf(stderr, "RenderForTargets-->HandleTransition error: %i\n", result);
  if (device) device->EnableCulling(false);
}

void zeTexObjGroup::InitTextures() {
  if (!texturesDirty.exchange(false)) return;
  std::lock_guard<zeCriticalSection> guard(groupLock);
  for (Child& entry : children) entry.object->InitTextures();
  if (!device || width <= 0 || height <= 0) return;
  renderTextureDesc record = zeTexObjTargetRecord(width, height, 1, false);
  groupBuffer.reset(zeRenderTexture::Alloc(device, &record, "zeTexObjGroup::GroupBuffer", 0));
  for (zeTexObjGroup* other : secondaries) {
    std::lock_guard<zeCriticalSection> theirs(other->groupLock);
    other->sharedBuffer = groupBuffer;
  }
}

void zeTexObjGroup::TriggerIn(double time) {
  zeTexObj::TriggerIn(time);
  std::lock_guard<zeCriticalSection> guard(groupLock);
  for (Child& entry : children) {
    if (entry.triggerWithSlide) entry.object->TriggerIn(time);
  }
}

zeTexObj* zeTexObjGroup::MatchesID(const void* id) {
  if (id == this || (id && id == alternateId)) return this;
  std::lock_guard<zeCriticalSection> guard(groupLock);
  for (Child& entry : children) {
    if (entry.object == id || (id && entry.object->alternateId == id)) return entry.object;
  }
  return nullptr;
}

void zeTexObjGroup::CalculateBackgroundFXScale(float w, float h, int flag) {
  if (secondary.load()) return;
  std::lock_guard<zeCriticalSection> guard(groupLock);
  for (Child& entry : children) entry.object->CalculateBackgroundFXScale(w, h, flag);
}

void zeTexObjGroup::PublishUpdate() {
  std::lock_guard<zeCriticalSection> guard(groupLock);
  updatePending.store(true);
}

void zeTexObjGroup::ShowStats(int& x, int& y, const std::shared_ptr<zeFont>& font) {
  if (!font) return;
  const int h = font->GetHeight();
  const float fx = static_cast<float>(x), fy = static_cast<float>(y), fh = static_cast<float>(h);
  // The list may change on the facade's thread while the render thread reads it.
  std::lock_guard<zeCriticalSection> guard(groupLock);
  font->DrawShadowedText(fx, fy, kStatsColour, "Slide", 1.0f);
  const std::string count = "Num Children: " + std::to_string(children.size());
  font->DrawShadowedText(fx + 2 * fh, fy + fh, kStatsColour, count.c_str(), 1.0f);
  float line = fy + 2 * fh;
  for (Child& entry : children) {
    const std::string size =
        "Child size: " + std::to_string(entry.object->width) + "x" + std::to_string(entry.object->height);
    font->DrawShadowedText(fx + 4 * fh, line, kStatsColour, size.c_str(), 1.0f);
    line += fh;
  }
  y += (3 + static_cast<int>(children.size())) * h;
}

void zeTexObjGroup::SetIsInGarbageCollection() {
  zeTexObj::SetIsInGarbageCollection();
  for (Child& entry : children) entry.object->SetIsInGarbageCollection();
}

void zeTexObjGroup::ReleaseGfxResources() {
  if (resourcesPending) {
    for (Child& entry : children) {
      if (auto* target = dynamic_cast<zeTexObjTarget*>(entry.object)) {
        zeBasicRenderer* compositor = target->GetOwner();
        // Asked once: the garbage collector may call again while other children finish.
        if (const int handle = target->TakeTargetPreview(); handle != 0 && compositor)
          compositor->RemoveTargetPreview(handle);
      }
      entry.object->ReleaseGfxResources();
    }
    for (Child& entry : children) {
      if (entry.object->NeedsGfxResourcesReleased()) return;
    }
    groupBuffer.reset();
    sharedBuffer.reset();
    resourcesPending = false;
  }
  zeTexObj::ReleaseGfxResources();
}
