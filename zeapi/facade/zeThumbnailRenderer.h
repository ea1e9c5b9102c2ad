#pragma once
// Still frames and facts of media files away from the live engine: a renderer of its own with a
// 1280 x 720 device on its own render thread ("renderHelper:Main"), its own collector of graphics
// objects and one media file at a time (a snapshot object). No layers, outputs or frame clock.
// libzeAPI.so exports its life cycle and its media file operations.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/public/zeExport.h"
#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/texobj/zeTexObj.h"

class zeGfxObjectGarbageCollector;
class zeSnappy;
class zeThread;
struct zeGLContextObj;
namespace ze::media {
class ScalerRowsStore;
}

class zeThumbnailRenderer : public zeBasicRenderer {
 public:
  enum zeCompressionFormatType : int32_t { kCompressionPNG = 0 };

  ZE_EXPORT explicit zeThumbnailRenderer(const zeRenderCreateOptions& options);
  ZE_EXPORT ~zeThumbnailRenderer() override;

  ZE_EXPORT void Shutdown();
  // 0, or -1 when the file does not open as a picture (an audio probe always answers 0).
  ZE_EXPORT int MediaFileOpen(const std::string& path, zeMediaData* data,
                              const std::vector<zeEffect>& effects, int audioOnly);
  // The open file's picture at `time` into width x height x 4 bytes (RGBA, top row first); the file
  // is let go whatever the outcome. 0, or -1.
  ZE_EXPORT int MediaFileSnapshot(double time, void* pixels, int width, int height, const zeINSETSf* insets,
                                  zeFlipMode flip, int rotation, zeAlphaType alpha);
  // The same picture encoded (format 0: PNG) and handed to `done`; another format calls nothing.
  ZE_EXPORT int MediaFileSnapshot(double time, int width, int height, const zeINSETSf* insets,
                                  zeFlipMode flip, int rotation, zeAlphaType alpha,
                                  zeCompressionFormatType format,
                                  const std::function<void(const std::string&)>& done);
  ZE_EXPORT void MediaFileClose(bool unused);
  const std::filesystem::path& GetInstallPath() const { return installPath; }
  zeRenderAPIType RenderAPI() const { return renderAPI_; }
  // Whether the render thread made its device (and so serves snapshots).
  bool Serving() const { return created_.load() == 1; }

  zeBHFX* CreateTX(const zeTransition*) override { return nullptr; }
  zeBHFX* LoadPrivateFX(std::string_view) override { return nullptr; }

 private:
  // Every snapshot object is owned with the function that lets it go (to the collector while the
  // render thread runs, deleted on it at its end otherwise).
  using Snappy = std::unique_ptr<zeSnappy, std::function<void(zeSnappy*)>>;
  Snappy MakeSnappy();
  Snappy CreateMediaFile(const std::string& path, zeMediaData* data, const std::vector<zeEffect>& effects);
  std::unique_ptr<zeBHFX> CreateFX(const zeEffect& record, std::optional<float> duration) const;
  zeErrorCode Create();
  void RenderProcess();
  void Release(zeSnappy* object);
  // Hands the open file to the render thread and waits; true when its pixels reached `out`.
  bool TakeSnapshot(double time, void* out, int width, int height, const zeINSETSf* insets, zeFlipMode flip,
                    int rotation, zeAlphaType alpha);

  // The rows every snapshot object converts its frame into, one block kept from request to request
  // (made before the objects, which borrow it, and let go after them).
  std::unique_ptr<ze::media::ScalerRowsStore> scalerRows_;
  Snappy current_;
  zeRenderAPIType renderAPI_ = kRenderAPIOpenGL;
  std::unique_ptr<zeGfxObjectGarbageCollector> collector_;
  std::unique_ptr<zeThread> thread_;
  std::atomic<bool> running_{true};
  zeCountingEvent requested_, done_, createdEvent_;
  // Guards the request, the objects to let go and the collector's use by callers.
  std::mutex snapshotLock_;
  Snappy pending_;
  zeTexObj::SnapshotConfiguration config_;
  void* output_ = nullptr;
  uint64_t requestSerial_ = 0, servedSerial_ = 0;
  bool result_ = false;
  // Objects let go while the render thread cannot take them, deleted by it at its end.
  std::vector<zeSnappy*> orphans_;
  zeGLContextObj* mainContext_ = nullptr;
  zeGLContextObj* renderContext_ = nullptr;
  // -1 while creating, 0 failed, 1 serving, 2 ended.
  std::atomic<int> created_{-1};
};
