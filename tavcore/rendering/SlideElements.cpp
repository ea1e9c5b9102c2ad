#include "tavcore/rendering/SlideElements.h"

#include <algorithm>
#include <cmath>

#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/MediaElementRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaLayers.h"
#include "tavcore/runtime/IURLResolver.h"
#include "tavcore/runtime/Log.h"

namespace rendering {

bool HasTextLayerInfo(const SlideTextElementInfo& info, const TavUUID& element) {
  if (info.layers && info.layers->byElement.count(element) > 0) return true;
  return std::find(info.textElements.begin(), info.textElements.end(), element) != info.textElements.end();
}

namespace {

zeFXVarType BlurSetting(const char* name, const char* label, const char* description, float value) {
  zeFXVarType variable;
  variable.name = name;
  variable.label = label;
  variable.description = description;
  variable.type = 1;
  variable.min = {0, 0, 0, 0};
  variable.max = {1.0f, 0, 0, 0};
  variable.defValue = {0.5f, 0, 0, 0};
  variable.value = {value, 0, 0, 0};
  return variable;
}

}  // namespace

void AddBackgroundEffect(RenderEngineController* controller, const bh::data::Graphics_BackgroundEffect& effect,
                         zeSlideElement& record) {
  if (!controller) return;
  if (effect.has_backgroundinvert()) {
    if (auto found = controller->FindBackgroundEffect("Background Invert")) record.effects.push_back(*found);
    return;
  }
  if (!effect.has_backgroundblur()) return;
  auto found = controller->FindBackgroundEffect("Background Blur");
  if (!found) return;
  // The engine reads the blur's settings by position: the definition's own first two.
  const float saturation = static_cast<float>(effect.backgroundblur().saturation());
  const float amount = static_cast<float>(effect.backgroundblur().blur_amount());
  if (found->variables.size() < 2) {
    found->variables = {BlurSetting("saturation", "Saturation", "mix between object and effect", saturation),
                        BlurSetting("blurAmount", "Intensity", "amount to blur by", amount)};
  } else {
    found->variables[0].value[0] = saturation;
    found->variables[1].value[0] = amount;
  }
  record.effects.push_back(*found);
}

}  // namespace rendering

