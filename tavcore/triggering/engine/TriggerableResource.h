#pragma once
// A resource the engine places in a layer slot, activates, updates every period and deactivates.
// Held by its step and by at most the two sides of one slot.
#include <memory>
#include <string>

#include "tavcore/triggering/engine/TriggerTypes.h"

namespace rendering {
class IRenderer;
}

namespace tav::triggering {
class ITriggerEngine;
class IClientChannel;
}

namespace tav::triggering::resources {

enum class ResourceKind : int32_t {
  TestPattern = 0, Media = 1, Slide = 2, Transition = 3, EffectList = 4, RemoteStageSlideData = 5,
  AudienceLook = 6, Timer = 7, Message = 8, Prop = 9,
};
const char* ResourceKindName(ResourceKind kind);

class TriggerableResource : public std::enable_shared_from_this<TriggerableResource> {
 public:
  TriggerableResource(ResourceKind kind, const ResourceHostRecord& record) : kind_(kind), record_(record) {}
  virtual ~TriggerableResource() = default;

  virtual bool IsTriggerable() const { return true; }
  virtual bool Preroll() { return true; }
  // Prerolls knowing the resource that its slot shows now (may be null).
  virtual bool PrerollAfter(IClientChannel* /*channel*/, const std::shared_ptr<TriggerableResource>& /*previous*/) {
    return Preroll();
  }
  virtual bool StartMonitoringAllExternalResources(IClientChannel* /*channel*/) { return true; }
  virtual bool StopMonitoringAllExternalResources(IClientChannel* /*channel*/) { return true; }
  virtual void OnActivated() {}
  virtual void OnDeactivated() {}
  // Let go before it went on air (its slot taken by another, its operation stopped): what it holds
  // for an activation that never comes may go now, though its operation keeps it.
  virtual void OnReleased() {}
  virtual void FinishUpdate(bool /*shuttingDown*/) {}
  // Once per engine period while active; true asks for FinishUpdate after the period's updates.
  virtual bool Update(ITriggerEngine&, const std::weak_ptr<rendering::IRenderer>&) { return false; }
  virtual const std::string* GetName() const { return nullptr; }
  // A slide's build reached and its number of builds; false for resources without builds.
  virtual bool BuildPosition(int32_t* index, int32_t* count) const {
    (void)index, (void)count;
    return false;
  }

  const ResourceHostRecord* GetHostRecord() const { return &record_; }
  ResourceKind Kind() const { return kind_; }
  TypedResourceHandle Handle() const { return handle_; }
  void SetHandle(TypedResourceHandle handle) { handle_ = handle; }

 private:
  ResourceKind kind_;
  ResourceHostRecord record_;
  TypedResourceHandle handle_{};
};

}  // namespace tav::triggering::resources

namespace tav {
using triggering::resources::TriggerableResource;
}
