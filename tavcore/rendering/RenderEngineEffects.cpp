// The engine's effects for the legacy document migration.
#include <memory>

#include "tavcore/rendering/MigrationFace.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/LegacyTransition.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {
namespace {

tav::EngineEffect ToMigrationRecord(const zeEffect& effect) {
  tav::EngineEffect record;
  record.name = effect.name;
  record.identifier = effect.renderId;
  record.description = effect.description;
  record.category = effect.category;
  record.variables.reserve(effect.variables.size());
  for (const zeFXVarType& variable : effect.variables) {
    tav::EngineEffectVariable& v = record.variables.emplace_back();
    v.name = variable.name;
    v.secondName = variable.label;
    v.description = variable.description;
    v.kind = variable.type;
    v.minimum = variable.min;
    v.maximum = variable.max;
    v.defaultValue = variable.defValue;
  }
  return record;
}

}  // namespace

zeBHFX* RenderEngineController::MakeTransitionEffect(const zeTransition& transition) {
  IBHRender* engine = engine_;
  return engine ? engine->MakeTX(transition) : nullptr;
}

std::optional<zeEffect> RenderEngineController::FindAvailableEffect(const std::string& identifier) {
  IBHRender* engine = engine_;
  if (!engine) return std::nullopt;
  for (zeEffect& effect : engine->GetAvailableEffects()) {
    if (effect.renderId == identifier) return std::move(effect);
  }
  return std::nullopt;
}

tav::IMigrationEffects* RenderEngineController::MigrationEffects() {
  return engine_ ? migrationFace_.get() : nullptr;
}

std::optional<tav::EngineEffect> RenderEngineController::MigrationFace::MakeTransitionEffect(
    const tav::LegacyTransition& legacy) {
  Legacy::Transition record;
  record.transitionType = legacy.type;
  record.motionEnabled = legacy.motionEnabled;
  record.transitionDuration = legacy.duration;
  record.motionDuration = legacy.motionDuration;
  record.motionSpeed = legacy.motionSpeed;
  const std::unique_ptr<zeBHFX, void (*)(zeBHFX*)> made(controller_.MakeTransitionEffect(record.ToTransition()),
                                                         &zeDeleteEffect);
  if (!made) return std::nullopt;
  return ToMigrationRecord(zeEffectTransition(made.get()));
}

std::optional<tav::EngineEffect> RenderEngineController::MigrationFace::FindAvailableEffect(
    const std::string& identifier) {
  std::optional<zeEffect> found = controller_.FindAvailableEffect(identifier);
  if (!found) return std::nullopt;
  return ToMigrationRecord(*found);
}

}  // namespace rendering
