#pragma once
// Document effects, transitions and media placement as the engine's records and numbers.
#include <google/protobuf/repeated_ptr_field.h>
#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <vector>

#include "zeapi/public/zeAudioTypes.h"
#include "zeapi/public/zeFXTypes.h"

namespace bh::data {
class ControlTransport_SetFlippedModeControlType;
class Effect;
class Media_AudioProperties;
class Transition;
}  // namespace bh::data

namespace rendering {

zeEffect EffectFromProto(const bh::data::Effect& effect);
// Disabled effects are left out.
std::vector<zeEffect> EffectsFromProto(const google::protobuf::RepeatedPtrField<bh::data::Effect>& effects);
zeTransition TransitionFromProto(const bh::data::Transition& transition);

int32_t ScaleModeFromProto(int behavior, bool blurred);
int32_t PositionAlignmentFromProto(int alignment);
// The soloed channels as bits: entry i of the list is bit i; entries from 64 on have no channel.
uint64_t SoloMask(const google::protobuf::RepeatedField<bool>& solo);
// A media's channels as the engine's 64 channel records: channel i of the list is record i, silent
// when muted or when others are soloed, routed to its outputs below the output channel count.
void ChannelInfoFromProperties(const bh::data::Media_AudioProperties& properties, uint64_t soloMask,
                               int32_t outputChannels, _audioChannelInfo (&records)[64]);
int32_t FlipModeFromControl(const bh::data::ControlTransport_SetFlippedModeControlType& flip);

}  // namespace rendering
