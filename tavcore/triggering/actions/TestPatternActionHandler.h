#pragma once
// The single step of the trigger engine's test-pattern operation: shows the pattern of a
// test-pattern state on every screen it selects (a screen that shows one already only takes the new
// settings), clears the others, and switches the screen identification overlays. Without a state,
// every screen gets a picture that the host draws.
#include <memory>
#include <unordered_map>
#include <vector>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "testPattern.pb.h"

namespace tav {

class TestPatternActionHandler final : public ActionHandler {
 public:
  explicit TestPatternActionHandler(std::shared_ptr<const bh::data::TestPatternState> state)
      : state_(std::move(state)) {}

  int32_t GetExecutionOrder() const override { return 5; }
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  struct ScreenOutputs {
    std::string name;
    struct Output {
      std::string name;
      rendering::TavRect rect;
      double frameRate = 0;
    };
    std::vector<Output> outputs;
  };
  struct ExistingPattern {
    TavUUID screen{};
    ResourceHandle handle = kNoResource;
  };

  bool ShowsPattern() const { return state_ && state_->show_pattern(); }
  bool AddTestPattern(ActionContext& context, const rendering::TavScreenInfo& screen);
  bh::data::TestPatternRenderSettings SettingsFor(const TavUUID& screen, bool enableAudio) const;
  void RecordEvent(ActionContext& context) const;

  std::vector<ResourceHandle> newPatterns_;
  std::shared_ptr<const bh::data::TestPatternState> state_;
  std::vector<ExistingPattern> existing_;
  std::vector<TavUUID> screensToClear_;
  std::unordered_map<TavUUID, ScreenOutputs, uuid::Hasher> screenOutputs_;
  bh::data::TestPatternRenderSettings settings_;
};

}  // namespace tav