namespace rendering::elements {

namespace {

constexpr size_t kPathLimit = 1024;  // the engine's path field, terminator included

void FreshRecord(zeSlideElement& record, const bh::data::Slide_Element& element) {
  record = zeSlideElement{};
  layers::ElementHeaderFromProto(&record, element);
}

}  // namespace

TavUUID ElementBase::GetOwnerUUID() const {
  auto owner = owner_.lock();
  return owner ? owner->GetUUID() : TavUUID{};
}

void ElementBase::ReadBuilds(const bh::data::Slide_Element& element) {
  const bh::data::Slide_Element_Build* messages[2] = {element.has_build_in() ? &element.build_in() : nullptr,
                                                      element.has_build_out() ? &element.build_out() : nullptr};
  for (size_t i = 0; i < 2; ++i) {
    Build build;
    if (messages[i] && messages[i]->has_transition()) {
      build.present = true;
      if (!tav::uuid::FromMessage(messages[i]->uuid(), &build.uuid)) build.uuid = TavUUID{};
      build.transition = TransitionFromProto(messages[i]->transition());
    }
    builds_[i] = std::move(build);
  }
}

void ElementBase::SetBounds(const bh::data::Graphics_Rect& bounds) {
  bounds_ = {static_cast<float>(bounds.origin().x()), static_cast<float>(bounds.origin().y()),
             static_cast<float>(bounds.size().width()), static_cast<float>(bounds.size().height())};
}

bool ElementBase::HasBuild(unsigned which) const { return which < 2 && builds_[which].present; }

void ElementBase::SetHasBuild(unsigned which, bool present) {
  if (which < 2) builds_[which].present = present;
}

bool ElementBase::IsBuild(unsigned which, const TavUUID& uuid) const { return which < 2 && builds_[which].uuid == uuid; }

bool ElementBase::HasBuildTransition(unsigned which) const { return which < 2 && builds_[which].transition.has_value(); }

double ElementBase::GetBuildDuration(unsigned which) const {
  return which < 2 && builds_[which].transition ? builds_[which].transition->duration : 0.0;
}

std::pair<float, float> ElementBase::ComputeLayerOffset(TavPoint offset, TavIntSize size) const {
  return {bounds_.width - 2 * offset.x - static_cast<float>(size.width),
          bounds_.height - 2 * offset.y - static_cast<float>(size.height)};
}

void ElementBase::FillRecord(zeSlideElement& record, TavPoint offset, TavIntSize size) const {
  record.x = bounds_.x + offset.x;
  record.y = bounds_.y + offset.y;
  record.width = static_cast<float>(size.width);
  record.height = static_cast<float>(size.height);
  std::tie(record.offsetX, record.offsetY) = ComputeLayerOffset(offset, size);
  record.pixelWidth = size.width;
  record.pixelHeight = size.height;
  record.buildsSeparately = builds_[0].present ? 1 : 0;
  record.inTransition = builds_[0].transition;
  record.outTransition = builds_[1].transition;
}

layers::Layer* ElementBase::GetLayer(TavSlideElementLayer, int32_t) {
  tav::ReportHandledException("Calling virtual function without override");
  return nullptr;
}

TavIntSize ElementBase::GetLayerSize(TavSlideElementLayer kind, int32_t index) {
  if (CoreDrawsSlides()) return {};
  layers::Layer* layer = GetLayer(kind, index);
  return layer ? layer->GetSize() : TavIntSize{};
}

int32_t ElementBase::GetLayerRowBytes(TavSlideElementLayer kind, int32_t index) {
  if (CoreDrawsSlides()) return 0;
  layers::Layer* layer = GetLayer(kind, index);
  return layer ? layer->GetRowBytes() : 0;
}

void ElementBase::SetLayerOpacity(TavSlideElementLayer kind, int32_t index, float opacity) {
  if (layers::Layer* layer = GetLayer(kind, index)) layer->SetOpacity(opacity);
}

bool ElementBase::UpdateLayerPosition(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size) {
  if (CoreDrawsSlides()) return true;
  layers::Layer* layer = GetLayer(kind, index);
  if (!layer) return false;
  const auto [x, y] = ComputeLayerOffset(offset, size);
  return layer->SetOffset({x, y});
}

void ElementBase::CopyLayerPixels(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                                  int32_t segment, bool fullRedraw, const PixelsFunction& pixels) {
  if (CoreDrawsSlides()) return;
  layers::Layer* layer = GetLayer(kind, index);
  if (!layer) return;
  if (kind == kMediaLayer && layer->SizeDiffers(size)) tav::ReportHandledException("Can't resize media layers.");
  layers::FillFunction fill;
  if (pixels) fill = [&pixels](int32_t width, int32_t height, void* buffer) { pixels(width, height, buffer); };
  layer->LockLayer(bounds_, offset, size, static_cast<uint32_t>(segment), fullRedraw, fill);
}

void ElementBase::ForgetLayerObjects() {
  std::vector<TavSlideElementLayer> kinds = {kWholeElement};
  if (!GetLayer(kWholeElement, 0))
    kinds = {kFillLayer, kMediaLayer, kFlashLayer, kTickerLayer, kForegroundLayer, kTextLayer};
  for (TavSlideElementLayer kind : kinds)
    for (uint32_t i = 0; i < LayerCount(kind); ++i)
      if (layers::Layer* layer = GetLayer(kind, static_cast<int32_t>(i))) layer->ClearObject();
}

CompositeElement::CompositeElement(const bh::data::Slide_Element& element) { FreshRecord(record_, element); }

layers::Layer* CompositeElement::GetLayer(TavSlideElementLayer kind, int32_t index) {
  return kind == kWholeElement && index == 0 ? &layer_ : nullptr;
}

bool CompositeElement::CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                                   std::vector<int32_t>&) {
  if (kind != kWholeElement || index != 0) return false;
  if (layer_.IsCreated()) return true;
  layer_.SetEngine(engine_);
  FillRecord(record_, offset, size);
  return layer_.Create(slideObject_, &record_, size);
}

