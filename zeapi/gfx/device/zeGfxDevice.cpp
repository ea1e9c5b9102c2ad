#include "zeapi/gfx/device/zeGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/public/zeSaturate.h"

zeGfxDevice::QueuedTextures::~QueuedTextures() {
  for (zeTexture* texture : textures) delete texture;
}

zeGfxDevice::zeGfxDevice(zeGfxObjectFactory* owner, std::string deviceName, std::filesystem::path path)
    : factory(owner),
      installPath(std::move(path)),
      name(std::move(deviceName)),
      creationTime(ze::GetTimeSeconds()),
      objectLocker(std::make_shared<GfxObjectLocker>()),
      queuedTextures(std::make_shared<QueuedTextures>()) {}

zeGfxDevice::~zeGfxDevice() {
  // Textures that die with the device (queued ones included) release their GPU objects instead of
  // going into a cache that nothing would empty again.
  textureCacheLimit = 0;
  // Clones share the deletion queue, which can outlive this device: its own queued textures go now,
  // while the device they call back on the way out still exists.
  std::vector<zeTexture*> ownQueued;
  if (queuedTextures) {
    queuedTextures->lock.Lock([&] {
      auto& list = queuedTextures->textures;
      auto own = std::stable_partition(list.begin(), list.end(),
                                       [&](const zeTexture* texture) { return texture->device != this; });
      ownQueued.assign(own, list.end());
      list.erase(own, list.end());
    });
  }
  for (zeTexture* texture : ownQueued) delete texture;
  delete renderTexturePrimitive;
  renderTexturePrimitive = nullptr;
  fontLock.Lock([&] { fonts.clear(); });
  {
    std::lock_guard<std::mutex> guard(cachedShadersLock);
    cachedShaders.clear();
  }
  // Cached textures hold GPU objects that nothing else would free.
  textureCache.Clear();
  queuedTextures.reset();
  objectLocker.reset();
  delete archiveManager;
  archiveManager = nullptr;
}

int64_t zeGfxDevice::ReserveHardwareDecode(int, int, int) { return 0; }
void zeGfxDevice::ReleaseHardwareDecode(int64_t, int, int) {}
void zeGfxDevice::ReleaseDecoderSurface(void*) {}

int zeGfxDevice::Initialize(int w, int h, int bpp, void* nativeContext) {
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);
  bitsPerPixel = static_cast<uint16_t>(bpp);
  viewportScaleX = viewportOffsetX = static_cast<float>(width) / 2.0f;
  viewportScaleY = viewportOffsetY = static_cast<float>(height) / 2.0f;
  InitializeContext(nativeContext);
  zeARKMan* previous = archiveManager;
  archiveManager = new zeARKMan(installPath);
  delete previous;
  return 0;
}

int zeGfxDevice::Clear(const float*) { return 0; }

void zeGfxDevice::DeletePrimitive(zePrimitive* primitive) { delete primitive; }

void zeGfxDevice::DrawPrimitive(zePrimitive* primitive) {
  if (primitive) primitive->Draw();
}

void zeGfxDevice::RenderTexture(zeTexture*, int, int, int w, int h) {
  if (!renderTexturePrimitive) {
    renderTexturePrimitive =
        zePrimitive::Alloc(kPrimitiveTriangleStrip, this, "zeGfxDevice::RenderTexture", 1671);
    if (!renderTexturePrimitive) return;
  }
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  float vertices[] = {1, -1, 0, fw, 0, -1, -1, 0, 0, 0, 1, 1, 0, fw, fh, -1, 1, 0, 0, fh};
  renderTexturePrimitive->Create("pixCopy", zePrimitive::kVertexPosTex, vertices, 4, 1, nullptr);
  renderTexturePrimitive->Draw();
}

void zeGfxDevice::BindTexture(zeTexture* texture, int unit, textureShaderPath path) {
  if (texture) texture->Bind(this, unit, path);
}

void zeGfxDevice::SetSize(int w, int h) {
  width = w;
  height = h;
  viewportScaleX = viewportOffsetX = static_cast<float>(w / 2);
  viewportScaleY = viewportOffsetY = static_cast<float>(h / 2);
}

