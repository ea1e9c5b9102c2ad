#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"

zeGfxGarbageCollectable::zeGfxGarbageCollectable() = default;
zeGfxGarbageCollectable::zeGfxGarbageCollectable(const zeGfxGarbageCollectable&) = default;
zeGfxGarbageCollectable& zeGfxGarbageCollectable::operator=(const zeGfxGarbageCollectable&) = default;
zeGfxGarbageCollectable::~zeGfxGarbageCollectable() = default;

zeGfxObjectGarbageCollector::zeGfxObjectGarbageCollector()
    : pendingLock_(std::make_unique<zeCriticalSection>()),
      releasingLock_(std::make_unique<zeCriticalSection>()) {}

zeGfxObjectGarbageCollector::~zeGfxObjectGarbageCollector() {
  for (zeGfxGarbageCollectable* object : pending_) delete object;
  pending_.clear();
  for (zeGfxGarbageCollectable* object : releasing_) delete object;
  releasing_.clear();
}

void zeGfxObjectGarbageCollector::Add(zeGfxGarbageCollectable* object) {
  if (!object) return;
  object->SetIsInGarbageCollection();
  pendingLock_->Lock([&] { pending_.insert(object); });
}

size_t zeGfxObjectGarbageCollector::GetCount() {
  return releasingLock_->Lock(
      [&] { return releasing_.size() + pendingLock_->Lock([&] { return pending_.size(); }); });
}

bool zeGfxObjectGarbageCollector::IsWaiting(zeGfxGarbageCollectable* object) {
  if (!object) return false;
  if (releasingLock_->Lock([&] { return releasing_.count(object) != 0; })) return true;
  return pendingLock_->Lock([&] { return pending_.count(object) != 0; });
}

// Called with the releasing lock held; the pending lock is only tried, so an Add in progress
// never makes the device's thread wait (its objects move on a later call).
void zeGfxObjectGarbageCollector::MovePending() {
  if (!pendingLock_->TryLock()) return;
  releasing_.insert(pending_.begin(), pending_.end());
  pending_.clear();
  pendingLock_->Unlock();
}

void zeGfxObjectGarbageCollector::ReleaseAllGfxResources() {
  releasingLock_->Lock([&] {
    MovePending();
    for (zeGfxGarbageCollectable* object : releasing_) object->ReleaseGfxResources();
  });
}

void zeGfxObjectGarbageCollector::Collect() {
  releasingLock_->Lock([&] {
    MovePending();
    for (auto it = releasing_.begin(); it != releasing_.end();) {
      zeGfxGarbageCollectable* object = *it;
      object->ReleaseResources();
      if (object->IsReadyForRelease()) {
        it = releasing_.erase(it);
        delete object;
      } else {
        ++it;
      }
    }
  });
}