LayeredElement::LayeredElement(bool flash, const bh::data::Slide_Element& element,
                               RenderEngineController* controller, const SlideTextElementInfo& text,
                               bool forceFill) {
  TavUUID id{};
  const bool hasText = tav::uuid::FromMessage(element.element().uuid(), &id) && HasTextLayerInfo(text, id);
  hasForeground_ = (hasText && element.element().has_text() && !element.text_scroller().should_scroll()) ||
                   element.element().stroke().enable();
  if (hasForeground_) FreshRecord(foregroundRecord_, element);
  hasFill_ = element.element().shadow().enable() || forceFill || element.element().fill().enable();
  if (hasFill_) FreshRecord(fillRecord_, element);
  hasFlash_ = flash;
  if (flash) FreshRecord(flashRecord_, element);
  if (hasText) {
    if (text.layers) {
      auto found = text.layers->byElement.find(id);
      if (found != text.layers->byElement.end())
        for (const auto& info : found->second) AddTextLayer(info, element, controller);
    }
    return;
  }
  for (int i = 0; i < element.childbuilds_size(); ++i) {
    LayerEntry entry;
    FreshRecord(entry.record, element);
    entry.layer = std::make_unique<layers::Layer>();
    entry.build = true;
    AppendEntry(std::move(entry), i);
  }
  hasTicker_ = element.text_scroller().should_scroll();
  if (hasTicker_) {
    FreshRecord(tickerRecord_, element);
    startsOffScreen_ = element.text_scroller().starts_off_screen();
    shouldRepeat_ = element.text_scroller().should_repeat();
    ticker_.SetScroller(element);
  }
}

LayeredElement::~LayeredElement() = default;

size_t LayeredElement::AppendEntry(LayerEntry entry, int32_t buildIndex) {
  const size_t index = entries_.size();
  buildIndexes_[buildIndex].push_back(index);
  entries_.push_back(std::move(entry));
  return index;
}

bool LayeredElement::TakePath(zeSlideVideoElement& record, const std::string& path) {
  if (path.size() >= kPathLimit) {
    // Cut, the path would name another file.
    tav::ReportHandledException("A media path is too long for the engine.");
    return false;
  }
  record.filePath = path;
  return true;
}

void LayeredElement::AddTextLayer(const bh::data::SlideElementTextRenderInfo_Layer& info,
                                  const bh::data::Slide_Element& element, RenderEngineController* controller) {
  using Info = bh::data::SlideElementTextRenderInfo;
  LayerEntry entry;
  switch (info.layer_type()) {
    case Info::LAYER_TYPE_COMPOSITE:
    case Info::LAYER_TYPE_OVER:
    case Info::LAYER_TYPE_UNDER:
      FreshRecord(entry.record, element);
      entry.layer = std::make_unique<layers::Layer>();
      break;
    case Info::LAYER_TYPE_MASK:
      switch (info.AdvancedFill_case()) {
        case bh::data::SlideElementTextRenderInfo_Layer::kCutOutFill:
          FreshRecord(entry.record, element);
          entry.kind = LayerEntry::Kind::CutOut;
          entry.layer = std::make_unique<layers::Layer>();
          break;
        case bh::data::SlideElementTextRenderInfo_Layer::kBackgroundEffect:
          FreshRecord(entry.record, element);
          AddBackgroundEffect(controller, info.background_effect(), entry.record);
          entry.kind = LayerEntry::Kind::BackgroundEffect;
          entry.layer = std::make_unique<layers::Layer>();
          break;
        case bh::data::SlideElementTextRenderInfo_Layer::kMediaFill: {
          const auto& media = info.media_fill().media();
          entry.kind = LayerEntry::Kind::Media;
          FreshRecord(entry.record, element);
          VideoElementFromMediaFill(entry.video, element, media, controller ? controller->GetMappedChannelCount() : 0);
          if (media.has_video())
            for (auto& channel : entry.video.channels) {
              channel.level = 0;
              channel.outputCount = 0;
            }
          entry.url = media.url();
          auto layer = std::make_unique<layers::MediaLayer>();
          if (media.has_image()) layer->SetEffects(EffectsFromProto(media.image().drawing().effects()));
          if (media.has_video()) layer->SetEffects(EffectsFromProto(media.video().drawing().effects()));
          entry.layer = std::move(layer);
          break;
        }
        default:
          return;
      }
      break;
    default:
      return;
  }
  AppendEntry(std::move(entry), info.text_build_index());
}

