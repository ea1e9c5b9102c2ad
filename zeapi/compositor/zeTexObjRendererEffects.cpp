// The effect library: instances made from public records, what the library offers, and pictures
// of transitions and effects drawn for the host's thumbnails.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zeapi/base/zeARKMan.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjDrawer.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {

const zeBHFX* Match(const std::vector<std::unique_ptr<zeBHFX>>& library, const std::string& uuid) {
  for (const auto& fx : library) {
    if (fx && fx->definition && fx->definition->uuid == uuid) return fx.get();
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<zeBHFX> zeTexObjRenderer::MakeFX(const zeEffect& record,
                                                 std::optional<float> duration) const {
  const zeBHFX* loaded = Match(effects, record.renderId);
  if (!loaded) return nullptr;
  std::unique_ptr<zeBHFX> fx(loaded->ReleaseAndClone(nullptr));
  if (!fx) return nullptr;
  fx->FromPublic(record);
  if (duration) fx->SetTransitionDuration(*duration);
  return fx;
}

zeTexObjRenderer::EffectList zeTexObjRenderer::MakeFXList(const std::vector<zeEffect>& records,
                                                          std::optional<float> duration) const {
  EffectList list;
  list.reserve(records.size());
  for (const zeEffect& record : records) list.push_back(MakeFX(record, duration));
  return list;
}

std::vector<zeBHFX*> zeTexObjRenderer::CreateFX(const std::vector<zeEffect>& records,
                                                std::optional<float> duration) {
  std::vector<zeBHFX*> list;
  for (auto& fx : MakeFXList(records, duration)) list.push_back(fx.release());
  return list;
}

zeBHFX* zeTexObjRenderer::CreateFX(const zeEffect& record, std::optional<float> duration) const {
  return MakeFX(record, duration).release();
}

zeBHFX* zeTexObjRenderer::CreateBackgroundFX(const zeEffect& record) const {
  const zeBHFX* loaded = Match(backgroundEffects, record.renderId);
  if (!loaded) return nullptr;
  zeBHFX* fx = loaded->ReleaseAndClone(nullptr);
  if (fx) fx->FromPublic(record);
  return fx;
}

std::vector<zeEffect> zeTexObjRenderer::GetAvailableEffects() const {
  std::vector<zeEffect> list;
  for (const auto& fx : effects)
    if (fx) list.push_back(fx->ToPublicEffect());
  return list;
}

std::vector<zeTransition> zeTexObjRenderer::GetAvailableTransitions() const {
  std::vector<zeTransition> list;
  for (const auto& fx : transitions)
    if (fx) list.push_back(fx->ToPublicTransition());
  return list;
}

void zeTexObjRenderer::SetTexObjFX(zeTexObj* object, const std::vector<zeEffect>& records, float duration) {
  if (!device || !device->LockTrackedObject(object)) return;
  const EffectList list = MakeFXList(records, duration);
  std::vector<zeBHFX*> raw;
  for (const auto& fx : list) raw.push_back(fx.get());
  object->SetNewFXList(raw, 0, duration);
  device->UnlockTrackedObject(object);
}

// Transition and effect images. Callers of each kind are serialised; a request is handed to the
// render thread under its own lock, which the render thread holds while it draws, so a caller that
// gives up withdraws a request either before it was taken or after it was served, never during.
struct zeTexObjRenderer::ImageRequests {
  struct Target {
    _targetTexture record;
    int width = 0, height = 0;
  };
  std::mutex transitionCallers, effectCallers;
  std::mutex transitionLock, effectLock;
  // The transition request: pending while frameCount is above 0.
  zeTexObj* from = nullptr;
  zeTexObj* to = nullptr;
  int width = 0, height = 0, frameCount = 0;
  double step = 0.0;
  size_t frameSize = 0;
  uint8_t* result = nullptr;
  bool served = false;
  zeCountingEvent transitionDone;
  // The outgoing picture has a target of its own: the incoming one reads it while it draws.
  Target transitionTarget, transitionFromTarget;
  // The effect request: pending while effectObject is set.
  zeTexObj* effectObject = nullptr;
  int effectWidth = 0, effectHeight = 0;
  uint8_t* effectOut = nullptr;
  bool effectServed = false;
  zeCountingEvent effectDone;
  Target effectTarget;
  std::atomic<int> targetsMade{0};
};

std::shared_ptr<zeTexObjRenderer::ImageRequests> zeTexObjRenderer::MakeImageRequests() {
  return std::make_shared<ImageRequests>();
}

namespace {

constexpr int kImageSizeLimit = 1024;
constexpr int64_t kTransitionImagesWaitMs = 20000;
constexpr int64_t kEffectImageWaitMs = 2000;

bool ImageSizeOk(int size) { return static_cast<unsigned>(size) <= static_cast<unsigned>(kImageSizeLimit); }

// Copies a target's picture as BGRA rows. The objects draw their pictures upright into the target
// (memory row 0 is the picture's top row), so the rows keep their order.
void CopyTargetRows(zeTexture* texture, uint8_t* out, int width, int height) {
  if (!texture) return;
  const uint8_t* bytes = texture->ReadLock();
  if (!bytes) return;
  const size_t row = static_cast<size_t>(width) * 4;
  const size_t pitch = texture->desc.pitch > 0 ? static_cast<size_t>(texture->desc.pitch) : row;
  const int rows = std::min(height, static_cast<int>(texture->desc.height));
  for (int y = 0; y < rows; ++y)
    std::memcpy(out + row * static_cast<size_t>(y), bytes + pitch * static_cast<size_t>(y),
                std::min(row, pitch));
  texture->ReadUnlock();
}

}  // namespace

zeTexObj* zeTexObjRenderer::CreateGenericTexObj(const uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0 || !device) return nullptr;
  auto* object = new zeTexObj(device.get());
  object->bytesPerPixel = 4;
  object->Create(pixels, 0, 0, width, height, 0.0f, width, height, 0);
  // Its slots start with the engine's fade; a caller replaces what it runs.
  for (zeBHFX** slot : {&object->m_TransIn, &object->m_TransOut, &object->m_NoTrans})
    *slot = GetTX(zeTexObj::kFadeTransition, true);
  return object;
}

zeTexture* zeTexObjRenderer::GetResourceTexture(const char* name) {
  if (!name || !*name || !device || !device->archiveManager) return nullptr;
  std::unique_ptr<zeFile> file = device->archiveManager->GetFile(name, "misc.ark");
  if (!file) return nullptr;
  std::unique_ptr<zeTexture> texture(zeTexture::Alloc(device.get(), __FILE__, __LINE__));
  if (!texture || texture->LoadImage(file.get(), 10) != 0 || !texture->pixels) return nullptr;
  // Opaque PNG and TGA pictures decode to three bytes a pixel; the layer object takes four.
  if (texture->desc.format == texturePixelFormatRGB) texture->ConvertRGBToRGBA();
  if (texture->desc.format != texturePixelFormatRGBA) return nullptr;
  // Only its pixels are used: it never reaches the GPU or the texture cache.
  texture->desc.canCache = 0;
  return texture.release();
}

void zeTexObjRenderer::FreeImageBuffer(void* buffer) { std::free(buffer); }

int zeTexObjRenderer::ImageTargetsMade() const { return m_Images->targetsMade.load(); }

void zeTexObjRenderer::ReleaseImageTargets() {
  ImageRequests& r = *m_Images;
  // Requests still waiting were never drawn: their objects hold nothing of the device's yet.
  {
    std::lock_guard lock(r.transitionLock);
    delete r.from;
    delete r.to;
    r.from = r.to = nullptr;
    r.frameCount = 0;
    r.transitionTarget = {};
    r.transitionFromTarget = {};
  }
  std::lock_guard lock(r.effectLock);
  delete r.effectObject;
  r.effectObject = nullptr;
  r.effectOut = nullptr;
  r.effectTarget = {};
}

namespace {

// Makes the target again when the size asked for differs from the one it has.
bool EnsureImageTarget(zeGfxDevice* device, _targetTexture& record, int& haveWidth, int& haveHeight,
                       int width, int height, int buffers, const char* name, std::atomic<int>* made) {
  if (record.target && haveWidth == width && haveHeight == height) return true;
  record = {};
  haveWidth = haveHeight = 0;
  renderTextureDesc desc = zeTexObjTargetRecord(width, height, buffers, false);
  record.target.reset(zeRenderTexture::Alloc(device, &desc, name, __LINE__));
  if (!record.target) return false;
  record.width = record.txWidth = record.windowWidth = width;
  record.height = record.txHeight = record.windowHeight = height;
  haveWidth = width, haveHeight = height;
  if (made) made->fetch_add(1);
  return true;
}

// One pass of an object into its one target at (time, frame).
void DrawImageObject(zeTexObj* object, double time, long frame) {
  object->RenderSetup(time, frame);
  object->PreRender(time, frame);
  object->Flatten(time, 0.0f, frame);
  object->RenderForTargets(time, frame, true, false, zeDirectDrawer::Instance());
}

}  // namespace

void* zeTexObjRenderer::GenerateTransitionImages(zeBHFX* transition, const uint8_t* fromPixels,
                                                 const uint8_t* toPixels, int width, int height, int outWidth,
                                                 int outHeight, int frameCount) {
  std::unique_ptr<zeBHFX> owned(transition);
  if (!fromPixels || !toPixels || !ImageSizeOk(width) || !ImageSizeOk(height) || !ImageSizeOk(outWidth) ||
      !ImageSizeOk(outHeight))
    return nullptr;
  // Nothing to draw, or nothing to draw into: refused at once rather than waited for.
  if (frameCount <= 0 || width == 0 || height == 0 || outWidth == 0 || outHeight == 0 || !owned || !device)
    return nullptr;
  const size_t frameSize = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight) * 4;
  if (static_cast<size_t>(frameCount) > SIZE_MAX / frameSize) return nullptr;
  ImageRequests& r = *m_Images;
  std::lock_guard callers(r.transitionCallers);
  zeTexObj* from = CreateGenericTexObj(fromPixels, width, height);
  zeTexObj* to = CreateGenericTexObj(toPixels, width, height);
  if (!from || !to) {
    delete from;
    delete to;
    return nullptr;
  }
  from->SetOwner(this);
  to->SetOwner(this);
  const float duration = owned->TransitionDuration();
  {
    std::lock_guard guard(*from->transitionLock);
    for (zeBHFX** slot : {&from->m_TransIn, &from->m_TransOut, &from->m_NoTrans}) {
      delete *slot;
      *slot = nullptr;
    }
    from->m_TransOut = owned->ReleaseAndClone(nullptr);
    if (from->m_TransOut) from->m_TransOut->SetTransitionDuration(duration);
    from->m_NoTrans = GetTX(zeTexObj::kDefaultTransition, true);
    from->transitionState = zeTexObj::kTransitionShown;
  }
  {
    std::lock_guard guard(*to->transitionLock);
    delete to->m_TransIn;
    to->m_TransIn = owned->ReleaseAndClone(nullptr);
    if (to->m_TransIn) to->m_TransIn->SetTransitionDuration(duration);
    to->abTransition = owned->definition && owned->definition->hasAB;
  }
  from->m_TransIn = owned.release();
  to->TriggerIn(0.0);
  {
    std::lock_guard lock(r.transitionLock);
    r.from = from;
    r.to = to;
    r.width = outWidth;
    r.height = outHeight;
    r.step = static_cast<double>(duration) / frameCount;
    r.frameSize = frameSize;
    r.result = nullptr;
    r.served = false;
    r.transitionDone.Reset();
    r.frameCount = frameCount;
  }
  r.transitionDone.Wait(kTransitionImagesWaitMs);
  std::lock_guard lock(r.transitionLock);
  if (r.served) {
    void* frames = r.result;
    r.result = nullptr;
    return frames;
  }
  // Not taken in time: withdrawn, its objects collected here (unless the compositor let them go).
  if (r.from == from) {
    r.frameCount = 0;
    r.from = r.to = nullptr;
    AddToGarbageCollector(from);
    AddToGarbageCollector(to);
  }
  zeMessage(kMessageTypeError, "Probable fatal error getting generating image transitions");
  return nullptr;
}

