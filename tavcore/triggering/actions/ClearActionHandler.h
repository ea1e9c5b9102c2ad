#pragma once
// Takes content off the outputs: one target layer, one slot of a layer, or every layer of a
// content destination. Serves the clear action of a cue and the engine's own clear operations.
#include <set>
#include <string>

#include "clearGroups.pb.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ActionHandler.h"

namespace tav {

class ClearActionHandler final : public ActionHandler {
 public:
  static constexpr int32_t kNoLayer = 17;

  ClearActionHandler() = default;
  // The engine's own clear: fields set, no action.
  ClearActionHandler(int32_t layer, bool all, const TavUUID& slot, int32_t destination, int32_t exceptLayer)
      : layer_(layer), all_(all), slot_(slot), destination_(destination), exceptLayer_(exceptLayer) {}

  int32_t GetExecutionOrder() const override { return 0; }
  bool Create(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  int32_t Layer() const { return layer_; }
  bool All() const { return all_; }

 private:
  void ClearAll(TriggerEngine& engine) const;

  int32_t layer_ = kNoLayer;
  bool all_ = false;
  TavUUID slot_{};
  int32_t destination_ = 0;
  int32_t exceptLayer_ = -1;
};

// Clears the layers and pauses the timed playback of the destinations a stored clear group names.
class ClearGroupActionHandler final : public ActionHandler, public LayerGroupHandler {
 public:
  int32_t GetExecutionOrder() const override { return 0; }
  bool Create(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  const std::set<int32_t>& Layers() const override { return layers_; }
  const std::set<int32_t>& Destinations() const { return destinations_; }

 private:
  TavUUID id_{};
  std::string name_;
  std::set<int32_t> layers_;
  std::set<int32_t> destinations_;
  bool clearNextSlide_ = false;
  bh::data::ClearGroupsDocument_ClearGroup group_;
};

}  // namespace tav
