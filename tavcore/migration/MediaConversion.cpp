// Image, video and live video elements as media records.
#include "cue.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/migration/MigrationLog.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tavcore/migration/Utf8.h"
#include "tavcore/migration/XMLAttribute.h"
#include "tavcore/runtime/StringHelpers.h"
#include "url.pb.h"

namespace tav {

using namespace migration;

TavResult Tav6Tav7DocumentMigration::ConvertImageElement(xmlNode* node, bh::data::Slide_Element* element,
                                                         bh::data::Media* media, MessageLog* log) {
  media->mutable_uuid()->set_string(NewUuid());
  ReadMediaMetadata(node, media->mutable_metadata());
  ReadMediaSource(node, media);
  return ConvertDrawingProperties(node, element, media->mutable_image()->mutable_drawing(), log);
}

TavResult Tav6Tav7DocumentMigration::ConvertVideoElement(xmlNode* node, bh::data::Cue* cue,
                                                         bh::data::Slide_Element* element, bh::data::Media* media,
                                                         MessageLog* log) {
  media->mutable_uuid()->set_string(NewUuid());
  ReadMediaMetadata(node, media->mutable_metadata());
  ReadMediaSource(node, media);
  bh::data::Media_VideoTypeProperties* video = media->mutable_video();
  if (TavResult result = ConvertDrawingProperties(node, element, video->mutable_drawing(), log); result != kOk)
    return result;
  ReadAudioProperties(node, video->mutable_audio());
  if (TavResult result = ReadTransportProperties(node, video->mutable_transport()); result != kOk) return result;
  return ReadVideoProperties(node, cue, video);
}

TavResult Tav6Tav7DocumentMigration::ConvertLiveVideoElement(xmlNode* node, bh::data::Slide_Element* element,
                                                             bh::data::Media* media, MessageLog* log) {
  media->mutable_uuid()->set_string(NewUuid());
  ReadMediaMetadata(node, media->mutable_metadata());
  bh::data::Media_LiveVideoTypeProperties* live = media->mutable_live_video();
  if (TavResult result = ConvertDrawingProperties(node, element, live->mutable_drawing(), log); result != kOk)
    return result;
  ReadAudioProperties(node, live->mutable_audio());
  if (TavResult result = ReadLiveVideoDevice(node, live->mutable_live_video()); result != kOk) return result;
  return ReadLiveAudioDevice(node, live->mutable_live_video());
}

void Tav6Tav7DocumentMigration::ReadMediaMetadata(xmlNode* node, bh::data::Media_Metadata* metadata) {
  XMLAttribute name(node, "manufactureName");
  if (name.Exists()) metadata->set_manufacture_name(name.Value);
  XMLAttribute url(node, "manufactureURL");
  if (url.Exists() && !url.Value.empty()) metadata->mutable_manufacture_url()->set_absolute_string(url.Value);
  XMLAttribute format(node, "format");
  if (format.Exists()) metadata->set_format(format.Value);
}

TavResult Tav6Tav7DocumentMigration::ReadMediaSource(xmlNode* node, bh::data::Media* media) {
  XMLAttribute source(node, "source");
  bh::data::URL* url = media->mutable_url();
  if (!source.Exists()) {
    LogError("No attribute for source found for a mediaElementNode node");
    return kOk;
  }
  std::string decoded = UrlDecode(source.Value);
  // Escapes that decode to bytes no text can hold leave the source as it was written.
  url->set_absolute_string(IsValidUtf8(decoded) ? std::move(decoded) : source.Value);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ConvertDrawingProperties(xmlNode* node, bh::data::Slide_Element* element,
                                                              bh::data::Media_DrawingProperties* drawing,
                                                              MessageLog* log) {
  XMLAttribute horizontal(node, "flippedHorizontally");
  if (!horizontal.Exists()) LogError("No attribute flippedHorizontally found for a mediaElementNode node");
  drawing->set_flipped_horizontally(horizontal.ToBool());
  XMLAttribute vertical(node, "flippedVertically");
  if (!vertical.Exists()) LogError("No attribute flippedVertically found for a mediaElementNode node");
  drawing->set_flipped_vertically(vertical.ToBool());

  XMLAttribute scale(node, "scaleBehavior");
  const int32_t behaviour = scale.ToLong();
  if (!scale.Exists() || behaviour < 0 || behaviour > 3) {
    LogError("No attribute scaleBehavior found for a mediaElementNode node");
    drawing->set_scale_behavior(bh::data::Media::SCALE_BEHAVIOR_FIT);
  } else if (behaviour == 0) {
    drawing->set_scale_behavior(bh::data::Media::SCALE_BEHAVIOR_FIT);
  } else if (behaviour == 1) {
    drawing->set_scale_behavior(bh::data::Media::SCALE_BEHAVIOR_FILL);
  } else if (behaviour == 2) {
    drawing->set_scale_behavior(bh::data::Media::SCALE_BEHAVIOR_CUSTOM);
    if (ComputeCustomImageBounds(node, element, drawing, log) != kOk)
      drawing->set_scale_behavior(bh::data::Media::SCALE_BEHAVIOR_FIT);
  } else {
    drawing->set_scale_behavior(bh::data::Media::SCALE_BEHAVIOR_STRETCH);
  }
  drawing->set_scale_alignment(bh::data::Media::SCALE_ALIGNMENT_MIDDLE_CENTER);

  XMLAttribute natural(node, "naturalSize");
  if (natural.Exists() && ParseSizeString(drawing->mutable_natural_size(), natural.Value) != kOk)
    drawing->clear_natural_size();

  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !NameIs(child, "array")) continue;
    XMLAttribute name(child, "bhXMLIvarName");
    if (!name.Exists()) {
      LogError("Found an dictionary without a proper IvarName");
      return kMalformed;
    }
    if (name.Equals("effects")) ConvertEffectArray(child, drawing, log);
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ComputeCustomImageBounds(xmlNode* node, bh::data::Slide_Element* element,
                                                              bh::data::Media_DrawingProperties* drawing,
                                                              MessageLog*) {
  XMLAttribute scaleSize(node, "scaleSize");
  if (!scaleSize.Exists()) {
    LogError("No attribute scaleSize found for a mediaElementNode node");
    return kMalformed;
  }
  XMLAttribute imageOffset(node, "imageOffset");
  if (!imageOffset.Exists()) {
    LogError("No attribute imageOffset found for a mediaElementNode node");
    return kMalformed;
  }
  double frameWidth = 0, frameHeight = 0;
  if (element != nullptr) {
    frameWidth = element->element().bounds().size().width();
    frameHeight = element->element().bounds().size().height();
  } else {
    XMLAttribute natural(node, "naturalSize");
    if (!natural.Exists()) return kOk;
    bh::data::Graphics_Size size;
    if (ParseSizeString(&size, natural.Value) == kOk) {
      frameWidth = size.width();
      frameHeight = size.height();
    }
  }
  bh::data::Graphics_Size scale;
  if (ParseSizeString(&scale, scaleSize.Value) != kOk) return kMalformed;
  bh::data::Graphics_Rect* bounds = drawing->mutable_custom_image_bounds();
  bounds->mutable_size()->set_width(scale.width() * frameWidth);
  bounds->mutable_size()->set_height(scale.height() * frameHeight);
  bh::data::Graphics_Size offset;
  if (ParseSizeString(&offset, imageOffset.Value) != kOk) return kMalformed;
  auto origin = [](double extent, double factor, double shift) {
    const double k = factor != 1.0 ? shift / (factor - 1.0) : 0.0;
    return (extent - factor * extent) * 0.5 - k * (extent - factor * extent);
  };
  bounds->mutable_origin()->set_x(origin(frameWidth, scale.width(), offset.width()));
  bounds->mutable_origin()->set_y(origin(frameHeight, scale.height(), offset.height()));
  return kOk;
}

void Tav6Tav7DocumentMigration::ReadAudioProperties(xmlNode* node, bh::data::Media_AudioProperties* audio) {
  XMLAttribute audioVolume(node, "audioVolume");
  XMLAttribute volume(node, "volume");
  audio->set_volume(audioVolume.Exists() ? audioVolume.ToDouble() : volume.Exists() ? volume.ToDouble() : 1.0);
  audio->set_is_custom_mapping(false);
}

TavResult Tav6Tav7DocumentMigration::ReadTransportProperties(xmlNode* node,
                                                             bh::data::Media_TransportProperties* transport) {
  XMLAttribute rate(node, "playRate");
  if (!rate.Exists()) LogError("No attribute playRate found for a mediaElementNode node");
  transport->set_play_rate(rate.Exists() ? rate.ToDouble() : 1.0);
  XMLAttribute timeScale(node, "timeScale");
  if (!timeScale.Exists()) LogError("No attribute timeScale found for a mediaElementNode node");
  const double t = timeScale.ToLong();
  auto scaled = [t](double value) { return t != 0 ? value / t : value; };
  XMLAttribute inPoint(node, "inPoint");
  if (!inPoint.Exists()) LogError("No attribute inPoint found for a mediaElementNode node");
  transport->set_in_point(scaled(inPoint.ToDouble()));
  XMLAttribute outPoint(node, "outPoint");
  if (!outPoint.Exists()) LogError("No attribute set_out_point found for a mediaElementNode node");
  transport->set_out_point(scaled(outPoint.ToDouble()));
  XMLAttribute endPoint(node, "endPoint");
  if (!endPoint.Exists()) {
    LogError("No attribute endPoint found for a mediaElementNode node");
    if (!NameIs(node, "BHAudioElement")) return kMalformed;
  }
  const double end = endPoint.Exists() ? endPoint.ToDouble() : outPoint.ToDouble();
  transport->set_end_point(end == 0 ? transport->out_point() : scaled(end));
  XMLAttribute playback(node, "playbackBehavior");
  XMLAttribute loop(node, "loopBehavior");
  const int32_t b = playback.Exists() ? playback.ToLong() : loop.Exists() ? loop.ToLong() : 0;
  if (b == 0) {
    transport->set_playback_behavior(bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_STOP);
  } else if (b == 1 || b == 4) {
    transport->set_playback_behavior(bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_LOOP);
  } else {
    LogInfo("playbackBehavior %i of invalid type found for a mediaElementNode. Will set media to stop.", b);
    transport->set_playback_behavior(bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_STOP);
  }
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ReadVideoProperties(xmlNode* node, bh::data::Cue* cue,
                                                         bh::data::Media_VideoTypeProperties* videoType) {
  bh::data::Media_VideoProperties* video = videoType->mutable_video();
  XMLAttribute playback(node, "playbackBehavior");
  if (!playback.Exists()) {
    LogError("No attribute playbackBehavior found for a mediaElementNode node");
    if (cue) cue->set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_NONE);
  } else {
    switch (playback.ToLong()) {
      case 0:
      case 1:
        if (cue) cue->set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_NONE);
        break;
      case 2:
        if (cue) cue->set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT);
        break;
      case 3:
        if (cue) cue->set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_CUE);
        break;
      case 4:
        video->set_soft_loop(true);
        video->set_soft_loop_duration(1.0);
        break;
      default:
        video->set_soft_loop(false);
        break;
    }
  }
  XMLAttribute frameRate(node, "frameRate");
  if (!frameRate.Exists()) {
    LogError("No attribute frameRate found for a videoElementNode node");
    return kMalformed;
  }
  video->set_frame_rate(frameRate.ToDouble());
  XMLAttribute fieldType(node, "fieldType");
  switch (fieldType.ToLong()) {
    case 0:
      video->set_field_type(bh::data::Media_VideoProperties::FIELD_TYPE_UNKNOWN);
      break;
    case 1:
      video->set_field_type(bh::data::Media_VideoProperties::FIELD_TYPE_PROGRESSIVE);
      break;
    case 2:
      video->set_field_type(bh::data::Media_VideoProperties::FIELD_TYPE_INTERLACED_UPPER_FIRST);
      break;
    case 3:
      video->set_field_type(bh::data::Media_VideoProperties::FIELD_TYPE_INTERLACED_LOWER_FIRST);
      break;
    default:
      LogError("fieldType %s found isn't accepted for a videoElementNode node", fieldType.Value.c_str());
      return kMalformed;
  }
  video->set_end_behavior(bh::data::Media_VideoProperties::END_BEHAVIOR_STOP);
  video->set_thumbnail_position(-1.0);
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ReadLiveVideoDevice(xmlNode* node, bh::data::Media_LiveVideoProperties* live) {
  bh::data::Media_VideoDevice* device = live->mutable_video_device();
  XMLAttribute name(node, "videoSourceModelName");
  if (!name.Exists()) {
    LogError("No attribute videoSourceModelName found for a liveVideoElementNode node");
    return kMalformed;
  }
  device->set_name(name.Value);
  XMLAttribute id(node, "videoSourceID");
  if (!id.Exists()) LogError("No attribute videoSourceID found for a liveVideoElementNode node");
  device->set_unique_id(id.Value);
  XMLAttribute model(node, "videoSourceModelID");
  if (!model.Exists()) LogError("No attribute videoSourceModelID found for a liveVideoElementNode node");
  device->set_model_id(model.Value);
  XMLAttribute format(node, "videoFormatIndex");
  if (!format.Exists()) LogError("No attribute videoFormatIndex found for a liveVideoElementNode node");
  device->set_format_index(format.ToUnsignedLong());
  return kOk;
}

TavResult Tav6Tav7DocumentMigration::ReadLiveAudioDevice(xmlNode* node, bh::data::Media_LiveVideoProperties* live) {
  bh::data::Media_AudioDevice* device = live->mutable_audio_device();
  XMLAttribute name(node, "audioSourceModelName");
  if (!name.Exists()) {
    LogError("No attribute audioSourceModelName found for a liveVideoElementNode node");
    return kMalformed;
  }
  device->set_name(name.Value);
  XMLAttribute id(node, "audioSourceID");
  if (!id.Exists()) LogError("No attribute audioSourceID found for a liveVideoElementNode node");
  device->set_unique_id(id.Value);
  XMLAttribute model(node, "audioSourceModelID");
  if (!model.Exists()) LogError("No attribute audioSourceModelID found for a liveVideoElementNode node");
  device->set_model_id(model.Value);
  return kOk;
}

}  // namespace tav
