#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"

#include <vector>

zeGfxGarbageCollectable::zeGfxGarbageCollectable() = default;
zeGfxGarbageCollectable::zeGfxGarbageCollectable(const zeGfxGarbageCollectable&) = default;
zeGfxGarbageCollectable& zeGfxGarbageCollectable::operator=(const zeGfxGarbageCollectable&) = default;
zeGfxGarbageCollectable::~zeGfxGarbageCollectable() = default;

zeGfxObjectGarbageCollector::zeGfxObjectGarbageCollector()
    : pendingLock(std::make_unique<zeCriticalSection>()),
      releasingLock(std::make_unique<zeCriticalSection>()) {}

zeGfxObjectGarbageCollector::~zeGfxObjectGarbageCollector() {
  for (zeGfxGarbageCollectable* object : pending) delete object;
  pending.clear();
  for (zeGfxGarbageCollectable* object : releasing) delete object;
  releasing.clear();
}

void zeGfxObjectGarbageCollector::Add(zeGfxGarbageCollectable* object) {
  if (!object) return;
  object->SetIsInGarbageCollection();
  pendingLock->Lock([&] { pending.insert(object); });
}

size_t zeGfxObjectGarbageCollector::GetCount() {
  return releasingLock->Lock(
      [&] { return releasing.size() + pendingLock->Lock([&] { return pending.size(); }); });
}

bool zeGfxObjectGarbageCollector::IsWaiting(zeGfxGarbageCollectable* object) {
  if (!object) return false;
  if (releasingLock->Lock([&] { return releasing.count(object) != 0; })) return true;
  return pendingLock->Lock([&] { return pending.count(object) != 0; });
}

// Called with the releasing lock held; the pending lock is only tried, so an Add in progress
// never makes the device's thread wait (its objects move on a later call).
void zeGfxObjectGarbageCollector::MovePending() {
  if (!pendingLock->TryLock()) return;
  releasing.insert(pending.begin(), pending.end());
  pending.clear();
  pendingLock->Unlock();
}

void zeGfxObjectGarbageCollector::ReleaseAllGfxResources() {
  releasingLock->Lock([&] {
    MovePending();
    for (zeGfxGarbageCollectable* object : releasing) object->ReleaseGfxResources();
  });
}

// The ready objects are deleted after the lock is let go: a destructor may wait for other threads (an
// audio input stops its driver's thread) or take their locks, and those may be asking for the count.
void zeGfxObjectGarbageCollector::Collect() {
  std::vector<zeGfxGarbageCollectable*> ready;
  releasingLock->Lock([&] {
    MovePending();
    for (auto it = releasing.begin(); it != releasing.end();) {
      zeGfxGarbageCollectable* object = *it;
      object->ReleaseResources();
      if (object->IsReadyForRelease()) {
        it = releasing.erase(it);
        ready.push_back(object);
      } else {
        ++it;
      }
    }
  });
  for (zeGfxGarbageCollectable* object : ready) delete object;
}
