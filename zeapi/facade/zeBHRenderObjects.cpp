// Players and plain objects: allocation from the preroll records, triggering onto a layer, release
// and the per-object operations on handles.
#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/player/zeBasePlayer.h"
#include "zeapi/slide/zeTexObjMS.h"

zeBHRender::LockedObject::LockedObject(zeGfxDevice* device, zeTexObj* handle) : device_(device) {
  if (!device_ || !handle || !device_->GetTrackedObject(handle)) return;
  // The tracker's lock is only held for short stretches (effect changes): wait for it rather than
  // drop the caller's request.
  for (int tries = 0; tries < 100000 && !object_; ++tries) {
    object_ = device_->LockTrackedObject(handle);
    if (!object_) std::this_thread::yield();
  }
}

zeBHRender::LockedObject::~LockedObject() {
  if (object_) device_->UnlockTrackedObject(object_);
}

zeGfxDevice* zeBHRender::Device() const { return compositor_ ? compositor_->GfxDevice() : nullptr; }

zeTexObj* zeBHRender::Resolve(const zeTexObj* handle) const {
  zeGfxDevice* device = Device();
  return device && handle ? device->GetTrackedObject(const_cast<zeTexObj*>(handle)) : nullptr;
}

zeTexObj* zeBHRender::AllocTexObj() {
  auto* object = new zeTexObj(Device());
  object->SetAudio(mainAudioOut_.get(), 0);
  return object;
}

zeTexObj* zeBHRender::AllocTexObj(const unsigned char* pixels, int width, int height) {
  auto* object = new zeTexObj(Device());
  object->bytesPerPixel = 4;
  object->Create(pixels, 0, 0, width, height, 0.0f, width, height, 1);
  return object;
}

zeTexObj* zeBHRender::AllocImagePlayer(_prerollImageProps const* props) {
  if (!props) {
    zeMessage(kMessageTypeError, "ZE_ASSERT virtual zeTexObj *zeBHRender::AllocImagePlayer(const zePrerollImageProps *): "
                                 "Can't allocate a player without valid preroll props");
    return nullptr;
  }
  if (!Created()) return nullptr;
  auto* object = new zeTexObj(Device());
  object->bytesPerPixel = 4;
  object->Create(props->pixels, 0, 0, props->width, props->height, 0.0f, props->width, props->height, 0);
  return object;
}

zeRendererProps zeBHRender::CompositorProps() const {
  zeRendererProps props;
  const double rate = compositor_->GetFPS();
  if (rate > 0.0) props.frameRate = static_cast<float>(rate);
  props.width = compositor_->GetWidth();
  props.height = compositor_->GetHeight();
  return props;
}

void zeBHRender::Collect(zeTexObj* object) { compositor_->AddToGarbageCollector(object); }

int zeBHRender::TriggerObject(zeTexObj* handle, int layer, int, _triggerProps const* props,
                              std::optional<zeTransition> const& transition, std::vector<zeEffect> const& effects) {
  if (!IsReady() || !props) return -1;
  zeTexObj* object = Resolve(handle);
  if (!object || object->objectKind > 4 || !object->SetOwner(compositor_.get())) return -1;
  object->triggerProps = *props;
  _triggerProps& record = object->triggerProps;
  if (record.HasCrop()) {
    zeRect<float> crop{record.cropRect[0], record.cropRect[1], record.cropRect[2], record.cropRect[3]};
    // The crop is given in the picture as shown: a quarter turn exchanges its axes.
    if (object->nativeRotation == 90 || object->nativeRotation == 270) {
      std::swap(crop.left, crop.top);
      std::swap(crop.right, crop.bottom);
    }
    object->SetSrcRect(&crop);
  }
  object->SetChannelInfo(record.channels, 64);
  if (object->objectKind != 4) object->SetMasterAudioLevel(record.level);
  object->SetAudio(mainAudioOut_.get(), 0);
  object->scaleMode = record.scaleMode;
  object->flipMode = record.flipMode;
  object->SetPositionMode(record.positionAlignment);
  if (transition && transition->duration == 0.0f) object->SetAudioLevel(1.0);
  auto* player = dynamic_cast<zeBasePlayer*>(object);
  if (object->objectKind == 1) object->Create(record.x, record.y, record.width, record.height, 0.0f, 0);
  if (player && (object->objectKind == 1 || object->objectKind == 3)) player->SetEndBehavior(&record.endBehavior);
  object->SetBaseSize(compositor_->GetWidth(), compositor_->GetHeight());
  if (zeBHFX* made = compositor_->CreateTX(transition ? &*transition : nullptr, true)) {
    delete object->m_TransIn;
    object->m_TransIn = made;
    object->m_TransOut = made->ReleaseAndClone(object->m_TransOut);
    if (object->m_TransOut) object->m_TransOut->SetTransitionDuration(made->TransitionDuration());
    object->transitionClone = made->ReleaseAndClone(object->transitionClone);
  }
  object->outProgress = 0.0;
  // The object keeps a clone of each effect.
  for (const zeEffect& effect : effects) {
    if (std::unique_ptr<zeBHFX> fx{compositor_->CreateFX(effect)}) object->AddFX(fx.get(), 0);
  }
  if (record.triggerTime == 0.0) record.triggerTime = compositor_->GetRenderTime();
  if (grouping_.load()) {
    record.grouped = 1;
    record.groupNumber = groupNumber_.load();
  }
  return compositor_->AddToLayer(layer, record.slot, object, 0, 0, 1);
}

void zeBHRender::ReleaseObject(void* handle) {
  zeGfxDevice* device = Device();
  if (!device || !handle) return;
  zeTexObj* collect = nullptr;
  {
    LockedObject locked(device, static_cast<zeTexObj*>(handle));
    // An object the compositor already owns leaves with its layer.
    if (locked && locked->SetOwner(compositor_.get())) collect = locked.get();
  }
  // Handed over once unlocked: the collector may free it at once.
  if (collect) compositor_->AddToGarbageCollector(collect);
}

bool zeBHRender::RemovePendingObject(zeTexObj* handle) {
  LockedObject locked(Device(), handle);
  if (!locked || !compositor_->RemovePendingObject(locked.get())) return false;
  // Back in the caller's hands: unowned, so that a release collects it and a trigger may take it.
  std::lock_guard guard(*locked->transitionLock);
  locked->owner = nullptr;
  return true;
}

bool zeBHRender::IsActive(zeTexObj* handle, bool fallback) {
  LockedObject locked(Device(), handle);
  if (!locked) return fallback;
  return compositor_->IsOnLayer(locked.get());
}

void zeBHRender::SetObjectOffset(zeTexObj* handle, float x, float y) {
  if (zeTexObj* object = Resolve(handle)) object->SetOffset(x, y);
}

void zeBHRender::SetObjectOpacity(zeTexObj* handle, float opacity) {
  if (zeTexObj* object = Resolve(handle)) object->SetOpacity(opacity);
}

void zeBHRender::LockBuffer(zeTexObj* handle, int x, int y, int width, int height, bool resize, bool publishLater,
                            std::function<void(int, int, void*)> const& fill) {
  if (zeTexObj* object = Resolve(handle)) object->LockBuffer(x, y, width, height, resize, publishLater, fill);
}

void zeBHRender::LockMSBuffer(zeTexObj* handle, int segment, std::function<void(int, int, void*)> const& fill) {
  if (auto* ticker = dynamic_cast<zeTexObjMS*>(Resolve(handle))) ticker->LockSegment(segment, fill);
}