void zeTexObjRenderer::ProcessTransitionImages() {
  ImageRequests& r = *m_Images;
  std::lock_guard lock(r.transitionLock);
  if (r.frameCount <= 0 || !r.from || !r.to) return;
  zeTexObj* from = r.from;
  zeTexObj* to = r.to;
  const bool haveTarget =
      EnsureImageTarget(device.get(), r.transitionTarget.record, r.transitionTarget.width,
                        r.transitionTarget.height, r.width, r.height, 1, "zeTexObjRenderer::TransImageTarget",
                        &r.targetsMade) &&
      EnsureImageTarget(device.get(), r.transitionFromTarget.record, r.transitionFromTarget.width,
                        r.transitionFromTarget.height, r.width, r.height, 1,
                        "zeTexObjRenderer::TransImageTarget", nullptr);
  void* frames = std::malloc(static_cast<size_t>(r.frameCount) * r.frameSize);
  if (frames) std::memset(frames, 0, static_cast<size_t>(r.frameCount) * r.frameSize);
  if (haveTarget && frames) {
    const zeRect<float> unit{0, 0, 1, 1};
    from->SetNumTargetTextures(1);
    from->SetTargetTexture(0, &r.transitionFromTarget.record, unit);
    DrawImageObject(from, 0.0, 0);
    from->TriggerOut(0.0, false, std::nullopt);
    to->SetNumTargetTextures(1);
    to->SetTargetTexture(0, &r.transitionTarget.record, unit);
    to->pendingPartner = from;
    for (int i = 0; i < r.frameCount; ++i) {
      DrawImageObject(to, i * r.step, i);
      CopyTargetRows(to->targetTextures.empty() ? nullptr : to->targetTextures[0].texture,
                     static_cast<uint8_t*>(frames) + r.frameSize * static_cast<size_t>(i), r.width, r.height);
    }
  }
  r.result = static_cast<uint8_t*>(frames);
  r.served = true;
  r.frameCount = 0;
  r.from = r.to = nullptr;
  r.transitionDone.Signal();
  AddToGarbageCollector(from);
  AddToGarbageCollector(to);
}

