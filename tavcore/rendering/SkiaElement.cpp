#include "tavcore/rendering/SkiaElement.h"

#include <algorithm>
#include <atomic>

#include "playlist.pb.h"
#include "presentation.pb.h"
#include "tavCore.pb.h"
#include "tavcore/datalinks/ElementLinks.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/text/model/TextDocumentReader.h"
#include "zeapi/public/zeSaturate.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace rendering::elements {

namespace {

std::atomic<bh2d::IBH2D* (*)()> rendererLibrarySource{nullptr};

// The host keeps web pages' sign-ins; the renderer needs their cookies to draw the page.
void AskForWebCookies(const bh::data::Slide_Element& element, bh::data::SlideElement& content) {
  const auto& fill = element.element().fill();
  if (!fill.enable() || !fill.has_media() || !fill.media().has_web_content()) return;
  bh::data::SendDataResponse request;
  auto* ask = request.mutable_request_webfill_token_and_cookies();
  const auto& url = fill.media().url();
  if (url.has_absolute_string()) ask->set_link(url.absolute_string());
  ask->set_refresh_first(false);
  const auto answer = tav::AskHost(request, kCookieWaitMs);
  if (answer && answer->has_webfill_token_and_cookies())
    *content.mutable_cookies() = answer->webfill_token_and_cookies().cookies();
}

// A character that shows: not white space, not a mark drawn on another, not a control or format code.
bool HasVisibleCharacter(const std::string& rtf) {
  icu::UnicodeString source;
  for (unsigned char c : rtf) source.append(static_cast<UChar>(c));
  bhtext::rtf::PlainTextReader reader;
  const icu::UnicodeString text = reader.ReadText(source);
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    const int8_t category = u_charType(c);
    if (u_isUWhiteSpace(c) || category == U_NON_SPACING_MARK || category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
      continue;
    return true;
  }
  return false;
}

}  // namespace

void SetElementRendererLibrary(bh2d::IBH2D* (*source)()) { rendererLibrarySource.store(source); }

bh2d::IBH2D* ElementRendererLibrary() {
  auto source = rendererLibrarySource.load();
  return source ? source() : GetBH2D();
}

std::optional<ElementBuild> ElementBuildFromProto(const bh::data::Slide_Element_Build& build) {
  ElementBuild result;
  if (!tav::uuid::FromMessage(build.uuid(), &result.uuid)) return std::nullopt;
  if (build.has_transition()) result.transition = TransitionFromProto(build.transition());
  return result;
}

SkiaElement::SkiaElement(const bh::data::Slide_Element& element, const bh::data::Presentation* presentation,
                         RenderEngineController* controller, const bh::data::Slide* slide,
                         const tav::DataLinkContext* context)
    : controller_(controller), element_(element) {
  tav::uuid::FromMessage(element.element().uuid(), &uuid_);
  ReadBuilds(element);
  SetBounds(element.element().bounds());
  if (element.has_build_in()) buildIn_ = ElementBuildFromProto(element.build_in());
  if (element.has_build_out()) buildOut_ = ElementBuildFromProto(element.build_out());
  {
    // The renderer draws the element as its links show it now.
    auto resolver = tav::InterfaceRegistry::Current().Get<tav::IDataLinkResolver>();
    bh::data::Slide alone;
    if (!slide) *alone.add_elements() = element;
    std::optional<tav::SlideState> slideState;
    if (context) slideState = context->slide_state;
    *content_.mutable_element() =
        tav::ResolveAlternateElementLinks(resolver.get(), element, slide ? *slide : alone, slideState, false);
  }
  if (presentation) {
    *content_.mutable_base_key() = presentation->music().original();
    *content_.mutable_target_key() = presentation->music().user();
  }
  AskForWebCookies(element, content_);
  if (bh2d::IBH2D* library = ElementRendererLibrary()) renderer_ = library->CreateSlideElementRenderer(content_);
  BuildLayers();
}

SkiaElement::~SkiaElement() { WaitForAttach(); }

void SkiaElement::WaitForAttach() {
  std::vector<std::shared_future<void>> tasks;
  {
    std::lock_guard lock(layersMutex_);
    tasks.swap(attachTasks_);
  }
  for (auto& task : tasks) task.wait();
}

std::shared_ptr<bh2d::ISlideElementRenderer> SkiaElement::Renderer() const {
  std::lock_guard lock(layersMutex_);
  return renderer_;
}

