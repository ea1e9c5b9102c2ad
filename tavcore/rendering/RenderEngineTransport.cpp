// Transport commands of the host onto every object of a layer.
#include "tavCore.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {
constexpr TavResult kUnhandled = -1000000000;
constexpr int kAllObjects = -1;
constexpr double kNow = 0.0;
}  // namespace

TavResult RenderEngineController::ControlTransport(TavLayerIndex kind, const bh::data::ControlTransport& command) {
  int32_t layer = 0;
  {
    std::lock_guard render(renderMutex_);
    const auto found = layers_.EngineLayerFor(kind);
    if (!found) tav::ReportHandledException("Unknown TavLayerIndex to zeAPI index mapping");
    layer = found.value_or(0);
  }
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  // These only make sense on the inspector's single object; the engine is asked all the same.
  auto inspectorOnly = [&](const char* text) {
    if (layer != kInspectorEngineLayer) tav::ReportHandledException(text);
  };
  using C = bh::data::ControlTransport;
  switch (command.ControlType_case()) {
    case C::kPlay:
      engine->Play(layer, kAllObjects, kNow);
      break;
    case C::kPause:
      engine->Pause(layer, kAllObjects, kNow);
      break;
    case C::kTogglePlayback:
      engine->TogglePlayback(layer, kAllObjects, kNow);
      break;
    case C::kRewind:
      engine->Rewind(layer, kAllObjects, kNow);
      break;
    case C::kFastforward:
      engine->FastForward(layer, kAllObjects, kNow);
      break;
    case C::kSkipBack:
      engine->Skip(-command.skip_back().offset(), layer, kAllObjects, kNow);
      break;
    case C::kSkipForward:
      engine->Skip(command.skip_forward().offset(), layer, kAllObjects, kNow);
      break;
    case C::kStepBack:
      engine->StepByCount(-1, layer, kAllObjects, kNow);
      break;
    case C::kStepForward:
      engine->StepByCount(1, layer, kAllObjects, kNow);
      break;
    case C::kGoToStart:
      engine->GoToBeginning(command.go_to_start().offset(), layer, kAllObjects, kNow);
      break;
    case C::kGoToEnd:
      engine->GoToEnd(command.go_to_end().offset(), layer, kAllObjects, kNow);
      break;
    case C::kJumpToTime:
      engine->SeekToTime(command.jump_to_time().time(), layer, kAllObjects, kNow);
      break;
    case C::kScrubToTime:
      engine->SeekToTime(command.scrub_to_time().time(), layer, kAllObjects, kNow);
      break;
    case C::kJumpToPercent:
      engine->SeekToPercent(command.jump_to_percent().percent(), layer, kAllObjects, kNow);
      break;
    case C::kScrubToPercent:
      engine->SeekToPercent(command.scrub_to_percent().percent(), layer, kAllObjects, kNow);
      break;
    case C::kBeginScrub:
      engine->BeginScrub(command.begin_scrub().time(), layer, kAllObjects, kNow);
      break;
    case C::kEndScrub:
      engine->EndScrub(command.end_scrub().time(), layer, kAllObjects, kNow);
      break;
    case C::kSetPlayRate:
      engine->SetPlayRate(static_cast<float>(command.set_play_rate().play_rate()), layer, kAllObjects, kNow);
      break;
    case C::kSetScaleMode: {
      const auto& scale = command.set_scale_mode();
      engine->SetScaleMode(static_cast<zeScaleMode>(ScaleModeFromProto(scale.mode(), scale.is_blurred())),
                           static_cast<zePositionAlignment>(PositionAlignmentFromProto(scale.alignment())), layer,
                           kAllObjects, kNow);
      break;
    }
    case C::kSetFlippedMode:
      engine->SetFlipMode(static_cast<zeFlipMode>(FlipModeFromControl(command.set_flipped_mode())), layer,
                          kAllObjects, kNow);
      break;
    case C::kSetEffects:
      engine->SetEffects(EffectsFromProto(command.set_effects().effects()), layer, kAllObjects, kNow);
      break;
    case C::kUpdateEffect:
      engine->UpdateEffect(EffectFromProto(command.update_effect().effect()), layer, kAllObjects, kNow);
      break;
    case C::kSetAudioFade: {
      const auto& fade = command.set_audio_fade();
      engine->SetAudioFade(fade.should_fade_in() ? fade.fade_in_duration() : 0.0,
                           fade.should_fade_out() ? fade.fade_out_duration() : 0.0, layer, kAllObjects, kNow);
      break;
    }
    case C::kMarkIn:
      inspectorOnly("mark in point is only valid for the inspector");
      engine->SetInPoint(command.mark_in().time(), layer, kAllObjects);
      break;
    case C::kMarkOut:
      inspectorOnly("mark out point is only valid for the inspector");
      engine->SetOutPoint(command.mark_out().time(), layer, kAllObjects);
      break;
    case C::kSetRotation:
      inspectorOnly("rotation is only valid for the inspector");
      engine->SetNativeRotation(static_cast<int>(command.set_rotation().rotation()), layer, kAllObjects, kNow);
      break;
    case C::kSetAlphaType:
      inspectorOnly("alpha type is only valid for the inspector");
      engine->SetAlphaType(command.set_alpha_type().alpha_type() == 2 ? kAlphaPremultiplied : kAlphaStraight, layer,
                           kAllObjects, kNow);
      break;
    case C::kSetAudioProperties: {
      const auto& audio = command.set_audio_properties();
      _audioChannelInfo records[64];
      ChannelInfoFromProperties(audio.audio_properties(), SoloMask(audio.solo()), GetOutputChannelCount(), records);
      engine->SetAudioChannelInfo(records, audio.audio_properties().audio_channels_size(), layer, 0, 0);
      break;
    }
    default:
      tav::ReportHandledException("unhandled control action!");
      return kUnhandled;
  }
  return 0;
}

}  // namespace rendering
