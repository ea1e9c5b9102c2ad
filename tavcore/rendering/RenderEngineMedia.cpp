// Media onto engine layers: made by kind, triggered onto the shared layer of their kind, followed
// through the engine's observers while listed, and cleared with their layer's state.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "graphicsData.pb.h"
#include "effects.pb.h"
#include "tavcore/rendering/Media.h"
#include "tavcore/rendering/MediaEffectRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavCore.pb.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {

// Media always go to the shared layer of their kind.
int32_t SharedEngineLayer(LayerMap& layers, TavLayerIndex kind) {
  int32_t engineLayer = 0;
  if (kind == TavLayerIndexInspector) return kInspectorEngineLayer;
  if (layers.Find(kind, tav::uuid::Null(), &engineLayer)) return engineLayer;
  tav::ReportHandledException("Unknown TavLayerIndex to zeAPI index mapping");
  return 0;
}

// The controller the media observers reach: the engine calls them with the player and the media.
std::atomic<RenderEngineController*> mediaObserverController{nullptr};

}  // namespace

void RenderEngineController::LeaveMediaObservers() {
  RenderEngineController* self = this;
  mediaObserverController.compare_exchange_strong(self, nullptr);
}

std::unique_ptr<IMedia> RenderEngineController::CreateMedia(const bh::data::Media& media, TavLayerIndex kind,
                                                            bool foreground) {
  using Case = bh::data::Media::TypePropertiesCase;
  switch (media.TypeProperties_case()) {
    case Case::kAudio:
      return std::make_unique<MediaAudio>(Engine(), this, media, kind);
    case Case::kImage:
    case Case::kVideo:
      return std::make_unique<MediaVideo>(Engine(), this, media, kind, foreground);
    case Case::kLiveVideo:
      return std::make_unique<MediaVideoInput>(Engine(), this, media, kind);
    case Case::kWebContent:
      return std::make_unique<MediaWeb>(Engine(), this, media, kind);
    default:
      tav::ReportHandledException("CreateMedia -- unknown type");
      return nullptr;
  }
}

void RenderEngineController::TriggerMedia(std::shared_ptr<IMedia> media, const std::optional<zeTransition>& transition,
                                          const std::vector<zeEffect>& effects, IMedia* previous, bool autoPlay,
                                          double delay) {
  if (!media) return;
  const std::shared_ptr<IMedia> held = media;
  std::lock_guard render(renderMutex_);
  IBHRender* engine = Engine();
  // A media without its player (never prerolled, or let go since) cannot go on air; the trigger
  // fails before the slot's index is taken or the observers of what it shows are removed, so the
  // media on air there keeps its picture and its statuses.
  if (engine && !held->GetEngineObject()) {
    tav::ReportHandledException("Assuming that if we've done everything right, a trigger will never fail here.");
    return;
  }
  const TavLayerIndex kind = held->GetLayer();
  const int32_t engineLayer = SharedEngineLayer(layers_, kind);
  int32_t objectIndex = 0;
  if (previous && previous->GetLayer() == kind) {
    objectIndex = previous->GetObjectIndex();
  } else if (!previous) {
    int32_t found = 0;
    if (LayerMapEntry* entry = layers_.Find(kind, tav::uuid::Null(), &found)) objectIndex = entry->nextObjectIndex++;
  }
  {
    std::lock_guard list(activeMediaMutex_);
    activeMedia_.push_back(held);
  }
  if (delay <= 0.0 && engine) engine->RemoveAllObserversForLayer(engineLayer, objectIndex);
  held->Trigger(transition, effects, engineLayer, objectIndex, ChangeTime(), delay, autoPlay);
  if (!engine) return;
  if (held->IsForegroundAudioVideo()) {
    engine->SetForegroundVideoActive(true);
    std::lock_guard inputs(audioInputMutex_);
    audioInputs_.SetForegroundMedia(engine, held.get());
  }
  if (held->IsTimeBased()) {
    mediaObserverController.store(this);
    zeTexObj* player = held->GetEngineObject();
    engine->AddTransportStatusObserverForLayer(engineLayer, objectIndex, player, held.get(), &OnMediaTransportStatus);
    engine->AddMediaDidEndObserverForLayer(engineLayer, objectIndex, player, held.get(), &OnMediaDidEnd);
  }
}

void RenderEngineController::ReleaseMedia(IMedia* media) {
  if (media) media->ReleaseUntriggered();
}

