#include "tavcore/rendering/Slide.h"

#include <algorithm>
#include <cmath>

#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

void Slide::InitializeSecondary(ISlide* primary, TavLayerIndex kind) {
  secondary_ = true;
  primary_ = primary;
  kind_ = kind;
  if (!primary) return;
  uuid_ = primary->GetUUID();
  size_[0] = primary->GetSize()[0];
  size_[1] = primary->GetSize()[1];
}

void Slide::CreateElements(RenderEngineController* controller, const bh::data::Slide& slide,
                           const SlideTextElementInfo& textElements, const bh::data::Presentation*,
                           const tav::DataLinkContext*) {
  if (secondary_) return;
  std::weak_ptr<Slide> self = weak_from_this();
  elements_.reserve(elements_.size() + static_cast<size_t>(slide.elements_size()));
  for (const auto& message : slide.elements()) {
    TavUUID parsed{};
    if (!tav::uuid::FromMessage(message.element().uuid(), &parsed)) continue;
    // Content given again (the update of a slide made from the same data) keeps one element per UUID;
    // an element the host now lays out itself takes the place of the one made before.
    const auto& hostLaidOut = textElements.textElements;
    const bool laidOut = std::find(hostLaidOut.begin(), hostLaidOut.end(), parsed) != hostLaidOut.end();
    auto existing = std::find_if(elements_.begin(), elements_.end(),
                                 [&](const auto& made) { return made && *made->GetUUID() == parsed; });
    if (existing != elements_.end() && !laidOut) continue;
    auto element = elements::MakeSlideElement(message, &slide, controller, textElements);
    if (!element) continue;  // nothing to show (an audio fill)
    element->ReadBuilds(message);
    element->SetUUID(parsed);
    element->SetBounds(message.element().bounds());
    element->SetOwner(self);
    if (existing != elements_.end())
      *existing = std::move(element);
    else
      elements_.push_back(std::move(element));
  }
  MakeBuildStepsAfterElements(slide);
}

elements::ElementBase* Slide::ElementAt(size_t index) const {
  return index < elements_.size() ? elements_[index].get() : nullptr;
}

std::optional<SlideCore::BuildFacts> Slide::BuildOf(size_t index, bool out) const {
  const elements::ElementBase* element = ElementAt(index);
  const unsigned which = out ? 1 : 0;
  if (!element || !element->HasBuild(which)) return std::nullopt;
  return BuildFacts{element->BuildUUID(which), element->GetBuildDuration(which), element->HasBuildTransition(which)};
}

bool Slide::ChildHasBuild(size_t index, int32_t child) const {
  const elements::ElementBase* element = ElementAt(index);
  return element && element->LayerHasBuild(child);
}

bool Slide::CreateEngineObject(const ElementObjectCallback&) {
  if (engineObject_ || !engine_) return false;
  if (secondary_) {
    engineObject_ = primary_ ? engine_->CreateSecondarySlide(primary_->GetEngineObject()) : nullptr;
  } else {
    engineObject_ = engine_->CreateSlide(static_cast<int>(std::ceil(size_[0])),
                                         static_cast<int>(std::ceil(size_[1])), static_cast<zeScaleMode>(0));
  }
  if (!engineObject_) return false;
  // The layers' objects come as the host draws them; the files of media layers are found now.
  const tav::url::CoreUrlResolver resolver;
  for (const auto& element : elements_) {
    if (!element) continue;
    element->SetEngine(engine_, engineObject_);
    (void)element->ResolveMedia(const_cast<tav::url::CoreUrlResolver*>(&resolver));
  }
  return true;
}

void Slide::ApplyBuildItem(const BuildItem& item, double time) {
  elements::ElementBase* element = ElementAt(item.Element());
  if (!element) return;
  std::vector<layers::Layer*> targets;
  if (auto* layered = dynamic_cast<elements::LayeredElement*>(element)) {
    if (item.child < 0) {
      for (TavSlideElementLayer kind = kFillLayer; kind <= kForegroundLayer; ++kind)
        if (layers::Layer* layer = layered->GetLayer(kind, 0)) targets.push_back(layer);
      for (uint32_t i = 0; i < layered->LayerCount(kTextLayer); ++i)
        targets.push_back(layered->GetLayer(kTextLayer, static_cast<int32_t>(i)));
    } else {
      targets = layered->LayersForBuildIndex(item.child);
    }
  } else if (layers::Layer* layer = element->GetLayer(kWholeElement, 0)) {
    targets.push_back(layer);
  }
  for (layers::Layer* layer : targets)
    if (layer) layer->Trigger(engineObject_, item.Out() ? 1 : 0, item.start + time);
}

std::shared_ptr<ISlideElement> Slide::FindElement(const TavUUID& uuid) const {
  for (const auto& element : elements_)
    if (element && *element->GetUUID() == uuid) return element;
  return nullptr;
}

bool Slide::UsesVideoInput(int32_t input) const {
  for (const auto& element : elements_) {
    const auto* live = dynamic_cast<const elements::LiveVideoElement*>(element.get());
    if (live && live->GetLiveInputIndex() == input) return true;
  }
  return false;
}

double Slide::GetBuildStepDuration(int32_t step) const {
  if (step < 0 || static_cast<size_t>(step) >= buildSteps_.size()) return 0.0;
  double total = 0, running = 0;
  for (const BuildItem& item : buildSteps_[static_cast<size_t>(step)]) {
    if (item.startKind == bh::data::Slide_Element_Build::START_ON_CLICK ||
        item.startKind == bh::data::Slide_Element_Build::START_AFTER_PREVIOUS) {
      total += item.end;
      running = item.end;
    } else if (item.end > running) {
      total = total - running + item.end;
      running = item.end;
    }
  }
  return total;
}

}  // namespace rendering
