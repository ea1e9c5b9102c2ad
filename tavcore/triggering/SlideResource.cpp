#include "tavcore/triggering/SlideResource.h"

#include <algorithm>
#include <chrono>

#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/TriggerEngine.h"

namespace tav::triggering::resources {
namespace {

constexpr int32_t kFirstTextLayer = 1;
constexpr int32_t kLastTextLayer = 6;
constexpr int32_t kStaticTextLayer = 2;  // drawn once, at the first render
constexpr int32_t kScrollingLayer = 4;

ResourceHostRecord SlideRecord(const rendering::ISlide& slide, const ClientContext& owner, const TavUUID& key) {
  ResourceHostRecord record;
  record.resource = slide.GetUUID();
  record.hostType = SlideResource::kHostType;
  record.layer = slide.GetLayer();
  record.slotKey = key;
  record.owner = owner;
  return record;
}

bool ShowsWebContent(const bh::data::Slide_Element& element) {
  const auto& fill = element.element().fill();
  return fill.FillType_case() == bh::data::Graphics_Fill::kMedia && fill.media().has_web_content();
}

uint64_t AddressOf(const TavUUID* value) { return reinterpret_cast<uint64_t>(value); }

// Pixels go to the host only when there are some; rows follow each other without gaps.
void CopyPixelBuffer(const std::shared_ptr<SlideResource::ElementData>& record, int32_t layer, int32_t item,
                     rendering::TavPoint position, rendering::TavIntSize size, uint64_t copyFunction, uint64_t user,
                     int32_t segment) {
  auto copy = reinterpret_cast<HostCopyFunction>(copyFunction);
  record->element->CopyLayerItemPixels(
      layer, item, position, size, segment, record->updateState == 2,
      [&](int32_t width, int32_t height, const void* pixels) {
        if (copy != nullptr && pixels != nullptr && width > 0 && height > 0)
          copy(user, width, height, width * 4, segment, pixels);
      });
}

}  // namespace

bool CoreSlideRendering() {
  return DocumentStateStore::Instance().feature_flags.Read(
      [](const bh::data::ResolvedFeatureFlags& flags) { return flags.core_slide_rendering(); });
}

SlideResource::SlideResource(const ClientContext& owner, std::shared_ptr<rendering::ISlide> slide,
                             const bh::data::Slide& data, const TavUUID& slotKey)
    : TriggerableResource(ResourceKind::Slide, SlideRecord(*slide, owner, slotKey)), slideData_(data) {
  CreateElementData(data, *slide);
  renderSlide_ = std::move(slide);
}

SlideResource::~SlideResource() {
  for (const auto& record : elements_)
    if (record->updateTask.valid()) record->updateTask.wait();
}

void SlideResource::CreateElementData(const bh::data::Slide& data, const rendering::ISlide& slide) {
  elements_.reserve(elements_.size() + static_cast<size_t>(data.elements_size()));
  for (int i = data.elements_size() - 1; i >= 0; --i) {
    const auto& element = data.elements(i);
    TavUUID id{};
    (void)uuid::FromMessage(element.element().uuid(), &id);
    auto found = slide.FindElement(id);
    // Content given again (an update with the same elements) keeps one record per element.
    if (!found || std::any_of(elements_.begin(), elements_.end(),
                              [&](const Record& record) { return record->element == found; }))
      continue;
    auto record = std::make_shared<ElementData>();
    record->element = std::move(found);
    // Live data links (timers, clocks, feeds) set the record's refresh kinds here once they exist.
    if (ShowsWebContent(element)) record->secondaryRefreshKind = RefreshKind::TwiceASecond;
    elements_.push_back(std::move(record));
  }
}

bool SlideResource::ForEachElementConcurrently(IClientChannel* channel,
                                               const std::function<bool(const Record&, IClientChannel*)>& function) {
  if (isSecondaryCopy_) return false;
  std::vector<std::future<bool>> tasks;
  tasks.reserve(elements_.size());
  for (const auto& record : elements_)
    tasks.push_back(std::async(std::launch::async, [record, channel, &function] { return function(record, channel); }));
  for (auto& task : tasks)
    if (!task.get()) return false;  // the remaining futures wait for their tasks as they go
  return true;
}

bool SlideResource::MonitorElement(bool start, const TavUUID& resource, const Record& record, uint64_t handle,
                                   IClientChannel* channel) const {
  if (isSecondaryCopy_) return true;
  if (channel == nullptr) return false;
  const TavUUID* element = record->element->GetUUID();
  const bool accepted = start ? channel->StartMonitoringResource(AddressOf(&resource), AddressOf(element), handle)
                              : channel->StopMonitoringResource(AddressOf(&resource), AddressOf(element), handle);
  if (accepted) return true;
  ReportHandledException(start ? "Request to start monitoring resource was unsuccessful"
                               : "Request to stop monitoring resource was unsuccessful");
  return false;
}

bool SlideResource::MonitorAll(bool start, IClientChannel* channel) {
  if (isSecondaryCopy_) return true;
  if (!renderSlide_) return false;
  const TavUUID resource = renderSlide_->GetUUID();
  const uint64_t handle = GetHostRecord()->owner.triggerHandle;
  return ForEachElementConcurrently(channel, [this, start, resource, handle](const Record& record, IClientChannel* c) {
    return MonitorElement(start, resource, record, handle, c);
  });
}

void SlideResource::HandOverScrolling(const SlideResource& previous) {
  for (const auto& record : elements_) {
    auto scrolling = std::dynamic_pointer_cast<rendering::IScrollableSlideElement>(record->element);
    if (!scrolling) continue;
    for (const auto& old : previous.elements_) {
      auto other = std::dynamic_pointer_cast<rendering::IScrollableSlideElement>(old->element);
      if (other && scrolling->ContinueFrom(other)) break;
    }
  }
}

bool SlideResource::PrerollAfter(IClientChannel* channel, const std::shared_ptr<TriggerableResource>& previous) {
  if (channel == nullptr || !renderSlide_) return false;
  if (prerolled_) return prerollResult_;
  prerolled_ = true;
  channel_ = channel->Clone();
  if (!isSecondaryCopy_ && previous && previous->Kind() == ResourceKind::Slide)
    HandOverScrolling(static_cast<const SlideResource&>(*previous));
  if (!renderSlide_->CreateEngineObject([](rendering::ISlideElement&, zeTexObj*) {})) return false;
  bool result = true;
  if (!isSecondaryCopy_) {
    const TavUUID resource = renderSlide_->GetUUID();
    const uint64_t handle = GetHostRecord()->owner.triggerHandle;
    // Text conditions of visibility links resolve here once those links exist; without them every
    // element passes.
    for (const auto& record : elements_) {
      const bool monitored = MonitorElement(true, resource, record, handle, channel);
      const bool rendered = RenderElement(record, true, channel);
      result = monitored && rendered && result;
    }
  }
  prerollResult_ = result;
  return result;
}

bool SlideResource::RenderElement(const Record& record, bool initial, IClientChannel* channel) const {
  if (isSecondaryCopy_) return true;
  if (CoreSlideRendering()) {
    record->element->RenderLayerItem(rendering::kAllElementLayers, 0, {}, {});
    return true;
  }
  if (!record->element->IsLayered()) return UpdateElementLayer(record, rendering::kWholeElement, 0, initial, channel);
  for (int32_t layer = kFirstTextLayer; layer <= kLastTextLayer; ++layer) {
    if (layer == kStaticTextLayer && !initial) continue;
    const auto items = static_cast<int32_t>(record->element->GetLayerItemCount(layer));
    for (int32_t item = 0; item < items; ++item)
      if (!UpdateElementLayer(record, layer, item, initial, channel)) return false;
  }
  return true;
}

bool SlideResource::UpdateElementLayer(const Record& record, int32_t layer, int32_t item, bool initial,
                                       IClientChannel* channel) const {
  if (isSecondaryCopy_) return true;
  if (channel == nullptr) return false;
  auto render = [record, initial, layer, item](rendering::TavPoint position, rendering::TavIntSize size,
                                               uint64_t copy, std::vector<int32_t>& segments, uint64_t user) {
    auto& element = *record->element;
    if (initial) {
      if (!element.RenderLayerItemInitial(layer, item, position, size, segments)) return false;
      element.RenderLayerItem(layer, item, position, size);
    }
    if (layer == kScrollingLayer) {
      if (auto* scrolling = dynamic_cast<rendering::IScrollableSlideElement*>(&element)) {
        if (!initial && !scrolling->PrepareSegments(position, size, segments)) return true;
        for (int32_t segment = 0; segment < static_cast<int32_t>(segments.size()); ++segment) {
          rendering::TavIntSize segmentSize;
          scrolling->GetSegmentSize(&segmentSize, segment);
          CopyPixelBuffer(record, layer, item, position, segmentSize, copy, user, segment);
        }
        scrolling->FinishSegments();
        return true;
      }
    }
    CopyPixelBuffer(record, layer, item, position, size, copy, user, 0);
    return true;
  };
  return channel->RenderElement(record->element, layer, item, render);
}

void SlideResource::OnActivated() {
  if (isSecondaryCopy_) return;
  for (const auto& record : elements_) record->element->AnnounceTriggeredMedia();
}

void SlideResource::OnDeactivated() {
  renderSlide_.reset();
  if (isSecondaryCopy_) return;
  for (const auto& record : elements_) record->element->ReleaseLayerResources();
}

bool SlideResource::Update(ITriggerEngine&, const std::weak_ptr<rendering::IRenderer>&) {
  if (isSecondaryCopy_) return true;
  if (!prerollResult_) return false;
  for (const auto& record : elements_) {
    if (record->updateState != 0) continue;
    if (record->forceUpdate) {
      record->updateState = 1;
      record->forceUpdate = false;
    }
    // The checks of live data sources set the state here once those links exist.
    if (record->updateState == 0) continue;
    if (record->updateTask.valid())
      ReportHandledException("Attempt to update an element that is already updating");
    std::shared_ptr<IClientChannel> channel = channel_ ? channel_->Clone() : nullptr;
    record->updateTask = std::async(std::launch::async, [this, record, channel] {
      (void)RenderElement(record, false, channel.get());
    });
  }
  nextSlideRedrawPending_ = false;
  return true;
}

void SlideResource::FinishUpdate(bool shuttingDown) {
  if (isSecondaryCopy_ || !renderSlide_) return;
  for (const auto& record : elements_) {
    if (record->updateState == 0 || !record->updateTask.valid()) continue;
    if (!shuttingDown && record->updateTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    record->updateTask.get();
    record->updateState = 0;
    publishPending_ = true;
  }
  if (publishPending_ && renderSlide_) {
    renderSlide_->PublishUpdate();
    publishPending_ = false;
  }
}

const std::string* SlideResource::GetName() const {
  return renderSlide_ ? &renderSlide_->GetScreenName() : nullptr;
}

bool SlideResource::TriggerBuildStep(int32_t build, int32_t* reached,
                                     const std::weak_ptr<rendering::IRenderer>& renderer) {
  if (isSecondaryCopy_) return true;
  auto locked = renderer.lock();
  if (!locked) return false;
  const bool accepted = locked->TriggerBuild(renderSlide_.get(), build, reached);
  if (accepted) buildIndex_ = build;
  return accepted;
}

void SlideResource::MarkElementForUpdate(const TavUUID& element) {
  if (isSecondaryCopy_) return;
  for (const auto& record : elements_) {
    const TavUUID* id = record->element->GetUUID();
    if (id && *id == element) {
      record->forceUpdate = true;
      return;
    }
  }
}

void SlideResource::CollectVideoInputs(std::set<int32_t>& inputs) const {
  for (const auto& record : elements_) record->element->AddVideoInputs(inputs);
}

}  // namespace tav::triggering::resources
