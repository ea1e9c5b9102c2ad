#include "tavcore/rendering/SlideCore.h"

#include <algorithm>

#include "tavcore/rendering/ScreenRecords.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {
constexpr float kSlideDefaultWidth = 1920.0f;
constexpr float kSlideDefaultHeight = 1080.0f;
using BuildStart = bh::data::Slide_Element_Build;
}  // namespace

SlideCore::~SlideCore() {
  // A triggered object belongs to its layer; an untriggered one would be lost.
  if (engineObject_ && objectIndex_ < 0 && engine_) engine_->ReleaseObject(engineObject_);
}

bool SlideCore::Initialize(const bh::data::Slide& slide, TavLayerIndex kind) {
  TavUUID parsed{};
  if (!tav::uuid::FromMessage(slide.uuid(), &parsed)) return false;
  uuid_ = parsed;
  if (slide.has_size()) {
    size_[0] = static_cast<float>(slide.size().width());
    size_[1] = static_cast<float>(slide.size().height());
  } else {
    size_[0] = kSlideDefaultWidth;
    size_[1] = kSlideDefaultHeight;
  }
  kind_ = kind;
  if (slide.draws_background_color()) {
    drawsBackground_ = true;
    ColorFromProto(&backgroundColor_, slide.background_color());
  }
  slideData_ = slide;
  return true;
}

void SlideCore::SetScreen(const TavUUID* uuid, const char* name) {
  screenUUID_ = uuid ? *uuid : TavUUID{};
  if (name) screenName_ = name;
}

void SlideCore::MakeBuildStepsAfterElements(const bh::data::Slide& slide) {
  if (IsSecondary() || slide.element_build_order_size() == 0) return;
  firstStepCount_ = buildSteps_.empty() ? 0 : static_cast<int32_t>(buildSteps_[0].size());
  MakeBuildSteps(slide);
}

void SlideCore::AddBuildItem(int32_t kind, double delay, int32_t child, size_t element, bool out, bool noChain) {
  auto* target = &buildSteps_.back();
  switch (kind) {
    case BuildStart::START_AFTER_PREVIOUS:
      if (!noChain && !target->empty()) {
        const BuildItem& last = target->back();
        const auto previous = BuildOf(last.Element(), last.Out());
        previousStart_ = last.start + (previous ? previous->duration : 0.0);
      }
      break;
    case BuildStart::START_WITH_PREVIOUS:
      if (!noChain && !target->empty()) previousStart_ = target->back().start;
      break;
    case BuildStart::START_ON_CLICK:
      previousStart_ = 0;
      buildSteps_.emplace_back();
      target = &buildSteps_.back();
      firstStepCount_ = -1;
      break;
    default:
      break;
  }
  const auto build = BuildOf(element, out);
  if (!build) return;
  BuildItem item;
  item.elementAndDirection = static_cast<uint32_t>(element) | (out ? BuildItem::kOut : 0u);
  item.child = child;
  item.end = delay + build->duration;
  item.start = delay + previousStart_;
  item.startKind = kind;
  target->push_back(item);
}

