#pragma once
// A cue's macros become steps of its own operation: the first macro action takes all of the cue's
// macro actions, asks the host for each macro (and for the macros they nest) once, and when every
// one has answered adds the macros' actions that the cue does not already do itself.
#include <string>
#include <vector>

#include "action.pb.h"
#include "tavcore/triggering/engine/ActionHandler.h"

namespace tav {

// Whether an action of the same kind is already in the list (a macro's action the cue already has).
bool ActionRepresentedIn(const bh::data::Action& action, const std::vector<bh::data::Action>& list);

class MacroActionHandler final : public ActionHandler {
 public:
  bool Create(ActionContext& context) override;
  void Resolve(ActionContext& context) override;
  void Preroll(ActionContext& context) override;

  const std::vector<bh::data::Action>& Collected() const { return collected_; }

 private:
  struct Record {
    bh::data::CollectionElementType identification;
    std::vector<bh::data::Action> actions;
    bool complete = false;
  };
  void Request(ActionContext& context, const bh::data::CollectionElementType& identification);
  void OnMacro(ActionContext& context, size_t index, bool replied);

  std::vector<bh::data::CollectionElementType> macros_;
  std::vector<bh::data::Action> cueActions_;
  std::vector<bh::data::Action> collected_;
  std::vector<Record> records_;
};

}  // namespace tav
