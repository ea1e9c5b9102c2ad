#include "tavcore/rendering/SlideElementRecords.h"

#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaLayers.h"
#include "tavcore/runtime/Log.h"

namespace rendering {

namespace {

int32_t ElementFlipOf(const bh::data::Slide_Element& element) {
  const int flip = element.element().flipmode();
  return flip >= 1 && flip <= 3 ? flip : 0;
}

void MirrorRect(float (&rect)[4], float& rotation, int32_t flips, float elementWidth, float elementHeight) {
  if (flips & 2) {
    rect[0] = elementWidth - rect[0] - rect[2];
    rotation = -rotation;
  }
  if (flips & 1) {
    rect[1] = elementHeight - rect[1] - rect[3];
    rotation = -rotation;
  }
}

}  // namespace

void FitCustomRect(float (&rect)[4], float& rotation, int32_t& scaleMode, int32_t alignment, int32_t flips,
                   float nativeRotation, const float (&crop)[4], float elementWidth, float elementHeight,
                   float mediaWidth, float mediaHeight) {
  switch (scaleMode) {
    case 0:
    case 1:
    case 4: {
      if (!(mediaWidth > 0) || !(mediaHeight > 0)) return;
      float width = mediaWidth, height = mediaHeight;
      if (crop[0] != 0 || crop[1] != 0 || crop[2] != 0 || crop[3] != 0) {
        width = crop[2] - crop[0];
        height = crop[3] - crop[1];
      } else if (nativeRotation == 90.0f || nativeRotation == 270.0f) {
        std::swap(width, height);
      }
      const float sx = elementWidth / width, sy = elementHeight / height;
      const float s = scaleMode == 1 ? (sy > sx ? sy : sx) : (sy < sx ? sy : sx);
      static constexpr float kAcross[9] = {0, 0.5f, 1, 0, 0.5f, 1, 0, 0.5f, 1};
      static constexpr float kDown[9] = {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1};
      const bool known = alignment >= 0 && alignment <= 8;
      const float fx = known ? kAcross[alignment] : 0.5f, fy = known ? kDown[alignment] : 0.5f;
      rect[0] = fx * (elementWidth - s * width);
      rect[1] = fy * (elementHeight - s * height);
      rect[2] = s * width;
      rect[3] = s * height;
      rotation = 0;
      break;
    }
    case 3:
      rect[0] = rect[1] = 0;
      rect[2] = elementWidth;
      rect[3] = elementHeight;
      rotation = 0;
      break;
    case 2:
      tav::ReportHandledException("customRect should already be initialized in this case");
      return;
    default:
      break;
  }
  scaleMode = 2;
  MirrorRect(rect, rotation, flips, elementWidth, elementHeight);
}

void VideoElementPictureFromDrawing(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                                    const bh::data::Media_DrawingProperties& drawing, float mediaWidth,
                                    float mediaHeight) {
  layers::ElementHeaderFromProto(&record, element);
  record.scaleMode = ScaleModeFromProto(drawing.scale_behavior(), drawing.is_blurred());
  record.positionAlignment = PositionAlignmentFromProto(drawing.scale_alignment());
  const int32_t elementFlip = ElementFlipOf(element);
  record.mediaFlipMode = elementFlip;
  const int32_t drawingFlip = (drawing.flipped_horizontally() ? 2 : 0) + (drawing.flipped_vertically() ? 1 : 0);
  record.flipMode = drawingFlip;
  CropRectFromDrawing(record.sourceRect, drawing);
  record.nativeRotation = static_cast<float>(drawing.native_rotation());
  const float elementWidth = static_cast<float>(element.element().bounds().size().width());
  const float elementHeight = static_cast<float>(element.element().bounds().size().height());
  if (record.scaleMode == 2) {
    const auto& custom = drawing.custom_image_bounds();
    record.customBounds[0] = static_cast<float>(custom.origin().x());
    record.customBounds[1] = static_cast<float>(custom.origin().y());
    record.customBounds[2] = static_cast<float>(custom.size().width());
    record.customBounds[3] = static_cast<float>(custom.size().height());
    record.customScale = static_cast<float>(drawing.custom_image_rotation());
    MirrorRect(record.customBounds, record.customScale, elementFlip, elementWidth, elementHeight);
    return;
  }
  record.cropEnabled = record.scaleMode == 4;
  record.cropInsets[0] = record.cropInsets[1] = 0;
  record.cropInsets[2] = elementWidth;
  record.cropInsets[3] = elementHeight;
  float width = mediaWidth, height = mediaHeight;
  if (!(width > 0 && height > 0)) {
    width = static_cast<float>(drawing.natural_size().width());
    height = static_cast<float>(drawing.natural_size().height());
  }
  FitCustomRect(record.customBounds, record.customScale, record.scaleMode, record.positionAlignment,
                drawingFlip ^ elementFlip, record.nativeRotation, record.sourceRect, elementWidth, elementHeight,
                width, height);
}

void VideoElementFromMediaFill(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                               const bh::data::Media& media, const RenderEngineController* controller) {
  if (media.has_video()) {
    const auto& video = media.video();
    VideoElementPictureFromDrawing(record, element, video.drawing());
    record.alphaType = IsPremultipliedAlpha(video.drawing().alpha_type()) ? 1 : 0;
    ChannelInfoFromAudioProperties(record.channels, video.audio(),
                                   controller ? controller->GetMappedChannelCount() : 0, 0);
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
  if (!media.has_image()) {
    tav::ReportHandledException("Must be a media fill type!");
    VideoElementPictureFromDrawing(record, element, bh::data::Media_DrawingProperties());
    return;
  }
  VideoElementPictureFromDrawing(record, element, media.image().drawing());
  record.alphaType = IsPremultipliedAlpha(media.image().drawing().alpha_type()) ? 1 : 0;
}

}  // namespace rendering