int zeTexObjRenderer::ApplyEffectsToImage(const std::vector<zeEffect>& records, const uint8_t* pixels,
                                          int width, int height, uint8_t* out, int outWidth, int outHeight) {
  if (!pixels || !out) return -1;
  if (!ImageSizeOk(width) || !ImageSizeOk(height)) return -2;
  if (!ImageSizeOk(outWidth) || !ImageSizeOk(outHeight)) return -3;
  if (width == 0 || height == 0) return -2;
  if (outWidth == 0 || outHeight == 0) return -3;
  if (!device) return -1;
  ImageRequests& r = *m_Images;
  std::lock_guard callers(r.effectCallers);
  zeTexObj* object = CreateGenericTexObj(pixels, width, height);
  if (!object) return -1;
  object->SetOwner(this);
  {
    std::lock_guard guard(*object->transitionLock);
    delete object->m_TransIn;
    object->m_TransIn = GetTX(zeTexObj::kDefaultTransition, true);
    if (object->m_TransIn) object->m_TransIn->SetTransitionDuration(0.0f);
    object->transitionState = zeTexObj::kTransitionTriggered;
  }
  for (const zeEffect& record : records) {
    const zeBHFX* loaded = nullptr;
    for (const auto& fx : effects) {
      if (fx && fx->definition && fx->definition->uuid == record.renderId) {
        loaded = fx.get();
        break;
      }
    }
    if (!loaded) continue;
    std::unique_ptr<zeBHFX> clone(loaded->ReleaseAndClone(nullptr));
    if (!clone) continue;
    clone->FromPublic(record);
    object->AddFX(clone.get(), 0);
  }
  {
    std::lock_guard lock(r.effectLock);
    r.effectObject = object;
    r.effectWidth = outWidth;
    r.effectHeight = outHeight;
    r.effectOut = out;
    r.effectServed = false;
    r.effectDone.Reset();
  }
  r.effectDone.Wait(kEffectImageWaitMs);
  std::lock_guard lock(r.effectLock);
  if (r.effectServed) return 0;
  // Withdrawn: the render thread never writes into `out` after this returns.
  r.effectOut = nullptr;
  if (r.effectObject == object) {
    r.effectObject = nullptr;
    AddToGarbageCollector(object);
  }
  return -1;
}

void zeTexObjRenderer::ProcessFXImage() {
  ImageRequests& r = *m_Images;
  std::lock_guard lock(r.effectLock);
  zeTexObj* object = r.effectObject;
  if (!object || !r.effectOut) return;
  if (EnsureImageTarget(device.get(), r.effectTarget.record, r.effectTarget.width, r.effectTarget.height,
                        r.effectWidth, r.effectHeight, 2, "zeTexObjRenderer::FXImageTarget",
                        &r.targetsMade)) {
    object->SetNumTargetTextures(1);
    object->SetTargetTexture(0, &r.effectTarget.record, zeRect<float>{0, 0, 1, 1});
    object->TriggerIn(0.0);
    DrawImageObject(object, 0.0, 0);
    CopyTargetRows(object->targetTextures.empty() ? nullptr : object->targetTextures[0].texture, r.effectOut,
                   r.effectWidth, r.effectHeight);
  }
  r.effectObject = nullptr;
  r.effectOut = nullptr;
  r.effectServed = true;
  r.effectDone.Signal();
  AddToGarbageCollector(object);
}