void zeGfxDevice::SetClipRect(float left, float top, float right, float bottom) {
  clipLeft = left;
  clipTop = top;
  clipRight = right;
  clipBottom = bottom;
}

int zeGfxDevice::Outcode(const ClipVertex* v) {
  return (v->screenY < clipTop ? 1 : 0) + (v->screenY > clipBottom ? 2 : 0) +
         (v->screenX < clipLeft ? 4 : 0) + (v->screenX > clipRight ? 8 : 0) + (v->z < clipNear ? 16 : 0) +
         (v->z > clipFar ? 32 : 0);
}

void zeGfxDevice::ClampTextureProps(textureDesc* desc) {
  const int m = GetMaxTextureSize();
  if (desc->width >= 1 && desc->width <= m && desc->height >= 1 && desc->height <= m) return;
  const uint32_t limit = m > 0 ? static_cast<uint32_t>(m) : 16384u;
  const int32_t requestedWidth = desc->width;
  const int32_t requestedHeight = desc->height;
  const uint32_t w = requestedWidth >= 2 ? static_cast<uint32_t>(requestedWidth) : 1u;
  const uint32_t h = requestedHeight >= 2 ? static_cast<uint32_t>(requestedHeight) : 1u;
  uint32_t newWidth = w;
  uint32_t newHeight = h;
  if (requestedWidth > static_cast<int64_t>(limit) || requestedHeight > static_cast<int64_t>(limit)) {
    if (static_cast<uint32_t>(std::max(requestedWidth, 0)) > h) {
      newHeight = static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{h} * limit / w));
      newWidth = limit;
    } else {
      newWidth = static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{w} * limit / h));
      newHeight = limit;
    }
  }
  // A row too wide for its bytes to fit the pitch (536870912 RGBA pixels and up) left a saturated pitch
  // that says nothing of its pixels: the format does.
  const int32_t formatBytes = BytesPerPixel(desc->format);
  const bool pitchHoldsTheRow = int64_t{requestedWidth} * formatBytes <= std::numeric_limits<int32_t>::max();
  const int32_t bytesPerPixel =
      requestedWidth == 0 ? 4 : (pitchHoldsTheRow || formatBytes == 0 ? desc->pitch / requestedWidth : formatBytes);
  desc->width = static_cast<int32_t>(newWidth);
  desc->height = static_cast<int32_t>(newHeight);
  desc->pitch = bytesPerPixel * desc->width;
  desc->size = zeSaturatedInt32(static_cast<double>(desc->pitch) * desc->height);
}

zeTexture* zeGfxDevice::CreateTexture(textureDesc* desc, int flags, const char* file, int line) {
  ClampTextureProps(desc);
  if (textureCacheLimit != 0) {
    if (zeTexture* cached = textureCache.Take(desc, flags)) return cached;
  }
  zeTexture* texture = zeTexture::Alloc(this, file, line);
  if (texture) texture->Create(*desc, flags);
  return texture;
}

bool zeGfxDevice::AddTrackedObject(void* handle, int kind, std::string file, int line) {
  return objectLocker->AddObject(handle, kind, std::move(file), line);
}

bool zeGfxDevice::RemoveTrackedObject(void* handle) {
  return objectLocker && objectLocker->RemoveObject(handle);
}

zeTexObj* zeGfxDevice::LockTrackedObject(zeTexObj* handle) {
  return static_cast<zeTexObj*>(objectLocker->LockObject(handle));
}

void zeGfxDevice::UnlockTrackedObject(zeTexObj* handle) { objectLocker->UnlockObject(handle); }

zeTexObj* zeGfxDevice::GetTrackedObject(zeTexObj* handle) { return objectLocker->GetObject(handle); }

int zeGfxDevice::GetTrackedTextureCount() {
  return static_cast<int>(objectLocker->GetCountOfKind(kGfxObjectTexture) +
                          objectLocker->GetCountOfKind(kGfxObjectRenderTexture));
}

int64_t zeGfxDevice::UpdateTextureMemoryTotal() {
  trackedTextureBytes = objectLocker->GetTextureBytes();
  return trackedTextureBytes;
}

void zeGfxDevice::SetTextureCacheSizeMB(int megabytes) {
  textureCacheLimit = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(megabytes) * 1048576u));
}

