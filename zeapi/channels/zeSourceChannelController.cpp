#include "zeapi/channels/zeSourceChannelController.h"

#include <algorithm>

#include "zeapi/channels/zeSourceChannelFill.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/RGBATargetDesc.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/texobj/zeTexObjDrawer.h"

zeSourceChannelController::zeSourceChannelController(zeTexObjRenderer* owner)
    : device_(owner ? owner->GfxDevice() : nullptr), renderer_(owner) {}

zeSourceChannelController::~zeSourceChannelController() {
  if (renderer_) {
    if (renderer_->GetSourceChannelController() == this) renderer_->SetSourceChannelController(nullptr);
    // A frame's pass runs under the render lock: once it is ours, no pass is inside this object.
    std::lock_guard pass(*renderer_->GetRenderLock());
    std::lock_guard guard(lock_);
    CollectAll();
  }
  {
    std::lock_guard links(LinkLock());
    for (zeSourceChannelFill* fill : fills_) fill->controller_ = nullptr;
    fills_.clear();
  }
  std::lock_guard guard(lock_);
  channelTargets_.clear();
  channelSources_.clear();
}

std::mutex& zeSourceChannelController::LinkLock() {
  static std::mutex lock;
  return lock;
}

void zeSourceChannelController::CollectAll() {
  auto collect = [&](zeTexObj* source) {
    for (zeTexObj* other : {source->partner, source->pendingPartner})
      if (other) renderer_->AddToGarbageCollector(other);
    source->partner = source->pendingPartner = nullptr;
    renderer_->AddToGarbageCollector(source);
  };
  for (zeTexObj*& source : channelSources_) {
    if (source) collect(source);
    source = nullptr;
  }
  for (const Leaving& l : leaving_) collect(l.source);
  leaving_.clear();
}

void zeSourceChannelController::CompositorClosing() {
  std::lock_guard guard(lock_);
  if (!renderer_) return;
  CollectAll();
  // Their render textures are the compositor's device's: they go while its context is current.
  for (auto& targets : channelTargets_)
    for (auto& target : targets) target->target.reset();
  renderer_ = nullptr;
  device_ = nullptr;
}

void zeSourceChannelController::Grow(int channel) {
  const size_t size = static_cast<size_t>(channel) + 1;
  if (channelTargets_.size() < size) channelTargets_.resize(size);
  if (channelSources_.size() < size) channelSources_.resize(size, nullptr);
}

std::shared_ptr<_targetTexture> zeSourceChannelController::GetTargetTexture(int channel, float width,
                                                                            float height) {
  std::lock_guard guard(lock_);
  if (channel < 0 || !device_) return {};
  Grow(channel);
  auto& targets = channelTargets_[channel];
  for (const auto& target : targets) {
    if (static_cast<float>(target->width) == width && static_cast<float>(target->height) == height)
      return target;
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  auto target = std::make_shared<_targetTexture>();
  target->width = target->windowWidth = target->txWidth = w;
  target->height = target->windowHeight = target->txHeight = h;
  target->target = MakeRenderTarget(w, h);
  target->active = true;
  targets.push_back(target);
  if (zeTexObj* source = channelSources_[channel]) UpdateSourceTargets(source, channel);
  return target;
}

std::shared_ptr<zeRenderTexture> zeSourceChannelController::MakeRenderTarget(int width, int height) {
  renderTextureDesc record = RGBATargetDesc(width, height, 1, false);
  record.desc.sampleMode = 1;
  record.hasDepth = true;
  return std::shared_ptr<zeRenderTexture>(
      zeRenderTexture::Alloc(device_, &record, "zeSourceChannelController::targetTexture", 0));
}

void zeSourceChannelController::UpdateSourceTargets(zeTexObj* source, int channel, bool own) {
  const auto& targets = channelTargets_[channel];
  const int n = static_cast<int>(targets.size());
  std::vector<_targetTexture> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const _targetTexture& shared = *targets[i];
    _targetTexture& record = records[i];
    record = shared;
    record.props = _targetProps{};
    record.active = true;
    if (own) record.target = MakeRenderTarget(shared.width, shared.height);
  }
  source->SetNumTargetTextures(n);
  for (int i = 0; i < n; ++i) source->SetTargetTexture(i, &records[i], zeRect<float>{});
}

void zeSourceChannelController::GiveOutTransition(zeTexObj* old, zeTexObj* source) {
  if (!source->m_TransIn) return;
  old->m_TransOut = source->m_TransIn->ReleaseAndClone(old->m_TransOut);
  if (old->m_TransOut) old->m_TransOut->SetTransitionDuration(source->m_TransIn->TransitionDuration());
}

