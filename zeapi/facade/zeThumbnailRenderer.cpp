// The thumbnail renderer: requests from the caller's thread, rendered on the renderer's own thread.
#include "zeapi/facade/zeThumbnailRenderer.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstring>

#include "zeapi/base/zeEnums.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/gl/zeGLContext.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"
#include "zeapi/player/zeMediaScaler.h"
#include "zeapi/player/zeSnappy.h"

namespace {
constexpr int kWidth = 1280, kHeight = 720;
constexpr int64_t kCreateWaitMs = 1000;
constexpr int64_t kSnapshotWaitMs = 10000;
}  // namespace

zeThumbnailRenderer::zeThumbnailRenderer(const zeRenderCreateOptions& options)
    : scalerRows_(std::make_unique<ze::media::ScalerRowsStore>()),
      collector_(std::make_unique<zeGfxObjectGarbageCollector>()) {
  if (!options.installPath || !*options.installPath) {
    zeMessage(kMessageTypeError, "ZE_ASSERT zeThumbnailRenderer::zeThumbnailRenderer(const zeRenderCreateOptions &): "
                                 "createOptions.installPath not initialized");
  } else {
    installPath = std::filesystem::u8path(options.installPath);
  }
  renderAPI_ = static_cast<zeRenderAPIType>(options.renderAPI);
  if (zeBHRender::RenderAPIAfterFallback(renderAPI_) != renderAPI_) {
    zeMessage(kMessageTypeDebug, "GPU does not meet DX11 requirements. Falling back to OpenGL");
    renderAPI_ = zeBHRender::RenderAPIAfterFallback(renderAPI_);
  }
  zeMessage(kMessageTypeDebug, "Rendering mode set to %i", static_cast<int>(renderAPI_));
  if (renderAPI_ == kRenderAPIOpenGL) mainContext_ = CreateBaseContext();
  thread_ = std::make_unique<zeThread>(30, this, [](void* self) { static_cast<zeThumbnailRenderer*>(self)->RenderProcess(); },
                                       "renderHelper:Main");
  createdEvent_.Wait(kCreateWaitMs);
}

zeThumbnailRenderer::~zeThumbnailRenderer() {
  Shutdown();
  if (mainContext_) DestroyContext(mainContext_);
}

void zeThumbnailRenderer::Shutdown() {
  {
    // What is still held goes to the render thread, which deletes it before its device.
    std::lock_guard lock(snapshotLock_);
    if (pending_) orphans_.push_back(pending_.release());
    if (current_) orphans_.push_back(current_.release());
    running_ = false;
  }
  if (thread_) {
    thread_->WaitForExit(20000);
    thread_.reset();
  }
  std::lock_guard lock(snapshotLock_);
  // Without the thread nothing can free graphics objects any more; they were freed at its end.
  for (zeSnappy* object : orphans_) delete object;
  orphans_.clear();
  collector_.reset();
}

void zeThumbnailRenderer::Release(zeSnappy* object) {
  if (!object) return;
  std::lock_guard lock(snapshotLock_);
  if (running_ && created_.load() == 1 && collector_) {
    collector_->Add(object);
  } else if (created_.load() == -1 || created_.load() == 1) {
    orphans_.push_back(object);
  } else {
    // No device was made (or it is gone): the object holds nothing of one.
    delete object;
  }
}

zeThumbnailRenderer::Snappy zeThumbnailRenderer::MakeSnappy() {
  // The device is the render thread's to make: none until it has.
  zeGfxDevice* made = created_.load() == 1 ? device.get() : nullptr;
  return Snappy(new zeSnappy(made, scalerRows_.get()), [this](zeSnappy* object) { Release(object); });
}