uint32_t LayeredElement::LayerCount(TavSlideElementLayer kind) const {
  switch (kind) {
    case kFillLayer: return hasFill_ ? 1 : 0;
    case kFlashLayer: return hasFlash_ ? 1 : 0;
    case kTickerLayer: return hasTicker_ ? 1 : 0;
    case kForegroundLayer: return hasForeground_ ? 1 : 0;
    case kTextLayer: return static_cast<uint32_t>(entries_.size());
    default: return 0;
  }
}

layers::Layer* LayeredElement::GetLayer(TavSlideElementLayer kind, int32_t index) {
  if (kind == kTextLayer)
    return static_cast<uint32_t>(index) < entries_.size() ? entries_[static_cast<size_t>(index)].layer.get() : nullptr;
  if (index != 0) return nullptr;
  switch (kind) {
    case kFillLayer: return hasFill_ ? &fill_ : nullptr;
    case kFlashLayer: return hasFlash_ ? &flash_ : nullptr;
    case kTickerLayer: return hasTicker_ ? &ticker_ : nullptr;
    case kForegroundLayer: return hasForeground_ ? &foreground_ : nullptr;
    default: return nullptr;
  }
}

bool LayeredElement::CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                                 std::vector<int32_t>& segments) {
  layers::Layer* layer = GetLayer(kind, index);
  if (!layer) return false;
  if (layer->IsCreated()) return true;
  layer->SetEngine(engine_);
  switch (kind) {
    case kTickerLayer:
      FillRecord(tickerRecord_, offset, size);
      return ticker_.Create(slideObject_, &tickerRecord_, size, offset, segments, bounds_);
    case kFillLayer:
      FillRecord(fillRecord_, offset, size);
      return fill_.Create(slideObject_, &fillRecord_, size);
    case kFlashLayer: {
      FillRecord(flashRecord_, offset, size);
      const bool made = flash_.Create(slideObject_, &flashRecord_, size);
      // A flash layer shows only while it flashes.
      if (made) flash_.SetOpacity(0);
      return made;
    }
    case kForegroundLayer:
      FillRecord(foregroundRecord_, offset, size);
      return foreground_.Create(slideObject_, &foregroundRecord_, size);
    case kTextLayer:
      return CreateEntryLayer(static_cast<size_t>(index), offset, size);
    default:
      return false;
  }
}

bool LayeredElement::CreateEntryLayer(size_t index, TavPoint offset, TavIntSize size) {
  LayerEntry& entry = entries_[index];
  entry.layer->SetEngine(engine_);
  if (entry.kind != LayerEntry::Kind::Media) {
    FillRecord(entry.record, offset, size);
    entry.record.buildsSeparately = entry.build ? 1 : 0;
    return entry.layer->Create(slideObject_, &entry.record, size);
  }
  if (!entry.path.empty() && TakePath(entry.video, entry.path)) {
    FillRecord(entry.video, offset, size);
    entry.video.buildsSeparately = entry.build ? 1 : 0;
    entry.video.customBounds[0] -= offset.x;
    entry.video.customBounds[1] -= offset.y;
    auto* media = dynamic_cast<layers::MediaLayer*>(entry.layer.get());
    if (media && media->Create(slideObject_, &entry.video, size)) return true;
  }
  entry.record.opacity = 0;
  FillRecord(entry.record, offset, size);
  return entry.layer->Create(slideObject_, &entry.record, size);
}