bh::data::SlideElement SkiaElement::Content() {
  std::lock_guard lock(lock_);
  return content_;
}

std::vector<bh::data::RenderLayer> SkiaElement::CollectScrollingRun(const std::vector<bh::data::RenderLayer>& list,
                                                                    size_t first) {
  std::vector<bh::data::RenderLayer> run;
  for (size_t i = first; i < list.size() && list[i].has_scrolling(); ++i) run.push_back(list[i]);
  return run;
}

void SkiaElement::BuildLayers() {
  std::lock_guard lock(layersMutex_);
  if (!renderer_) return;
  const auto& renderLayers = renderer_->GetRenderLayers();
  for (size_t i = 0; i < renderLayers.size();) {
    const auto& renderLayer = renderLayers[i];
    const auto index = static_cast<uint32_t>(i);
    std::unique_ptr<layers::SkiaLayerBase> layer;
    size_t step = 1;
    switch (renderLayer.LayerType_case()) {
      case bh::data::RenderLayer::kComposite:
        layer = std::make_unique<layers::SkiaCompositeLayer>(element_, renderLayer);
        break;
      case bh::data::RenderLayer::kBackgroundEffect:
        layer = std::make_unique<layers::SkiaBackgroundEffectLayer>(element_, renderLayer, controller_);
        break;
      case bh::data::RenderLayer::kOutputScreen:
        layer = std::make_unique<layers::SkiaOutputScreenLayer>(element_, renderLayer, controller_);
        break;
      case bh::data::RenderLayer::kSlideImage:
        layer = std::make_unique<layers::SkiaSlideImageLayer>(element_, renderLayer);
        break;
      case bh::data::RenderLayer::kMedia:
        if (renderLayer.media().has_live_video())
          layer = std::make_unique<layers::SkiaLiveVideoLayer>(element_, renderLayer, controller_);
        else
          layer = std::make_unique<layers::SkiaMediaLayer>(element_, renderLayer, controller_);
        break;
      case bh::data::RenderLayer::kScrolling: {
        const auto run = CollectScrollingRun(renderLayers, i);
        layer = std::make_unique<layers::SkiaMultiSegmentLayer>(element_, run);
        step = run.size();
        break;
      }
      default:
        // Cut-outs have no object; their index stays taken so later layers keep the renderer's numbers.
        break;
    }
    layers_[index] = std::move(layer);
    i += step;
  }
}

void SkiaElement::RegisterLiveVideoInputs(std::set<int32_t>& claimed) {
  std::lock_guard lock(layersMutex_);
  for (const auto& [index, layer] : layers_) {
    auto* live = dynamic_cast<layers::SkiaLiveVideoLayer*>(layer.get());
    if (live && claimed.insert(live->RenderLayer().media().live_video().live_video().live_video_index()).second)
      live->MarkFirstInputUser();
  }
}

double SkiaElement::BuildDuration(bool out) const {
  const auto& build = out ? buildOut_ : buildIn_;
  return build ? build->Duration() : 0.0;
}

size_t SkiaElement::LayerCount() const {
  std::lock_guard lock(layersMutex_);
  return layers_.size();
}

layers::Layer* SkiaElement::GetLayer(TavSlideElementLayer, int32_t index) {
  std::lock_guard lock(layersMutex_);
  if (index < 0 || static_cast<size_t>(index) >= layers_.size()) return nullptr;
  return layers_[static_cast<uint32_t>(index)].get();
}

layers::SkiaLayerBase* SkiaElement::SkiaLayerAt(uint32_t index) {
  std::lock_guard lock(layersMutex_);
  auto found = layers_.find(index);
  return found == layers_.end() ? nullptr : found->second.get();
}

std::vector<std::pair<uint32_t, layers::SkiaLayerBase*>> SkiaElement::Layers() const {
  std::lock_guard lock(layersMutex_);
  std::vector<std::pair<uint32_t, layers::SkiaLayerBase*>> result;
  for (const auto& [index, layer] : layers_)
    if (layer) result.emplace_back(index, layer.get());
  return result;
}

