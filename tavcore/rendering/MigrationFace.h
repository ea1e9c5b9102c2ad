#pragma once
// The controller as the legacy document migration sees the engine: legacy transition numbers and
// effect identifiers answered from the engine's library, in the migration's own records.
#include "tavcore/migration/IMigrationEffects.h"
#include "tavcore/rendering/RenderEngineController.h"

namespace rendering {

class RenderEngineController::MigrationFace final : public tav::IMigrationEffects {
 public:
  explicit MigrationFace(RenderEngineController& controller) : controller_(controller) {}
  std::optional<tav::EngineEffect> MakeTransitionEffect(const tav::LegacyTransition& legacy) override;
  std::optional<tav::EngineEffect> FindAvailableEffect(const std::string& identifier) override;

 private:
  RenderEngineController& controller_;
};

}  // namespace rendering