bool LayeredElement::LayerHasBuild(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < entries_.size() && entries_[static_cast<size_t>(index)].build;
}

bool LayeredElement::ResolveMedia(IURLResolver* resolver) {
  bool all = true;
  for (auto& entry : entries_)
    if (entry.kind == LayerEntry::Kind::Media) all = (resolver && resolver->Resolve(entry.url, &entry.path)) && all;
  return all;
}

std::vector<layers::Layer*> LayeredElement::LayersForBuildIndex(int32_t buildIndex) const {
  std::vector<layers::Layer*> result;
  auto found = buildIndexes_.find(buildIndex);
  if (found == buildIndexes_.end()) return result;
  for (size_t index : found->second)
    if (index < entries_.size()) result.push_back(entries_[index].layer.get());
  return result;
}

void LayeredElement::SetBuildForIndex(int32_t buildIndex, bool hasBuild) {
  auto found = buildIndexes_.find(buildIndex);
  if (found == buildIndexes_.end()) return;
  for (size_t index : found->second)
    if (index < entries_.size()) entries_[index].build = hasBuild;
}

layers::MultiSegmentLayer* LayeredElement::GetTickerLayer() {
  return dynamic_cast<layers::MultiSegmentLayer*>(GetLayer(kTickerLayer, 0));
}

bool LayeredElement::UpdateScrolling(TavPoint offset, TavIntSize size, const std::vector<int32_t>& segments) {
  return ticker_.UpdateScrolling(slideObject_, &tickerRecord_, offset, size, segments, bounds_);
}

void LayeredElement::CompleteTicker() { ticker_.CompleteTicker(); }

TavIntSize LayeredElement::SegmentSize(int32_t index) { return ticker_.GetSegmentSize(index); }

bool LayeredElement::HasBounds(const TavRect& rect) const {
  return bounds_.x == rect.x && bounds_.y == rect.y && bounds_.width == rect.width && bounds_.height == rect.height;
}

bool LayeredElement::ContinueFrom(std::shared_ptr<IScrollableSlideElement> previous) {
  if (!hasTicker_ || startsOffScreen_) return false;
  if (!previous || !previous->HasBounds(bounds_) || !shouldRepeat_) return false;
  layers::MultiSegmentLayer* own = GetTickerLayer();
  auto* other = dynamic_cast<LayeredElement*>(previous.get());
  if (!own || !other) return false;
  own->ContinueFrom(other->GetTickerLayer());
  return true;
}

BackgroundEffectElement::BackgroundEffectElement(const bh::data::Graphics_BackgroundEffect& effect,
                                                 const bh::data::Slide_Element& element,
                                                 RenderEngineController* controller, const SlideTextElementInfo& text)
    : OneObjectElement(false, element, controller, text, false) {
  FreshRecord(record_, element);
  AddBackgroundEffect(controller, effect, record_);
}

template <class LayerType>
uint32_t OneObjectElement<LayerType>::LayerCount(TavSlideElementLayer kind) const {
  return kind == kMediaLayer ? 1 : LayeredElement::LayerCount(kind);
}

template <class LayerType>
layers::Layer* OneObjectElement<LayerType>::GetLayer(TavSlideElementLayer kind, int32_t index) {
  if (kind == kMediaLayer) return index == 0 ? &layer_ : nullptr;
  return LayeredElement::GetLayer(kind, index);
}

template <class LayerType>
bool OneObjectElement<LayerType>::CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset,
                                              TavIntSize size, std::vector<int32_t>& segments) {
  if (kind != kMediaLayer) return LayeredElement::CreateLayer(kind, index, offset, size, segments);
  if (index != 0) return false;
  if (layer_.IsCreated()) return true;
  FillRecord(record_, offset, size);
  record_.scaleMode = 0;
  layer_.SetEngine(engine_);
  return layer_.Create(slideObject_, &record_, size);
}

