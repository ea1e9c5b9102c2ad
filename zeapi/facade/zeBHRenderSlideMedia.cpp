// Video and image elements of slides. Their players are kept across slides: an element of the next
// slide that shows the same file with the same playback settings gets a fill of the player that
// already runs, so the video goes on without a cut. Kept players that no fill shows any more are
// handed to the collector at a frame start.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/player/zeMediaFill.h"
#include "zeapi/player/zeMediaPlayer.h"
#include "zeapi/slide/zeTexObjGroup.h"

namespace {

// The facts of a file the search compares: its name (last component) and size; false after a
// type 2 message when the file cannot be used.
bool KeptMediaFacts(const std::string& path, const char* missing, const char* sizeFailure, std::string& name,
                    uintmax_t& size) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file(path);
  if (path.empty() || !fs::exists(file, error)) {
    zeMessage(kMessageTypeWarning, "%s", missing);
    return false;
  }
  const bool folder = fs::is_directory(file, error);
  if (error) {
    zeMessage(kMessageTypeWarning, "Error checking if file is directory. %s", error.message().c_str());
    return false;
  }
  if (folder) {
    zeMessage(kMessageTypeWarning, "File is a directory -- skipping.");
    return false;
  }
  size = fs::file_size(file, error);
  if (error) {
    zeMessage(kMessageTypeWarning, "%s %s", sizeFailure, error.message().c_str());
    return false;
  }
  name = file.filename().string();
  return true;
}

bool SameBehavior(const _playbackBehaviorProps& a, const _playbackBehaviorProps& b) {
  return a.behavior == b.behavior && a.loopCount == b.loopCount && a.loopDuration == b.loopDuration &&
         a.softLoop == b.softLoop && a.softLoopDuration == b.softLoopDuration;
}

bool SameEnding(const _endBehaviorProps& a, const _endBehaviorProps& b) {
  return a.mode == b.mode && a.duration == b.duration && std::memcmp(a.color, b.color, sizeof a.color) == 0;
}

bool SameRouting(const std::vector<_audioChannelInfo>& kept, const _audioChannelInfo* wanted) {
  if (kept.size() != 64) return false;
  for (size_t i = 0; i < kept.size(); ++i) {
    const _audioChannelInfo &a = kept[i], &b = wanted[i];
    if (a.level != b.level || a.delay != b.delay || a.outputCount != b.outputCount) return false;
    const int outputs = std::clamp(a.outputCount, 0, 64);
    if (!std::equal(a.outputs, a.outputs + outputs, b.outputs)) return false;
  }
  return true;
}

}  // namespace

zeMediaFillBasePlayer* zeBHRender::FindPersistentMedia(const zeSlideVideoElement& element) {
  std::string name;
  uintmax_t size = 0;
  if (!KeptMediaFacts(element.filePath, "zeBHRender::FindPersistentMedia - element file does not exist.",
                      "Error getting filesize.", name, size))
    return nullptr;
  if (element.retrigger == 1) return nullptr;
  for (zeMediaFillBasePlayer* player : persistentMedia_) {
    std::string keptName;
    uintmax_t keptSize = 0;
    if (!KeptMediaFacts(player->utf8Path, "zeBHRender::FindPersistentMedia - Error reading media filename.",
                        "Error getting oFileSize.", keptName, keptSize))
      continue;
    if (keptName != name || keptSize != size || player->GetAlphaType() != element.alphaType) continue;
    if (player->IsStillImage()) return player;
    if (player->GetRequestedPlayRate() != (element.playRate <= 0.1f ? 1.0f : element.playRate)) continue;
    if (!SameBehavior(player->GetPlaybackBehavior(), element.playbackBehavior)) continue;
    const int mode = element.playbackBehavior.behavior;
    if (mode == 0 && element.retrigger != 2 && player->IsPlayingNoLock()) continue;
    if (mode != 1 && !SameEnding(player->GetEndBehavior(), element.endBehavior)) continue;
    if (player->GetPersistentIn() != element.inPoint || player->GetPersistentOut() != element.outPoint) continue;
    if (!SameRouting(player->CopyChannelInfo(), element.channels)) continue;
    if (player->GetAudioFadeIn() != element.fadeInDuration || player->GetAudioFadeOut() != element.fadeOutDuration)
      continue;
    return player;
  }
  return nullptr;
}

zeMediaFillBasePlayer* zeBHRender::CreatePersistentMediaObject(const zeSlideVideoElement& element,
                                                               bool hardwareDecoding) {
  auto* player = new zeMediaFillBasePlayer(Device());
  player->zeTexObj::Create(0, 0, player->width, player->height, 0.0f, player->scaleMode);
  player->SetInitialRotation(0);
  player->SetPlayRate(element.playRate);
  player->SetPlaybackBehavior(&element.playbackBehavior);
  player->SetEndBehavior(&element.endBehavior);
  player->SetPersistentRange(element.inPoint, element.outPoint);
  player->SetInOut(element.inPoint, element.outPoint);
  player->SetAudio(mainAudioOut_.get(), 0);
  player->SetHardwareDecodeRequested(hardwareDecoding);
  player->SetAlphaType(element.alphaType);
  const zeRendererProps renderer = CompositorProps();
  player->SetRendererProps(&renderer);
  if (player->Open(element.filePath) != 0) {
    delete player;
    return nullptr;
  }
  // A photo stands as its EXIF orientation says on every fill of it: the kept player, shared by the
  // fills of one file, turns it so (and mirrors it), and each fill turns that upright picture further
  // by its element's native rotation.
  player->OrientStill(0);
  player->SetMasterAudioLevel(1.0);
  player->SetChannelInfo(element.channels, 64);
  player->SetAudioFade(element.fadeInDuration, element.fadeOutDuration);
  return player;
}

