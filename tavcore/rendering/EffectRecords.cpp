#include "tavcore/rendering/EffectRecords.h"

#include <algorithm>

#include "effects.pb.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"

namespace rendering {

zeEffect EffectFromProto(const bh::data::Effect& effect) {
  zeEffect result;
  result.name = effect.name();
  result.renderId = effect.render_id();
  result.instanceUuid = effect.uuid().string();
  result.description = effect.behavior_description();
  result.category = effect.category();
  using Variable = bh::data::Effect_EffectVariable;
  for (const Variable& variable : effect.variables()) {
    zeFXVarType converted;
    converted.name = variable.name();
    converted.description = variable.description();
    switch (variable.Type_case()) {
      case Variable::kInt:
        converted.type = 0;
        converted.value[0] = static_cast<float>(variable.int_().value());
        break;
      case Variable::kFloat:
        converted.type = 1;
        converted.value[0] = variable.float_().value();
        break;
      case Variable::kColor: {
        const auto& color = variable.color().color();
        converted.type = 2;
        converted.value = {color.red(), color.green(), color.blue(), color.alpha()};
        break;
      }
      case Variable::kDirection:
        converted.type = 3;
        converted.value[0] = static_cast<float>(variable.direction().direction());
        break;
      case Variable::kDouble:
        converted.type = 1;
        converted.value[0] = static_cast<float>(variable.double_().value());
        break;
      default:
        converted.type = 0;
        break;
    }
    result.variables.push_back(std::move(converted));
  }
  return result;
}

std::vector<zeEffect> EffectsFromProto(const google::protobuf::RepeatedPtrField<bh::data::Effect>& effects) {
  std::vector<zeEffect> result;
  for (const auto& effect : effects)
    if (effect.enabled()) result.push_back(EffectFromProto(effect));
  return result;
}

zeTransition TransitionFromProto(const bh::data::Transition& transition) {
  zeTransition result;
  if (transition.has_effect()) static_cast<zeEffect&>(result) = EffectFromProto(transition.effect());
  result.duration = static_cast<float>(transition.duration());
  return result;
}

int32_t ScaleModeFromProto(int behavior, bool blurred) {
  switch (behavior) {
    case 0:
      return blurred ? 4 : 0;
    case 1:
      return 1;
    case 3:
      return 2;
    default:
      return 3;
  }
}

int32_t PositionAlignmentFromProto(int alignment) {
  static constexpr int32_t kAlignments[] = {4, 0, 1, 2, 5, 8, 7, 6, 3};
  return alignment >= 0 && alignment < 9 ? kAlignments[alignment] : 4;
}

int32_t FlipModeFromControl(const bh::data::ControlTransport_SetFlippedModeControlType& flip) {
  return (flip.vertical() ? 1 : 0) | (flip.horizontal() ? 2 : 0);
}

uint64_t SoloMask(const google::protobuf::RepeatedField<bool>& solo) {
  uint64_t mask = 0;
  for (int i = 0; i < std::min(solo.size(), 64); ++i)
    if (solo.Get(i)) mask |= uint64_t{1} << i;
  return mask;
}

void ChannelInfoFromProperties(const bh::data::Media_AudioProperties& properties, uint64_t soloMask,
                               int32_t outputChannels, _audioChannelInfo (&records)[64]) {
  const int count = std::min(properties.audio_channels_size(), 64);
  for (int i = 0; i < count; ++i) {
    const auto& channel = properties.audio_channels(i);
    _audioChannelInfo& record = records[i];
    const bool silenced = channel.muted() || (soloMask != 0 && (soloMask >> i & 1u) == 0);
    record.level = silenced ? 0.0f : static_cast<float>(channel.volume());
    record.outputCount = 0;
    for (const auto& output : channel.outputs()) {
      if (record.outputCount == 64) break;
      if (output.channel_index() < 0 || output.channel_index() >= std::min(outputChannels, 64)) continue;
      record.outputs[record.outputCount++] = output.channel_index();
    }
  }
}

}  // namespace rendering