zeErrorCode zeThumbnailRenderer::Create() {
  const zeGfxDeviceType type = ze::convert::RenderAPI(renderAPI_);
  zeGfxObjectFactory* factory = zeGfxObjectFactory::GetFactory(type);
  if (type == kGfxDeviceOpenGL) {
    renderContext_ = mainContext_ ? CloneContext(mainContext_) : nullptr;
    if (!renderContext_) return kErrorInvalidGfxDevice;
    MakeContextCurrent(renderContext_);
  }
  if (!factory) return kErrorInvalidGfxDevice;
  device.reset(factory->CreateDevice(installPath, kWidth, kHeight, renderContext_));
  if (!device) return kErrorInvalidGfxDevice;
  zeMessage(kMessageTypeInfo, "ffmpeg version: %s", av_version_info());
  LoadAllFX();
  LoadAllTX();
  return kErrorNone;
}

void zeThumbnailRenderer::RenderProcess() {
  const zeErrorCode made = Create();
  created_ = made == kErrorNone ? 1 : 0;
  createdEvent_.Signal();
  if (made != kErrorNone) {
    zeMessage(kMessageTypeError, "Creation in Render thread failed");
  } else {
    while (running_) {
      if (collector_->GetCount() > 0) {
        const size_t before = collector_->GetCount();
        collector_->ReleaseAllGfxResources();
        collector_->Collect();
        if (collector_->GetCount() < before) continue;
      }
      if (requested_.Wait(16) != 0) continue;
      std::lock_guard lock(snapshotLock_);
      if (!pending_) continue;
      const double t = std::max(0.0, config_.time.value_or(0.0));
      zeSnappy& object = *pending_;
      object.TriggerIn(0.0);
      object.PrepareSnapshot(config_, zeTexObj::kSnapshotRequested);
      object.RenderSetup(t, 0);
      object.PreRender(t, 0);
      result_ = output_ && object.GetSnapshot(output_, config_.width, config_.height) == 0;
      servedSerial_ = requestSerial_;
      output_ = nullptr;
      done_.Signal();
      collector_->Add(pending_.release());
    }
  }
  // Everything made on this device goes with it, on this thread.
  {
    std::lock_guard lock(snapshotLock_);
    if (pending_) orphans_.push_back(pending_.release());
    for (zeSnappy* object : orphans_) delete object;
    orphans_.clear();
    created_ = 2;
  }
  if (collector_) {
    for (int round = 0; round < 100 && collector_->GetCount() > 0; ++round) {
      collector_->ReleaseAllGfxResources();
      collector_->Collect();
    }
  }
  effects.clear();
  transitions.clear();
  backgroundEffects.clear();
  device.reset();
  if (renderContext_) {
    MakeContextCurrent(nullptr);
    DestroyContext(renderContext_);
    renderContext_ = nullptr;
  }
}

std::unique_ptr<zeBHFX> zeThumbnailRenderer::CreateFX(const zeEffect& record, std::optional<float> duration) const {
  for (const auto& fx : effects) {
    if (!fx || !fx->definition || fx->definition->uuid != record.renderId) continue;
    std::unique_ptr<zeBHFX> clone(fx->ReleaseAndClone(nullptr));
    if (!clone) return nullptr;
    clone->FromPublic(record);
    if (duration) clone->SetTransitionDuration(*duration);
    return clone;
  }
  return nullptr;
}

zeThumbnailRenderer::Snappy zeThumbnailRenderer::CreateMediaFile(const std::string& path, zeMediaData* data,
                                                                  const std::vector<zeEffect>& effectRecords) {
  Snappy object = MakeSnappy();
  object->triggerProps.autoPlay = false;
  object->SetMasterAudioLevel(0.0);
  const bool opened = object->Open(path);
  current_.reset();
  if (!opened) return nullptr;
  if (data) {
    data->width = object->mediaWidth;
    data->height = object->mediaHeight;
    data->frameRate = static_cast<float>(object->frameRate);
    data->nativeRotation = object->rotation;
    data->duration = static_cast<float>(object->GetDuration());
    data->audioChannels = object->GetAudioChannelCount();
    data->decoder = object->codecName;
    data->artist.clear();
    data->title.clear();
    data->kind = object->mediaKind;
  }
  for (const zeEffect& record : effectRecords)
    if (std::unique_ptr<zeBHFX> fx = CreateFX(record, std::nullopt)) object->AddFX(fx.get(), 0);
  return object;
}