bool zeSourceChannelController::SetSource(int channel, zeTexObj* source) {
  std::lock_guard guard(lock_);
  if (channel < 0 || !source || !renderer_) return false;
  Grow(channel);
  zeTexObj* old = channelSources_[channel];
  const double t = renderer_->GetRenderTime();
  source->TriggerIn(t);
  if (old && old != source) {
    if (old->GetTransitionState() == zeTexObj::kTransitionShown) {
      // The shown source leaves as the new one's partner, drawn by it; the partner it had itself
      // is done with.
      if (old->pendingPartner) {
        old->partner = old->pendingPartner;
        old->pendingPartner = nullptr;
      }
      if (old->partner) renderer_->AddToGarbageCollector(old->partner);
      old->partner = nullptr;
      old->abOutTransition = true;
      source->pendingPartner = old;
      if (source->m_TransIn && source->m_TransIn->definition && source->m_TransIn->definition->hasAB)
        source->abTransition = true;
      GiveOutTransition(old, source);
      old->TriggerOut(t, false, std::nullopt);
      // The new source clears the channel's targets and reads the outgoing picture from the old
      // one's: sharing them, the old picture would be gone before it is read.
      UpdateSourceTargets(old, channel, true);
    } else {
      GiveOutTransition(old, source);
      if (!old->IsTransitioningOut()) old->TriggerOut(t, false, std::nullopt);
      // Nobody composes it with the new source: it ends its out transition out of sight rather
      // than overwrite the channel's picture.
      UpdateSourceTargets(old, channel, true);
      Retire(old, channel);
    }
  }
  channelSources_[channel] = source;
  UpdateSourceTargets(source, channel);
  return true;
}

void zeSourceChannelController::ClearSource(int channel) {
  std::lock_guard guard(lock_);
  if (channel < 0 || channel >= static_cast<int>(channelSources_.size())) return;
  zeTexObj* source = channelSources_[channel];
  if (!source) return;
  source->TriggerOut(renderer_ ? renderer_->GetRenderTime() : 0.0, false, std::nullopt);
}

void zeSourceChannelController::ClearAllSources() {
  std::lock_guard guard(lock_);
  for (int channel = 0; channel < static_cast<int>(channelSources_.size()); ++channel) ClearSource(channel);
}

zeTexture* zeSourceChannelController::GetChannelTexture(int channel, std::shared_ptr<_targetTexture> target) {
  std::lock_guard guard(lock_);
  zeTexture* blank = renderer_ ? renderer_->GetClearTexture() : nullptr;
  if (channel < 0 || channel >= static_cast<int>(channelSources_.size()) || !channelSources_[channel])
    return blank;
  if (!target || !target->target) return blank;
  return target->target->GetTexture(0);
}

void zeSourceChannelController::Retire(zeTexObj* source, int channel) {
  // Never drawn yet: an out transition would not run before its in transition, which would show it.
  if (source->GetTransitionState() <= zeTexObj::kTransitionTriggered) {
    // With the source it was to replace, which nothing draws any more either.
    for (zeTexObj* before : {source->partner, source->pendingPartner})
      if (before) renderer_->AddToGarbageCollector(before);
    source->partner = source->pendingPartner = nullptr;
    renderer_->AddToGarbageCollector(source);
    return;
  }
  const bool known =
      std::any_of(leaving_.begin(), leaving_.end(), [&](const Leaving& l) { return l.source == source; });
  if (!known) leaving_.push_back({source, channel});
}

void zeSourceChannelController::CollectFinished() {
  // A source's partner is done once the dissolve that drew it ends: it and the targets of its own
  // go now rather than at the next replacement.
  for (zeTexObj* source : channelSources_) {
    if (!source || !source->partner || source->partner->GetTransitionState() != zeTexObj::kTransitionFinished)
      continue;
    if (renderer_) renderer_->AddToGarbageCollector(source->partner);
    source->partner = nullptr;
  }
  std::erase_if(leaving_, [&](const Leaving& l) {
    if (l.source->GetTransitionState() != zeTexObj::kTransitionFinished) return false;
    if (renderer_) {
      // The source it replaced, which it drew while coming in, has nobody else left.
      for (zeTexObj* before : {l.source->partner, l.source->pendingPartner})
        if (before) renderer_->AddToGarbageCollector(before);
      renderer_->AddToGarbageCollector(l.source);
    }
    l.source->partner = l.source->pendingPartner = nullptr;
    return true;
  });
}

template <typename Step>
void zeSourceChannelController::ForEachSource(Step step) {
  for (zeTexObj* source : channelSources_)
    if (source) step(source);
  for (const Leaving& l : leaving_) step(l.source);
}

void zeSourceChannelController::RenderSetupAll(double time, long frame) {
  std::lock_guard guard(lock_);
  CollectFinished();
  ForEachSource([&](zeTexObj* source) { source->RenderSetup(time, frame); });
}

void zeSourceChannelController::PreRenderAll(double time, long frame) {
  std::lock_guard guard(lock_);
  ForEachSource([&](zeTexObj* source) { source->PreRender(time, frame); });
}

void zeSourceChannelController::FlattenAll(double time, float value, long frame) {
  std::lock_guard guard(lock_);
  ForEachSource([&](zeTexObj* source) { source->Flatten(time, value, frame); });
}

void zeSourceChannelController::RenderForTargetsAll(double time, long frame, bool first) {
  std::lock_guard guard(lock_);
  ForEachSource([&](zeTexObj* source) {
    source->RenderForTargets(time, frame, first, false, zeDirectDrawer::Instance());
  });
}

int zeSourceChannelController::ChannelCount() {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::min(channelTargets_.size(), channelSources_.size()));
}

int zeSourceChannelController::TargetCount(int channel) {
  std::lock_guard guard(lock_);
  if (channel < 0 || channel >= static_cast<int>(channelTargets_.size())) return 0;
  return static_cast<int>(channelTargets_[channel].size());
}

zeTexObj* zeSourceChannelController::Source(int channel) {
  std::lock_guard guard(lock_);
  if (channel < 0 || channel >= static_cast<int>(channelSources_.size())) return nullptr;
  return channelSources_[channel];
}
