#include "tavcore/rendering/MediaRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "digitalAudio.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/public/zePlayerRecords.h"

namespace rendering {

namespace {

// ln 10 / 20: decibels to gain through e^x.
constexpr double kDecibelToGain = 0.11512925464970228;

using MediaKind = bh::data::Media::TypePropertiesCase;

void ResetPrerollTiming(float& playRate, double& inPoint, double& outPoint, double& fadeIn, double& fadeOut,
                        bool& inspector) {
  playRate = 1.0f;
  inPoint = outPoint = fadeIn = fadeOut = 0.0;
  inspector = false;
}

// The transport's timing and loop; an absent play rate keeps the reset's 1.0 (a rate of 0 would
// play at the engine's slowest).
template <typename Props>
void TimingFromTransport(Props& props, const bh::data::Media_TransportProperties& transport) {
  props.playbackBehavior.behavior = transport.playback_behavior();
  if (transport.playback_behavior() == 3) props.playbackBehavior.loopDuration = static_cast<float>(transport.loop_time());
  if (transport.playback_behavior() == 2) props.playbackBehavior.loopCount = static_cast<int32_t>(transport.times_to_loop());
  props.playbackBehavior.softLoop = 0;
  if (transport.play_rate() != 0.0) props.playRate = static_cast<float>(transport.play_rate());
  props.inPoint = transport.in_point();
  props.outPoint = transport.out_point();
  props.fadeInDuration = transport.should_fade_in() ? transport.fade_in_duration() : 0.0;
  props.fadeOutDuration = transport.should_fade_out() ? transport.fade_out_duration() : 0.0;
}

}  // namespace

TavTransportStatus TavTransportStatus::Default() {
  TavTransportStatus status;
  std::fill_n(status.peakLevels, 16, -100.0);
  std::fill_n(status.rmsLevels, 16, -100.0);
  return status;
}

void CopyTransportStatus(TavTransportStatus& to, const _transportStatus& from) {
  to.isPlaying = from.playing;
  to.isScrubbing = from.scrubbing;
  to.playRate = from.playRate;
  to.frameRate = from.frameRate;
  to.currentTime = from.position;
  to.timeRemaining = from.remaining;
  std::memcpy(to.peakLevels, from.peakLevels, sizeof to.peakLevels);
  std::memcpy(to.rmsLevels, from.rmsLevels, sizeof to.rmsLevels);
  to.channelCount = from.channelCount;
  to.loopCount = from.loopIteration;
}

void CropRectFromDrawing(float (&rect)[4], const bh::data::Media_DrawingProperties& drawing) {
  if (!drawing.crop_enable()) {
    std::fill_n(rect, 4, 0.0f);
    return;
  }
  const double w = drawing.natural_size().width(), h = drawing.natural_size().height();
  double l = drawing.crop_insets().left(), r = drawing.crop_insets().right();
  double t = drawing.crop_insets().top(), b = drawing.crop_insets().bottom();
  if (drawing.flipped_horizontally()) std::swap(l, r);
  if (drawing.flipped_vertically()) std::swap(t, b);
  double out[4];
  switch (drawing.native_rotation()) {
    case 90:
      out[0] = r, out[1] = t, out[2] = h - l, out[3] = w - b;
      break;
    case 180:
      out[0] = r, out[1] = b, out[2] = w - l, out[3] = h - t;
      break;
    case 270:
      out[0] = l, out[1] = b, out[2] = h - r, out[3] = w - t;
      break;
    default:
      out[0] = l, out[1] = t, out[2] = w - r, out[3] = h - b;
  }
  for (int i = 0; i < 4; ++i) rect[i] = static_cast<float>(out[i]);
}

int32_t RetriggerFromProto(int setting) { return setting >= 1 && setting <= 3 ? setting : 0; }

bool IsPremultipliedAlpha(int alphaType) { return alphaType == 2; }

_endBehaviorProps EndBehaviorFromProto(const bh::data::Media& media) {
  _endBehaviorProps end;
  end.mode = 0;
  end.duration = 1.0f;
  end.color[0] = end.color[1] = end.color[2] = 0.0f;
  end.color[3] = 1.0f;
  const int behavior = media.has_video() ? media.video().video().end_behavior() : 0;
  switch (behavior) {
    case 0:
      break;
    case 1:
    case 2:
      end.mode = 1;
      end.duration = 0.1f;
      end.color[3] = behavior == 1 ? 1.0f : 0.0f;
      break;
    case 3:
    case 4:
      end.mode = 1;
      end.duration = 0.5f;
      end.color[3] = behavior == 3 ? 1.0f : 0.0f;
      break;
    case INT32_MIN:
    case INT32_MAX:
      tav::ReportHandledException("invalid case");
      break;
    default:
      break;
  }
  return end;
}

void ChannelInfoFromAudioProperties(_audioChannelInfo (&channels)[64], const bh::data::Media_AudioProperties& audio,
                                    int32_t mappedChannels, uint32_t mask) {
  const int count = std::min(audio.audio_channels_size(), 64);
  for (int i = 0; i < count; ++i) {
    const auto& channel = audio.audio_channels(i);
    _audioChannelInfo& record = channels[i];
    if (channel.muted() || (mask != 0 && (mask >> (i % 32) & 1u) == 0)) {
      record.level = 0.0f;
      record.outputCount = 0;
      continue;
    }
    record.level = static_cast<float>(std::exp(channel.volume() * kDecibelToGain));
    if (audio.is_custom_mapping()) {
      record.outputCount = std::min(channel.outputs_size(), 64);
      for (int o = 0; o < record.outputCount; ++o) record.outputs[o] = channel.outputs(o).channel_index();
    } else if (audio.audio_channels_size() == 1) {
      record.outputCount = std::clamp(mappedChannels, 0, 2);
      record.outputs[0] = 0;
      record.outputs[1] = 1;
    } else if (mappedChannels <= 0) {
      record.outputCount = 0;
    } else {
      record.outputCount = 1;
      record.outputs[0] = i % mappedChannels;
    }
  }
}

void ChannelInfoFromRouting(_audioChannelInfo (&channels)[64], const bh::data::DigitalAudio_Device_Routing& routing) {
  for (auto& channel : channels) {
    channel.level = 0.0f;
    channel.delay = 0.0f;
    channel.outputCount = 0;
    std::fill_n(channel.outputs, 64, 0);
  }
  for (int i = 0; i < std::min(routing.channels_size(), 64); ++i) {
    const auto& channel = routing.channels(i);
    channels[i].level = channel.mute_enable() ? 0.0f : static_cast<float>(std::exp(channel.level() * kDecibelToGain));
    channels[i].delay = static_cast<float>(channel.audio_delay());
  }
  for (const auto& map : routing.map()) {
    if (map.channel_index() >= 64) continue;
    _audioChannelInfo& record = channels[map.channel_index()];
    record.outputCount = std::min(map.mapped_indices_size(), 64);
    for (int o = 0; o < record.outputCount; ++o) record.outputs[o] = static_cast<int32_t>(map.mapped_indices(o));
  }
}

void ApplyDeviceRouting(const bh::data::DigitalAudio_Device_Routing* routing, double* level,
                        std::array<_audioChannelInfo, 64>* channels, int32_t* count) {
  _audioChannelInfo records[64];
  if (!routing) {
    *level = 0.0;
    *count = 0;
    ChannelInfoFromRouting(records, bh::data::DigitalAudio_Device_Routing());
  } else {
    const auto& master = routing->master_channel();
    *level = master.mute_enable() ? 0.0 : std::exp(master.level() * kDecibelToGain);
    *count = std::min(routing->channels_size(), 64);
    ChannelInfoFromRouting(records, *routing);
  }
  std::copy(std::begin(records), std::end(records), channels->begin());
}

void PrerollVideoPropsFromMedia(_prerollVideoProps& props, const bh::data::Media& media) {
  ResetPrerollTiming(props.playRate, props.inPoint, props.outPoint, props.fadeInDuration, props.fadeOutDuration,
                     props.inspector);
  CropRectFromDrawing(props.cropRect, media.image().drawing());
  switch (media.TypeProperties_case()) {
    case MediaKind::TYPEPROPERTIES_NOT_SET:
      tav::ReportHandledException("shouldn't request preroll video props for unknown type");
      break;
    case MediaKind::kAudio:
      tav::ReportHandledException("shouldn't request preroll video props for audio type");
      break;
    case MediaKind::kLiveVideo:
      tav::ReportHandledException("shouldn't request preroll video props for live video type");
      break;
    case MediaKind::kWebContent:
      tav::ReportHandledException("shouldn't request preroll video props for webcontent type");
      break;
    case MediaKind::kImage:
      props.nativeRotation = media.image().drawing().native_rotation();
      props.premultipliedAlpha = IsPremultipliedAlpha(media.image().drawing().alpha_type()) ? 1 : 0;
      break;
    case MediaKind::kVideo: {
      const auto& video = media.video();
      props.nativeRotation = video.drawing().native_rotation();
      props.premultipliedAlpha = IsPremultipliedAlpha(video.drawing().alpha_type()) ? 1 : 0;
      TimingFromTransport(props, video.transport());
      if (video.video().soft_loop()) {
        props.playbackBehavior.softLoop = 1;
        props.playbackBehavior.softLoopDuration = static_cast<float>(video.video().soft_loop_duration());
      }
      break;
    }
  }
}

void PrerollAudioPropsFromMedia(_prerollAudioProps& props, const bh::data::Media& media) {
  ResetPrerollTiming(props.playRate, props.inPoint, props.outPoint, props.fadeInDuration, props.fadeOutDuration,
                     props.inspector);
  switch (media.TypeProperties_case()) {
    case MediaKind::TYPEPROPERTIES_NOT_SET:
      tav::ReportHandledException("shouldn't request preroll audio props for unknown type");
      break;
    case MediaKind::kImage:
      tav::ReportHandledException("shouldn't request preroll audio props for image type");
      break;
    case MediaKind::kVideo:
      tav::ReportHandledException("shouldn't request preroll audio props for video type");
      break;
    case MediaKind::kLiveVideo:
      tav::ReportHandledException("shouldn't request preroll audio props for live video type");
      break;
    case MediaKind::kWebContent:
      tav::ReportHandledException("shouldn't request preroll audio props for webcontent type");
      break;
    case MediaKind::kAudio:
      TimingFromTransport(props, media.audio().transport());
      break;
  }
}

void TriggerPropsFromMedia(_triggerProps& props, const bh::data::Media& media, int32_t mappedChannels) {
  const bh::data::Media_DrawingProperties* drawing = nullptr;
  const bh::data::Media_AudioProperties* audio = nullptr;
  switch (media.TypeProperties_case()) {
    case MediaKind::kAudio:
      audio = &media.audio().audio();
      break;
    case MediaKind::kImage:
      drawing = &media.image().drawing();
      break;
    case MediaKind::kVideo:
      drawing = &media.video().drawing();
      audio = &media.video().audio();
      break;
    case MediaKind::kLiveVideo:
      drawing = &media.live_video().drawing();
      audio = &media.live_video().audio();
      break;
    default:
      return;
  }
  if (drawing) {
    CropRectFromDrawing(props.cropRect, *drawing);
    props.scaleMode = ScaleModeFromProto(drawing->scale_behavior(), drawing->is_blurred());
    props.positionAlignment = PositionAlignmentFromProto(drawing->scale_alignment());
    props.flipMode = (drawing->flipped_horizontally() ? 2 : 0) + (drawing->flipped_vertically() ? 1 : 0);
  }
  if (audio) {
    props.volume = static_cast<float>(audio->volume());
    props.level = 1.0f;
    ChannelInfoFromAudioProperties(props.channels, *audio, mappedChannels, 0);
  }
  if (media.has_video()) props.endBehavior = EndBehaviorFromProto(media);
}

}  // namespace rendering
