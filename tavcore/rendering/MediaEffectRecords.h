#pragma once
// The engine's effect and transition definitions as document messages, for the host's listings.
#include "zeapi/public/zeFXTypes.h"

namespace bh::data {
class Effect;
class Effect_EffectVariable;
class Transition;
}  // namespace bh::data

namespace rendering {

// Sub-messages and repeated elements already in `out` are reused; every call hands out a fresh
// UUID, whatever the record's own.
void EffectToProto(bh::data::Effect& out, const zeEffect& effect);
void EffectVariableToProto(bh::data::Effect_EffectVariable& out, const zeFXVarType& variable);
void TransitionToProto(bh::data::Transition& out, const zeTransition& transition);

}  // namespace rendering
