#pragma once
// Document effects, transitions and media placement as the engine's records and numbers.
#include <cstdint>
#include <vector>

#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "zeapi/gfx/fx/zeFXTypes.h"

namespace rendering {

zeEffect EffectFromProto(const bh::data::Effect& effect);
// Disabled effects are left out.
std::vector<zeEffect> EffectsFromProto(const google::protobuf::RepeatedPtrField<bh::data::Effect>& effects);
zeTransition TransitionFromProto(const bh::data::Transition& transition);

int32_t ScaleModeFromProto(int behavior, bool blurred);
int32_t PositionAlignmentFromProto(int alignment);
int32_t FlipModeFromControl(const bh::data::ControlTransport_SetFlippedModeControlType& flip);

}  // namespace rendering
