#include "zeapi/texobj/zeTexObj.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/shader/zeShader.h"
#include "zeapi/texobj/zeExternalTexture.h"

namespace {
constexpr const char* kSourceName = "Sources\\gfx\\zeTexObj";
constexpr int kTexObjKind = 0;
}  // namespace

zeTexObj::zeTexObj(zeGfxDevice* owner)
    : transitionLock(new zeCriticalSection), events(new zeEventManager), device(owner) {
  UnitMatrix(&matrix);
  if (device) device->AddTrackedObject(this, kTexObjKind, kSourceName, 0);
}

zeTexObj::~zeTexObj() {
  if (device) device->RemoveTrackedObject(this);
  backgroundFX.reset();
  delete events;
  delete srcRect;
  std::free(bufferRaw);
  std::free(pendingBufferRaw);
  std::free(maskBufferRaw);
  delete transitionLock;
  for (auto& list : fxLists) {
    for (zeBHFX* fx : list) delete fx;
    list.clear();
  }
  std::free(snapshotPixels);
  delete m_NoTrans;
  delete m_TransIn;
  delete m_TransOut;
  delete transitionClone;
  delete noTransMasked;
  DeleteRetiredPictures();
  delete externalTexture;
  // What the release protocol did not free (an object deleted without it, as in tests).
  delete bufferTexture;
  delete mainPrimitive;
  for (auto* list : {&targetTextures, &scaleBlurTargets}) {
    for (auto& entry : *list) delete entry.primitive;
  }
  for (int row = 0; row < kRows; ++row) DeleteFans(row);
  delete fxBuffer;
  delete scaleBlurTarget;
  delete blurHelper;
  delete scaleBlurShader;
  delete snapshotTarget;
  delete previewTarget;
  delete tmpTexture;
  if (!externalTexture) delete maskTexture;
}

int zeTexObj::BufferBytes(int width, int height) {
  constexpr int64_t kSlack = 256, kMostPixels = (std::numeric_limits<int>::max() - kSlack) / 4;
  if (width < 0 || height < 0 || int64_t{width} * height > kMostPixels) return 0;
  return static_cast<int>(int64_t{width} * height * 4 + kSlack);
}

void* zeTexObj::AlignedAlloc(int width, int height, int* bytes, void** raw) {
  *bytes = BufferBytes(width, height);
  *raw = *bytes > 0 ? std::malloc(static_cast<size_t>(*bytes)) : nullptr;
  if (!*raw) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(*raw) + 31) & ~uintptr_t(31);
  return reinterpret_cast<void*>(at);
}

void zeTexObj::TurnRowsOver(void* pixels, size_t rowBytes, int rows) {
  auto* bytes = static_cast<uint8_t*>(pixels);
  std::vector<uint8_t> row(rowBytes);
  for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = bytes + rowBytes * static_cast<size_t>(top);
    uint8_t* b = bytes + rowBytes * static_cast<size_t>(bottom);
    std::memcpy(row.data(), a, rowBytes);
    std::memcpy(a, b, rowBytes);
    std::memcpy(b, row.data(), rowBytes);
  }
}

void zeTexObj::SetIsInGarbageCollection() { isInGarbageCollection.store(true); }

int zeTexObj::Create(int x, int y, int w, int h, float rot, zeTexScaleMode mode) {
  scaleMode = mode;
  posX = x, posY = y;
  rotation = rot;
  width = baseWidth = m_TWidth = w;
  height = baseHeight = m_THeight = h;
  return 0;
}

