// The inspector media file: one file opened for its facts and its frames (a silent, still player kept
// by the compositor as its media file object), held by the caller from MediaFileOpen to
// MediaFileClose; and the audio probe that keeps nothing.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/player/zeAudioPlayer.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

void FillFromPlayer(zeMediaPlayer& player, zeMediaData* data) {
  if (!data) return;
  data->frameRate = player.GetFrameRate();
  data->nativeRotation = player.GetRotation();
  data->duration = static_cast<float>(player.GetDuration());
  data->width = player.Width();
  data->height = player.Height();
  data->audioChannels = player.GetAudioChannelCount();
  data->decoder = player.GetCodecName();
  data->artist.clear();
  data->title.clear();
  data->kind = player.GetMediaKind();
}

}  // namespace

zeMediaPlayer* zeBHRender::CreateMediaFile(const std::string& path, zeMediaData* data,
                                           const std::vector<zeEffect>& effects, bool hardwareDecoding) {
  if (!Created()) return nullptr;
  auto* player = new zeMediaPlayer(Device());
  _playbackBehaviorProps behaviour;
  behaviour.behavior = 0;
  player->SetPlaybackBehavior(&behaviour);
  player->triggerProps.autoPlay = false;
  player->SetMasterAudioLevel(0.0);
  player->Create(0, 0, 1280, 720, 0.0f, static_cast<zeTexScaleMode>(0));
  player->SetBaseSize(1280, 720);
  player->SetHardwareDecodeRequested(hardwareDecoding);
  player->SetAudio(mainAudioOut_.get(), 0);
  const zeRendererProps renderer = CompositorProps();
  player->SetRendererProps(&renderer);
  const int opened = player->Open(path);
  inspectorMediaFile_ = nullptr;
  if (opened != 0) {
    delete player;
    return nullptr;
  }
  FillFromPlayer(*player, data);
  for (const zeEffect& effect : effects) {
    zeBHFX* fx = compositor_->CreateFX(effect);
    if (!fx) continue;
    player->AddFX(fx, 0);
    delete fx;
  }
  return player;
}

// The lock stays with the caller until its MediaFileClose.
void zeBHRender::KeepInspectorLock(std::unique_lock<std::recursive_mutex>& lock) {
  lock.release();
  mediaFileHolder_ = std::this_thread::get_id();
  ++mediaFileHolds_;
}

int zeBHRender::MediaFileOpen(std::string const& path, zeMediaData* data, std::vector<zeEffect> const& effects,
                              int audioOnly) {
  if (!Created()) return -1;
  std::unique_lock lock(inspectorLock_);
  if (data) *data = zeMediaData{};
  if (audioOnly != 0) {
    inspectorMediaFile_ = nullptr;
    auto player = std::make_unique<zeAudioPlayer>(Device(), mainAudioOut_.get());
    const int result = player->Open(path);
    if (result != 0) return result;
    if (data) {
      data->frameRate = 0.0f;
      data->duration = static_cast<float>(player->GetDuration());
      data->width = data->height = 0;
      data->audioChannels = player->GetAudioChannelCount();
      data->artist = player->Artist();
      data->title = player->DisplayName();
      data->decoder = player->GetCodecName();
      data->kind = 1;
      data->hasAlpha = false;
    }
    KeepInspectorLock(lock);
    return 0;
  }
  auto* current = dynamic_cast<zeMediaPlayer*>(compositor_->GetSpecialObject(kSpecialMediaFile));
  if (current && current->utf8Path == path) {
    std::vector<zeBHFX*> list = compositor_->CreateFX(effects, 0.0f);
    current->SetNewFXList(list, 0, 0.0f);
    for (zeBHFX* fx : list) delete fx;
    current->CleanupFX();
    if (data) {
      FillFromPlayer(*current, data);
      data->hasAlpha = current->HasAlpha();
    }
    inspectorMediaFile_ = current;
    KeepInspectorLock(lock);
    return 0;
  }
  zeMediaPlayer* player = CreateMediaFile(path, data, effects, true);
  if (!player) return -1;
  if (!player->WaitUntilReady()) {
    Collect(player);
    if (data) data->hardwareDecoding = false;
    player = CreateMediaFile(path, data, effects, false);
    if (!player) return -1;
    player->WaitUntilReady();
  }
  if (data) data->hasAlpha = player->HasAlpha();
  compositor_->AddSpecialObject(player, kSpecialMediaFile, player->Width(), player->Height());
  // The compositor refuses what it cannot hold (a picture above its texture size): then there is
  // no media file.
  if (compositor_->GetSpecialObject(kSpecialMediaFile) != player) {
    Collect(player);
    return -1;
  }
  inspectorMediaFile_ = player;
  KeepInspectorLock(lock);
  return 0;
}

void zeBHRender::MediaFileClose(bool release) {
  // Only the thread MediaFileOpen left holding the lock lets it go.
  if (mediaFileHolder_.load() != std::this_thread::get_id()) return;
  if (release && compositor_) DropMediaFile(true);
  if (--mediaFileHolds_ == 0) mediaFileHolder_ = std::thread::id();
  inspectorLock_.unlock();
}

void zeBHRender::DropMediaFile(bool release) {
  std::lock_guard lock(inspectorLock_);
  if (release) compositor_->RemoveSpecialObject(kSpecialMediaFile, true);
  inspectorMediaFile_ = nullptr;
}

int zeBHRender::InspectorSnapshot(double time, void* out, int width, int height, const zeINSETSf* insets,
                                  zeFlipMode flip, int rotation, zeAlphaType alpha) {
  if (!compositor_) return -1;
  std::lock_guard lock(inspectorLock_);
  zeTexObj* object = inspectorMediaFile_;
  // A media file the compositor has let go of since is never touched.
  if (!object || compositor_->GetSpecialObject(kSpecialMediaFile) != object) return -1;
  if (width <= 0 || height <= 0 || !out) return -1;
  const auto config = zeTexObj::SnapshotConfiguration::MediaFile(width, height, insets, flip, rotation, time, alpha);
  object->PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
  // A snapshot that did not come in time is a failure, not a blank picture.
  if (!object->GetSnapshot(zeTexObj::kSnapshotWaitMs)) return -1;
  if (object->GetSnapshot(out, width, height) != 0) return -1;
  zeStage::ReverseRows(out, width, height);
  return 0;
}

int zeBHRender::MediaFileSnapshot(double time, void* pixels, int width, int height, zeINSETSf const* insets,
                                  zeFlipMode flip, int rotation, zeAlphaType alpha) {
  return InspectorSnapshot(time, pixels, width, height, insets, flip, rotation, alpha);
}

int zeBHRender::MediaFileSnapshotPNG(double time, int width, int height, zeINSETSf const* insets, zeFlipMode flip,
                                     int rotation, zeAlphaType alpha,
                                     std::function<void(std::string const&)> const& done) {
  if (width <= 0 || height <= 0) return -1;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  const int taken = InspectorSnapshot(time, pixels.data(), width, height, insets, flip, rotation, alpha);
  if (taken != 0) return taken;
  return zePNGDecompress::EncodeRGBA(pixels.data(), width, height, [&](const std::string& bytes) {
           if (done) done(bytes);
         })
             ? 0
             : 1;
}
