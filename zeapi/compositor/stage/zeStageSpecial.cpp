// The objects shown outside the layers (the cue inspector's, the media file's and the live video
// input preview's) and snapshots of what a layer shows.
#include <cstdint>
#include <cstring>
#include <vector>

#include "zeapi/compositor/stage/zeStage.h"
#include "zeapi/texobj/zeTexObj.h"

zeStage::SpecialHolder* zeStage::Holder(zeSpecialObjectType type) {
  if (type == kSpecialCueInspector) return &m_Inspector;
  if (type == kSpecialVideoInputPreview) return &m_VideoInputPreview;
  return nullptr;
}

void zeStage::AddSpecialObject(zeTexObj* object, zeSpecialObjectType type, int width, int height) {
  if (!object) return;
  const int limit = m_Services.maxTextureSize ? m_Services.maxTextureSize() : 0;
  if (width > limit || height > limit) return;
  if (!object->SetOwner(m_Services.library)) return;
  object->TriggerIn(RenderTime());
  std::lock_guard layers(m_ObjectsLock);
  object->blankTexture = ClearTexture();
  if (SpecialHolder* holder = Holder(type)) {
    std::lock_guard lock(holder->lock);
    if (holder->object) {
      holder->object->TriggerOut(RenderTime(), false, std::nullopt);
      Collect(holder->object);
    }
    holder->object = object;
    object->SetPositionMode(4);
    object->SetBaseSize(1280, 720);
    holder->needsDrawing = true;
    if (type == kSpecialCueInspector) {
      if (m_Services.setMarkers) m_Services.setMarkers(0.0, 0.0);
    }
  } else if (type == kSpecialMediaFile) {
    std::lock_guard lock(m_MediaFileLock);
    Collect(m_MediaFileObject);
    m_MediaFileObject = object;
  } else {
    // Nothing holds an object of another type; it is not leaked.
    Collect(object);
  }
}

void zeStage::RemoveSpecialObject(zeSpecialObjectType type, bool release) {
  std::lock_guard layers(m_ObjectsLock);
  if (type == kSpecialMediaFile) {
    if (!release) return;
    std::lock_guard lock(m_MediaFileLock);
    Collect(m_MediaFileObject);
    m_MediaFileObject = nullptr;
    return;
  }
  SpecialHolder* holder = Holder(type);
  if (!holder) return;
  std::lock_guard lock(holder->lock);
  if (!holder->object) return;
  holder->object->TriggerOut(0.0, false, std::nullopt);
  Collect(holder->object);
  holder->object = nullptr;
}

zeTexObj* zeStage::GetSpecialObject(zeSpecialObjectType type) {
  std::lock_guard layers(m_ObjectsLock);
  if (type == kSpecialMediaFile) return m_MediaFileObject;
  SpecialHolder* holder = Holder(type);
  if (!holder) return nullptr;
  std::lock_guard lock(holder->lock);
  return holder->object;
}

bool zeStage::SpecialNeedsDrawing(zeSpecialObjectType type) {
  SpecialHolder* holder = Holder(type);
  if (!holder) return false;
  std::lock_guard lock(holder->lock);
  return holder->needsDrawing;
}

void zeStage::MarkInspectorForDrawing() {
  std::lock_guard lock(m_Inspector.lock);
  m_Inspector.needsDrawing = true;
}

void zeStage::RenderSpecialSnapshots(double time) {
  for (SpecialHolder* holder : {&m_Inspector, &m_VideoInputPreview}) {
    std::lock_guard lock(holder->lock);
    if (holder->object) holder->object->RenderSnapshotIfReady(time);
  }
  // The media file is drawn only when a snapshot of it is asked for.
  std::lock_guard lock(m_MediaFileLock);
  if (m_MediaFileObject) m_MediaFileObject->RenderSnapshotIfReady(time);
}

void zeStage::DrawSpecialObject(zeSpecialObjectType type, const std::function<void(zeTexObj*)>& draw) {
  SpecialHolder* holder = Holder(type);
  if (!holder) {
    draw(nullptr);
    return;
  }
  std::lock_guard lock(holder->lock);
  draw(holder->object);
}