int zeTexObj::Create(const unsigned char* pixels, int x, int y, int w, int h, float rot, int textureWidth,
                     int textureHeight, int flipRows) {
  posX = x, posY = y;
  rotation = rot;
  width = baseWidth = w;
  height = baseHeight = h;
  m_TWidth = mediaWidth = textureWidth;
  m_THeight = mediaHeight = textureHeight;
  if (pixels) {
    std::lock_guard<zeCriticalSection> guard(bufferLock);
    std::free(bufferRaw);
    buffer = AlignedAlloc(textureWidth, textureHeight, &m_BufferSize, &bufferRaw);
    if (buffer) {
      const size_t row = static_cast<size_t>(bytesPerPixel) * textureWidth;
      if (!flipRows) {
        std::memcpy(buffer, pixels, row * textureHeight);
      } else {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int r = 0; r < textureHeight; ++r)
          std::memcpy(out + row * r, pixels + row * (textureHeight - 1 - r), row);
      }
    }
  } else if (flipRows) {
    sourceFlip = 1;
  }
  return 0;
}

void zeTexObj::SetScaledWidthHeight(int w, int h) {
  scaledWidth = w, scaledHeight = h;
  hasScaledSize = true;
  scaleFactor = static_cast<float>(w) / static_cast<float>(mediaWidth);
}

void zeTexObj::UpdatePos(int x, int y) {
  std::lock_guard<zeCriticalSection> guard(geometryLock);
  posX = x, posY = y;
  geometryDirty = 1;
}

zeTexObj* zeTexObj::MatchesID(const void* id) {
  return (id == this || (id && id == alternateId)) ? this : nullptr;
}

void zeTexObj::ReleaseTmpTex() {
  delete tmpTexture;
  tmpTexture = nullptr;
}

void zeTexObj::InitTextures() {
  if (!texturesDirty.exchange(false)) return;
  if (baseTexture || !usesBufferTexture || !device) return;
  std::lock_guard<zeCriticalSection> object(objectLock);
  std::lock_guard<zeCriticalSection> buffers(bufferLock);
  textureDesc desc;
  desc.width = m_TWidth;
  desc.height = m_THeight;
  desc.pitch = m_TWidth * 4;
  desc.size = desc.pitch * m_THeight;
  desc.base = static_cast<uint8_t*>(bufferRaw);
  desc.buffer = static_cast<uint8_t*>(buffer);
  desc.uploadFormat = desc.format = textureFormat;
  desc.access = textureAccessDynamic;
  desc.sampleMode = 1;
  desc.canCache = 1;
  zeTexture* texture = device->CreateTexture(&desc, 0, kSourceName, 0);
  if (!texture) return;
  bufferTexture = baseTexture = currentTexture = texture;
  bufferRaw = buffer = nullptr;
  m_BufferSize = 0;
}

void* zeTexObj::ResizeBuffer(int x, int y, int w, int h, int* outWidth, int* outHeight) {
  pendingPosX = x, pendingPosY = y;
  pendingWidth = w, pendingHeight = h;
  if (outWidth) *outWidth = w;
  if (outHeight) *outHeight = h;
  std::lock_guard<zeCriticalSection> guard(bufferLock);
  std::free(pendingBufferRaw);
  pendingBuffer = AlignedAlloc(w, h, &m_BufferSize, &pendingBufferRaw);
  // No buffer for those sides: nothing is pending, the picture shown stays.
  if (!pendingBuffer) {
    pendingWidth = pendingHeight = -1;
    bufferState = 0;
    return nullptr;
  }
  bufferState = 1;
  return pendingBuffer;
}

