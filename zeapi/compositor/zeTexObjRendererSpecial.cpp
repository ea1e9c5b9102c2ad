// The objects shown outside the layers (the cue inspector's, the media file's and the live video
// input preview's) and snapshots of what a layer shows.
#include <cstring>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/texobj/zeTexObj.h"

zeTexObjRenderer::SpecialHolder* zeTexObjRenderer::Holder(zeSpecialObjectType type) {
  if (type == kSpecialCueInspector) return &m_Inspector;
  if (type == kSpecialVideoInputPreview) return &m_VideoInputPreview;
  return nullptr;
}

void zeTexObjRenderer::AddSpecialObject(zeTexObj* object, zeSpecialObjectType type, int width, int height, int) {
  if (!object) return;
  const int limit = GetMaxTextureSize();
  if (width > limit || height > limit) return;
  if (!object->SetOwner(this)) return;
  object->TriggerIn(m_RenderTime);
  std::lock_guard layers(*m_ObjectsLock);
  object->blankTexture = m_ClearTexture;
  if (SpecialHolder* holder = Holder(type)) {
    std::lock_guard lock(holder->lock);
    if (holder->object) {
      holder->object->TriggerOut(m_RenderTime, false, std::nullopt);
      AddToGarbageCollector(holder->object);
    }
    holder->object = object;
    object->SetPositionMode(4);
    object->SetBaseSize(1280, 720);
    holder->needsDrawing = true;
    if (type == kSpecialCueInspector) m_InPointMarker = m_OutPointMarker = 0.0;
  } else if (type == kSpecialMediaFile) {
    AddToGarbageCollector(m_MediaFileObject);
    m_MediaFileObject = object;
  } else {
    // Nothing holds an object of another type; it is not leaked.
    AddToGarbageCollector(object);
  }
}

void zeTexObjRenderer::RemoveSpecialObject(zeSpecialObjectType type, bool release) {
  std::lock_guard layers(*m_ObjectsLock);
  if (type == kSpecialMediaFile) {
    if (!release) return;
    AddToGarbageCollector(m_MediaFileObject);
    m_MediaFileObject = nullptr;
    return;
  }
  SpecialHolder* holder = Holder(type);
  if (!holder) return;
  std::lock_guard lock(holder->lock);
  if (!holder->object) return;
  holder->object->TriggerOut(0.0, false, std::nullopt);
  AddToGarbageCollector(holder->object);
  holder->object = nullptr;
}

zeTexObj* zeTexObjRenderer::GetSpecialObject(zeSpecialObjectType type) {
  std::lock_guard layers(*m_ObjectsLock);
  if (type == kSpecialMediaFile) return m_MediaFileObject;
  SpecialHolder* holder = Holder(type);
  if (!holder) return nullptr;
  std::lock_guard lock(holder->lock);
  return holder->object;
}

bool zeTexObjRenderer::SpecialNeedsDrawing(zeSpecialObjectType type) {
  SpecialHolder* holder = Holder(type);
  if (!holder) return false;
  std::lock_guard lock(holder->lock);
  return holder->needsDrawing;
}

void zeTexObjRenderer::MarkInspectorForDrawing() {
  std::lock_guard lock(m_Inspector.lock);
  m_Inspector.needsDrawing = true;
}

void zeTexObjRenderer::RenderSpecialSnapshots(double time) {
  for (SpecialHolder* holder : {&m_Inspector, &m_VideoInputPreview}) {
    std::lock_guard lock(holder->lock);
    if (holder->object) holder->object->RenderSnapshotIfReady(time);
  }
}

void zeTexObjRenderer::ReleaseSpecialObjects() {
  for (SpecialHolder* holder : {&m_Inspector, &m_VideoInputPreview}) {
    std::lock_guard lock(holder->lock);
    AddToGarbageCollector(holder->object);
    holder->object = nullptr;
  }
  AddToGarbageCollector(m_MediaFileObject);
  m_MediaFileObject = nullptr;
}

void zeTexObjRenderer::GetSnapshot(int layer, void* pixels, int width, int height, const zeINSETSf* insets) {
  if (!pixels || width <= 0 || height <= 0) return;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  zeTexObj* object = nullptr;
  zeTexObj::SnapshotConfiguration request;
  request.width = width, request.height = height;
  if (insets) request.insets = *insets, request.useInsets = true;
  {
    std::lock_guard layers(*m_ObjectsLock);
    if (layer == -2) {
      std::lock_guard lock(m_Inspector.lock);
      object = m_Inspector.object;
      if (object) request.flipMode = object->flipMode ^ object->elementFlipMode;
    } else if (layer != -1 && layer < m_CallerLayers) {
      const auto& slots = m_LayerObjects[layer];
      if (!slots.empty()) object = slots.begin()->second;
    }
    if (object) {
      std::lock_guard pins(m_SnapshotPinLock);
      ++m_SnapshotPins;
    }
  }
  if (!object) {
    std::memset(pixels, 0, bytes);
    return;
  }
  object->PrepareSnapshot(request, zeTexObj::kSnapshotRequested);
  if (object->GetSnapshot(zeTexObj::kSnapshotWaitMs)) object->GetSnapshot(pixels, width, height);
  std::lock_guard pins(m_SnapshotPinLock);
  --m_SnapshotPins;
}
