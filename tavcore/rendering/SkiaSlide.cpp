#include "tavcore/rendering/SkiaSlide.h"

#include <cmath>

#include "tavcore/rendering/ScreenRecords.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {
constexpr float kDefaultWidth = 1920.0f;
constexpr float kDefaultHeight = 1080.0f;
using Start = bh::data::Slide_Element_Build;
}  // namespace

SkiaSlide::~SkiaSlide() {
  // Attach tasks use the element objects, which go with the slide object.
  for (const auto& element : elements_)
    if (element) element->WaitForAttach();
  // A triggered object belongs to its layer; an untriggered one would be lost.
  if (engineObject_ && objectIndex_ < 0 && engine_) engine_->ReleaseObject(engineObject_);
}

bool SkiaSlide::Initialize(const bh::data::Slide& slide, TavLayerIndex kind) {
  TavUUID parsed{};
  if (!tav::uuid::FromMessage(slide.uuid(), &parsed)) return false;
  uuid_ = parsed;
  if (slide.has_size()) {
    size_[0] = static_cast<float>(slide.size().width());
    size_[1] = static_cast<float>(slide.size().height());
  } else {
    size_[0] = kDefaultWidth;
    size_[1] = kDefaultHeight;
  }
  kind_ = kind;
  if (slide.draws_background_color()) {
    drawsBackground_ = true;
    ColorFromProto(&backgroundColor_, slide.background_color());
  }
  slideData_ = slide;
  return true;
}

void SkiaSlide::SetScreen(const TavUUID* uuid, const char* name) {
  screenUUID_ = uuid ? *uuid : TavUUID{};
  if (name) screenName_ = name;
}

void SkiaSlide::CreateElements(RenderEngineController* controller, const bh::data::Slide& slide,
                               const SlideTextElementInfo&, const bh::data::Presentation* presentation,
                               const tav::DataLinkContext*) {
  auto self = shared_from_this();  // throws bad_weak_ptr for a slide nobody shares
  elements_.reserve(elements_.size() + static_cast<size_t>(slide.elements_size()));
  for (const auto& message : slide.elements()) {
    TavUUID parsed{};
    if (!tav::uuid::FromMessage(message.element().uuid(), &parsed)) continue;
    auto element = std::make_shared<elements::SkiaElement>(message, presentation, controller);
    element->SetOwner(self);
    elements_.push_back(std::move(element));
  }
  if (slide.element_build_order_size() > 0) {
    firstStepCount_ = buildSteps_.empty() ? 0 : static_cast<int32_t>(buildSteps_[0].size());
    MakeBuildSteps(slide);
  }
}

elements::SkiaElement* SkiaSlide::ElementAt(size_t index) const {
  return index < elements_.size() ? elements_[index].get() : nullptr;
}

void SkiaSlide::AddBuildItem(int32_t kind, double delay, int32_t child, size_t element, bool out, bool noChain) {
  auto* target = &buildSteps_.back();
  switch (kind) {
    case Start::START_AFTER_PREVIOUS:
      if (!noChain && !target->empty()) {
        const BuildItem& last = target->back();
        const elements::SkiaElement* previous = ElementAt(last.Element());
        previousStart_ = last.start + (previous ? previous->BuildDuration(last.Out()) : 0.0);
      }
      break;
    case Start::START_WITH_PREVIOUS:
      if (!noChain && !target->empty()) previousStart_ = target->back().start;
      break;
    case Start::START_ON_CLICK:
      previousStart_ = 0;
      buildSteps_.emplace_back();
      target = &buildSteps_.back();
      firstStepCount_ = -1;
      break;
    default:
      break;
  }
  const elements::SkiaElement* renderElement = ElementAt(element);
  if (!renderElement || !(out ? renderElement->BuildOut() : renderElement->BuildIn())) return;
  BuildItem item;
  item.elementAndDirection = static_cast<uint32_t>(element) | (out ? BuildItem::kOut : 0u);
  item.child = child;
  item.end = delay + renderElement->BuildDuration(out);
  item.start = delay + previousStart_;
  item.startKind = kind;
  target->push_back(item);
}