namespace {

void PrepareLayerRecord(zeSlideElement* record, const bh::data::RenderLayer& renderLayer, const SkiaElement& element) {
  const auto& bounds = renderLayer.bounds();
  record->x = static_cast<float>(bounds.origin().x());
  record->y = static_cast<float>(bounds.origin().y());
  record->width = static_cast<float>(bounds.size().width());
  record->height = static_cast<float>(bounds.size().height());
  record->pixelWidth = zeSaturatedInt32(bounds.size().width());
  record->pixelHeight = zeSaturatedInt32(bounds.size().height());
  record->rotation = static_cast<float>(renderLayer.rotation());
  record->offsetX = record->offsetY = 0;
  if (renderLayer.has_output_screen() || renderLayer.has_slide_image()) {
    const int flip = renderLayer.flip_mode();
    record->flipMode = flip >= 1 && flip <= 3 ? flip : 0;
  }
  if (const auto& in = element.BuildIn()) {
    record->buildsSeparately =
        static_cast<int64_t>(renderLayer.build_index()) >= static_cast<int64_t>(element.Element().reveal_from_index())
            ? 1
            : 0;
    record->inTransition = in->transition;
  }
  const auto& outBuild = renderLayer.build_out() ? element.BuildIn() : element.BuildOut();
  if (outBuild) record->outTransition = outBuild->transition;
}

// A video fill with a shadow: the renderer draws the shadow from the video's first picture.
bool ShadowsItsVideo(const bh::data::SlideElement& content) {
  const auto& graphics = content.element().element();
  return graphics.has_shadow() && graphics.fill().has_media() && graphics.fill().media().has_video() &&
         !graphics.fill().media().video().drawing().is_blurred();
}

}  // namespace

std::vector<std::shared_future<void>> SkiaElement::Preroll() {
  const bool framesFirst = ShadowsItsVideo(Content());
  std::vector<std::shared_future<void>> started;
  std::lock_guard lock(layersMutex_);
  auto attach = [&](uint32_t index, layers::SkiaLayerBase* layer) {
    // The attach runs beside the others: each waits in the renderer for its own texture. It takes
    // the renderer and the layer's index as they are when it runs: a refresh may have changed both.
    std::shared_future<void> task =
        std::async(std::launch::async, tav::BoundToStartersDoor([this, layer, index] {
                     std::shared_ptr<bh2d::ISlideElementRenderer> renderer;
                     uint32_t at = index;
                     {
                       std::lock_guard guard(layersMutex_);
                       renderer = renderer_;
                       for (const auto& [i, entry] : layers_)
                         if (entry.get() == layer) at = i;
                     }
                     layer->AttachRenderer(renderer, at);
                   }))
            .share();
    attachTasks_.push_back(task);
    started.push_back(std::move(task));
  };
  for (auto& [index, layer] : layers_) {
    if (!layer || layer->IsCreated()) continue;
    layer->SetEngine(engine_);
    PrepareLayerRecord(layer->GetRecord(), layer->RenderLayer(), *this);
    if (!layer->CreateEngineObject(slideObject_)) {
      for (auto& task : started) task.wait();
      return {};
    }
    if (framesFirst) {
      auto* media = dynamic_cast<layers::SkiaMediaLayer*>(layer.get());
      if (media && layer->RenderLayer().media().has_video() && media->HasAlpha() && renderer_) {
        const auto frame = media->SnapshotFrame(element_.element().fill().media().video());
        renderer_->SetSlideImage(frame.width, frame.height, frame.pixels.data(), frame.pixels.size(),
                                 static_cast<uint64_t>(frame.width) * 4);
      }
    } else {
      attach(index, layer.get());
    }
  }
  if (framesFirst)
    for (auto& [index, layer] : layers_)
      if (layer) attach(index, layer.get());
  return started;
}

