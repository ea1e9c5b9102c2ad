#include "tavcore/rendering/SkiaSlide.h"

#include <cmath>

#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

SkiaSlide::~SkiaSlide() {
  // Attach tasks use the element objects, which go with the slide object.
  for (const auto& element : elements_)
    if (element) element->WaitForAttach();
}

void SkiaSlide::CreateElements(RenderEngineController* controller, const bh::data::Slide& slide,
                               const SlideTextElementInfo&, const bh::data::Presentation* presentation,
                               const tav::DataLinkContext* context) {
  auto self = shared_from_this();  // throws bad_weak_ptr for a slide nobody shares
  elements_.reserve(elements_.size() + static_cast<size_t>(slide.elements_size()));
  for (const auto& message : slide.elements()) {
    TavUUID parsed{};
    // Content given again (the update of a slide made from the same data) keeps one element per UUID.
    if (!tav::uuid::FromMessage(message.element().uuid(), &parsed) || FindElement(parsed)) continue;
    auto element = std::make_shared<elements::SkiaElement>(message, presentation, controller, &slide, context);
    element->SetOwner(self);
    elements_.push_back(std::move(element));
  }
  MakeBuildStepsAfterElements(slide);
}

elements::SkiaElement* SkiaSlide::ElementAt(size_t index) const {
  return index < elements_.size() ? elements_[index].get() : nullptr;
}

std::optional<SlideCore::BuildFacts> SkiaSlide::BuildOf(size_t index, bool out) const {
  const elements::SkiaElement* element = ElementAt(index);
  if (!element) return std::nullopt;
  const auto& build = out ? element->BuildOut() : element->BuildIn();
  if (!build) return std::nullopt;
  return BuildFacts{build->uuid, build->Duration(), build->transition.has_value()};
}

bool SkiaSlide::ChildHasBuild(size_t index, int32_t) const {
  const elements::SkiaElement* element = ElementAt(index);
  return element && element->LayerHasBuild();
}

bool SkiaSlide::CreateEngineObject(const ElementObjectCallback& callback) {
  if (engineObject_ || !engine_) return false;
  engineObject_ = engine_->CreateSlide(static_cast<int>(std::ceil(size_[0])), static_cast<int>(std::ceil(size_[1])),
                                       static_cast<zeScaleMode>(0));
  if (!engineObject_) return false;
  // Later elements lie beneath earlier ones in the engine's order, so the last is made first.
  std::vector<std::shared_future<void>> pending;
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    if (!*it) continue;
    (*it)->SetEngine(engine_, engineObject_);
    if (!skipElementPreroll_) {
      auto started = (*it)->Preroll();
      pending.insert(pending.end(), started.begin(), started.end());
    }
    if (callback)
      for (const auto& [index, layer] : (*it)->Layers()) callback(**it, layer->Object());
  }
  for (auto& task : pending) task.wait();
  return true;
}

void SkiaSlide::ApplyBuildItem(const BuildItem& item, double time) {
  elements::SkiaElement* element = ElementAt(item.Element());
  if (!element) return;
  for (const auto& [index, layer] : element->Layers()) {
    const auto& renderLayer = layer->RenderLayer();
    const bool reveal = renderLayer.build_out() && renderLayer.build_out_index() == item.child + 1;
    if (renderLayer.build_index() != item.child + 1 && !reveal) continue;
    if (!layer->Object() || !engine_) continue;
    std::lock_guard lock(layer->Lock());
    engine_->TriggerSlideElement(engineObject_, layer->Object(), (reveal != item.Out()) ? 1 : 0, item.start + time);
  }
}

std::shared_ptr<ISlideElement> SkiaSlide::FindElement(const TavUUID& uuid) const {
  for (const auto& element : elements_)
    if (element && *element->GetUUID() == uuid) return element;
  return nullptr;
}

bool SkiaSlide::UsesVideoInput(int32_t input) const {
  for (const auto& message : slideData_.elements()) {
    const auto& fill = message.element().fill();
    if (fill.has_media() && fill.media().has_live_video() &&
        fill.media().live_video().live_video().live_video_index() == input)
      return true;
  }
  return false;
}

}  // namespace rendering
