#include "tavcore/triggering/engine/SlideResource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/clock/Clock.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/datalinks/ElementLinks.h"
#include "tavcore/datalinks/FeedResolvers.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/TaskPool.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering::resources {
namespace {

constexpr int32_t kFirstTextLayer = 1;
constexpr int32_t kLastTextLayer = 6;
constexpr int32_t kStaticTextLayer = 2;  // drawn once, at the first render
constexpr int32_t kScrollingLayer = 4;

ResourceHostRecord SlideRecord(const rendering::ISlide& slide, const ClientContext& owner,
                               const TavUUID& key) {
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
                     rendering::TavPoint position, rendering::TavIntSize size, uint64_t copyFunction,
                     uint64_t user, int32_t segment) {
  auto copy = reinterpret_cast<HostCopyFunction>(copyFunction);
  record->element->CopyLayerPixels(layer, item, position, size, segment, record->updateState == 2,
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
  // A task's shared state holds its record, which holds the task's future: letting go of the
  // future ends that cycle (the record and what it holds would otherwise never be freed). The
  // resource goes on the trigger loop, and a redraw may still be laying out a long text: the tasks
  // are waited for on the task pool, never here (they hold what they use, not this resource).
  auto running = std::make_shared<std::vector<std::future<void>>>();
  for (const auto& record : elements_)
    if (record->updateTask.valid()) running->push_back(std::move(record->updateTask));
  if (running->empty()) return;
  try {
    (void)TaskPool::Shared().Submit([running] {
      for (auto& task : *running) task.wait();
    });
  } catch (const std::exception&) {
    // No thread to wait on: the futures wait as they go, here.
  }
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
    if (ShowsWebContent(element)) record->secondaryRefreshKind = RefreshKind::TwiceASecond;
    for (const auto& link : element.data_links()) UpdateElementForDataLink(record, link, data);
    elements_.push_back(std::move(record));
  }
}

bool SlideResource::ForEachElementConcurrently(
    IClientChannel* channel, const std::function<bool(const Record&, IClientChannel*)>& function) {
  if (isSecondaryCopy_) return false;
  std::vector<std::future<bool>> tasks;
  tasks.reserve(elements_.size());
  for (const auto& record : elements_)
    tasks.push_back(std::async(std::launch::async, BoundToStartersDoor([record, channel, &function] {
                                 return function(record, channel);
                               })));
  for (auto& task : tasks)
    if (!task.get()) return false;  // the remaining futures wait for their tasks as they go
  return true;
}

bool SlideResource::MonitorElement(bool start, const TavUUID& resource, const Record& record, uint64_t handle,
                                   IClientChannel* channel) const {
  if (isSecondaryCopy_) return true;
  if (channel == nullptr) return false;
  const TavUUID* element = record->element->GetUUID();
  const bool accepted =
      start ? channel->StartMonitoringResource(AddressOf(&resource), AddressOf(element), handle)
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
  return ForEachElementConcurrently(channel,
                                    [this, start, resource, handle](const Record& record, IClientChannel* c) {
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

bool SlideResource::PrerollAfter(IClientChannel* channel,
                                 const std::shared_ptr<TriggerableResource>& previous) {
  if (channel == nullptr || !renderSlide_) return false;
  if (prerolled_) return prerollResult_;
  prerolled_ = true;
  channel_ = channel->Clone();
  if (!isSecondaryCopy_ && previous && previous->Kind() == ResourceKind::Slide)
    HandOverScrolling(static_cast<const SlideResource&>(*previous));
  // The elements were made with the text their feeds had then: once the feeds came (or the wait for them
  // ended), they take it again before their first picture is drawn.
  if (!isSecondaryCopy_ && AwaitFeeds() && CoreSlideRendering())
    for (const auto& record : elements_)
      (void)record->element->UpdateLayerPosition(rendering::kAllElementLayers, 0, {}, {});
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

bool SlideResource::AwaitFeeds() const {
  // Making the slide asked for its feeds: a user putting it on air expects their text in its first frame,
  // so its preroll (a job of its own, never the trigger loop) waits for their first fetches, for a
  // bounded time. A silent server delays only this cue, and the element redraws when its feed comes.
  std::vector<std::string> addresses;
  for (const auto& element : slideData_.elements())
    for (const auto& link : element.data_links())
      if (link.PropertyType_case() == bh::data::Slide_Element_DataLink::kRssFeed)
        addresses.push_back(RSSFeedDataLinkResolver::Address(link));
  if (addresses.empty()) return false;
  if (!RSSFeedDataLinkResolver::AwaitFirstFetches(addresses,
                                                  tavplatform::clock::DeadlineAfterMs(kFeedWaitMs)))
    LogWarning("A feed of slide \"%s\" did not answer within %lld ms: it shows its own text until it does",
               uuid::ToString(renderSlide_->GetUUID()).c_str(), static_cast<long long>(kFeedWaitMs));
  return true;
}

bool SlideResource::RenderElement(const Record& record, bool initial, IClientChannel* channel) {
  if (CoreSlideRendering()) {
    (void)record->element->UpdateLayerPosition(rendering::kAllElementLayers, 0, {}, {});
    return true;
  }
  if (!record->element->IsLayered())
    return UpdateElementLayer(record, rendering::kWholeElement, 0, initial, channel);
  for (int32_t layer = kFirstTextLayer; layer <= kLastTextLayer; ++layer) {
    if (layer == kStaticTextLayer && !initial) continue;
    const auto items = static_cast<int32_t>(record->element->LayerCount(layer));
    for (int32_t item = 0; item < items; ++item)
      if (!UpdateElementLayer(record, layer, item, initial, channel)) return false;
  }
  return true;
}

bool SlideResource::UpdateElementLayer(const Record& record, int32_t layer, int32_t item, bool initial,
                                       IClientChannel* channel) {
  if (channel == nullptr) return false;
  auto render = [record, initial, layer, item](rendering::TavPoint position, rendering::TavIntSize size,
                                               uint64_t copy, std::vector<int32_t>& segments, uint64_t user) {
    auto& element = *record->element;
    if (initial) {
      if (!element.CreateLayer(layer, item, position, size, segments)) return false;
      (void)element.UpdateLayerPosition(layer, item, position, size);
    }
    if (layer == kScrollingLayer) {
      if (auto* scrolling = dynamic_cast<rendering::IScrollableSlideElement*>(&element)) {
        if (!initial && !scrolling->UpdateScrolling(position, size, segments)) return true;
        for (int32_t segment = 0; segment < static_cast<int32_t>(segments.size()); ++segment) {
          const rendering::TavIntSize segmentSize = scrolling->SegmentSize(segment);
          CopyPixelBuffer(record, layer, item, position, segmentSize, copy, user, segment);
        }
        scrolling->CompleteTicker();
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
  for (const auto& record : elements_) record->element->NotifyTriggered();
}

void SlideResource::OnDeactivated() {
  renderSlide_.reset();
  if (isSecondaryCopy_) return;
  for (const auto& record : elements_) record->element->ForgetLayerObjects();
}

bool SlideResource::Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>&) {
  if (isSecondaryCopy_) return true;
  if (!prerollResult_) return false;
  const int64_t second = engine.GetSystemTime() / 10'000'000;
  const int64_t millisecond = engine.GetSystemTime() / 10'000;
  for (const auto& record : elements_) {
    if (record->updateState != 0) continue;
    if (record->forceUpdate) {
      record->updateState = 1;
      record->forceUpdate = false;
    }
    CheckPrimary(record, engine);
    CheckSecondary(record, engine, second, millisecond);
    if (record->visibilityKind == RefreshKind::Visibility) EvaluateVisibility(record, engine);
    if (record->updateState == 0) continue;
    if (record->updateTask.valid())
      ReportHandledException("Attempt to update an element that is already updating");
    std::shared_ptr<IClientChannel> channel = channel_ ? channel_->Clone() : nullptr;
    record->updateTask = std::async(std::launch::async, BoundToStartersDoor([record, channel] {
                                      (void)RenderElement(record, false, channel.get());
                                    }));
  }
  nextSlideRedrawPending_ = false;
  return true;
}

void SlideResource::FinishUpdate(bool shuttingDown) {
  if (isSecondaryCopy_ || !renderSlide_) return;
  for (const auto& record : elements_) {
    if (record->updateState == 0 || !record->updateTask.valid()) continue;
    if (!shuttingDown && record->updateTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      continue;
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
  for (const auto& record : elements_) record->element->RegisterLiveVideoInputs(inputs);
}

}  // namespace tav::triggering::resources

// Data links: which live value each element follows, and when it is drawn again.

namespace tav::triggering::resources {
namespace {

using Link = bh::data::Slide_Element_DataLink;
using Kind = SlideResource::RefreshKind;
using Rate = SlideResource::TimerUpdateRate;
using Condition = SlideResource::VisibilityCondition;

constexpr int32_t kPresentationSlideLayer = 2;
constexpr int32_t kTimerLayer = 13;
constexpr int32_t kAllLayers = 2147483647;

int64_t HandleValue(const std::shared_ptr<TriggerableResource>& resource) {
  if (!resource) return -1;
  const TypedResourceHandle handle = resource->Handle();
  int64_t value;
  std::memcpy(&value, &handle, sizeof value);
  return value;
}

int64_t LayerHandle(ITriggerEngine& engine, int32_t layer) {
  return HandleValue(engine.FindResource(layer, uuid::Null(), nullptr));
}

TavUUID ParsedOrNil(const bh::data::UUID& message) {
  TavUUID id{};
  if (!uuid::FromMessage(message, &id)) id = TavUUID{};
  return id;
}

bool IsSentinel(int32_t value) { return value == 2147483647 || value == -2147483647 - 1; }

int32_t MarkerLayer(int32_t destination) {
  switch (destination) {
    case 0:
      return 1;
    case 1:
      return 3;
    case 2:
      return 7;
    default:
      ReportHandledException("Unexpected playback marker data link destination");
      return 1;
  }
}

void ResetCountdown(SlideResource::MediaCountdownState& state, Rate rate) {
  state.resourceHandle = -1;
  state.active = false;
  state.changeTime = -1.0;
  state.lastValue = -1.0;
  state.rate = rate;
}

// What the media layers report through the runtime store: playing, and the time left.
struct MediaPlayback {
  bool present = false;
  bool playing = false;
  bool looping = false;
  double remaining = 0.0;
};

MediaPlayback PlaybackOfLayer(int32_t layer) {
  auto& store = RuntimeStateStore::Instance();
  tav_data::MediaStateProperty* property = layer == 3   ? &store.announcement_media
                                           : layer == 7 ? &store.audio_media
                                                        : &store.presentation_media;
  return property->Read([](const tav_data::MediaStateProperty::Value& media) {
    MediaPlayback playback;
    if (!media || !media->has_current_media()) return playback;
    playback.present = true;
    playback.playing = media->is_playing();
    playback.looping = media->is_looping();
    playback.remaining = media->time_remaining();
    return playback;
  });
}

bool IsRecording() {
  using Capture = bh::data::TriggerTransferRenderState_CaptureState;
  return RuntimeStateStore::Instance().capture.Read(
      [](const Capture& capture) { return capture.status() != Capture::Stopped; });
}

struct TimerReading {
  bool found = false;
  double value = 0.0;
  bool running = false;
  bool overrun = false;
};

// Timers are read from their live states in the runtime store.
TimerReading ReadTimer(const TavUUID& id, const std::string& name) {
  const bh::data::UUID message = uuid::ToMessage(id);
  return RuntimeStateStore::Instance().timer_runtime_states.Read(
      [&](const std::vector<bh::data::TimerRuntimeState>& states) {
        TimerReading reading;
        const bh::data::TimerRuntimeState* found = nullptr;
        for (const auto& state : states)
          if (uuid::Equals(state.timer_uuid(), message)) {
            found = &state;
            break;
          }
        if (!found && !name.empty())
          for (const auto& state : states)
            if (state.timer_name() == name) {
              found = &state;
              break;
            }
        if (!found) return reading;
        reading.found = true;
        reading.value = found->current_time();
        reading.running = found->is_running();
        reading.overrun = found->has_overrun();
        return reading;
      });
}

}  // namespace

SlideResource::TimerUpdateRate TimerUpdateRateOf(const bh::data::Timer_Format& format) {
  if (format.millisecond() != bh::data::Timer_Format::STYE_NONE) return Rate::EveryChange;
  if (format.second() != bh::data::Timer_Format::STYE_NONE) return Rate::Seconds;
  if (format.minute() != bh::data::Timer_Format::STYE_NONE) return Rate::Minutes;
  return Rate::Hours;
}

bool TimerNeedsRedraw(double a, double b, SlideResource::TimerUpdateRate rate) {
  switch (rate) {
    case Rate::Hours:
      return static_cast<int>(std::floor(a / 3600)) != static_cast<int>(std::floor(b / 3600));
    case Rate::Minutes:
      return static_cast<int>(std::floor(a / 60)) != static_cast<int>(std::floor(b / 60));
    case Rate::Seconds:
      return static_cast<int>(std::floor(a)) != static_cast<int>(std::floor(b)) ||
             static_cast<int>(std::ceil((b - a) * 1000)) >= 250;
    case Rate::EveryChange:
      return true;
  }
  ReportHandledException("Unknown case, check your TimerUpdateRate.");
  return true;
}

void SlideResource::UpdateElementForDataLink(const Record& record, const Link& link,
                                             const bh::data::Slide& slide) const {
  ElementData& r = *record;
  switch (link.PropertyType_case()) {
    case Link::kAlternateText:
      if (auto found = FindAlternateText(slide, link))
        if (auto* other = std::get_if<const Link*>(&*found)) UpdateElementForDataLink(record, **other, slide);
      break;
    case Link::kAlternateFill:
      if (auto found = FindAlternateFill(slide, link))
        if (auto* other = std::get_if<const Link*>(&*found)) UpdateElementForDataLink(record, **other, slide);
      break;
    case Link::kTimerText:
      r.refreshKind = Kind::Timer;
      r.timerUUID = ParsedOrNil(link.timer_text().timer_uuid());
      r.timerName = link.timer_text().timer_name();
      r.lastTimerValue = -1.0;
      r.timerRate = TimerUpdateRateOf(link.timer_text().timer_format());
      break;
    case Link::kClockText:
    case Link::kPcoLive:
      r.secondaryRefreshKind = Kind::EachSecond;
      r.lastRedrawSecond = -1;
      r.lastRedrawMillisecond = -1;
      break;
    case Link::kChordChart:
      r.secondaryRefreshKind = Kind::ChordChart;
      r.chordChartSlideHandle = -1;
      break;
    case Link::kVisibilityLink: {
      r.visibilityKind = Kind::Visibility;
      const auto& visibility = link.visibility_link();
      const int32_t criterion = visibility.visibility_criterion();
      if (criterion >= 0 && criterion <= 2)
        r.visibilityCriterion = criterion;
      else if (IsSentinel(criterion))
        ReportHandledException("unexpected case!");
      using Source = bh::data::Slide_Element_DataLink_VisibilityLink_Condition;
      auto bounded = [](int32_t value, int32_t last) {
        if (IsSentinel(value)) ReportHandledException("invalid case");
        return value >= 0 && value <= last ? value : 0;
      };
      for (const auto& source : visibility.conditions()) {
        Condition condition;
        switch (source.ConditionType_case()) {
          case Source::kElementVisibility: {
            const auto& element = source.element_visibility();
            const int32_t c = element.visibility_criterion();
            if ((c != 0 && c != 1) || !uuid::FromMessage(element.other_element_uuid(), &condition.uuid))
              continue;
            condition.type = ConditionType::Element;
            condition.name = element.other_element_name();
            condition.criterion = c;
            break;
          }
          case Source::kTimerVisibility: {
            const auto& timer = source.timer_visibility();
            const int32_t c = timer.visibility_criterion();
            if (c < 0 || c > 3 || !uuid::FromMessage(timer.timer_uuid(), &condition.uuid)) continue;
            condition.type = ConditionType::Timer;
            condition.name = timer.timer_name();
            condition.criterion = c;
            break;
          }
          case Source::kVideoCountdownVisibility:
            condition.type = ConditionType::VideoCountdown;
            condition.criterion = bounded(source.video_countdown_visibility().visibility_criterion(), 5);
            break;
          case Source::kAudioCountdownVisibility:
            condition.type = ConditionType::AudioCountdown;
            condition.criterion = bounded(source.audio_countdown_visibility().visibility_criterion(), 5);
            break;
          case Source::kCaptureSessionVisibility:
            condition.type = ConditionType::Capture;
            condition.criterion = bounded(source.capture_session_visibility().visibility_criterion(), 1);
            break;
          case Source::kVideoInputVisibility:
            condition.type = ConditionType::VideoInput;
            condition.videoInputIndex = source.video_input_visibility().video_input_index();
            condition.criterion = bounded(source.video_input_visibility().visibility_criterion(), 1);
            break;
          default:
            continue;
        }
        r.visibilityConditions.push_back(std::move(condition));
      }
      break;
    }
    case Link::kSlideText:
      r.secondaryRefreshKind = Kind::CurrentSlide;
      r.currentSlideHandle = -1;
      if (!r.showsNextSlide)
        r.showsNextSlide = link.slide_text().source_slide() == Link::SLIDE_SOURCE_TYPE_NEXT_SLIDE;
      break;
    case Link::kSlideImage:
      r.secondaryRefreshKind = Kind::CurrentSlide;
      r.currentSlideHandle = -1;
      if (!r.showsNextSlide)
        r.showsNextSlide = link.slide_image().source_slide() == Link::SLIDE_SOURCE_TYPE_NEXT_SLIDE;
      break;
    case Link::kStageMessage:
      r.refreshKind = Kind::StageMessage;
      r.stageMessageText.clear();
      r.flashStartTime = 0.0;
      r.shouldFlash = link.stage_message().should_flash();
      break;
    case Link::kVideoCountdown: {
      r.refreshKind = Kind::MediaCountdown;
      ResetCountdown(r.countdown, TimerUpdateRateOf(link.video_countdown().timer_format()));
      const int source = link.video_countdown().video_countdown_source();
      if (source == 0) r.countdown.layer = 1;
      if (source == 1) r.countdown.layer = 3;
      break;
    }
    case Link::kAudioCountdown:
      r.refreshKind = Kind::MediaCountdown;
      ResetCountdown(r.countdown, TimerUpdateRateOf(link.audio_countdown().timer_format()));
      r.countdown.layer = 7;
      break;
    case Link::kCcliText:
      r.refreshKind = Kind::CurrentSlide;
      break;
    case Link::kGroupName:
    case Link::kGroupColor:
    case Link::kPresentationNotes:
    case Link::kSlideCount:
    case Link::kPresentation:
    case Link::kSlideLabelText:
    case Link::kSlideLabelColor:
      r.secondaryRefreshKind = Kind::CurrentSlide;
      r.currentSlideHandle = -1;
      break;
    case Link::kPlaylistItem:
      r.secondaryRefreshKind = Kind::PlaylistItem;
      r.playlistItemUUID = TavUUID{};
      break;
    case Link::kAutoAdvanceTimeRemaining: {
      r.refreshKind = Kind::AutoAdvance;
      // Another source names no layer and follows nothing.
      const int source = link.auto_advance_time_remaining().auto_advance_source();
      r.autoAdvanceList = source == 0 ? 2 : source == 1 ? 4 : -1;
      r.autoAdvanceChangeTime = -1.0;
      r.autoAdvanceActive = false;
      break;
    }
    case Link::kCaptureStatusText:
    case Link::kCaptureStatusColor:
      r.refreshKind = Kind::Capture;
      r.captureActive = false;
      r.captureChangeTime = -1.0;
      break;
    case Link::kRssFeed:
      // A feed's first fetch ends after the element was drawn with its own text: it redraws then.
      r.refreshKind = Kind::FeedArrival;
      break;
    case Link::kFileFeed: {
      if (CoreSlideRendering()) {
        auto watcher = InterfaceRegistry::Current().Get<IFileSystemWatcher>();
        std::string path;
        if (watcher && url::ResolveUrl(link.file_feed().url(), &path)) {
          std::weak_ptr<ElementData> weak = record;
          r.fileWatch = watcher->BeginWatching(std::filesystem::u8path(path), [weak] {
            if (auto locked = weak.lock()) locked->refreshKind.exchange(Kind::FileChanged);
          });
        }
      }
      r.refreshKind = Kind::None;
      break;
    }
    case Link::kPlaybackMarkerText:
      r.refreshKind = Kind::MediaCountdown;
      ResetCountdown(r.countdown, Rate::EveryChange);
      r.countdown.layer = MarkerLayer(link.playback_marker_text().identifier().destination());
      break;
    case Link::kPlaybackMarkerColor:
      r.secondaryRefreshKind = Kind::MediaCountdown;
      ResetCountdown(r.markerColorCountdown, Rate::EveryChange);
      r.markerColorCountdown.layer = MarkerLayer(link.playback_marker_color().destination());
      break;
    case Link::kTimecodeText:
      r.refreshKind = Kind::Timecode;
      break;
    case Link::kTimecodeStatus:
      r.secondaryRefreshKind = Kind::Timecode;
      break;
    default:
      break;
  }
}

void SlideResource::CheckPrimary(const Record& record, ITriggerEngine& engine) {
  ElementData& r = *record;
  switch (r.refreshKind.load()) {
    case Kind::CurrentSlide: {
      const int64_t handle = LayerHandle(engine, kPresentationSlideLayer);
      if (handle != r.ccliSlideHandle) {
        publishPending_ = true;
        r.updateState = 2;
        r.ccliSlideHandle = handle;
      }
      break;
    }
    case Kind::MediaCountdown:
      CheckCountdown(record, r.countdown, engine);
      break;
    case Kind::AutoAdvance:
    case Kind::Capture: {
      const bool capture = r.refreshKind.load() == Kind::Capture;
      const bool flag = capture ? IsRecording()
                                : r.autoAdvanceList >= 0 && engine.GetLayerAutoAdvanceFlag(r.autoAdvanceList);
      const double now = engine.GetCurrentTime();
      double& changeTime = capture ? r.captureChangeTime : r.autoAdvanceChangeTime;
      bool& active = capture ? r.captureActive : r.autoAdvanceActive;
      if (changeTime < 0.0) changeTime = now;
      if (flag || active) {
        r.updateState = 1;
        active = flag;
        changeTime = now;
      }
      if (r.updateState != 1 && now - changeTime < (capture ? 1.0 : 0.5)) r.updateState = 1;
      break;
    }
    case Kind::StageMessage:
      CheckStageMessage(record, engine);
      break;
    case Kind::Timer: {
      // Timers are followed through their live states, which every timer writes.
      const TimerReading timer = ReadTimer(r.timerUUID, r.timerName);
      if (!timer.found) break;
      if (TimerNeedsRedraw(timer.value, r.lastTimerValue, r.timerRate) && timer.running) {
        r.updateState = 1;
        r.lastTimerValue = timer.value;
      } else if (r.lastTimerValue < 0.0) {
        r.lastTimerValue = timer.value;
      }
      break;
    }
    case Kind::Timecode:
      r.updateState = 1;
      break;
    case Kind::FileChanged:
      r.updateState = 1;
      r.refreshKind.exchange(Kind::None);
      break;
    case Kind::FeedArrival: {
      const uint64_t arrived = RSSFeedDataLinkResolver::FirstFetchesEnded();
      if (arrived != r.feedsArrived) {
        r.updateState = 1;
        r.feedsArrived = arrived;
      }
      break;
    }
    default:
      break;
  }
}

void SlideResource::CheckSecondary(const Record& record, ITriggerEngine& engine, int64_t second,
                                   int64_t millisecond) {
  ElementData& r = *record;
  switch (r.secondaryRefreshKind) {
    case Kind::CurrentSlide: {
      const int64_t handle = LayerHandle(engine, kPresentationSlideLayer);
      if (handle != r.currentSlideHandle) {
        publishPending_ = true;
        r.updateState = 2;
        r.currentSlideHandle = handle;
      }
      if (handle == -1 && r.showsNextSlide) {
        if (nextSlideRedrawPending_) {
          publishPending_ = true;
          r.updateState = 2;
        } else {
          r.updateState = 0;
        }
      }
      break;
    }
    case Kind::EachSecond:
      if (second != r.lastRedrawSecond) {
        r.updateState = 1;
        r.lastRedrawSecond = second;
      }
      break;
    case Kind::TwiceASecond:
      if (r.lastRedrawMillisecond < millisecond - 500) {
        r.updateState = 1;
        r.lastRedrawMillisecond = millisecond;
      }
      break;
    case Kind::MediaCountdown:
      CheckCountdown(record, r.markerColorCountdown, engine);
      break;
    case Kind::ChordChart: {
      // The chart follows the slide whose chart is shown, which the slide action names.
      const int64_t handle = engine.GetChordChartSlideHandle();
      if (handle != r.chordChartSlideHandle) {
        publishPending_ = true;
        r.updateState = 2;
        r.chordChartSlideHandle = handle;
      }
      break;
    }
    case Kind::PlaylistItem: {
      // The playlist item on air is the cue of the library's last main-slot resource.
      const ResourceHostRecord* library = engine.GetForegroundLibraryRecord();
      const TavUUID id = library ? library->owner.cueId : TavUUID{};
      if (std::memcmp(&id, &r.playlistItemUUID, sizeof id) != 0) {
        publishPending_ = true;
        r.updateState = 2;
        r.playlistItemUUID = id;
      }
      break;
    }
    case Kind::Timecode:
      r.updateState = 1;
      break;
    default:
      break;
  }
}

void SlideResource::CheckCountdown(const Record& record, MediaCountdownState& state,
                                   ITriggerEngine& engine) const {
  const auto resource = engine.FindResource(state.layer, uuid::Null(), nullptr);
  const int64_t handle = HandleValue(resource);
  const MediaPlayback playback = PlaybackOfLayer(state.layer);
  const bool playing = resource != nullptr && playback.present && playback.playing;
  const double now = engine.GetCurrentTime();
  bool redraw = false;
  double elapsed;
  if (playing) {
    elapsed = now - state.changeTime;
    if (TimerNeedsRedraw(playback.remaining, state.lastValue, state.rate)) {
      state.lastValue = playback.remaining;
      redraw = true;
    }
  } else {
    if (state.active) state.changeTime = now;
    elapsed = now - state.changeTime;
  }
  if (redraw || elapsed < 0.5 || state.resourceHandle != handle) {
    record->updateState = 1;
    state.resourceHandle = handle;
    state.active = playing;
  }
}

void SlideResource::CheckStageMessage(const Record& record, ITriggerEngine& engine) const {
  ElementData& r = *record;
  const std::string text = RuntimeStateStore::Instance().stage_message.Get();
  if (text != r.stageMessageText) {
    r.updateState = 1;
    r.stageMessageText = text;
  }
  if (r.shouldFlash && !CoreSlideRendering()) {
    const double now = engine.GetCurrentTime();
    if (engine.HasNewStageMessage()) r.flashStartTime = now;
    const float t = static_cast<float>(now - r.flashStartTime);
    const float opacity = t < 2.4f ? std::fabs(std::sin(t / 0.4f * 3.1415927f)) : 0.0f;
    if (r.element) r.element->SetLayerOpacity(3, 0, opacity);
  }
}

void SlideResource::EvaluateVisibility(const Record& record, ITriggerEngine& engine) {
  ElementData& r = *record;
  size_t satisfied = 0;
  for (auto& condition : r.visibilityConditions) {
    bool met = false;
    switch (condition.type) {
      case ConditionType::Timer: {
        const bool exists = engine.FindResource(kTimerLayer, condition.uuid, nullptr) != nullptr ||
                            ReadTimer(condition.uuid, {}).found;
        const TimerReading timer = ReadTimer(condition.uuid, {});
        switch (condition.criterion) {
          case 0:
            met = exists && !timer.overrun;
            break;
          case 1:
            met = !exists || timer.overrun;
            break;
          case 2:
            met = exists && timer.running;
            break;
          case 3:
            met = !exists || !timer.running;
            break;
          default:
            break;
        }
        break;
      }
      case ConditionType::Element: {
        const int64_t handle = LayerHandle(engine, kPresentationSlideLayer);
        const std::string text = RuntimeStateStore::Instance().stage_message.Get();
        if (handle != condition.slideHandle || text != condition.stageMessage) {
          condition.slideHandle = handle;
          condition.stageMessage = text;
          for (const auto& other : elements_) {
            std::optional<bool> answer;
            if (other->element) answer = other->element->HasVisibleText(condition.uuid, condition.name);
            if (answer) {
              condition.hasText = *answer;
              break;
            }
          }
        }
        met = condition.criterion == 0 ? condition.hasText : !condition.hasText;
        break;
      }
      case ConditionType::VideoCountdown:
      case ConditionType::AudioCountdown: {
        const int32_t layer = condition.type == ConditionType::VideoCountdown ? 1 : 7;
        const bool exists = engine.FindResource(layer, uuid::Null(), nullptr) != nullptr;
        const MediaPlayback playback = PlaybackOfLayer(layer);
        switch (condition.criterion) {
          case 0:
            met = exists && playback.remaining > 0.0;
            break;
          case 1:
            met = !exists || playback.remaining <= 0.0;
            break;
          case 2:
            met = exists && playback.playing;
            break;
          case 3:
            met = !exists || !playback.playing;
            break;
          case 4:
            met = exists && playback.looping;
            break;
          case 5:
            met = exists && !playback.looping;
            break;
          default:
            break;
        }
        break;
      }
      case ConditionType::Capture:
        met = condition.criterion == 0 ? IsRecording() : !IsRecording();
        break;
      case ConditionType::VideoInput: {
        const bool inUse = engine.IsVideoInputInUse(condition.videoInputIndex);
        met = condition.criterion == 0 ? inUse : !inUse;
        break;
      }
    }
    if (met) ++satisfied;
  }
  const size_t n = r.visibilityConditions.size();
  switch (r.visibilityCriterion) {
    case 0:
      SetElementVisible(record, satisfied == n);
      break;
    case 1:
      SetElementVisible(record, satisfied > 0);
      break;
    case 2:
      SetElementVisible(record, satisfied == 0);
      break;
    default:
      break;
  }
}

void SlideResource::SetElementVisible(const Record& record, bool visible) const {
  if (isSecondaryCopy_ || !record->element) return;
  auto& element = *record->element;
  const float opacity = visible ? 1.0f : 0.0f;
  if (CoreSlideRendering()) {
    const auto items = static_cast<int32_t>(element.LayerCount(kAllLayers));
    for (int32_t item = 0; item < std::max(items, 1); ++item)
      element.SetLayerOpacity(kAllLayers, item, opacity);
    return;
  }
  if (!element.IsLayered()) {
    element.SetLayerOpacity(rendering::kWholeElement, 0, opacity);
    return;
  }
  for (int32_t layer = kFirstTextLayer; layer <= kLastTextLayer; ++layer) {
    const auto items = static_cast<int32_t>(element.LayerCount(layer));
    for (int32_t item = 0; item < items; ++item) {
      if (record->refreshKind.load() == Kind::StageMessage && record->shouldFlash && layer == 3) {
        if (!visible) element.SetLayerOpacity(layer, item, 0.0f);
        continue;
      }
      element.SetLayerOpacity(layer, item, opacity);
    }
  }
}

bool SlideResource::IsElementTimerLinked(int index) const {
  if (index < 0 || isSecondaryCopy_ || static_cast<size_t>(index) >= elements_.size()) return false;
  return elements_[static_cast<size_t>(index)]->refreshKind.load() == Kind::Timer;
}

bool SlideResource::LinkElementToClock(int index) {
  if (index < 0 || isSecondaryCopy_ || static_cast<size_t>(index) >= elements_.size()) return false;
  elements_[static_cast<size_t>(index)]->secondaryRefreshKind = Kind::EachSecond;
  return true;
}

bool SlideResource::LinkElementToTimerToken(int index, const bh::data::Message_Token& token,
                                            TimerUpdateRate rate) {
  if (index < 0 || isSecondaryCopy_ || static_cast<size_t>(index) >= elements_.size()) return false;
  if (!token.has_timer()) return false;
  ElementData& r = *elements_[static_cast<size_t>(index)];
  r.refreshKind.exchange(Kind::Timer);
  r.timerName = token.timer().name();
  r.timerUUID = ParsedOrNil(token.timer().timer_uuid());
  r.timerRate = rate;
  return true;
}

void ClearShownSlide(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer,
                     const std::shared_ptr<TriggerableResource>& shown) {
  if (auto render = renderer.lock(); render && shown->Kind() == ResourceKind::Slide)
    if (auto slide = std::static_pointer_cast<SlideResource>(shown)->RenderSlide())
      render->ClearSlide(slide.get(), std::nullopt);
  engine.DeactivateResource(shown);
}

bool SlideResource::BuildPosition(int32_t* index, int32_t* count) const {
  *index = buildIndex_;
  *count = renderSlide_ ? renderSlide_->GetBuildCount() : 0;
  return true;
}

}  // namespace tav::triggering::resources
