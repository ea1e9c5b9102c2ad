#pragma once
// One graphics device of the engine: every GPU object is made for one and keeps a pointer to it.
// This base holds what a back end shares with it (factory, tracker, texture cache and deferred
// deletion, shader list, viewport transform, blur fade); it is also the drawing-less "Base" device.
// zeGfxDeviceGL is the OpenGL back end, the only one: Linux has no Direct3D.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zeapi/gfx/device/GfxObjectLocker.h"
#include "zeapi/gfx/device/textureDesc.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/device/zeTextureCache.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/gfx/zeShaderIncludeHelper.h"

class zeGfxObjectFactory;
class zePrimitive;
class zeFont;
class zeTexObj;

// Vertices of the software clipper and splitter.
// A vertex of the software clipper: clip-space (or 2D) position, carried attributes, the position
// after the divide, texture coordinates and the outcode bits.
struct ClipVertex {
  float x = 0, y = 0, z = 0, w = 0;
  float attributes[4] = {};
  float screenX = 0, screenY = 0, screenZ = 0;
  float invW = 0;
  float u = 0, v = 0;
  int outcode = 0;
};
// A vertex of the polygon splitter; the first texCoordCount pairs of texCoords are used.
struct SplitVertex {
  int texCoordCount = 0;
  double x = 0, y = 0;
  float texCoords[16][2] = {};
};

class zeGfxDevice {
 public:
  class QueuedTextures {
   public:
    ~QueuedTextures();
    zeCriticalSection lock;
    std::vector<zeTexture*> textures;
  };

  // A compiled program of a back end, found again by its key.
  class CachedShader {
   public:
    explicit CachedShader(std::string cacheKey) : key(std::move(cacheKey)) {}
    virtual ~CachedShader() = default;
    virtual bool Matches(const std::string& other) const { return key == other; }
    std::string key;
  };

  // Textures queued for deletion are deleted after this many seconds.
  static constexpr double kQueuedTextureDelay = 10.0;

  zeGfxDevice(zeGfxObjectFactory* factory, std::string name, std::filesystem::path installPath);
  virtual ~zeGfxDevice();
  zeGfxDevice(const zeGfxDevice&) = delete;
  zeGfxDevice& operator=(const zeGfxDevice&) = delete;

  // The 41 operations, in slot order.
  virtual bool IsValid() { return true; }
  virtual int64_t ReserveHardwareDecode(int width, int height, int codecId);
  virtual void ReleaseHardwareDecode(int64_t token, int width, int height);
  virtual void ReleaseDecoderSurface(void* surface);
  virtual int GetMaxTextureSize() { return 16384; }
  virtual int GetMaxTextureUnits() { return 16; }
  virtual bool UsesNormalizedTexCoords() { return false; }
  virtual int Initialize(int width, int height, int bitsPerPixel, void* nativeContext);
  virtual zeGfxDevice* Clone() { return nullptr; }
  virtual void MakeCurrent() {}
  virtual int Clear(const float colour[4]);
  virtual void Flush() {}
  virtual void EnableDepthTest(bool) {}
  virtual void EnableCulling(bool) {}
  virtual void EnableScissor(bool, int, int, int, int) {}
  virtual void SetBlendMode(int mode) { blendMode = mode; }
  // The coming draws are mixed into the target by `factor`, alpha with the rest: factor times what is
  // drawn and 1 - factor times what the target holds (a crossfade drawn in the pass that makes its
  // picture). SetBlendMode ends it.
  virtual void SetMixBlend(float) { blendMode = kMixBlendMode; }
  // `to` made a copy of `from` (one size and format) without a draw; false where it is not.
  virtual bool CopyTexture(zeTexture*, zeTexture*) { return false; }
  static constexpr int kMixBlendMode = 3;
  virtual void DeletePrimitive(zePrimitive* primitive);
  virtual void DrawPrimitive(zePrimitive* primitive);
  virtual void RenderTexture(zeTexture* texture, int x, int y, int width, int height);
  virtual void BindTexture(zeTexture* texture, int unit, textureShaderPath path);
  virtual void UnbindTexture(zeTexture*, int) {}
  virtual int64_t Reserved22() { return 0; }
  virtual void ReleaseTexture(zeTexture*) {}
  virtual void SetSize(int width, int height);
  virtual std::shared_ptr<zeFont> CreateFont() { return nullptr; }
  virtual int InitializeContext(void*) { return 0; }
  virtual int ReleaseContext() { return 0; }
  virtual int ClipPolygonNearAndRect(ClipVertex*** out, ClipVertex* vertices, int count);
  virtual int ClipPolygonHomogeneous(ClipVertex*** out, ClipVertex* vertices, int count);
  virtual int ClipPolygonToRect(ClipVertex*** out, ClipVertex* vertices, int count);
  virtual int SplitPolygon(SplitVertex*** out, SplitVertex* cut, int* cutCount, SplitVertex* vertices,
                           int count, const SplitVertex* lineStart, const SplitVertex* lineEnd);
  virtual void SetClipRect(float left, float top, float right, float bottom);
  virtual int ClipOutcodeX(const ClipVertex* v) { return v->x > v->w ? 8 : (v->x < -v->w ? 4 : 0); }
  virtual int ClipOutcodeY(const ClipVertex* v) { return v->y > v->w ? 2 : (v->y < -v->w ? 1 : 0); }
  virtual int RectOutcodeX(const ClipVertex* v) {
    return v->screenX >= clipRight ? 8 : (v->screenX <= clipLeft ? 4 : 0);
  }
  virtual int RectOutcodeY(const ClipVertex* v) {
    return v->screenY >= clipBottom ? 2 : (v->screenY <= clipTop ? 1 : 0);
  }
  virtual int FarOutcode(const ClipVertex* v) { return v->z > clipFar ? 32 : 0; }
  virtual int Outcode(const ClipVertex* v);
  virtual void SetViewport(float, float, float, float) {}
  virtual float GetYAxisSign() { return 1.0f; }
  // For the coming draw, which maps each texture on units [0, units) 1:1 onto the target (texel
  // centres on pixel centres), reads the nearest texel where the unit's texture is the viewport's
  // size: the picture linear filtering gives there, at a fraction of a software rasteriser's cost.
  // 0 gives every unit its texture's own filter back.
  virtual void SampleTexelExact(int) {}

