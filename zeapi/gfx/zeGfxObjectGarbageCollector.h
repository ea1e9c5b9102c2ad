#pragma once
// Deferred release of objects that own graphics resources: dropped on any thread, released and
// deleted later on the thread that owns the device.
#include <memory>
#include <set>

#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/public/zeExport.h"

class ZE_EXPORT zeGfxGarbageCollectable {
 public:
  zeGfxGarbageCollectable();
  zeGfxGarbageCollectable(const zeGfxGarbageCollectable&);
  zeGfxGarbageCollectable& operator=(const zeGfxGarbageCollectable&);
  virtual void SetIsInGarbageCollection() = 0;
  // On the device's thread.
  virtual void ReleaseGfxResources() = 0;
  // Before each readiness question.
  virtual void ReleaseResources() = 0;
  virtual bool IsReadyForRelease() = 0;
  virtual ~zeGfxGarbageCollectable();
};

class zeGfxObjectGarbageCollector {
 public:
  zeGfxObjectGarbageCollector();
  virtual ~zeGfxObjectGarbageCollector();
  zeGfxObjectGarbageCollector(const zeGfxObjectGarbageCollector&) = delete;
  zeGfxObjectGarbageCollector& operator=(const zeGfxObjectGarbageCollector&) = delete;

  // Takes ownership; any thread.
  void Add(zeGfxGarbageCollectable* object);
  size_t GetCount();
  bool IsWaiting(zeGfxGarbageCollectable* object);
  // Both on the device's thread; an object added meanwhile waits for a later call.
  void ReleaseAllGfxResources();
  void Collect();

  // For tests: the lock that Add holds.
  zeCriticalSection& PendingLock() { return *pendingLock; }

 private:
  void MovePending();

  std::set<zeGfxGarbageCollectable*> pending;
  std::unique_ptr<zeCriticalSection> pendingLock;
  std::set<zeGfxGarbageCollectable*> releasing;
  std::unique_ptr<zeCriticalSection> releasingLock;
};