bool SkiaElement::Refresh() {
  auto renderer = Renderer();
  if (!renderer) return false;
  bh::data::SlideElement next;
  auto owner = owner_.lock();
  if (owner) {
    // Without a resolver of data links only the slide's own links (alternate fills and texts) resolve.
    auto resolver = tav::InterfaceRegistry::Current().Get<tav::IDataLinkResolver>();
    *next.mutable_element() =
        tav::ResolveAlternateElementLinks(resolver.get(), element_, owner->GetSlideData(), std::nullopt, false);
    if (const auto state = RuntimeStateStore::Instance().presentation.Get()) {
      const auto& music = state->presentation().music();
      *next.mutable_base_key() = music.original();
      *next.mutable_target_key() = music.user();
      const int item = state->current_playlist_index();
      const auto& items = state->playlist().items().items();
      if (item >= 0 && item < items.size() && items[item].has_presentation() &&
          items[item].presentation().has_user_music_key())
        *next.mutable_target_key() = items[item].presentation().user_music_key();
    }
  } else {
    // Nothing to resolve its links against: the element stays as it is rather than blank.
    *next.mutable_element() = element_;
  }
  renderer->ApplySettings(next);
  {
    std::lock_guard lock(lock_);
    content_ = next;
  }
  std::lock_guard lock(layersMutex_);
  const auto& list = renderer_->GetRenderLayers();
  for (size_t t = 0; t < list.size(); ++t) {
    if (!list[t].has_scrolling()) continue;
    const auto run = CollectScrollingRun(list, t);
    auto found = layers_.find(static_cast<uint32_t>(t));
    auto* ticker = found == layers_.end() ? nullptr : dynamic_cast<layers::SkiaMultiSegmentLayer*>(found->second.get());
    // The planned layers changed shape since the element was built: leave them.
    if (!ticker) break;
    const size_t old = ticker->SegmentCount();
    if (ticker->UpdateSegments(slideObject_, run)) {
      if (bh2d::IBH2D* library = ElementRendererLibrary()) {
        renderer_ = library->CreateSlideElementRenderer(content_);
        ticker->AttachRenderer(renderer_, static_cast<uint32_t>(t));
      }
      ticker->CompleteTicker();
    }
    ShiftLayerIndices(static_cast<uint32_t>(t), static_cast<int64_t>(run.size()) - static_cast<int64_t>(old));
    break;
  }
  for (auto& [index, layer] : layers_)
    if (layer) layer->Refresh();
  return true;
}

void SkiaElement::ShiftLayerIndices(uint32_t from, int64_t delta) {
  if (delta == 0) return;
  std::vector<std::pair<uint32_t, std::unique_ptr<layers::SkiaLayerBase>>> moving;
  for (auto it = layers_.upper_bound(from); it != layers_.end();) {
    moving.emplace_back(it->first, std::move(it->second));
    it = layers_.erase(it);
  }
  for (auto& [index, layer] : moving) {
    const auto target = static_cast<uint32_t>(static_cast<int64_t>(index) + delta);
    if (layer) layer->AttachRenderer(renderer_, target);
    layers_[target] = std::move(layer);
  }
}

layers::SkiaMultiSegmentLayer* SkiaElement::FindScrollingLayer() {
  std::lock_guard lock(layersMutex_);
  if (!renderer_) return nullptr;
  const auto& list = renderer_->GetRenderLayers();
  for (size_t t = 0; t < list.size(); ++t) {
    if (!list[t].has_scrolling()) continue;
    auto found = layers_.find(static_cast<uint32_t>(t));
    return found == layers_.end() ? nullptr : dynamic_cast<layers::SkiaMultiSegmentLayer*>(found->second.get());
  }
  return nullptr;
}

bool SkiaElement::HasBounds(const TavRect& rect) const {
  const auto& bounds = element_.element().bounds();
  auto near = [](double a, float b) { return std::abs(a - static_cast<double>(b)) <= 0.001; };
  return near(bounds.origin().x(), rect.x) && near(bounds.origin().y(), rect.y) &&
         near(bounds.size().width(), rect.width) && near(bounds.size().height(), rect.height);
}

bool SkiaElement::ContinueFrom(std::shared_ptr<IScrollableSlideElement> previous) {
  layers::SkiaMultiSegmentLayer* own = FindScrollingLayer();
  auto* other = dynamic_cast<SkiaElement*>(previous.get());
  if (!own || !other || !other->HasBounds(bounds_)) return false;
  if (auto* theirs = other->FindScrollingLayer()) own->ContinueFrom(theirs);
  return true;
}

std::optional<bool> SkiaElement::HasVisibleText(const TavUUID& uuid, const std::string& name) {
  std::lock_guard lock(lock_);
  (void)Refresh();
  const auto& graphics = content_.element().element();
  if (tav::uuid::ToString(uuid) != graphics.uuid().string() && name != graphics.name()) return std::nullopt;
  return HasVisibleCharacter(graphics.text().rtf_data());
}

void SkiaElement::NotifyTriggered() {
  const auto& fill = element_.element().fill();
  if (!fill.has_media()) return;
  bh::data::SendDataResponse message;
  *message.mutable_media_asset_triggered()->mutable_media_uuid() = fill.media().uuid();
  tav::SendDataResponseToHost(message);
}

}  // namespace rendering::elements