int zeThumbnailRenderer::MediaFileOpen(const std::string& path, zeMediaData* data,
                                       const std::vector<zeEffect>& effectRecords, int audioOnly) {
  if (data) *data = zeMediaData{};
  if (audioOnly != 0) {
    current_.reset();
    Snappy probe = MakeSnappy();
    const bool opened = probe->OpenAudio(path);
    if (data) {
      data->frameRate = 0.0f;
      data->duration = static_cast<float>(probe->GetDuration());
      data->width = data->height = 0;
      data->audioChannels = probe->GetAudioChannelCount();
      data->artist = opened ? probe->artist : std::string();
      data->title = opened ? probe->title : std::string();
      data->decoder = probe->codecName;
      data->kind = 1;
      data->hasAlpha = false;
    }
    return 0;
  }
  if (created_.load() != 1 || !running_) {
    current_.reset();
    return -1;
  }
  Snappy object = CreateMediaFile(path, data, effectRecords);
  if (!object) return -1;
  if (data) data->hasAlpha = object->HasAlpha();
  current_ = std::move(object);
  return 0;
}

void zeThumbnailRenderer::MediaFileClose(bool) { current_.reset(); }

bool zeThumbnailRenderer::TakeSnapshot(double time, void* out, int width, int height, const zeINSETSf* insets,
                                       zeFlipMode flip, int rotation, zeAlphaType alpha) {
  if (!current_) return false;
  Snappy object = std::move(current_);
  if (!out || width <= 0 || height <= 0 || created_.load() != 1) return false;
  uint64_t serial;
  {
    std::lock_guard lock(snapshotLock_);
    if (!running_) return false;
    pending_ = std::move(object);
    config_ = zeTexObj::SnapshotConfiguration::MediaFile(width, height, insets, flip, rotation, time, alpha);
    output_ = out;
    result_ = false;
    serial = ++requestSerial_;
    // A late signal of an earlier request must not answer this one.
    done_.Reset();
    requested_.Signal();
  }
  done_.Wait(kSnapshotWaitMs);
  std::lock_guard lock(snapshotLock_);
  if (servedSerial_ == serial) return result_;
  // Not served in time: withdrawn, so the render thread never writes into `out` after we return.
  output_ = nullptr;
  if (zeSnappy* withdrawn = pending_.release()) {
    if (running_ && collector_) {
      collector_->Add(withdrawn);
    } else {
      orphans_.push_back(withdrawn);
    }
  }
  return false;
}

int zeThumbnailRenderer::MediaFileSnapshot(double time, void* pixels, int width, int height, const zeINSETSf* insets,
                                           zeFlipMode flip, int rotation, zeAlphaType alpha) {
  if (!current_) return -1;
  return TakeSnapshot(time, pixels, width, height, insets, flip, rotation, alpha) ? 0 : -1;
}

int zeThumbnailRenderer::MediaFileSnapshot(double time, int width, int height, const zeINSETSf* insets, zeFlipMode flip,
                                           int rotation, zeAlphaType alpha, zeCompressionFormatType format,
                                           const std::function<void(const std::string&)>& done) {
  if (!current_) return -1;
  if (width <= 0 || height <= 0) {
    current_.reset();
    return -1;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (!TakeSnapshot(time, pixels.data(), width, height, insets, flip, rotation, alpha)) return -1;
  if (format != kCompressionPNG) return 0;
  return zePNGDecompress::EncodeRGBA(pixels.data(), width, height,
                                     [&](const std::string& bytes) {
                                       if (done) done(bytes);
                                     })
             ? 0
             : -1;
}