template class OneObjectElement<layers::Layer>;
template class OneObjectElement<layers::OutputScreenLayer>;

template <class Picture>
void LayeredElement::FillPictureRecord(Picture& record, TavPoint offset, TavIntSize size) const {
  FillRecord(record, offset, size);
  record.cropInsets[0] -= offset.x;
  record.cropInsets[1] -= offset.y;
  record.customBounds[0] -= offset.x;
  record.customBounds[1] -= offset.y;
}

// A picture the engine cannot show (no file, an input it lacks) still holds the element's place.
bool LayeredElement::CreateStandIn(layers::Layer& layer, zeSlideElement& record, TavPoint offset, TavIntSize size) {
  record.opacity = 0;
  FillRecord(record, offset, size);
  return layer.Layer::Create(slideObject_, &record, size);
}

MediaElement::MediaElement(const bh::data::Media& media, bool flash, const bh::data::Slide_Element& element,
                           RenderEngineController* controller, const SlideTextElementInfo& text)
    : LayeredElement(flash, element, controller, text, true) {
  FreshRecord(fallback_, element);
  VideoElementFromMediaFill(video_, element, media, controller ? controller->GetMappedChannelCount() : 0);
  url_ = media.url();
  if (media.has_image()) layer_.SetEffects(EffectsFromProto(media.image().drawing().effects()));
  if (media.has_video()) layer_.SetEffects(EffectsFromProto(media.video().drawing().effects()));
}

uint32_t MediaElement::LayerCount(TavSlideElementLayer kind) const {
  return kind == kMediaLayer ? 1 : LayeredElement::LayerCount(kind);
}

layers::Layer* MediaElement::GetLayer(TavSlideElementLayer kind, int32_t index) {
  if (kind == kMediaLayer) return index == 0 ? &layer_ : nullptr;
  return LayeredElement::GetLayer(kind, index);
}

bool MediaElement::ResolveMedia(IURLResolver* resolver) {
  if (!LayeredElement::ResolveMedia(resolver)) return false;
  return resolver && resolver->Resolve(url_, &path_);
}

bool MediaElement::CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                               std::vector<int32_t>& segments) {
  if (kind != kMediaLayer) return LayeredElement::CreateLayer(kind, index, offset, size, segments);
  if (index != 0) return false;
  if (layer_.IsCreated()) return true;
  layer_.SetEngine(engine_);
  if (!path_.empty() && TakePath(video_, path_)) {
    FillPictureRecord(video_, offset, size);
    if (layer_.Create(slideObject_, &video_, size)) return true;
  }
  return CreateStandIn(layer_, fallback_, offset, size);
}

LiveVideoElement::LiveVideoElement(const bh::data::Graphics_Fill& fill, bool flash,
                                   const bh::data::Slide_Element& element, RenderEngineController* controller,
                                   const SlideTextElementInfo& text)
    : LayeredElement(flash, element, controller, text, true) {
  FreshRecord(fallback_, element);
  const auto& media = fill.media();
  inputIndex_ = media.live_video().live_video().live_video_index();
  ready_ = controller && LiveVideoElementFromMedia(live_, element, media, *controller);
  layer_.SetEffects(EffectsFromProto(media.live_video().drawing().effects()));
  layer_.SetReady(ready_);
}

uint32_t LiveVideoElement::LayerCount(TavSlideElementLayer kind) const {
  return kind == kMediaLayer ? 1 : LayeredElement::LayerCount(kind);
}

layers::Layer* LiveVideoElement::GetLayer(TavSlideElementLayer kind, int32_t index) {
  if (kind == kMediaLayer) return index == 0 ? &layer_ : nullptr;
  return LayeredElement::GetLayer(kind, index);
}

void LiveVideoElement::RegisterLiveVideoInputs(std::set<int32_t>& claimed) {
  if (claimed.insert(inputIndex_).second) layer_.MarkFirstInputUser();
}

