// Snapshots asked from any thread and fulfilled on the render thread, media timing, timed events and
// the owner.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjTargets.h"

void zeTexObj::PrepareSnapshot(const SnapshotConfiguration& config, SnapshotState state) {
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    flipMode = config.flipMode;
    geometryDirty = 1;
  }
  ChangeNativeRotation(static_cast<int>(config.rotation));
  std::lock_guard<zeCriticalSection> guard(snapshotLock);
  snapshotWidth = config.width;
  snapshotHeight = config.height;
  snapshotDivideAlpha = config.divideAlpha;
  snapshotTime = config.time.value_or(0.0);
  // A render that comes too late for an earlier request must not answer this one.
  snapshotReady.Reset();
  snapshotFailed = false;
  snapshotByteSize = config.width * config.height * 4;
  void* grown =
      snapshotByteSize > 0 ? std::realloc(snapshotPixels, static_cast<size_t>(snapshotByteSize)) : nullptr;
  if (!grown) std::free(snapshotPixels);
  snapshotPixels = grown;
  if (snapshotPixels) std::memset(snapshotPixels, 0, static_cast<size_t>(snapshotByteSize));
  double SW = mediaWidth, SH = mediaHeight;
  if (requestedNativeRotation == 90 || requestedNativeRotation == 270) std::swap(SW, SH);
  const double s = scaleFactor;
  if (config.useInsets) {
    const zeINSETSf& i = config.insets;
    const bool horizontal = (config.flipMode & 2) != 0, vertical = (config.flipMode & 1) != 0;
    const double L = horizontal ? i.i3 : i.i2, R = horizontal ? i.i2 : i.i3;
    const double T = vertical ? i.i0 : i.i1, B = vertical ? i.i1 : i.i0;
    snapshotSourceRect[0] = static_cast<float>(s * L);
    snapshotSourceRect[1] = static_cast<float>(s * T);
    snapshotSourceRect[2] = static_cast<float>(s * (SW - R));
    snapshotSourceRect[3] = static_cast<float>(s * (SH - B));
  } else {
    snapshotSourceRect[0] = snapshotSourceRect[1] = 0.0f;
    snapshotSourceRect[2] = static_cast<float>(s * SW);
    snapshotSourceRect[3] = static_cast<float>(s * SH);
  }
  snapshotState = state;
}

bool zeTexObj::RenderSnapshot() {
  const int format = snapshotDivideAlpha ? texturePixelFormatRGBA : texturePixelFormatBGRA;
  int flip;
  {
    std::lock_guard<zeCriticalSection> guard(geometryLock);
    flip = flipMode;
  }
  return RenderSnapshotAs(format, format, 0.0f, flip, format);
}

bool zeTexObj::RenderSnapshotAs(int32_t targetUploadFormat, int32_t targetFormat, float rotation, int flip,
                                int32_t readFormat, bool straightSource) {
  if (!currentTexture || !device || snapshotWidth <= 0 || snapshotHeight <= 0) return false;
  if (!snapshotTarget) {
    // One target: the picture is drawn into it and read back at once.
    renderTextureDesc record = zeTexObjTargetRecord(snapshotWidth, snapshotHeight, 1, false, targetFormat,
                                                    textureAccessRenderTargetB);
    record.desc.uploadFormat = targetUploadFormat;
    const bool direct3D = device->factory && device->factory->GetDeviceType() >= 3;
    record.flipped = !direct3D;
    snapshotTarget = zeRenderTexture::Alloc(device, &record, "zeTexObj::SnapshotTexture", 0);
    if (!snapshotTarget) return false;
    snapshotTarget->normalizedCoords = false;
  }
  const float* r = snapshotSourceRect;
  zeDefineList defines;
  const double area = static_cast<double>(r[2] - r[0]) * static_cast<double>(r[3] - r[1]);
  if (area >= 0.75 * static_cast<double>(m_TWidth) * static_cast<double>(m_THeight)) defines.Add("HQ");
  // Dividing straight colour by alpha, then blending it over, clamped every colour to its alpha.
  const bool copyStraight = straightSource && snapshotDivideAlpha;
  if (snapshotDivideAlpha && !straightSource && device->alphaDefinesFlag) defines.Add("DIVIDE_ALPHA");
  snapshotTarget->BuildRotatedQuad(r, m_TWidth, m_THeight, rotation, flip, "Snapshot", &defines);
  device->SetBlendMode(copyStraight ? 0 : blendMode.load());
  static const float kTransparent[4] = {0, 0, 0, 0};
  if (!snapshotTarget->BeginTargetIndex(0, kTransparent, true, 0, "Snapshot")) return false;
  device->EnableCulling(false);
  // The filter's taps at the picture's edge read the edge, not the transparent border around it.
  BindClamped(currentTexture, 0);
  if (snapshotTarget->quad) snapshotTarget->quad->Draw();
  snapshotTarget->EndTarget(true);
  zeTexture* texture = snapshotTarget->GetTexture(0);
  if (snapshotPixels) texture->ReadInto(readFormat, static_cast<uint8_t*>(snapshotPixels), static_cast<size_t>(snapshotByteSize));
  delete snapshotTarget;
  snapshotTarget = nullptr;
  return true;
}

void zeTexObj::RenderSnapshotIfReady(double time) {
  if (!snapshotLock.TryLock()) return;
  const bool requested = snapshotState == kSnapshotRequested;
  if (requested) {
    RenderSetup(time, 0);
    PreRender(time, 0);
    Render(time, 0);
  }
  snapshotLock.Unlock();
}

void* zeTexObj::GetSnapshot(int64_t waitMs) {
  if (snapshotReady.Wait(waitMs) != 0) {
    zeMessage(kMessageTypeError, "Timed out while waiting for a snapshot.");
    return nullptr;
  }
  std::lock_guard<zeCriticalSection> guard(snapshotLock);
  return snapshotFailed ? nullptr : snapshotPixels;
}

int zeTexObj::GetSnapshot(void* out, int w, int h) {
  std::lock_guard<zeCriticalSection> guard(snapshotLock);
  if (!out || w != snapshotWidth || h != snapshotHeight || !snapshotPixels || snapshotFailed) return -1;
  std::memcpy(out, snapshotPixels, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  return 0;
}

void zeTexObj::FailSnapshot() {
  std::lock_guard<zeCriticalSection> guard(snapshotLock);
  if (snapshotState != kSnapshotRequested) return;
  snapshotFailed = true;
  snapshotState = kSnapshotIdle;
  snapshotReady.Signal();
}

void zeTexObj::ProcessEvent(zeBaseEvent::EventType type, int value, const _transportStatus* status) {
  if (isInGarbageCollection.load()) return;
  events->UpdateEvent(type, value, status);
}

void zeTexObj::ProcessTimeEvents(double time) {
  if (isInGarbageCollection.load()) return;
  events->ProcessTime(time, GetPlaybackDuration());
}

int zeTexObj::SetInOut(double in, double out) {
  inPoint.exchange(std::max(0.0, in));
  outPoint.exchange(std::min(duration, out));
  return 0;
}

void zeTexObj::SetAudio(zeAudioOut* out, int) {
  SetAudioOut(out);
  SetAttached(out != nullptr);
}

bool zeTexObj::SetOwner(zeBasicRenderer* renderer) {
  std::lock_guard<zeCriticalSection> guard(*transitionLock);
  if (owner) return false;
  owner = renderer;
  return true;
}