zeTexObj* zeBHRender::GetPersistentMediaObject(const zeSlideVideoElement& element) {
  std::lock_guard lock(persistentMediaLock_);
  zeMediaFillBasePlayer* player = FindPersistentMedia(element);
  if (!player) {
    player = CreatePersistentMediaObject(element, true);
    if (!player) return nullptr;
    if (!player->WaitUntilReady()) {
      Collect(player);
      player = CreatePersistentMediaObject(element, false);
      if (!player) return nullptr;
    }
    player->SetOwner(compositor_.get());
    persistentMedia_.push_back(player);
  }
  auto* fill = new zeMediaFill(player);
  fill->SetOwner(compositor_.get());
  return fill;
}

void zeBHRender::RemoveUnusedPersistentMedia(bool wait) {
  std::unique_lock lock(persistentMediaLock_, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;
  }
  // Runs at every frame start: no list is built.
  std::erase_if(persistentMedia_, [this](zeMediaFillBasePlayer* player) {
    if (player->GetFillUserCount() > 0) return false;
    if (compositor_) Collect(player);
    return true;
  });
}

size_t zeBHRender::PersistentMediaCount() {
  std::lock_guard lock(persistentMediaLock_);
  return persistentMedia_.size();
}

zeTexObj* zeBHRender::CreateSlideVideoElement(zeTexObj* slideHandle, zeSlideVideoElement const* element,
                                              std::vector<zeEffect> const& effects) {
  if (!element || !compositor_) return nullptr;
  zeTexObjGroup* slide = ResolveSlide(slideHandle);
  if (!slide) return nullptr;
  zeTexObj* object = GetPersistentMediaObject(*element);
  if (!object) return nullptr;
  object->alternateId = this;
  StyleElement(object, *element);
  // Flip bits combine: the element's over the media's own.
  object->flipMode = element->flipMode ^ element->mediaFlipMode;
  object->mediaFlipMode = element->mediaFlipMode;
  object->SetNativeRotation(static_cast<int>(element->nativeRotation));
  object->Create(static_cast<int>(element->x), static_cast<int>(element->y), static_cast<int>(element->width),
                 static_cast<int>(element->height), element->rotation, element->scaleMode);
  object->SetWidthHeight(element->pixelWidth, element->pixelHeight);
  // A fit over a blurred copy: the picture is drawn fitted inside the crop rectangle (the element's
  // box) over its own blurred fill, which covers the rest of that rectangle.
  object->scaleBlurEnabled = element->cropEnabled;
  if (element->cropEnabled) std::copy(std::begin(element->cropInsets), std::end(element->cropInsets), object->scaleBlurRect);
  if (element->sourceRect[2] != 0.0f || element->sourceRect[3] != 0.0f) {
    const zeRect<float> source{element->sourceRect[0], element->sourceRect[1],
                               element->sourceRect[0] + element->sourceRect[2],
                               element->sourceRect[1] + element->sourceRect[3]};
    object->SetSrcRect(&source);
  }
  if (element->customBounds[2] != 0.0f && element->customBounds[3] != 0.0f) {
    const zeRect<float> bounds{element->customBounds[0], element->customBounds[1], element->customBounds[2],
                               element->customBounds[3]};
    object->SetCustomScale(&bounds, element->rotation);
  }
  for (const zeEffect& record : effects)
    if (zeBHFX* fx = compositor_->CreateFX(record)) {
      object->AddFX(fx, 0);
      delete fx;
    }
  FinishElement(slide, object, *element);
  return object;
}

zeTexObj* zeBHRender::CreateSlideLiveVideoElement(zeTexObj* slideHandle, zeSlideLiveVideoElement const* element,
                                                  std::vector<zeEffect> const& effects, bool takesInputAudio) {
  if (!element || !compositor_) return nullptr;
  zeTexObjGroup* slide = ResolveSlide(slideHandle);
  if (!slide) return nullptr;
  zeTexObj* object = AllocLiveObjByIndex(element->inputIndex, false, element->drivesAutoOn);
  if (!object) return nullptr;
  object->alternateId = this;
  StyleElement(object, *element);
  object->flipMode = element->flipMode ^ element->mediaFlipMode;
  object->mediaFlipMode = element->mediaFlipMode;
  object->posX = static_cast<int>(element->x);
  object->posY = static_cast<int>(element->y);
  object->rotation = element->rotation;
  // Its size and pixel size are both the element's.
  object->SetWidthHeight(static_cast<int>(element->width), static_cast<int>(element->height));
  object->scaleBlurEnabled = element->cropEnabled;
  if (element->cropEnabled) std::copy(std::begin(element->cropInsets), std::end(element->cropInsets), object->scaleBlurRect);
  if (element->customBounds[2] != 0.0f && element->customBounds[3] != 0.0f) {
    const zeRect<float> bounds{element->customBounds[0], element->customBounds[1], element->customBounds[2],
                               element->customBounds[3]};
    object->SetCustomScale(&bounds, element->rotation);
  }
  object->SetChannelInfo(element->channels, 64);
  object->SetIsConsideredForegroundForAudioInput(takesInputAudio);
  for (const zeEffect& record : effects)
    if (zeBHFX* fx = compositor_->CreateFX(record)) {
      object->AddFX(fx, 0);
      delete fx;
    }
  FinishElement(slide, object, *element);
  return object;
}
