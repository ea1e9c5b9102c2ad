// Legacy transitions and media effects, described by the engine and filled from the legacy node.
#include <cstdint>

#include "color.pb.h"
#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/XMLAttribute.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7DocumentMigration::ConvertTransition(xmlNode* node, bh::data::Transition* transition,
                                                       MessageLog* log) {
  LegacyTransition legacy;
  XMLAttribute type(node, "transitionType");
  if (!type.Exists()) LogError("Missing attribute transitionType for BHTransition");
  legacy.type = type.Exists() ? type.ToLong() : 10;
  XMLAttribute duration(node, "transitionDuration");
  if (!duration.Exists()) LogError("Missing attribute transitionDuration for BHTransition");
  const double seconds = duration.Exists() ? duration.ToDouble() : 1.0;
  transition->set_duration(seconds);
  legacy.duration = static_cast<float>(seconds);
  XMLAttribute motionEnabled(node, "motionEnabled");
  if (!motionEnabled.Exists()) LogError("Missing attribute motionEnabled for BHTransition");
  legacy.motionEnabled = motionEnabled.ToLong();
  XMLAttribute motionDuration(node, "motionDuration");
  if (!motionDuration.Exists()) LogError("Missing attribute motionDuration for BHTransition");
  legacy.motionDuration = static_cast<float>(motionDuration.Exists() ? motionDuration.ToDouble() : 1.0);
  XMLAttribute motionSpeed(node, "motionSpeed");
  if (!motionSpeed.Exists()) LogError("Missing attribute motionSpeed for BHTransition");
  legacy.motionSpeed = static_cast<float>(motionSpeed.ToDouble());

  if (effects_ == nullptr) {
    LogError("Render controller not configured");
    return kNoController;
  }
  std::optional<EngineEffect> engine = effects_->MakeTransitionEffect(legacy);
  if (!engine) {
    LogError("Unable to get transition from the render engine during migration. Cannot continue.");
    return kMalformed;
  }
  return ConvertEngineEffect(transition->mutable_effect(), *engine, node, log);
}