void SkiaSlide::MakeBuildSteps(const bh::data::Slide& slide) {
  if (buildSteps_.empty()) buildSteps_.emplace_back();
  hasBuilds_ = true;
  previousStart_ = 0;
  const auto& messages = slide.elements();
  for (int i = 0; i < messages.size(); ++i) {
    const auto& message = messages[i];
    if (message.childbuilds_size() == 0 || message.reveal_from_index() == 0) continue;
    AddBuildItem(Start::START_WITH_SLIDE, message.build_in().delaytime(), -1, static_cast<size_t>(i), false, false);
    for (int j = 0; j < message.childbuilds_size(); ++j) {
      if (static_cast<uint32_t>(j) >= message.reveal_from_index() - 1u) continue;
      AddBuildItem(Start::START_WITH_SLIDE, 0, static_cast<int32_t>(message.childbuilds(j).index()),
                   static_cast<size_t>(i), false, false);
    }
  }
  const size_t offset =
      elements_.size() > static_cast<size_t>(messages.size()) ? elements_.size() - messages.size() : 0;
  bool first = true;
  for (const auto& entry : slide.element_build_order()) {
    TavUUID wanted{};
    if (!tav::uuid::FromMessage(entry, &wanted)) continue;
    for (int i = 0; i < messages.size(); ++i) {
      const size_t index = offset + static_cast<size_t>(i);
      const elements::SkiaElement* element = ElementAt(index);
      if (!element) continue;
      const auto& message = messages[i];
      if (element->BuildIn() && element->BuildIn()->uuid == wanted) {
        AddBuildItem(message.build_in().start(), message.build_in().delaytime(), -1, index, false, first);
      } else if (element->BuildOut() && element->BuildOut()->uuid == wanted) {
        AddBuildItem(message.build_out().start(), message.build_out().delaytime(), -1, index, true, first);
        for (const auto& child : message.childbuilds())
          AddBuildItem(Start::START_WITH_PREVIOUS, message.build_out().delaytime(), static_cast<int32_t>(child.index()),
                       index, true, first);
      } else {
        const bh::data::Slide_Element_ChildBuild* match = nullptr;
        for (const auto& child : message.childbuilds()) {
          TavUUID id{};
          if (tav::uuid::FromMessage(child.uuid(), &id) && id == wanted) {
            match = &child;
            break;
          }
        }
        if (!match) continue;
        AddBuildItem(match->start(), match->delaytime(), static_cast<int32_t>(match->index()), index, false, first);
      }
      first = false;
      break;
    }
  }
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

void SkiaSlide::SetBackgroundColor(const zeCOLOR* color, bool clear) {
  if (clear) {
    backgroundColor_ = {};
  } else if (color && !drawsBackground_) {
    backgroundColor_ = *color;
  }
}

void SkiaSlide::Trigger(const std::optional<zeTransition>& transition, int32_t objectIndex, int32_t engineLayer,
                        double renderTime, const zeCOLOR* background, bool clearBackground) {
  SetBackgroundColor(background, clearBackground);
  if (!engine_ ||
      engine_->TriggerSlide(engineObject_, engineLayer, objectIndex, backgroundColor_, transition, renderTime) != 0)
    tav::ReportHandledException("Assuming we've done everything right a trigger will never fail here.");
  engineLayer_ = engineLayer;
  objectIndex_ = objectIndex;
  if (!buildSteps_.empty()) Advance(0, renderTime);
}

int32_t SkiaSlide::GoToBuild(int32_t step, double renderTime) {
  if (objectIndex_ < 0) return 0;
  if (step < currentBuild_) return currentBuild_;
  Advance(std::min(step, static_cast<int32_t>(buildSteps_.size()) - 1), renderTime);
  return currentBuild_;
}

void SkiaSlide::Advance(int32_t target, double time) {
  while (currentBuild_ < target) {
    ++currentBuild_;
    for (const BuildItem& item : buildSteps_[static_cast<size_t>(currentBuild_)]) {
      elements::SkiaElement* element = ElementAt(item.Element());
      if (!element) continue;
      for (const auto& [index, layer] : element->Layers()) {
        const auto& renderLayer = layer->RenderLayer();
        const bool reveal = renderLayer.build_out() && renderLayer.build_out_index() == item.child + 1;
        if (renderLayer.build_index() != item.child + 1 && !reveal) continue;
        if (!layer->Object() || !engine_) continue;
        std::lock_guard lock(layer->Lock());
        engine_->TriggerSlideElement(engineObject_, layer->Object(), (reveal != item.Out()) ? 1 : 0, item.start + time);
      }
    }
  }
}

std::shared_ptr<ISlideElement> SkiaSlide::FindElement(const TavUUID& uuid) const {
  for (const auto& element : elements_)
    if (element && *element->GetUUID() == uuid) return element;
  return nullptr;
}

void SkiaSlide::PublishUpdate() {
  if (engine_) engine_->PublishUpdate(engineObject_);
}

int32_t SkiaSlide::GetBuildCount() const {
  return std::max(buildCountOverride_, static_cast<int32_t>(buildSteps_.size()));
}

void SkiaSlide::ShiftBuildTimes(double seconds) {
  if (buildSteps_.empty() || buildSteps_[0].empty()) return;
  auto& step = buildSteps_[0];
  auto qualifies = [&](const BuildItem& item, bool out) {
    const elements::SkiaElement* element = ElementAt(item.Element());
    if (!element) return false;
    if (item.child >= 0) return !out && element->LayerHasBuild();
    const auto& build = out ? element->BuildOut() : element->BuildIn();
    return item.child < 0 && build && build->transition.has_value();
  };
  size_t a = step.size();
  for (size_t i = 0; i < step.size() && a == step.size(); ++i)
    if (qualifies(step[i], false)) a = i;
  for (size_t i = 0; i < step.size() && a == step.size(); ++i)
    if (step[i].child < 0 && qualifies(step[i], true)) a = i;
  if (a == step.size()) return;
  bool shifting = step[a].startKind == Start::START_AFTER_PREVIOUS;
  if (shifting) step[a].start += seconds;
  for (size_t i = a + 1; i < step.size(); ++i) {
    if (static_cast<int32_t>(i) == firstStepCount_) shifting = step[i].startKind == Start::START_AFTER_PREVIOUS;
    if (shifting) step[i].start += seconds;
  }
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