void zeTexObj::LockBuffer(int x, int y, int w, int h, bool resize, bool publishLater,
                          const std::function<void(int, int, void*)>& fill) {
  {
    std::lock_guard<std::mutex> external(externalLock);
    if (isInGarbageCollection.load() || externalTexture) return;
  }
  std::lock_guard<zeCriticalSection> object(objectLock);
  if (UseMask()) {
    if (maskBuffer && resize) {
      if (w != maskWidth || h != maskHeight || x != posX || y != posY) {
        ZE_ASSERT(false, "Mask resizing not supported");
        return;
      }
    }
    if (maskTexture) {
      if (uint8_t* pixels = maskTexture->WriteLock(true)) {
        fill(maskWidth, maskHeight, pixels);
        maskTexture->WriteUnlock(false);
      }
    } else if (!maskBuffer && w > 0 && h > 0) {
      maskWidth = w, maskHeight = h;
      maskBuffer = AlignedAlloc(w, h, &m_BufferSize, &maskBufferRaw);
      maskValid = true;
      if (maskBuffer) fill(w, h, maskBuffer);
    }
    return;
  }
  // The caller writes its rows top first; an object kept bottom row first (sourceFlip, as the
  // renderer-fed pictures are) takes them turned over, so a picture the host draws stands as the
  // same picture delivered by a renderer does.
  const std::function<void(int, int, void*)> write = [this, &fill](int width, int height, void* pixels) {
    fill(width, height, pixels);
    if (sourceFlip & 1) TurnRowsOver(pixels, static_cast<size_t>(width) * 4, height);
  };
  const bool moved = w != m_TWidth || h != m_THeight || x != posX || y != posY;
  if (resize && moved && !(bufferState >= 2 && w == pendingWidth && h == pendingHeight)) {
    void* pending = ResizeBuffer(x, y, w, h, nullptr, nullptr);
    if (!pending) return;
    write(w, h, pending);
    publishingDelayed = publishLater;
    bufferState = publishLater ? 2 : 3;
    return;
  }
  if (bufferState <= 1 && w == m_TWidth && h == m_THeight) {
    std::lock_guard<zeCriticalSection> buffers(bufferLock);
    if (bufferTexture) {
      if (uint8_t* pixels = bufferTexture->WriteLock(true)) {
        write(m_TWidth, m_THeight, pixels);
        bufferTexture->WriteUnlock(publishLater);
        publishingDelayed = publishLater;
      }
      return;
    }
    if (!buffer) {
      buffer = AlignedAlloc(w, h, &m_BufferSize, &bufferRaw);
      if (buffer) write(w, h, buffer);
    } else if (m_BufferSize == BufferBytes(w, h)) {
      write(w, h, buffer);
    } else {
      ZE_ASSERT(false, "Unexpected m_BufferSize: " + std::to_string(m_BufferSize) + ", m_TWidth: " +
                           std::to_string(m_TWidth) + ", m_THeight: " + std::to_string(m_THeight));
    }
    return;
  }
  if (bufferState >= 2 && w == pendingWidth && h == pendingHeight && pendingBuffer) {
    write(w, h, pendingBuffer);
    publishingDelayed = publishLater;
    bufferState = publishLater ? 2 : 3;
  }
}

void zeTexObj::PublishUpdate() {
  std::lock_guard<zeCriticalSection> object(objectLock);
  if (bufferTexture) bufferTexture->WriteCommit();
  publishingDelayed = false;
  if (bufferState == 2) bufferState = 3;
}

void zeTexObj::ResizeIfNeeded() {
  if (bufferState != 3) return;
  std::lock_guard<zeCriticalSection> object(objectLock);
  bufferState = 0;
  delete bufferTexture;
  bufferTexture = nullptr;
  {
    std::lock_guard<zeCriticalSection> buffers(bufferLock);
    std::free(bufferRaw);
    bufferRaw = pendingBufferRaw;
    buffer = pendingBuffer;
    pendingBufferRaw = pendingBuffer = nullptr;
  }
  baseTexture = currentTexture = previewTexture = drawnTexture = nullptr;
  ReleaseTmpTex();
  posX = pendingPosX, posY = pendingPosY;
  m_TWidth = mediaWidth = width = pendingWidth;
  m_THeight = mediaHeight = height = pendingHeight;
  needsInit = 1;
  texturesDirty = true;
  std::lock_guard<zeCriticalSection> geometry(geometryLock);
  geometryDirty = 1;
  pendingWidth = pendingHeight = -1;
}

