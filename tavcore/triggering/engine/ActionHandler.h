#pragma once
// The work of one action in four phases, driven by the trigger engine: create, resolve, preroll,
// execute. A phase that starts jobs settles its step when they finish; one that starts none
// settles it at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "tavcore/triggering/engine/TriggerOperation.h"

namespace bh::data {
class Action;
class Cue;
}  // namespace bh::data

namespace tav {

class TriggerEngine;
class ActionExecuteContext;

struct ActionContext {
  TriggerEngine& engine;
  std::shared_ptr<TriggerOperation> operation;
  std::shared_ptr<TriggerStep> step;
  const bh::data::Action* action = nullptr;  // null for internal steps
  const bh::data::Cue* cue = nullptr;
};

class ActionHandler {
 public:
  virtual ~ActionHandler() = default;
  // Steps of an active operation execute in this order, smallest first: what is cleared or set up
  // goes before what goes on air.
  virtual int32_t GetExecutionOrder() const { return 5; }
  // The resource of this step replaces the still pending one of older's step, which is cancelled
  // next; this handler may keep what older would have done.
  virtual void TakeOverFrom(ActionHandler& older) { (void)older; }
  virtual bool Create(ActionContext&) { return true; }
  virtual void Resolve(ActionContext&) {}
  virtual void Preroll(ActionContext&) {}
  virtual void Execute(ActionContext&) {}
};

// For action types without a handler: the create phase says so and fails.
class UnknownActionHandler final : public ActionHandler {
 public:
  explicit UnknownActionHandler(int32_t actionType) : actionType_(actionType) {}
  bool Create(ActionContext&) override;

 private:
  int32_t actionType_;
};

// Makes the handler of an action type (the catalogue, actions/, that the trigger controller hands
// the engine when it makes it).
using ActionCatalogue = std::function<std::unique_ptr<ActionHandler>(int32_t actionType)>;

// A handler that clears a group of layers: a cue that clears the layers its own media plays on
// keeps that media.
class LayerGroupHandler {
 public:
  virtual ~LayerGroupHandler() = default;
  virtual const std::set<int32_t>& Layers() const = 0;
};

// A handler whose slide moves to a build on the host's request.
class BuildStepHandler {
 public:
  virtual ~BuildStepHandler() = default;
  virtual bool TriggerBuildIndex(int32_t build, int32_t* reached, ActionExecuteContext& context) = 0;
};

}  // namespace tav
