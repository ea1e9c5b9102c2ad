#include "tavcore/rendering/MediaEffectRecords.h"

#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/runtime/Uuid.h"

namespace rendering {

namespace {

using Direction = bh::data::Effect_EffectVariable_EffectDirection;

// The engine's grid index (row by row from the top left) as the document's direction bit.
Direction::EffectDirection DirectionBitOfGridIndex(float index) {
  if (!(index >= 0.0f && index < 9.0f)) return Direction::EFFECT_DIRECTION_NONE;
  return static_cast<Direction::EffectDirection>(1 << static_cast<int>(index));
}

void SetEffectColor(bh::data::Color& out, const std::array<float, 4>& rgba) {
  out.set_red(rgba[0]);
  out.set_green(rgba[1]);
  out.set_blue(rgba[2]);
  out.set_alpha(rgba[3]);
}

}  // namespace

void EffectVariableToProto(bh::data::Effect_EffectVariable& out, const zeFXVarType& variable) {
  out.set_description(variable.description);
  out.set_name(variable.label);
  switch (variable.type) {
    case 0: {
      auto* value = out.mutable_int_();
      value->set_value(static_cast<int32_t>(variable.value[0]));
      value->set_default_value(static_cast<int32_t>(variable.defValue[0]));
      value->set_min(static_cast<int32_t>(variable.min[0]));
      value->set_max(static_cast<int32_t>(variable.max[0]));
      break;
    }
    case 1: {
      auto* value = out.mutable_float_();
      value->set_value(variable.value[0]);
      value->set_default_value(variable.defValue[0]);
      value->set_min(variable.min[0]);
      value->set_max(variable.max[0]);
      break;
    }
    case 2: {
      auto* value = out.mutable_color();
      SetEffectColor(*value->mutable_color(), variable.value);
      SetEffectColor(*value->mutable_default_color(), variable.defValue);
      break;
    }
    case 3: {
      auto* value = out.mutable_direction();
      value->set_direction(DirectionBitOfGridIndex(variable.value[0]));
      value->set_default_direction(DirectionBitOfGridIndex(variable.defValue[0]));
      value->set_available_directions(static_cast<uint32_t>(variable.min[0]));
      break;
    }
    default:
      break;
  }
}

void EffectToProto(bh::data::Effect& out, const zeEffect& effect) {
  out.set_name(effect.name);
  out.set_behavior_description(effect.description);
  out.set_category(effect.category);
  out.set_render_id(effect.renderId);
  out.mutable_uuid()->set_string(tav::uuid::NewString());
  for (const zeFXVarType& variable : effect.variables) EffectVariableToProto(*out.add_variables(), variable);
}

void TransitionToProto(bh::data::Transition& out, const zeTransition& transition) {
  out.set_duration(static_cast<double>(transition.duration));
  EffectToProto(*out.mutable_effect(), transition);
}

}  // namespace rendering
