#include "tavcore/triggering/engine/MediaAnalytics.h"

#include <cmath>
#include <string>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTriggerMedia.pb.h"
#include "cue.pb.h"
#include "graphicsData.pb.h"
#include "input.pb.h"
#include "tavcore/rendering/BeamwayReceivers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"

namespace tav::triggering {

namespace {

namespace media = bh::analytics::trigger::media;
using bh::data::Media;

const std::string& TavContentMarker() {
  static const std::string marker = "/TavContent/";
  return marker;
}

media::SourceType SourceOf(const Media& element) {
  const bh::data::URL& url = element.url();
  const std::string* path = nullptr;
  if (url.has_local())
    path = &url.local().path();
  else if (url.has_external())
    path = &url.external().path();
  return path && path->find(TavContentMarker()) != std::string::npos ? media::TAVCONTENT : media::LOCAL;
}

media::CompletionTarget CompletionOf(const bh::data::Cue* cue) {
  return cue ? static_cast<media::CompletionTarget>(cue->completion_target_type()) : media::NONE;
}

media::Transport_DurationRange DurationRangeOf(double end) {
  static constexpr double kBounds[] = {10, 30, 60, 300, 600, 1800, 3600, 7200};
  if (std::isnan(end)) return media::Transport::OVER_2H;
  int range = 0;
  for (double bound : kBounds) {
    if (end < bound) break;
    ++range;
  }
  return static_cast<media::Transport_DurationRange>(range);
}

void FillTransport(media::Transport& transport, const Media::TransportProperties& from, int markers) {
  transport.set_source_duration_range(DurationRangeOf(from.end_point()));
  transport.set_has_audio_ramp_in(from.fade_in_duration() > 0);
  transport.set_has_audio_ramp_out(from.fade_out_duration() > 0);
  transport.set_has_in_point(from.in_point() != 0);
  transport.set_has_out_point(from.out_point() != from.end_point());
  transport.set_play_rate(from.play_rate());
  transport.set_playback_marker_count(static_cast<uint32_t>(markers));
}

void FillTransition(media::Transition& transition, const bh::data::Action_MediaType& action,
                    const tav_data::DataWrapper<bh::data::Transition>& global) {
  transition.set_is_default(!action.has_transition());
  transition.set_name(action.has_transition() ? action.transition().effect().name()
                                              : global.Read([](const bh::data::Transition& t) { return t.effect().name(); }));
}

void FillVisual(media::VisualMedia& visual, const bh::data::Action_MediaType& action,
                const Media::DrawingProperties& drawing, bool foreground) {
  switch (action.layer_type()) {
    case bh::data::Action::LAYER_TYPE_BACKGROUND:
      visual.set_behavior(media::VisualMedia::BACKGROUND);
      break;
    case bh::data::Action::LAYER_TYPE_FOREGROUND:
      visual.set_behavior(media::VisualMedia::FOREGROUND);
      break;
    case bh::data::Action::LAYER_TYPE_INPUT:
      visual.set_behavior(media::VisualMedia::VIDEO_INPUT);
      break;
    default:
      ReportHandledException("Unknown Case");
      break;
  }
  switch (drawing.scale_behavior()) {
    case Media::SCALE_BEHAVIOR_FIT:
      visual.set_scale_mode(drawing.is_blurred() ? media::VisualMedia::BLUR : media::VisualMedia::FIT);
      break;
    case Media::SCALE_BEHAVIOR_FILL:
      visual.set_scale_mode(media::VisualMedia::FILL);
      break;
    case Media::SCALE_BEHAVIOR_STRETCH:
      visual.set_scale_mode(media::VisualMedia::STRETCH);
      break;
    default:
      ReportHandledException("Unknown Case");
      break;
  }
  visual.set_flip_mode(static_cast<media::VisualMedia_FlipMode>((drawing.flipped_horizontally() ? 1 : 0) +
                                                                (drawing.flipped_vertically() ? 2 : 0)));
  const int rotation = drawing.native_rotation();
  if (rotation == 90 || rotation == 180 || rotation == 270)
    visual.set_native_rotation(static_cast<media::VisualMedia_NativeRotation>(rotation));
  visual.mutable_resolution()->set_width(static_cast<uint32_t>(std::trunc(drawing.natural_size().width())));
  visual.mutable_resolution()->set_height(static_cast<uint32_t>(std::trunc(drawing.natural_size().height())));
  uint32_t enabled = 0;
  for (const auto& effect : drawing.effects()) enabled += effect.enabled() ? 1 : 0;
  visual.set_enabled_effects_count(enabled);
  visual.set_has_effect_preset(drawing.has_selected_effect_preset_uuid());
  DocumentStateStore& store = DocumentStateStore::Instance();
  const bool input = action.layer_type() == bh::data::Action::LAYER_TYPE_INPUT;
  FillTransition(*visual.mutable_transition(), action,
                 foreground && !input ? store.global_foreground_transition : store.global_background_transition);
}

}  // namespace

std::optional<bh::analytics::Event> MediaActionEvent(const bh::data::Action_MediaType& action,
                                                     const bh::data::Cue* cue, bool foreground) {
  const Media& element = action.element();
  bh::analytics::Event event;
  switch (element.TypeProperties_case()) {
    case Media::kVideo: {
      media::Video* video = event.mutable_trigger_media_video();
      const auto& type = element.video();
      FillVisual(*video->mutable_visual_media(), action, type.drawing(), foreground);
      video->set_playback_behavior(static_cast<media::Video_PlaybackBehavior>(type.transport().playback_behavior()));
      video->set_completion_target(CompletionOf(cue));
      video->set_soft_loop_enabled(type.video().soft_loop());
      video->set_soft_loop_duration(type.video().soft_loop_duration());
      video->set_frame_rate(type.video().frame_rate());
      video->set_audio_channel_count(static_cast<uint32_t>(type.audio().audio_channels_size()));
      FillTransport(*video->mutable_transport(), type.transport(), action.markers_size());
      video->set_source_type(SourceOf(element));
      return event;
    }
    case Media::kAudio: {
      media::Audio* audio = event.mutable_trigger_media_audio();
      const auto& type = element.audio();
      audio->set_behavior(action.audio().audio_type() == bh::data::Action_MediaType::Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND
                              ? media::Audio::SOUND
                              : media::Audio::TUNE);
      if (cue && cue->completion_target_type() == bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT) {
        audio->set_playback_behavior(media::Audio::NEXT);
      } else if (type.transport().playback_behavior() == Media::TransportProperties::PLAYBACK_BEHAVIOR_LOOP) {
        audio->set_playback_behavior(media::Audio::LOOP);
      } else if (type.transport().playback_behavior() != Media::TransportProperties::PLAYBACK_BEHAVIOR_STOP) {
        ReportHandledException("Unknown Case");
      }
      FillTransition(*audio->mutable_transition(), action, DocumentStateStore::Instance().global_audio_transition);
      audio->set_audio_channel_count(static_cast<uint32_t>(type.audio().audio_channels_size()));
      FillTransport(*audio->mutable_transport(), type.transport(), action.markers_size());
      audio->set_source_type(SourceOf(element));
      return event;
    }
    case Media::kImage: {
      media::Image* image = event.mutable_trigger_media_image();
      FillVisual(*image->mutable_visual_media(), action, element.image().drawing(), foreground);
      image->set_completion_target(CompletionOf(cue));
      image->set_source_type(SourceOf(element));
      return event;
    }
    case Media::kLiveVideo: {
      media::VideoInput* input = event.mutable_trigger_media_video_input();
      FillVisual(*input->mutable_visual_media(), action, element.live_video().drawing(), foreground);
      input->set_source_type(SourceOf(element));
      return event;
    }
    default:
      return std::nullopt;
  }
}

void SetVideoInputMode(bh::analytics::Event& event, int32_t width, int32_t height, double frameRate,
                       int32_t audioChannels) {
  media::VideoInput* input = event.mutable_trigger_media_video_input();
  input->mutable_visual_media()->mutable_resolution()->set_width(static_cast<uint32_t>(width));
  input->mutable_visual_media()->mutable_resolution()->set_height(static_cast<uint32_t>(height));
  input->set_frame_rate(frameRate);
  input->set_audio_channel_count(static_cast<uint32_t>(audioChannels));
}

std::optional<bh::analytics::Event> BeamwayTriggerEvent(const Media& media) {
  if (!media.has_live_video()) return std::nullopt;
  const Media::LiveVideoProperties& live = media.live_video().live_video();
  std::optional<bh::analytics::Event> event;
  const auto shows = [&event](const Media::VideoDevice& receiver) {
    event.emplace().mutable_trigger_media_beamway_video()->set_password_enabled(receiver.beamway().password_enabled());
  };
  const auto sounds = [&event](const Media::VideoDevice& receiver) {
    event.emplace().mutable_trigger_media_beamway_audio()->set_password_enabled(receiver.beamway().password_enabled());
  };
  auto& store = DocumentStateStore::Instance();
  if (rendering::IsBeamwayReceiver(live.video_device())) {
    shows(live.video_device());
  } else if (live.has_audio_device()) {
    store.audio_inputs.Read([&](const std::vector<bh::data::AudioInput>& inputs) {
      for (const bh::data::AudioInput& input : inputs)
        if (input.has_video_device() && rendering::IsBeamwayReceiver(input.video_device()) &&
            input.video_device().unique_id() == live.audio_device().unique_id()) {
          sounds(input.video_device());
          return;
        }
    });
  } else {
    store.video_inputs.Read([&](const std::vector<bh::data::VideoInput>& inputs) {
      const int32_t index = live.live_video_index();
      if (index < 0 || static_cast<size_t>(index) >= inputs.size()) return;
      const bh::data::VideoInput& input = inputs[static_cast<size_t>(index)];
      if (rendering::IsBeamwayReceiver(input.video_input_device()))
        shows(input.video_input_device());
      else if (input.has_video_device() && rendering::IsBeamwayReceiver(input.video_device()))
        sounds(input.video_device());
    });
  }
  return event;
}

}  // namespace tav::triggering
