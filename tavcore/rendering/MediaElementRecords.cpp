#include "tavcore/rendering/MediaElementRecords.h"

#include <algorithm>
#include <cmath>

#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaLayers.h"
#include "tavcore/runtime/Log.h"

namespace rendering {

namespace {

constexpr int32_t kCustomScale = 2;

// The element's own flips (Graphics.Element.FlipMode): 1 vertical, 2 horizontal, 3 both.
int32_t ElementFlipOf(const bh::data::Slide_Element& element) {
  const int flip = element.element().flipmode();
  return flip >= 0 && flip <= 3 ? flip : 0;
}

void MirrorCustomRect(float (&rect)[4], float& rotation, int32_t flips, const float (&element)[2]) {
  if (flips & 2) {
    rect[0] = element[0] - rect[0] - rect[2];
    rotation = -rotation;
  }
  if (flips & 1) {
    rect[1] = element[1] - rect[1] - rect[3];
    rotation = -rotation;
  }
}

}  // namespace

void RectFromProto(float (&out)[4], const bh::data::Graphics_Rect& rect) {
  out[0] = static_cast<float>(rect.origin().x());
  out[1] = static_cast<float>(rect.origin().y());
  out[2] = static_cast<float>(rect.size().width());
  out[3] = static_cast<float>(rect.size().height());
}

void SizeFromProto(float (&out)[2], const bh::data::Graphics_Size& size) {
  out[0] = static_cast<float>(size.width());
  out[1] = static_cast<float>(size.height());
}

void FitCustomRect(float (&rect)[4], float& rotation, int32_t& scaleMode, int32_t alignment, int32_t flips,
                   float nativeRotation, const float (&crop)[4], const float (&element)[2], const float (&media)[2]) {
  switch (scaleMode) {
    case 0:
    case 1:
    case 4: {
      if (!(media[0] > 0.0f) || !(media[1] > 0.0f)) return;
      float content[2] = {media[0], media[1]};
      if (crop[0] != 0.0f || crop[1] != 0.0f || crop[2] != 0.0f || crop[3] != 0.0f) {
        content[0] = crop[2] - crop[0];
        content[1] = crop[3] - crop[1];
      } else if (nativeRotation == 90.0f || nativeRotation == 270.0f) {
        std::swap(content[0], content[1]);
      }
      const float sx = element[0] / content[0], sy = element[1] / content[1];
      const float s = scaleMode == 1 ? (sy > sx ? sy : sx) : (sy < sx ? sy : sx);
      static constexpr float kAcross[9] = {0, 0.5f, 1, 0, 0.5f, 1, 0, 0.5f, 1};
      static constexpr float kDown[9] = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
      const bool known = alignment >= 0 && alignment <= 8;
      const float fx = known ? kAcross[alignment] : 0.5f, fy = known ? kDown[alignment] : 0.5f;
      rect[2] = s * content[0];
      rect[3] = s * content[1];
      rect[0] = fx * (element[0] - rect[2]);
      rect[1] = fy * (element[1] - rect[3]);
      rotation = 0.0f;
      break;
    }
    case 3:
      rect[0] = rect[1] = 0.0f;
      rect[2] = element[0];
      rect[3] = element[1];
      rotation = 0.0f;
      break;
    case kCustomScale:
      tav::ReportHandledException("customRect should already be initialized in this case");
      return;
    default:
      break;
  }
  scaleMode = kCustomScale;
  MirrorCustomRect(rect, rotation, flips, element);
}

void VideoElementPictureFromDrawing(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                                    const bh::data::Media_DrawingProperties& drawing, const float (&mediaSize)[2]) {
  layers::ElementHeaderFromProto(&record, element);
  record.scaleMode = ScaleModeFromProto(drawing.scale_behavior(), drawing.is_blurred());
  record.positionAlignment = PositionAlignmentFromProto(drawing.scale_alignment());
  const int32_t elementFlip = ElementFlipOf(element);
  const int32_t drawingFlip = (drawing.flipped_horizontally() ? 2 : 0) + (drawing.flipped_vertically() ? 1 : 0);
  record.mediaFlipMode = elementFlip;
  record.flipMode = drawingFlip;
  CropRectFromDrawing(record.sourceRect, drawing);
  record.nativeRotation = static_cast<float>(drawing.native_rotation());
  float box[2];
  SizeFromProto(box, element.element().bounds().size());
  if (record.scaleMode == kCustomScale) {
    RectFromProto(record.customBounds, drawing.custom_image_bounds());
    record.customScale = static_cast<float>(drawing.custom_image_rotation());
    MirrorCustomRect(record.customBounds, record.customScale, elementFlip, box);
    return;
  }
  record.cropEnabled = record.scaleMode == 4;
  record.cropInsets[0] = record.cropInsets[1] = 0.0f;
  record.cropInsets[2] = box[0];
  record.cropInsets[3] = box[1];
  float media[2];
  if (mediaSize[0] > 0.0f && mediaSize[1] > 0.0f)
    media[0] = mediaSize[0], media[1] = mediaSize[1];
  else
    SizeFromProto(media, drawing.natural_size());
  FitCustomRect(record.customBounds, record.customScale, record.scaleMode, record.positionAlignment,
                drawingFlip ^ elementFlip, record.nativeRotation, record.sourceRect, box, media);
}

void VideoElementFromMediaFill(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                               const bh::data::Media& media, int32_t mappedChannels) {
  static constexpr float kNoOverride[2] = {0.0f, 0.0f};
  if (media.has_video()) {
    const auto& video = media.video();
    VideoElementPictureFromDrawing(record, element, video.drawing(), kNoOverride);
    record.alphaType = IsPremultipliedAlpha(video.drawing().alpha_type()) ? 1 : 0;
    ChannelInfoFromAudioProperties(record.channels, video.audio(), mappedChannels, 0);
    _prerollVideoProps timing;
    PrerollVideoPropsFromMedia(timing, media);
    record.playbackBehavior = timing.playbackBehavior;
    record.playRate = timing.playRate;
    record.inPoint = timing.inPoint;
    record.outPoint = timing.outPoint;
    record.fadeInDuration = timing.fadeInDuration;
    record.fadeOutDuration = timing.fadeOutDuration;
    record.endBehavior = EndBehaviorFromProto(media);
    record.retrigger = RetriggerFromProto(video.transport().retrigger());
    return;
  }
  if (!media.has_image()) tav::ReportHandledException("Must be a media fill type!");
  const auto& drawing = media.image().drawing();
  VideoElementPictureFromDrawing(record, element, drawing, kNoOverride);
  record.alphaType = IsPremultipliedAlpha(drawing.alpha_type()) ? 1 : 0;
}

void MakeMediaElementRecords(MediaElementRecords& out, const bh::data::Media& media,
                             const bh::data::Slide_Element& element, int32_t mappedChannels) {
  out = MediaElementRecords{};
  out.video.retrigger = 3;
  out.outline.rotation = static_cast<float>(element.element().rotation());
  out.outline.opacity = static_cast<float>(std::clamp(element.element().opacity(), 0.0, 1.0));
  out.outline.scaleMode = 3;
  out.outline.positionAlignment = 4;
  out.outline.flipMode = 0;
  VideoElementFromMediaFill(out.video, element, media, mappedChannels);
  out.url = media.url();
  const bh::data::Media_DrawingProperties* drawing =
      media.has_video() ? &media.video().drawing() : media.has_image() ? &media.image().drawing() : nullptr;
  if (!drawing) return;
  SizeFromProto(out.naturalSize, drawing->natural_size());
  out.effects = EffectsFromProto(drawing->effects());
}

void TickerPropsFromElement(zeTickerProperties& ticker, const bh::data::Slide_Element& element) {
  const auto& scroller = element.text_scroller();
  const int direction = scroller.scrolling_direction();
  if (direction >= 0 && direction <= 3) ticker.direction = direction;
  ticker.scrollRate = scroller.scroll_rate();
  ticker.shouldRepeat = scroller.should_repeat();
  ticker.repeatDistance = scroller.repeat_distance();
  ticker.hasFade = scroller.fade_left() > 0.0 || scroller.fade_right() > 0.0;
  ticker.fadeLeft = static_cast<float>(scroller.fade_left());
  ticker.fadeRight = static_cast<float>(scroller.fade_right());
  const auto& shadow = element.element().text().shadow();
  if (!shadow.enable()) return;
  ticker.shadowEnabled = true;
  ticker.shadowOffset = static_cast<float>(shadow.offset());
  ticker.shadowRadius = static_cast<float>(shadow.radius());
  ticker.shadowAngle = static_cast<float>(shadow.angle());
}

bool LiveVideoElementFromMedia(zeSlideLiveVideoElement& record, const bh::data::Slide_Element& element,
                               const bh::data::Media& media, RenderEngineController& controller) {
  if (!media.has_live_video()) tav::ReportHandledException("Must be a media fill type!");
  const auto& live = media.live_video();
  record.inputIndex = live.live_video().live_video_index();
  const auto input = controller.GetVideoInput(record.inputIndex);
  if (!input) return false;
  const VideoInputInfo info = controller.GetVideoInputInfo(record.inputIndex);
  const float size[2] = {static_cast<float>(info.width), static_cast<float>(info.height)};
  zeSlideVideoElement picture;
  VideoElementPictureFromDrawing(picture, element, live.drawing(), size);
  static_cast<zeSlideElement&>(record) = static_cast<const zeSlideElement&>(picture);
  record.cropEnabled = picture.cropEnabled;
  std::copy(std::begin(picture.cropInsets), std::end(picture.cropInsets), std::begin(record.cropInsets));
  std::copy(std::begin(picture.customBounds), std::end(picture.customBounds), std::begin(record.customBounds));
  record.customScale = picture.customScale;
  record.mediaFlipMode = picture.mediaFlipMode;
  std::copy(input->channels.begin(), input->channels.end(), std::begin(record.channels));
  return true;
}

}  // namespace rendering
