#include "tavcore/rendering/SkiaElement.h"

#include "presentation.pb.h"
#include "tavcore/datalinks/ElementLinks.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Uuid.h"

namespace rendering::elements {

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
  if (element.has_build_in()) buildIn_ = ElementBuildFromProto(element.build_in());
  if (element.has_build_out()) buildOut_ = ElementBuildFromProto(element.build_out());
  {
    // The renderer draws the element as its links show it now.
    auto resolver = tav::InterfaceRegistry::Global().Get<tav::IDataLinkResolver>();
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
  if (bh2d::IBH2D* library = GetBH2D()) renderer_ = library->CreateSlideElementRenderer(content_);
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

void SkiaElement::BuildLayers() {
  if (!renderer_) return;
  const auto& renderLayers = renderer_->GetRenderLayers();
  for (uint32_t i = 0; i < renderLayers.size(); ++i) {
    const auto& renderLayer = renderLayers[i];
    std::unique_ptr<layers::SkiaLayerBase> layer;
    switch (renderLayer.LayerType_case()) {
      case bh::data::RenderLayer::kComposite:
        layer = std::make_unique<layers::SkiaCompositeLayer>(element_, renderLayer);
        break;
      case bh::data::RenderLayer::kBackgroundEffect:
        layer = std::make_unique<layers::SkiaBackgroundEffectLayer>(element_, renderLayer, controller_);
        break;
      default:
        // Media, screens, slide pictures and tickers come with their own layer kinds; cut-outs
        // have no object. Their index stays taken so later layers keep the renderer's numbers.
        break;
    }
    layers_[i] = std::move(layer);
  }
}

double SkiaElement::BuildDuration(bool out) const {
  const auto& build = out ? buildOut_ : buildIn_;
  return build ? build->Duration() : 0.0;
}

TavUUID SkiaElement::GetOwnerUUID() const {
  auto owner = owner_.lock();
  return owner ? owner->GetUUID() : TavUUID{};
}

layers::SkiaLayerBase* SkiaElement::GetLayer(uint32_t index) {
  std::lock_guard lock(layersMutex_);
  if (index >= layers_.size()) return nullptr;
  auto& entry = layers_[index];
  return entry.get();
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
  record->pixelWidth = static_cast<int32_t>(bounds.size().width());
  record->pixelHeight = static_cast<int32_t>(bounds.size().height());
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

}  // namespace

std::vector<std::shared_future<void>> SkiaElement::Preroll() {
  std::vector<std::shared_future<void>> started;
  std::lock_guard lock(layersMutex_);
  for (auto& [index, layer] : layers_) {
    if (!layer || layer->Created()) continue;
    layer->SetEngine(engine_);
    PrepareLayerRecord(layer->GetRecord(), layer->RenderLayer(), *this);
    if (!layer->CreateEngineObject(slideObject_)) {
      for (auto& task : started) task.wait();
      return {};
    }
    // The attach runs beside the others: each waits in the renderer for its own texture.
    std::shared_future<void> task =
        std::async(std::launch::async, [layer = layer.get(), renderer = renderer_, index = index] {
          layer->AttachRenderer(renderer, index);
        }).share();
    attachTasks_.push_back(task);
    started.push_back(std::move(task));
  }
  return started;
}

}  // namespace rendering::elements