void zeStage::ReleaseSpecialObjects() {
  for (SpecialHolder* holder : {&m_Inspector, &m_VideoInputPreview}) {
    std::lock_guard lock(holder->lock);
    Collect(holder->object);
    holder->object = nullptr;
  }
  std::lock_guard lock(m_MediaFileLock);
  Collect(m_MediaFileObject);
  m_MediaFileObject = nullptr;
}

namespace {

// Pixels stay zero when the render thread does not draw the still in time.
void DrawSnapshot(zeTexObj& object, const zeTexObj::SnapshotConfiguration& request, void* pixels) {
  object.PrepareSnapshot(request, zeTexObj::kSnapshotRequested);
  if (object.GetSnapshot(zeTexObj::kSnapshotWaitMs))
    object.GetSnapshot(pixels, request.width, request.height);
}

}  // namespace

void zeStage::ReverseRows(void* pixels, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> swap(row);
  auto* bytes = static_cast<uint8_t*>(pixels);
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(swap.data(), bytes + row * top, row);
    std::memcpy(bytes + row * top, bytes + row * bottom, row);
    std::memcpy(bytes + row * bottom, swap.data(), row);
  }
}

void zeStage::Pin() {
  std::lock_guard pins(m_SnapshotPinLock);
  ++m_SnapshotPins;
}

void zeStage::Unpin() {
  std::lock_guard pins(m_SnapshotPinLock);
  --m_SnapshotPins;
}

void zeStage::GetSnapshot(int layer, void* pixels, int width, int height, const zeINSETSf* insets) {
  if (!pixels || width <= 0 || height <= 0) return;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  zeTexObj* object = nullptr;
  zeTexObj::SnapshotConfiguration request;
  request.width = width, request.height = height;
  if (insets) request.insets = *insets, request.useInsets = true;
  {
    std::lock_guard layers(m_ObjectsLock);
    if (layer == -2) {
      std::lock_guard lock(m_Inspector.lock);
      object = m_Inspector.object;
      if (object) request.flipMode = object->flipMode ^ object->elementFlipMode;
    } else if (layer != -1 && layer < m_CallerLayers) {
      const auto& slots = m_LayerObjects[layer];
      if (!slots.empty()) object = slots.begin()->second;
    }
    if (object) Pin();
  }
  if (!object) {
    std::memset(pixels, 0, bytes);
    return;
  }
  DrawSnapshot(*object, request, pixels);
  Unpin();
}

std::optional<zeShownObject> zeStage::DescribeSpecial(zeSpecialObjectType type) {
  SpecialHolder* holder = Holder(type);
  if (!holder) return std::nullopt;
  std::lock_guard lock(holder->lock);
  zeTexObj* object = holder->object;
  if (!object) return std::nullopt;
  zeShownObject shown;
  // Off the layers nothing has sized the object: its own pixel size, the media's for a player.
  shown.width = object->Width();
  shown.height = object->Height();
  std::lock_guard<zeCriticalSection> geometry(object->geometryLock);
  shown.flipMode = object->flipMode;
  shown.rotation = object->requestedNativeRotation;
  return shown;
}

bool zeStage::SnapshotSpecial(zeSpecialObjectType type, int width, int height, zeFlipMode flip, int rotation,
                              const zeINSETSf* insets, void* pixels) {
  SpecialHolder* holder = Holder(type);
  if (!holder || !pixels || width <= 0 || height <= 0) return false;
  zeTexObj* object = nullptr;
  {
    std::lock_guard layers(m_ObjectsLock);
    std::lock_guard lock(holder->lock);
    object = holder->object;
    if (!object) return false;
    Pin();
  }
  std::memset(pixels, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  zeTexObj::SnapshotConfiguration request;
  request.width = width, request.height = height;
  request.flipMode = flip;
  request.rotation = rotation;
  if (insets) request.insets = *insets, request.useInsets = true;
  DrawSnapshot(*object, request, pixels);
  Unpin();
  ReverseRows(pixels, width, height);
  return true;
}

bool zeStage::RunUnpinned(const std::function<void()>& work) {
  std::lock_guard pins(m_SnapshotPinLock);
  if (m_SnapshotPins > 0) return false;
  work();
  return true;
}
