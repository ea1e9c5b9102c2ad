#include "tavcore/rendering/SkiaLayers.h"

#include <algorithm>
#include <numeric>

#include "cue.pb.h"
#include "presentation.pb.h"
#include "tavCore.pb.h"
#include "tavcore/datalinks/ElementLinks.h"
#include "tavcore/datalinks/Navigation.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/BH2DRendererProxy.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/MediaElementRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SlideElements.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeSaturate.h"

namespace rendering::layers {

namespace {

using SlidePictureState = bh::data::TriggerTransferRenderState_SlideState;

// The cue a slide picture shows: the playing cue or the one after it, counted along the timeline
// when the timeline plays the presentation, else along the arrangement of the playlist item.
const bh::data::Cue* PictureCue(const SlidePictureState& state, int source) {
  const auto& presentation = state.presentation();
  const bool next = source == bh::data::Slide_Element_DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE;
  int index = state.current_cue_index();
  if (state.trigger_source() == SlidePictureState::Timeline)
    return tav::TimelineSlideCue(presentation, tav::SortedTimelineCues(presentation), next ? index + 1 : index);
  const bh::data::UUID& arrangement = tav::ArrangementInEffect(state);
  if (next) index = tav::FirstEnabledSlideFrom(presentation, arrangement, index + 1).index;
  const tav::SlidePosition position = tav::SlideAt(presentation, index, arrangement);
  if (!position.found) return nullptr;
  return tav::FindCue(presentation, position.cue_group->cue_identifiers(position.index_in_group));
}

// The slide that the cue's first action shows; null when it shows none.
bh::data::Slide* FirstActionSlide(bh::data::Cue& cue) {
  if (cue.actions_size() == 0) return nullptr;
  auto* slide = cue.mutable_actions(0)->mutable_slide();
  if (slide->has_presentation()) return slide->mutable_presentation()->mutable_base_slide();
  if (slide->has_prop()) return slide->mutable_prop()->mutable_base_slide();
  return nullptr;
}

}  // namespace

void ElementHeaderFromProto(zeSlideElement* record, const bh::data::Slide_Element& element) {
  const auto& graphics = element.element();
  record->rotation = static_cast<float>(graphics.rotation());
  record->scaleMode = 3;
  record->positionAlignment = 4;
  record->flipMode = 0;
  record->opacity = static_cast<float>(std::clamp(graphics.opacity(), 0.0, 1.0));
}

void SkiaLayerBase::AttachRenderer(const std::shared_ptr<bh2d::ISlideElementRenderer>& renderer, uint32_t index) {
  if (!engine_ || !object_) return;
  if (renderer) {
    const auto& size = renderLayer_.bounds().size();
    renderer->ExternalInit(zeSaturatedInt32(size.width()), zeSaturatedInt32(size.height()), index);
  }
  engine_->SetExternalRenderer(object_, new BH2DRendererProxy(renderer, index), 0);
}

SkiaCompositeLayer::SkiaCompositeLayer(const bh::data::Slide_Element& element,
                                       const bh::data::RenderLayer& renderLayer)
    : SkiaLayerBase(renderLayer) {
  ElementHeaderFromProto(&record_, element);
}

bool SkiaCompositeLayer::CreateEngineObject(zeTexObj* slide) {
  opacity_ = record_.opacity;
  object_ = engine_ ? engine_->CreateSlideElement(slide, &record_) : nullptr;
  return object_ != nullptr;
}

SkiaBackgroundEffectLayer::SkiaBackgroundEffectLayer(const bh::data::Slide_Element& element,
                                                     const bh::data::RenderLayer& renderLayer,
                                                     RenderEngineController* controller)
    : SkiaLayerBase(renderLayer) {
  if (!controller) return;
  ElementHeaderFromProto(&record_, element);
  AddBackgroundEffect(controller, renderLayer.background_effect(), record_);
}

bool SkiaBackgroundEffectLayer::CreateEngineObject(zeTexObj* slide) {
  opacity_ = record_.opacity;
  object_ = engine_ ? engine_->CreateSlideElement(slide, &record_) : nullptr;
  return object_ != nullptr;
}

// The engine copies the file path into a fixed field of this many bytes, terminator included.
constexpr size_t kEnginePathBytes = 1024;

SkiaMediaLayer::SkiaMediaLayer(const bh::data::Slide_Element& element, const bh::data::RenderLayer& renderLayer,
                               RenderEngineController* controller)
    : SkiaLayerBase(renderLayer) {
  const auto& media = renderLayer.media();
  std::string path;
  if (!tav::url::CoreUrlResolver().Resolve(media.url(), &path)) return;
  if (!controller) return;
  VideoElementFromMediaFill(record_, element, media, controller->GetMappedChannelCount());
  bool silenced = false;
  for (const auto& attribute : element.element().text().attributes().custom_attributes())
    silenced = silenced || attribute.has_media_fill();
  if (silenced) {
    const int count = std::min(media.video().audio().audio_channels_size(), 64);
    for (int i = 0; i < count; ++i) record_.channels[i].level = 0;
  }
  if (path.size() >= kEnginePathBytes) {
    // A cut path would name another file.
    tav::ReportHandledException("A media path is too long for the engine.");
    return;
  }
  record_.filePath = path;
  if (media.has_image()) effects_ = EffectsFromProto(media.image().drawing().effects());
  if (media.has_video()) effects_ = EffectsFromProto(media.video().drawing().effects());
  if (media.has_live_video()) effects_ = EffectsFromProto(media.live_video().drawing().effects());
  ready_ = true;
}

bool SkiaMediaLayer::CreateEngineObject(zeTexObj* slide) {
  opacity_ = record_.opacity;
  object_ = ready_ && engine_ ? engine_->CreateSlideVideoElement(slide, &record_, effects_) : nullptr;
  return object_ != nullptr;
}

bool SkiaMediaLayer::HasAlpha() { return engine_ && object_ && engine_->HasAlpha(object_); }

SkiaMediaLayer::Frame SkiaMediaLayer::SnapshotFrame(const bh::data::Media_VideoTypeProperties& video) {
  if (!engine_) return {};
  zeMediaData data;
  if (engine_->MediaFileOpen(record_.filePath, &data, effects_, 0) != 0) return {};
  Frame frame;
  frame.width = data.width;
  frame.height = data.height;
  frame.pixels.assign(static_cast<size_t>(std::max(data.width, 0)) * static_cast<size_t>(std::max(data.height, 0)) * 4,
                      0);
  const zeINSETSf insets{};
  const int result = engine_->MediaFileSnapshot(video.video().thumbnail_position(), frame.pixels.data(), data.width,
                                                data.height, &insets, static_cast<zeFlipMode>(0), 0,
                                                static_cast<zeAlphaType>(record_.alphaType == 1 ? 1 : 0));
  engine_->MediaFileClose(false);
  if (result != 0) return {};
  frame.premultiplied = record_.alphaType == 1;
  return frame;
}

SkiaLiveVideoLayer::SkiaLiveVideoLayer(const bh::data::Slide_Element& element,
                                       const bh::data::RenderLayer& renderLayer, RenderEngineController* controller)
    : SkiaLayerBase(renderLayer) {
  if (!controller || !LiveVideoElementFromMedia(record_, element, renderLayer.media(), *controller)) return;
  effects_ = EffectsFromProto(renderLayer.media().live_video().drawing().effects());
}

bool SkiaLiveVideoLayer::CreateEngineObject(zeTexObj* slide) {
  if (record_.inputIndex < 0) return true;
  opacity_ = record_.opacity;
  record_.drivesAutoOn = firstUser_;
  object_ = engine_ ? engine_->CreateSlideLiveVideoElement(slide, &record_, effects_, firstUser_) : nullptr;
  return object_ != nullptr;
}

namespace {
bool SidewaysTicker(int32_t direction) { return direction < 2; }
}  // namespace

SkiaMultiSegmentLayer::SkiaMultiSegmentLayer(const bh::data::Slide_Element& element,
                                             const std::vector<bh::data::RenderLayer>& run)
    : SkiaLayerBase(run.empty() ? bh::data::RenderLayer() : run.front()) {
  ElementHeaderFromProto(&record_, element);
  TickerPropsFromElement(ticker_, element);
  for (const auto& layer : run) segments_.push_back(layer.scrolling().segment_size());
  startsOffScreen_ = element.text_scroller().starts_off_screen();
  shouldRepeat_ = element.text_scroller().should_repeat();
}

bool SkiaMultiSegmentLayer::CreateEngineObject(zeTexObj* slide) {
  const double total = std::accumulate(segments_.begin(), segments_.end(), 0.0);
  const double extent = SidewaysTicker(ticker_.direction) ? record_.width : record_.height;
  const double c = startsOffScreen_ ? 1.0 : std::max(0.5 - total / (2 * extent), 0.0);
  ticker_.startPosition = ticker_.direction == 1 || ticker_.direction == 3 ? 1 - c : c;
  ticker_.crossSize = SidewaysTicker(ticker_.direction) ? record_.pixelHeight : record_.pixelWidth;
  ticker_.segmentOriginX = ticker_.segmentOriginY = 0;
  ticker_.segmentLengths = segments_;
  opacity_ = record_.opacity;
  object_ = engine_ ? engine_->CreateMultiSegmentScrollingElement(slide, &record_, ticker_) : nullptr;
  return object_ != nullptr;
}

void SkiaMultiSegmentLayer::AttachRenderer(const std::shared_ptr<bh2d::ISlideElementRenderer>& renderer,
                                           uint32_t index) {
  if (!engine_ || !object_) return;
  const auto& bounds = renderLayer_.bounds().size();
  for (size_t i = 0; i < segments_.size(); ++i) {
    const uint32_t layer = index + static_cast<uint32_t>(i);
    if (renderer) {
      if (SidewaysTicker(ticker_.direction))
        renderer->ExternalInit(segments_[i], zeSaturatedInt32(bounds.height()), layer);
      else
        renderer->ExternalInit(zeSaturatedInt32(bounds.width()), segments_[i], layer);
    }
    engine_->SetExternalRenderer(object_, new BH2DRendererProxy(renderer, layer), static_cast<int>(i));
  }
}

bool SkiaMultiSegmentLayer::UpdateSegments(zeTexObj* slide, const std::vector<bh::data::RenderLayer>& run) {
  std::vector<int32_t> lengths;
  for (const auto& layer : run) lengths.push_back(layer.scrolling().segment_size());
  if (lengths == segments_) return false;
  segments_ = std::move(lengths);
  ticker_.segmentLengths = segments_;
  if (!object_ || !engine_) return false;
  return engine_->UpdateMultiSegmentScrollingElement(slide, &record_, object_, ticker_);
}

void SkiaMultiSegmentLayer::CompleteTicker() {
  if (engine_ && object_) engine_->UpdateCompleteSlideTickerElement(object_);
}

void SkiaMultiSegmentLayer::ContinueFrom(const SkiaMultiSegmentLayer* previous) {
  if (previous && previous->ticker_.direction == ticker_.direction && !startsOffScreen_ && shouldRepeat_)
    ticker_.continueFrom = previous->object_;
}

SkiaOutputScreenLayer::SkiaOutputScreenLayer(const bh::data::Slide_Element& element,
                                             const bh::data::RenderLayer& renderLayer,
                                             RenderEngineController* controller)
    : SkiaLayerBase(renderLayer) {
  ElementHeaderFromProto(&record_, element);
  target_.scale = 1.0f;
  if (!controller) return;
  TavUUID screen{};
  if (!tav::uuid::FromString(renderLayer.output_screen().screen_id().string(), &screen)) screen = TavUUID{};
  const std::string& name = renderLayer.output_screen().screen_name();
  targetValid_ = controller->GetScreenTarget(screen, name.c_str(), &target_).has_value();
}

bool SkiaOutputScreenLayer::CreateEngineObject(zeTexObj* slide) {
  opacity_ = record_.opacity;
  object_ = targetValid_ && engine_ ? engine_->CreateSlideTargetPreviewElement(slide, &record_, &target_) : nullptr;
  return object_ != nullptr;
}

SkiaSlideImageLayer::SkiaSlideImageLayer(const bh::data::Slide_Element& element,
                                         const bh::data::RenderLayer& renderLayer)
    : SkiaLayerBase(renderLayer) {
  ElementHeaderFromProto(&record_, element);
  *preview_.mutable_element() = element;
  if (bh2d::IBH2D* library = GetBH2D()) {
    RefreshPreview();
    std::shared_lock lock(previewLock_);
    renderer_ = library->CreateSlidePreviewRenderer(preview_);
  }
}

bool SkiaSlideImageLayer::CreateEngineObject(zeTexObj* slide) {
  opacity_ = record_.opacity;
  object_ = engine_ ? engine_->CreateSlideElement(slide, &record_) : nullptr;
  return object_ != nullptr;
}

bool SkiaSlideImageLayer::HasRenderer() {
  std::shared_lock lock(previewLock_);
  return renderer_ != nullptr;
}

bh::data::SlidePreview SkiaSlideImageLayer::Preview() {
  std::shared_lock lock(previewLock_);
  return preview_;
}

void SkiaSlideImageLayer::AttachRenderer(const std::shared_ptr<bh2d::ISlideElementRenderer>&, uint32_t) {
  if (!engine_ || !object_) return;
  std::shared_ptr<bh2d::IRenderer> own;
  {
    std::shared_lock lock(previewLock_);
    own = renderer_;
  }
  if (!own) return;
  const auto& size = renderLayer_.bounds().size();
  own->ExternalInit(zeSaturatedInt32(size.width()), zeSaturatedInt32(size.height()), 0);
  engine_->SetExternalRenderer(object_, new BH2DRendererProxy(own, 0), 0);
}

void SkiaSlideImageLayer::RefreshPreview() {
  std::unique_lock lock(previewLock_);
  preview_.clear_cue();
  preview_.clear_background();
  if (const auto state = RuntimeStateStore::Instance().presentation.Get()) {
    const auto& presentation = state->presentation();
    if (state->has_presentation() && presentation.background().is_enabled()) {
      if (presentation.background().has_color())
        *preview_.mutable_background() = presentation.background().color();
      else
        *preview_.mutable_background() = bh::data::Color();
    }
    if (const bh::data::Cue* cue = PictureCue(*state, renderLayer_.slide_image().source_slide()))
      *preview_.mutable_cue() = *cue;
  }
  // The picture shows the cue's slide as its links show it now.
  bh::data::Slide* slide = preview_.has_cue() ? FirstActionSlide(*preview_.mutable_cue()) : nullptr;
  if (slide) {
    auto resolver = tav::InterfaceRegistry::Current().Get<tav::IDataLinkResolver>();
    const bh::data::Slide unresolved = *slide;
    for (int i = 0; i < slide->elements_size(); ++i)
      *slide->mutable_elements(i) =
          tav::ResolveAlternateElementLinks(resolver.get(), unresolved.elements(i), unresolved, std::nullopt, false);
  }
}

void SkiaSlideImageLayer::Refresh() {
  RefreshPreview();
  std::shared_lock lock(previewLock_);
  if (renderer_) renderer_->ApplySettings(preview_);
}

}  // namespace rendering::layers