void zeGfxDevice::TrimTextureCache() { textureCache.Trim(textureCacheLimit); }

void zeGfxDevice::EmptyTextureCache() { textureCache.Clear(); }

bool zeGfxDevice::ReturnTextureToCache(zeTexture* texture) {
  if (textureCacheLimit == 0 || !texture) return false;
  zeTexture* moved = texture->Detach();
  if (!moved) return false;
  return textureCache.Add(moved);
}

void zeGfxDevice::QueueTextureForDeletion(zeTexture* texture) {
  if (!texture) return;
  queuedTextures->lock.Lock([&] {
    texture->releaseTime = ze::GetTimeSeconds();
    queuedTextures->textures.push_back(texture);
  });
}

void zeGfxDevice::PurgeQueuedTextures() {
  const double now = ze::GetTimeSeconds();
  queuedTextures->lock.Lock([&] {
    auto& list = queuedTextures->textures;
    auto kept = std::stable_partition(list.begin(), list.end(), [&](zeTexture* texture) {
      return now - texture->releaseTime <= kQueuedTextureDelay;
    });
    for (auto it = kept; it != list.end(); ++it) delete *it;
    list.erase(kept, list.end());
  });
}

void zeGfxDevice::SetBlurAmount(float target, double startTime, double duration) {
  blurLock.Lock([&] {
    blurTarget = target;
    blurStart = startTime;
    blurDuration = duration;
    blurFading = true;
  });
}

float zeGfxDevice::GetBlurAmount(double time) {
  return blurLock.Lock([&] {
    if (!blurFading || time < blurStart) return blurAmount;
    if (time > blurStart + blurDuration) {
      blurAmount = blurTarget;
      blurFading = false;
      return blurTarget;
    }
    const double p = blurDuration > 0 ? (time - blurStart) / blurDuration : 1.0;
    return static_cast<float>(blurTarget * p + blurAmount * (1.0 - p));
  });
}

void zeGfxDevice::UnloadFont(const std::shared_ptr<zeFont>& font) {
  fontLock.Lock([&] { std::erase(fonts, font); });
}

std::shared_ptr<zeFont> zeGfxDevice::GetFirstFont() {
  return fontLock.Lock([&] { return fonts.empty() ? std::shared_ptr<zeFont>() : fonts.front(); });
}

void zeGfxDevice::AddCachedShader(std::shared_ptr<CachedShader> shader) {
  std::lock_guard<std::mutex> guard(cachedShadersLock);
  cachedShaders.push_back(std::move(shader));
}

std::shared_ptr<zeGfxDevice::CachedShader> zeGfxDevice::FindCachedShader(const std::string& key) {
  std::lock_guard<std::mutex> guard(cachedShadersLock);
  for (const auto& shader : cachedShaders) {
    if (shader->Matches(key)) return shader;
  }
  return nullptr;
}

size_t zeGfxDevice::GetCachedShaderCount() {
  std::lock_guard<std::mutex> guard(cachedShadersLock);
  return cachedShaders.size();
}

std::string zeGfxDevice::MakeShaderCacheKey(const std::filesystem::path& path,
                                            const std::optional<std::filesystem::path>& subroutine,
                                            const zeDefineList* defines) {
  std::string key = path.string();
  if (defines) {
    for (int32_t i = 0; i < defines->count && i < 16; ++i)
      key += std::string(defines->defines[i], strnlen(defines->defines[i], 32));
  }
  if (subroutine) key += subroutine->string();
  return key;
}

void zeGfxDevice::AddAlphaDefines(zeDefineList* defines, bool flag, int mode) {
  if (mode == 1) {
    defines->Add(flag ? "LIMIT_RGB" : "DIVIDE_ALPHA");
  } else if (mode == 2) {
    defines->Add("FORCE_ALPHA");
  } else if (flag) {
    defines->Add("MULTIPLY_ALPHA");
  }
}

double zeGfxDevice::GetElapsedSeconds() { return ze::GetTimeSeconds() - creationTime; }

void zeGfxDevice::CopySharedState(const zeGfxDevice* from) {
  objectLocker = from->objectLocker;
  queuedTextures = from->queuedTextures;
  alphaDefinesFlag = from->alphaDefinesFlag;
}