void RenderEngineController::ClearMedia(IMedia* media) {
  if (!media) return;
  std::lock_guard render(renderMutex_);
  const int32_t engineLayer = SharedEngineLayer(layers_, media->GetLayer());
  if (IBHRender* engine = Engine()) {
    engine->RemoveAllObserversForLayer(engineLayer, media->GetObjectIndex());
    engine->ClearLayer(engineLayer, media->GetObjectIndex(), ChangeTime(), std::nullopt);
  }
  ResetLayerState(media->GetLayer());
}

void RenderEngineController::ForgetMedia(IMedia* media) {
  // The engine keeps its observers by the player they follow.
  if (IBHRender* engine = Engine(); engine && media && media->GetEngineObject())
    engine->RemoveAllObserversForObject(media->GetEngineObject());
  // Dropped after the lock: the list may hold the medium's last reference, and its destructor comes back here.
  std::vector<std::shared_ptr<IMedia>> forgotten;
  std::lock_guard list(activeMediaMutex_);
  for (auto it = activeMedia_.begin(); it != activeMedia_.end();) {
    if (it->get() != media) {
      ++it;
      continue;
    }
    forgotten.push_back(std::move(*it));
    it = activeMedia_.erase(it);
  }
}

void RenderEngineController::ReleaseActiveMedia() {
  std::vector<std::shared_ptr<IMedia>> released;
  {
    std::lock_guard list(activeMediaMutex_);
    released.swap(activeMedia_);
  }
  // Each medium's destructor calls ForgetMedia, which takes the lock: they end outside it, never
  // while the list itself is being destroyed.
  released.clear();
}

size_t RenderEngineController::ActiveMediaCount() const {
  std::lock_guard list(activeMediaMutex_);
  return activeMedia_.size();
}

std::shared_ptr<Media> RenderEngineController::FindActiveMedia(const void* media) const {
  std::lock_guard list(activeMediaMutex_);
  for (const auto& listed : activeMedia_)
    if (listed.get() == media) return std::dynamic_pointer_cast<Media>(listed);
  return nullptr;
}

void RenderEngineController::OnMediaTransportStatus(const void*, const void* media, int, int,
                                                    _transportStatus* status) {
  RenderEngineController* controller = mediaObserverController.load();
  if (!status || !controller) return;
  if (auto listed = controller->FindActiveMedia(media)) listed->OnTransportStatus(*status);
}

void RenderEngineController::OnMediaDidEnd(const void*, const void* media, int, int) {
  RenderEngineController* controller = mediaObserverController.load();
  if (!controller) return;
  if (auto listed = controller->FindActiveMedia(media)) listed->MarkEnded();
}

void RenderEngineController::ResetLayerState(TavLayerIndex kind) {
  RuntimeStateStore& store = RuntimeStateStore::Instance();
  switch (kind) {
    case 0:
      store.live_video_media.Set(std::nullopt);
      break;
    case 1:
      store.presentation_media.Set(std::nullopt);
      break;
    case 3:
      store.announcement_media.Set(std::nullopt);
      break;
    case 7:
      store.audio_media.Set(std::nullopt);
      break;
    default:
      break;
  }
  if (layerTransport_) layerTransport_(kind, TavTransportStatus{});
}

void RenderEngineController::SetLayerTransportNotice(LayerTransportNotice notice) {
  layerTransport_ = std::move(notice);
}

std::vector<bh::data::Transition> RenderEngineController::AvailableTransitions() {
  std::vector<bh::data::Transition> listed;
  if (IBHRender* engine = Engine())
    for (const zeTransition& transition : engine->GetAvailableTransitions())
      TransitionToProto(listed.emplace_back(), transition);
  return listed;
}

std::vector<bh::data::Effect> RenderEngineController::AvailableEffects() {
  std::vector<bh::data::Effect> listed;
  if (IBHRender* engine = Engine())
    for (const zeEffect& effect : engine->GetAvailableEffects()) EffectToProto(listed.emplace_back(), effect);
  return listed;
}

void RenderEngineController::GroupBegin() {
  if (IBHRender* engine = Engine()) engine->GroupBegin();
}

void RenderEngineController::GroupEnd() {
  IBHRender* engine = Engine();
  if (engine == nullptr) return;
  // Closed inside a render group whose time was given: what it put on air waits for that moment's
  // frame, so linked engines show it in the same one. The render mutex is recursive: a thread inside
  // its own group takes it again; one held by another thread is no group of this caller's.
  std::unique_lock lock(renderMutex_, std::try_to_lock);
  if (lock.owns_lock() && groupDepth_ > 0 && groupTimeGiven_)
    engine->GroupEndAt(groupTime_);
  else
    engine->GroupEnd();
}

}  // namespace rendering