TavResult Tav6Tav7DocumentMigration::ConvertEffectArray(xmlNode* array, bh::data::Media_DrawingProperties* drawing,
                                                        MessageLog* log) {
  for (xmlNode* child = array->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !NameIs(child, "BHEffect")) continue;
    bh::data::Effect* effect = drawing->add_effects();
    // A failed effect stays, enabled with what was filled; its failure has been logged.
    ConvertEffect(child, effect, log);
    effect->set_enabled(true);
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertEffect(xmlNode* node, bh::data::Effect* effect, MessageLog* log) {
  XMLAttribute identifier(node, "UUID");
  if (!identifier.HasUUIDLength()) {
    LogError("Missing attribute UUID for BHEffect");
    return kMalformed;
  }
  if (effects_ == nullptr) {
    LogError("Render controller not configured");
    return kNoController;
  }
  std::optional<EngineEffect> engine = effects_->FindAvailableEffect(identifier.Value);
  if (!engine) return kMalformed;
  return ConvertEngineEffect(effect, *engine, node, log);
}

TavResult Tav6Tav7DocumentMigration::ConvertEngineEffect(bh::data::Effect* effect, const EngineEffect& engine,
                                                         xmlNode* legacy, MessageLog* log) {
  effect->set_name(engine.name);
  effect->set_render_id(engine.identifier);
  effect->set_behavior_description(engine.description);
  effect->mutable_uuid()->set_string(NewUuid());
  effect->set_category(engine.category);
  for (const EngineEffectVariable& variable : engine.variables) {
    bh::data::Effect_EffectVariable* target = effect->add_variables();
    target->set_name(variable.name);
    target->set_description(variable.description);
    xmlNode* source = FindLegacyEffectVariable(legacy, variable);
    if (source == nullptr) {
      // Variables without a legacy value are not carried into the document.
      effect->mutable_variables()->RemoveLast();
      continue;
    }
    if (TavResult result = ConvertEffectVariable(target, variable, source, log); result != kOk) return result;
  }
  return kOk;
}

xmlNode* Tav6Tav7DocumentMigration::FindLegacyEffectVariable(xmlNode* legacy, const EngineEffectVariable& variable) {
  // A transition keeps its values as attributes of its own element.
  if (NameIs(legacy, "BHTransition")) return legacy;
  xmlNode* child = legacy->children;
  while (child != nullptr) {
    if (child->type == XML_ELEMENT_NODE && NameIs(child, "array")) {
      XMLAttribute name(child, "bhXMLIvarName");
      if (!name.Exists()) return nullptr;
      if (name.Equals("effectVariables")) {
        child = child->children;  // entered for good
        continue;
      }
    } else if (child->type == XML_ELEMENT_NODE &&
               (NameIs(child, "BHEffectFloatVariable") || NameIs(child, "BHEffectColorVariable")) &&
               MatchesLegacyEffectVariable(child, variable)) {
      return child;
    }
    child = child->next;
  }
  return nullptr;
}

bool Tav6Tav7DocumentMigration::MatchesLegacyEffectVariable(xmlNode* node, const EngineEffectVariable& variable) {
  XMLAttribute name(node, "name");
  if (!name.Exists() || (name.Value != variable.name && name.Value != variable.secondName)) return false;
  XMLAttribute type(node, "type");
  return type.Exists() && type.ToLong() == variable.kind;
}

TavResult Tav6Tav7DocumentMigration::ConvertEffectVariable(bh::data::Effect_EffectVariable* target,
                                                           const EngineEffectVariable& variable, xmlNode* legacy,
                                                           MessageLog*) {
  switch (variable.kind) {
    case EngineEffectVariable::kInt:
      return ConvertIntEffectVariable(target->mutable_int_(), variable, legacy);
    case EngineEffectVariable::kFloat:
      return ConvertFloatEffectVariable(target->mutable_float_(), variable, legacy);
    case EngineEffectVariable::kColor:
      return ConvertColorEffectVariable(target->mutable_color(), variable, legacy);
    case EngineEffectVariable::kDirection:
      target->set_name("Direction");
      return ConvertDirectionEffectVariable(target->mutable_direction(), variable, legacy);
    case EngineEffectVariable::kUrl:
      ReportHandledException("zeVariable URL type is unused on both applications");
      return kMalformed;
    default:
      return kOk;
  }
}

TavResult Tav6Tav7DocumentMigration::ConvertIntEffectVariable(bh::data::Effect_EffectVariable_EffectInt* target,
                                                              const EngineEffectVariable& variable, xmlNode* legacy) {
  auto whole = [](float v) -> int32_t {
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
  };
  target->set_default_value(whole(variable.defaultValue[0]));
  target->set_min(whole(variable.minimum[0]));
  target->set_max(whole(variable.maximum[0]));
  XMLAttribute value(legacy, "value");
  if (!value.Exists()) {
    LogError("Missing attribute value for BHEffectFloatVariable");
    target->set_value(target->default_value());
  } else {
    target->set_value(static_cast<int32_t>(value.ToUnsignedLong()));
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertFloatEffectVariable(bh::data::Effect_EffectVariable_EffectFloat* target,
                                                                const EngineEffectVariable& variable,
                                                                xmlNode* legacy) {
  target->set_default_value(variable.defaultValue[0]);
  target->set_min(variable.minimum[0]);
  target->set_max(variable.maximum[0]);
  XMLAttribute value(legacy, "value");
  if (!value.Exists()) {
    LogError("Missing attribute value for BHEffectFloatVariable");
    target->set_value(variable.defaultValue[0]);
  } else {
    target->set_value(static_cast<float>(value.ToDouble()));
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertColorEffectVariable(bh::data::Effect_EffectVariable_EffectColor* target,
                                                                const EngineEffectVariable& variable,
                                                                xmlNode* legacy) {
  bh::data::Color* fallback = target->mutable_default_color();
  fallback->set_red(variable.defaultValue[0]);
  fallback->set_green(variable.defaultValue[1]);
  fallback->set_blue(variable.defaultValue[2]);
  fallback->set_alpha(variable.defaultValue[3]);
  XMLAttribute value(legacy, "value");
  if (!value.Exists()) {
    LogError("Missing attribute value for BHEffectColorVariable");
    return kMalformed;
  }
  return ParseColorString(target->mutable_color(), value.Value);
}

TavResult Tav6Tav7DocumentMigration::ConvertDirectionEffectVariable(
    bh::data::Effect_EffectVariable_EffectDirection* target, const EngineEffectVariable&, xmlNode* legacy) {
  using Direction = bh::data::Effect_EffectVariable_EffectDirection;
  XMLAttribute type(legacy, "transitionType");
  if (!type.Exists()) {
    LogError("Missing attribute type for BHTransition direction");
    return kMalformed;
  }
  target->set_default_direction(Direction::EFFECT_DIRECTION_TOP);
  XMLAttribute direction(legacy, "transitionDirection");
  if (direction.Exists()) {
    static constexpr Direction::EffectDirection kByLegacy[] = {
        Direction::EFFECT_DIRECTION_TOP_LEFT,    Direction::EFFECT_DIRECTION_TOP,
        Direction::EFFECT_DIRECTION_TOP_RIGHT,   Direction::EFFECT_DIRECTION_LEFT,
        Direction::EFFECT_DIRECTION_RIGHT,       Direction::EFFECT_DIRECTION_BOTTOM_LEFT,
        Direction::EFFECT_DIRECTION_BOTTOM,      Direction::EFFECT_DIRECTION_BOTTOM_RIGHT,
        Direction::EFFECT_DIRECTION_CENTER};
    const int32_t legacyValue = direction.ToLong();
    target->set_direction(legacyValue >= 1 && legacyValue <= 8 ? kByLegacy[legacyValue] : kByLegacy[0]);
  }
  const int32_t t = type.ToLong();
  if (t == 9 || (t >= 91 && t <= 109))
    target->set_available_directions(511);
  else if ((t >= 110 && t <= 117) || (t >= 120 && t <= 127) || (t >= 140 && t <= 147))
    target->set_available_directions(495);
  else if (t >= 130 && t <= 133)
    target->set_available_directions(170);
  return kOk;
}

}  // namespace tav