  // Clamps desc in place, then takes a cached texture or allocates and creates one.
  zeTexture* CreateTexture(textureDesc* desc, int flags, const char* file, int line);
  void ClampTextureProps(textureDesc* desc);
  bool AddTrackedObject(void* handle, int kind, std::string file, int line);
  bool RemoveTrackedObject(void* handle);
  zeTexObj* LockTrackedObject(zeTexObj* handle);
  void UnlockTrackedObject(zeTexObj* handle);
  zeTexObj* GetTrackedObject(zeTexObj* handle);
  int GetTrackedTextureCount();
  int64_t UpdateTextureMemoryTotal();
  void SetTextureCacheSizeMB(int megabytes);
  void TrimTextureCache();
  void EmptyTextureCache();
  bool ReturnTextureToCache(zeTexture* texture);
  void QueueTextureForDeletion(zeTexture* texture);
  void PurgeQueuedTextures();
  void SetBlurAmount(float target, double startTime, double duration);
  float GetBlurAmount(double time);
  // A bitmap font by family and size ("Lucida Grande16") from an archive of the resource folder; the
  // first loaded font when it cannot be read, empty for an empty name.
  std::shared_ptr<zeFont> LoadFont(std::string_view name, std::string_view archive);
  // Rectangle primitives in pixels (scaleX, scaleY: 2 / surface size), made on first use in *slot;
  // the caller draws them with DrawPrimitive.
  static void MakeFilledRect(zeGfxDevice* device, zePrimitive** slot, float left, float top, float right,
                             float bottom, const float colour[4], float scaleX, float scaleY);
  static void MakeRectOutline(zeGfxDevice* device, zePrimitive** slot, float left, float top, float right,
                              float bottom, float thickness, const float colour[4], float scaleX, float scaleY);
  // The tracked objects per kind and the texture cache at (x, y); y moves below them.
  void DrawAllocationStats(std::shared_ptr<zeFont>* font, int* x, int* y);
  void UnloadFont(const std::shared_ptr<zeFont>& font);
  std::shared_ptr<zeFont> GetFirstFont();
  void AddCachedShader(std::shared_ptr<CachedShader> shader);
  std::shared_ptr<CachedShader> FindCachedShader(const std::string& key);
  size_t GetCachedShaderCount();
  static std::string MakeShaderCacheKey(const std::filesystem::path& path,
                                        const std::optional<std::filesystem::path>& subroutine,
                                        const zeDefineList* defines);
  static void AddAlphaDefines(zeDefineList* defines, bool flag, int mode);
  double GetElapsedSeconds();
  void CopySharedState(const zeGfxDevice* from);

  zeGfxObjectFactory* factory;
  std::filesystem::path installPath;
  std::string name;
  zeCriticalSection fontLock;
  zeTextureCache textureCache;
  // Set from the host's thread while the background thread trims the cache.
  std::atomic<int64_t> textureCacheLimit{0};
  bool alphaDefinesFlag = true;
  // Per display index, the pair of background textures (first, second) an effect with a background
  // sub-effect samples; filled by the compositor, not owned.
  std::array<std::pair<zeTexture*, zeTexture*>, 32> backgroundTextures{};
  // What an effect samples for an empty slot (a view not drawn this frame): the compositor's
  // transparent picture, not owned. Without it a unit would keep whatever was bound there last.
  zeTexture* blankBackground = nullptr;
  double creationTime;
  float blurAmount = 0.0f;
  float blurTarget = 0.0f;
  double blurStart = 0.0;
  double blurDuration = 0.0;
  bool blurFading = false;
  zeCriticalSection blurLock;
  std::vector<std::shared_ptr<zeFont>> fonts;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  float viewportScaleX = 0.0f, viewportScaleY = 0.0f, viewportOffsetX = 0.0f, viewportOffsetY = 0.0f;
  float clipLeft = -1.0f, clipRight = 1.0f, clipTop = -1.0f, clipBottom = 1.0f, clipNear = 0.0f,
        clipFar = 1.0f;
  zeARKMan* archiveManager = nullptr;
  int64_t trackedTextureBytes = 0;
  zePrimitive* renderTexturePrimitive = nullptr;
  int blendMode = 0;
  // Scene objects that carry a background effect (prerolls of several slides count at once).
  std::atomic<int> backgroundEffectObjects{0};
  bool cullEnabled = false;
  bool scissorEnabled = false;
  std::shared_ptr<GfxObjectLocker> objectLocker;
  std::shared_ptr<QueuedTextures> queuedTextures;
  std::vector<std::shared_ptr<CachedShader>> cachedShaders;
  std::mutex cachedShadersLock;
};
