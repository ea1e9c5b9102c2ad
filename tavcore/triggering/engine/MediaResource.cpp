#include "tavcore/triggering/engine/MediaResource.h"

#include <cmath>

#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/SequenceTriggering.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering::resources {

namespace {

ResourceHostRecord MediaHostRecord(const ClientContext& owner, const rendering::IMedia* media, const TavUUID& slot) {
  ResourceHostRecord record;
  if (media) {
    record.resource = media->GetUUID();
    record.layer = media->GetLayer();
  }
  record.hostType = MediaResource::kHostType;
  record.slotKey = slot;
  record.owner = owner;
  return record;
}

}  // namespace

MediaResource::MediaResource(const ClientContext& owner, std::unique_ptr<rendering::IMedia> media,
                             const Settings& settings, std::weak_ptr<rendering::IRenderer> renderer)
    : TriggerableResource(ResourceKind::Media, MediaHostRecord(owner, media.get(), settings.sound)),
      media_(std::move(media)),
      settings_(settings),
      renderer_(std::move(renderer)) {}

MediaResource::~MediaResource() {
  if (media_) media_->Detach();
}

bool MediaResource::PrerollAt(double start) {
  if (!media_) return false;
  if (prerollDone_.exchange(true)) return prerollResult_.load();
  startOffset_ = start;
  url::CoreUrlResolver resolver(settings_.urlPlatform);
  prerollResult_.store(media_->Preroll(&resolver, start));
  std::lock_guard lock(releaseLock_);
  prerollFinished_ = true;
  if (released_) LetGoOfPlayer();
  return prerollResult_.load();
}

void MediaResource::OnReleased() {
  std::lock_guard lock(releaseLock_);
  released_ = true;
  if (prerollFinished_ || !prerollDone_.load()) LetGoOfPlayer();
}

// A prerolled player decodes ahead on threads of its own until it is let go; the resource itself may
// live on with its operation (which only a stop or the host ends) long after its slot dropped it.
void MediaResource::LetGoOfPlayer() {
  if (!media_ || !PrerollSucceeded() || media_->IsTriggered()) return;
  if (auto renderer = renderer_.lock()) renderer->ReleaseMedia(media_.get());
}

double MediaResource::PlaybackTime() const {
  if (!media_) return 0.0;
  rendering::TavTransportStatus status;
  media_->GetTransportStatus(status);
  return status.currentTime;
}

void MediaResource::OnActivated() {
  if (auto markers = settings_.markers.lock())
    markers->ActivateSequence(GetHostRecord()->owner.triggerHandle, GetHostRecord()->layer);
  if (!media_) return;
  bh::data::SendDataResponse response;
  response.mutable_media_asset_triggered()->mutable_media_uuid()->set_string(uuid::ToString(media_->GetUUID()));
  SendDataResponseToHost(response);
}

void MediaResource::OnDeactivated() {
  if (auto markers = settings_.markers.lock())
    markers->RemoveSequenceHandler(GetHostRecord()->owner.triggerHandle, GetHostRecord()->layer);
  // A media that a newer one replaced on its engine slot leaves with the replacement's trigger.
  if (replaced || !media_ || !media_->IsTriggered()) return;
  if (auto renderer = renderer_.lock()) renderer->ClearMedia(media_.get());
}

bool MediaResource::Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>&) {
  if (!PrerollSucceeded() || !media_ || !media_->IsTimeBased()) return false;
  rendering::TavTransportStatus status;
  media_->GetTransportStatus(status);
  auto self = shared_from_this();
  engine.ReportTransportStatus(self, &status);
  if (!endReported_ && media_->IsFinished()) {
    // The host hears the end as a second report of the last status.
    engine.ReportTransportStatus(self, &status);
    endReported_ = true;
    if (GetHostRecord()->layer == kSoundEffectLayer) engine.DeactivateResource(self);
  }
  return false;
}

int32_t EffectiveRetriggerSetting(const bh::data::Action_MediaType& action) {
  if (action.layer_type() == bh::data::Action::LAYER_TYPE_FOREGROUND) return 1;
  const bh::data::Media& element = action.element();
  int32_t retrigger = 0;
  if (element.has_audio())
    retrigger = element.audio().transport().retrigger();
  else if (element.has_video())
    retrigger = element.video().transport().retrigger();
  if (retrigger != 0) return retrigger;
  return action.always_retrigger() ? 1 : 3;
}

}  // namespace tav::triggering::resources

namespace tav::triggering {

namespace {
constexpr double kTogetherEpsilon = 2.220446049250313e-16;
}  // namespace

std::shared_ptr<resources::MediaResource> MediaOnLayerSlot(TriggerEngine& engine, int32_t layer, const TavUUID& key) {
  auto found = engine.FindResource(layer, key, nullptr);
  return found && found->Kind() == resources::ResourceKind::Media
             ? std::static_pointer_cast<resources::MediaResource>(found)
             : nullptr;
}

// Both went on air by one operation, or by operations linked to one activation time.
bool TriggeredTogether(TriggerEngine& engine, const TriggerableResource& a, const TriggerableResource& b) {
  auto first = engine.FindResourceOwner(a).first;
  auto second = engine.FindResourceOwner(b).first;
  if (!first || !second) return false;
  return first == second || std::abs(first->assignedTriggerTime - second->assignedTriggerTime) <= kTogetherEpsilon;
}

void ClearForegroundMediaUnderSlide(ActionContext& context, const TriggerableResource& slide) {
  const int32_t slideLayer = slide.GetHostRecord()->layer;
  const int32_t mediaLayer = slideLayer == 2 ? TavLayerIndexMedia : slideLayer == 4 ? TavLayerIndexAnnouncementMedia : -1;
  if (mediaLayer < 0) return;
  auto media = MediaOnLayerSlot(context.engine, mediaLayer, TavUUID{});
  if (media && media->IsForeground() && !TriggeredTogether(context.engine, *media, slide))
    context.engine.ClearLayer(mediaLayer);
}

}  // namespace tav::triggering