bool LiveVideoElement::CreateLayer(TavSlideElementLayer kind, int32_t index, TavPoint offset, TavIntSize size,
                                   std::vector<int32_t>& segments) {
  if (kind != kMediaLayer) return LayeredElement::CreateLayer(kind, index, offset, size, segments);
  if (index != 0) return false;
  if (layer_.IsCreated()) return true;
  layer_.SetEngine(engine_);
  if (ready_) {
    FillPictureRecord(live_, offset, size);
    if (layer_.Create(slideObject_, &live_, size)) return true;
  }
  return CreateStandIn(layer_, fallback_, offset, size);
}

OutputScreenElement::OutputScreenElement(const bh::data::Slide_Element_DataLink_OutputScreen& link,
                                         const bh::data::Slide_Element& element,
                                         RenderEngineController* controller, const SlideTextElementInfo& text)
    : OneObjectElement(false, element, controller, text, false) {
  FreshRecord(record_, element);
  const int flip = element.element().flipmode();
  record_.flipMode = flip >= 1 && flip <= 3 ? flip : 0;
  zeTarget target{};
  target.scale = 1.0f;
  bool found = false;
  if (controller) {
    TavUUID screen{};
    if (!tav::uuid::FromMessage(link.screen_id(), &screen)) screen = TavUUID{};
    found = controller->GetScreenTarget(screen, link.screen_name().c_str(), &target).has_value();
  }
  layer_.SetTarget(target, found);
}

namespace {

// The fill the element shows: its own, or the one of the element an alternate fill link names.
const bh::data::Graphics_Fill& ShownFill(const bh::data::Slide_Element& element, const bh::data::Slide* slide) {
  if (slide) {
    for (const auto& link : element.data_links()) {
      if (!link.has_alternate_fill()) continue;
      const auto& wanted = link.alternate_fill();
      TavUUID id{};
      const bool byId = tav::uuid::FromMessage(wanted.other_element_uuid(), &id);
      for (const auto& other : slide->elements()) {
        TavUUID otherId{};
        if (byId && tav::uuid::FromMessage(other.element().uuid(), &otherId) && otherId == id)
          return other.element().fill();
      }
      for (const auto& other : slide->elements())
        if (!wanted.other_element_name().empty() && other.element().name() == wanted.other_element_name())
          return other.element().fill();
    }
  }
  return element.element().fill();
}

}  // namespace

std::shared_ptr<ElementBase> MakeSlideElement(const bh::data::Slide_Element& element, const bh::data::Slide* slide,
                                              RenderEngineController* controller,
                                              const SlideTextElementInfo& text) {
  bool flash = false;
  for (const auto& link : element.data_links()) {
    if (link.has_output_screen())
      return std::make_shared<OutputScreenElement>(link.output_screen(), element, controller, text);
    if (link.has_stage_message()) flash = link.stage_message().should_flash();
  }
  const auto& fill = ShownFill(element, slide);
  if (fill.has_backgroundeffect())
    return std::make_shared<BackgroundEffectElement>(fill.backgroundeffect(), element, controller, text);
  TavUUID id{};
  const bool hasText = element.childbuilds_size() > 0 ||
                       (tav::uuid::FromMessage(element.element().uuid(), &id) && HasTextLayerInfo(text, id));
  const bool scrolls = element.text_scroller().should_scroll();
  if (fill.has_media()) {
    const auto& media = fill.media();
    if (media.has_image() || media.has_video())
      return std::make_shared<MediaElement>(media, flash, element, controller, text);
    if (media.has_live_video()) return std::make_shared<LiveVideoElement>(fill, flash, element, controller, text);
    if (media.has_web_content()) {
      if (hasText || scrolls) return std::make_shared<LayeredElement>(flash, element, controller, text, true);
      return std::make_shared<CompositeElement>(element);
    }
    return nullptr;
  }
  if (hasText || flash || scrolls || element.reveal_type() != 0)
    return std::make_shared<LayeredElement>(flash, element, controller, text, false);
  return std::make_shared<CompositeElement>(element);
}

}  // namespace rendering::elements
