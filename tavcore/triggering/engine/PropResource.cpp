#include "tavcore/triggering/engine/PropResource.h"

#include <atomic>

#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering::resources {

namespace {
// -1 unread, else the flag.
std::atomic<int> propsUpdateFlagCache{-1};
}  // namespace

bool IsPropsUpdateEnabled() {
  int cached = propsUpdateFlagCache.load();
  if (cached < 0) {
    cached = DocumentStateStore::Instance().feature_flags.Get().props_update_enabled() ? 1 : 0;
    propsUpdateFlagCache.store(cached);
  }
  return cached == 1;
}

void ForgetPropsUpdateFlag() { propsUpdateFlagCache.store(-1); }

PropResource::PropResource(const TavUUID& slideAction, const TavUUID& prop, const TavUUID& collection,
                           ResourceHandle slide, std::optional<double> clearAfter, bool defaultOn,
                           double defaultSeconds, const ClientContext& owner)
    : TriggerableResource(ResourceKind::Prop, ResourceHostRecord{prop, kHostType, kLayer, prop, owner}),
      slideAction_(slideAction),
      collection_(collection),
      slide_(slide) {
  if (clearAfter && (*clearAfter != 0 || defaultOn)) {
    state_ = kCountingDown;
    duration_ = *clearAfter != 0 ? *clearAfter : defaultSeconds;
    clearTime_ = duration_;
  }
}

bool PropResource::Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) {
  if (!IsPropsUpdateEnabled()) return false;
  auto shown = engine.FindResource(TavLayerIndexProps, slideAction_, nullptr);
  if (!shown) return false;
  if (state_ != kCountingDown || engine.GetCurrentTime() < clearTime_) return false;
  ClearShownSlide(engine, renderer, shown);
  engine.DeactivateResource(shared_from_this());
  return false;
}

void PropResource::OnActivated() { RuntimeStateStore::Instance().SetPropActive(uuid::ToMessage(PropId()), true); }

void PropResource::OnDeactivated() {
  RuntimeStateStore::Instance().SetPropActive(uuid::ToMessage(PropId()), false);
}

void PropResource::StartClock(double now) {
  if (state_ == kCountingDown) clearTime_ += now;
}

void PropResource::Pause(double now) {
  if (state_ != kCountingDown) return;
  pauseStart_ = now;
  state_ = kPaused;
}

void PropResource::Resume(double now) {
  if (state_ != kPaused) return;
  clearTime_ = now - pauseStart_ + clearTime_;
  state_ = kCountingDown;
}

PropResource::PauseStatus PropResource::GetPauseStatus(double now) const {
  PauseStatus status;
  status.paused = state_ == kPaused;
  if (status.paused)
    status.secondsLeft = clearTime_ - pauseStart_;
  else if (clearTime_ != 0)
    status.secondsLeft = clearTime_ - now;
  return status;
}

int32_t PropResource::InheritTiming(const PropResource& newer, double now) {
  if (newer.state_ == kNoClear) {
    clearTime_ = pauseStart_ = duration_ = 0;
    state_ = kNoClear;
    return state_;
  }
  state_ = newer.state_;
  pauseStart_ = newer.state_ == kPaused ? now : 0;
  duration_ = newer.duration_;
  clearTime_ = now + duration_;
  return state_;
}

}  // namespace tav::triggering::resources