void zeTexObj::SetExternalRenderer(IExternalRenderer* renderer, int) {
  std::lock_guard<std::mutex> external(externalLock);
  auto* made = new zeExternalTexture(device);
  made->Init(renderer, width, height);
  made->SetAudioCallback([this](const float* samples, int count, int channels) {
    ProcessAudioData(samples, count, channels);
  });
  if (UseMask()) {
    if (maskTexture && !externalTexture) retiredTextures.push_back(maskTexture);
    maskTexture = nullptr;
    maskWidth = width, maskHeight = height;
    maskValid = true;
  } else {
    if (baseTexture == bufferTexture) baseTexture = currentTexture = nullptr;
    if (bufferTexture) retiredTextures.push_back(bufferTexture);
    bufferTexture = nullptr;
  }
  if (externalTexture) retiredExternal.push_back(externalTexture);
  externalTexture = made;
  blendMode = 2;
  texturesDirty = false;
}

void zeTexObj::DeleteRetiredPictures() {
  for (zeExternalTexture* retired : retiredExternal) delete retired;
  for (zeTexture* retired : retiredTextures) delete retired;
  retiredExternal.clear();
  retiredTextures.clear();
}

void zeTexObj::DeleteFans(int row) {
  for (targetFan* fans : {mainFans[row], previewFans[row]}) {
    if (!fans) continue;
    const int count = fans == mainFans[row] ? mainFanCount[row] : previewFanCount[row];
    for (int i = 0; i < count; ++i) ReleaseTargetObjects(&fans[i]);
  }
  delete[] mainFans[row];
  delete[] previewFans[row];
  mainFans[row] = previewFans[row] = nullptr;
}

void zeTexObj::ReleaseGfxResources() {
  if (!needsGfxRelease) return;
  if (!objectLock.TryLock()) return;
  if (!bufferLock.TryLock()) {
    objectLock.Unlock();
    return;
  }
  {
    std::lock_guard<std::mutex> external(externalLock);
    DeleteRetiredPictures();
    if (externalTexture) {
      if (UseMask()) {
        maskTexture = nullptr;
      } else if (baseTexture && !bufferTexture) {
        baseTexture = currentTexture = nullptr;
      }
      delete externalTexture;
      externalTexture = nullptr;
    }
  }
  // The pixels are ours until a texture took them; one never made (the object was let go
  // before its first frame, or draws externally) takes nothing.
  if (!bufferTexture || bufferTexture->desc.base != bufferRaw) std::free(bufferRaw);
  bufferRaw = buffer = nullptr;
  delete bufferTexture;
  bufferTexture = nullptr;
  baseTexture = currentTexture = previewTexture = drawnTexture = nullptr;
  std::free(pendingBufferRaw);
  pendingBufferRaw = pendingBuffer = nullptr;
  delete maskTexture;
  maskTexture = nullptr;
  ReleaseTmpTex();
  delete mainPrimitive;
  mainPrimitive = nullptr;
  for (auto* list : {&targetTextures, &scaleBlurTargets}) {
    for (auto& entry : *list) {
      delete entry.primitive;
      entry.primitive = nullptr;
    }
  }
  delete scaleBlurTarget;
  scaleBlurTarget = nullptr;
  delete blurHelper;
  blurHelper = nullptr;
  delete scaleBlurShader;
  scaleBlurShader = nullptr;
  delete fxBuffer;
  fxBuffer = nullptr;
  for (int row = 0; row < kRows; ++row) DeleteFans(row);
  delete snapshotTarget;
  snapshotTarget = nullptr;
  delete previewTarget;
  previewTarget = nullptr;
  previewShader = nullptr;
  needsGfxRelease = false;
  bufferLock.Unlock();
  objectLock.Unlock();
}

bool zeTexObj::IsReadyForRelease() {
  events->RemoveAllEvents();
  if (!objectLock.TryLock()) return false;
  objectLock.Unlock();
  return !NeedsGfxResourcesReleased();
}