void SlideCore::MakeBuildSteps(const bh::data::Slide& slide) {
  if (buildSteps_.empty()) buildSteps_.emplace_back();
  hasBuilds_ = true;
  previousStart_ = 0;
  const auto& messages = slide.elements();
  for (int i = 0; i < messages.size(); ++i) {
    const auto& message = messages[i];
    if (message.childbuilds_size() == 0 || message.reveal_from_index() == 0) continue;
    AddBuildItem(BuildStart::START_WITH_SLIDE, message.build_in().delaytime(), -1, static_cast<size_t>(i), false,
                 false);
    for (int j = 0; j < message.childbuilds_size(); ++j) {
      if (static_cast<uint32_t>(j) >= message.reveal_from_index() - 1u) continue;
      AddBuildItem(BuildStart::START_WITH_SLIDE, 0, static_cast<int32_t>(message.childbuilds(j).index()),
                   static_cast<size_t>(i), false, false);
    }
  }
  const size_t count = ElementCount();
  const size_t offset = count > static_cast<size_t>(messages.size()) ? count - messages.size() : 0;
  bool first = true;
  for (const auto& entry : slide.element_build_order()) {
    TavUUID wanted{};
    if (!tav::uuid::FromMessage(entry, &wanted)) continue;
    for (int i = 0; i < messages.size(); ++i) {
      const size_t index = offset + static_cast<size_t>(i);
      if (!HasElementAt(index)) continue;
      const auto& message = messages[i];
      const auto in = BuildOf(index, false);
      const auto out = BuildOf(index, true);
      if (in && in->uuid == wanted) {
        AddBuildItem(message.build_in().start(), message.build_in().delaytime(), -1, index, false, first);
      } else if (out && out->uuid == wanted) {
        AddBuildItem(message.build_out().start(), message.build_out().delaytime(), -1, index, true, first);
        for (const auto& child : message.childbuilds())
          AddBuildItem(BuildStart::START_WITH_PREVIOUS, message.build_out().delaytime(),
                       static_cast<int32_t>(child.index()), index, true, first);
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

void SlideCore::SetBackgroundColor(const zeCOLOR* color, bool clear) {
  if (clear) {
    backgroundColor_ = {};
  } else if (color && !drawsBackground_) {
    backgroundColor_ = *color;
  }
}

void SlideCore::Trigger(const std::optional<zeTransition>& transition, int32_t objectIndex, int32_t engineLayer,
                        double renderTime, const zeCOLOR* background, bool clearBackground) {
  SetBackgroundColor(background, clearBackground);
  if (!engine_ ||
      engine_->TriggerSlide(engineObject_, engineLayer, objectIndex, backgroundColor_, transition, renderTime) != 0)
    tav::ReportHandledException("Assuming we've done everything right a trigger will never fail here.");
  engineLayer_ = engineLayer;
  objectIndex_ = objectIndex;
  if (!buildSteps_.empty()) Advance(0, renderTime);
}

int32_t SlideCore::GoToBuild(int32_t step, double renderTime) {
  if (IsSecondary() || objectIndex_ < 0) return 0;
  if (step < currentBuild_) return currentBuild_;
  Advance(std::min(step, static_cast<int32_t>(buildSteps_.size()) - 1), renderTime);
  return currentBuild_;
}

void SlideCore::Advance(int32_t target, double time) {
  if (IsSecondary()) return;
  while (currentBuild_ < target) {
    ++currentBuild_;
    for (const BuildItem& item : buildSteps_[static_cast<size_t>(currentBuild_)]) ApplyBuildItem(item, time);
  }
}

void SlideCore::PublishUpdate() {
  if (engine_) engine_->PublishUpdate(engineObject_);
}

int32_t SlideCore::GetBuildCount() const {
  return std::max(buildCountOverride_, static_cast<int32_t>(buildSteps_.size()));
}

void SlideCore::ShiftBuildTimes(double seconds) {
  if (IsSecondary() || buildSteps_.empty() || buildSteps_[0].empty()) return;
  auto& step = buildSteps_[0];
  auto qualifies = [&](const BuildItem& item, bool out) {
    if (!HasElementAt(item.Element())) return false;
    if (item.child >= 0) return !out && ChildHasBuild(item.Element(), item.child);
    const auto build = BuildOf(item.Element(), out);
    return build && build->transition;
  };
  size_t a = step.size();
  for (size_t i = 0; i < step.size() && a == step.size(); ++i)
    if (qualifies(step[i], false)) a = i;
  for (size_t i = 0; i < step.size() && a == step.size(); ++i)
    if (step[i].child < 0 && qualifies(step[i], true)) a = i;
  if (a == step.size()) return;
  bool shifting = step[a].startKind == BuildStart::START_AFTER_PREVIOUS;
  if (shifting) step[a].start += seconds;
  for (size_t i = a + 1; i < step.size(); ++i) {
    if (static_cast<int32_t>(i) == firstStepCount_) shifting = step[i].startKind == BuildStart::START_AFTER_PREVIOUS;
    if (shifting) step[i].start += seconds;
  }
}

}  // namespace rendering
