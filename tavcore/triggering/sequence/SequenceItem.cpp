#include "tavcore/triggering/sequence/SequenceItem.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "analyticsEvent.pb.h"
#include "analyticsTimeline.pb.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/MediaResource.h"

namespace tav::triggering {
namespace {

using bh::data::Action;

constexpr double kPrerollLead = 2.0;
constexpr double kEndMargin = 0.5;
constexpr double kMinimumWindow = 0.02;
// How long past its end an item that is late (its preroll or its activation slow, the loop behind) may
// still go on air before it is given up.
constexpr double kLateGrace = 2.0;

bool IsAudioAction(const Action& action) {
  return action.type() == Action::ACTION_TYPE_AUDIO_BIN_PLAYLIST ||
         (action.type() == Action::ACTION_TYPE_MEDIA && action.media().element().has_audio());
}

bool IsVisualMediaAction(const Action& action) {
  return action.type() == Action::ACTION_TYPE_MEDIA && !action.media().element().has_audio();
}

const bh::data::Media_TransportProperties* TransportOf(const Action& action) {
  const auto& element = action.media().element();
  if (element.has_audio()) return &element.audio().transport();
  if (element.has_video()) return &element.video().transport();
  return nullptr;
}

tav_data::SlideStateProperty& SlideStateOf(int32_t destination) {
  auto& store = RuntimeStateStore::Instance();
  return destination == Action::CONTENT_DESTINATION_ANNOUNCEMENTS ? store.announcement : store.presentation;
}

void SetLastSlideIndex(int32_t destination, int32_t index) {
  SlideStateOf(destination).Update([index](tav_data::SlideStateProperty::Value& state) {
    if (!state) return false;
    auto* timeline = state->mutable_timeline_state();
    if (timeline->last_slide_index() == index) return false;
    timeline->set_last_slide_index(index);
    return true;
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Making items

namespace {

// Allocates from the pool it shares: the pool lives as long as the last block made from it.
template <typename T>
struct PoolAllocator {
  using value_type = T;
  explicit PoolAllocator(SequenceItem::Pool from) : pool(std::move(from)) {}
  template <typename U>
  PoolAllocator(const PoolAllocator<U>& other) : pool(other.pool) {}  // NOLINT: rebinding
  T* allocate(size_t n) { return static_cast<T*>(pool->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* block, size_t n) { pool->deallocate(block, n * sizeof(T), alignof(T)); }
  template <typename U>
  bool operator==(const PoolAllocator<U>& other) const {
    return pool == other.pool;
  }
  SequenceItem::Pool pool;
};

template <typename Item, typename Source>
std::shared_ptr<SequenceItem> MakeItem(const Source& source, const SequenceItem::Pool& pool) {
  if (!pool) return std::make_shared<Item>(source);
  return std::allocate_shared<Item>(PoolAllocator<Item>(pool), source);
}

}  // namespace

SequenceItem::Pool SequenceItem::MakePool() { return std::make_shared<std::pmr::synchronized_pool_resource>(); }

std::shared_ptr<SequenceItem> SequenceItem::Create(const SequenceEntry& entry, const Pool& pool) {
  switch (entry.Item_case()) {
    case SequenceEntry::kCue:
      return MakeItem<CueSequenceItem>(entry, pool);
    case SequenceEntry::kAction:
      if (entry.action().has_media()) {
        if (entry.action().media().element().has_audio()) return MakeItem<AudioSequenceItem>(entry, pool);
        return MakeItem<MediaSequenceItem>(entry, pool);
      }
      return MakeItem<ActionSequenceItem>(entry, pool);
    default:
      ReportHandledException("Neither action nor cue specified for a sequence item");
      return nullptr;
  }
}

std::shared_ptr<SequenceItem> SequenceItem::CreateFromMarker(const PlaybackMarker& marker, const Pool& pool) {
  return MakeItem<PlaybackSequenceItem>(marker, pool);
}

SequenceItem::SequenceItem(double time, const bh::data::UUID& identifier, const bh::data::TriggerSource& source,
                           int32_t destination)
    : content_(Action{}) {
  SetTiming(time, source, destination);
  if (!uuid::FromMessage(identifier, &identifier_)) {
    ReportHandledException("SequenceItem should have a valid UUID");
    identifier_ = uuid::Null();
  }
}

void SequenceItem::SetTiming(double time, const bh::data::TriggerSource& source, int32_t destination) {
  prerollTime_ = std::max(time - kPrerollLead, 0.0);
  time_ = time;
  destination_ = destination;
  source_ = source;
}

DurationSequenceItem::DurationSequenceItem(const SequenceEntry& entry)
    : SequenceItem(entry.time(), entry.identifier(), entry.trigger_source(), entry.content_destination()) {
  effectiveEnd_ = DBL_MAX;
  if (entry.end_time() != 0) endTime_ = entry.end_time();
}

CueSequenceItem::CueSequenceItem(const SequenceEntry& entry) : DurationSequenceItem(entry) {
  CueSequenceItem::UpdateFromItem(entry);
}

void CueSequenceItem::UpdateFromItem(const SequenceEntry& entry) {
  SetTiming(entry.time(), entry.trigger_source(), entry.content_destination());
  content_ = entry.cue();
  // Only ever set: an update never clears them.
  for (const auto& action : entry.cue().actions()) {
    if (action.type() == Action::ACTION_TYPE_MEDIA) {
      (action.media().element().has_audio() ? hasAudioActions_ : hasMediaActions_) = true;
    } else if (action.type() == Action::ACTION_TYPE_AUDIO_BIN_PLAYLIST) {
      hasAudioActions_ = true;
    }
  }
}

SeekableSequenceItem::SeekableSequenceItem(const SequenceEntry& entry) : DurationSequenceItem(entry) {
  SeekableSequenceItem::UpdateFromItem(entry);
  needsSeek_ = false;
}

void SeekableSequenceItem::UpdateFromItem(const SequenceEntry& entry) {
  needsSeek_ = std::abs(entry.time() - time_) >= 0.5;
  retrigger_ = resources::EffectiveRetriggerSetting(entry.action().media());
  SetTiming(entry.time(), entry.trigger_source(), entry.content_destination());
  effectiveEnd_ = DBL_MAX;
  if (entry.end_time() != 0) endTime_ = entry.end_time();
  content_ = entry.action();
}

ActionSequenceItem::ActionSequenceItem(const SequenceEntry& entry)
    : InstantaneousSequenceItem(entry.time(), entry.identifier(), entry.trigger_source(), entry.content_destination()) {
  ActionSequenceItem::UpdateFromItem(entry);
}

void ActionSequenceItem::UpdateFromItem(const SequenceEntry& entry) {
  SetTiming(entry.time(), entry.trigger_source(), entry.content_destination());
  content_ = entry.action();
}

PlaybackSequenceItem::PlaybackSequenceItem(const PlaybackMarker& marker)
    : InstantaneousSequenceItem(marker.time(), marker.uuid(), bh::data::TriggerSource{}, 0) {
  PlaybackSequenceItem::UpdateFromMarker(marker);
}

void PlaybackSequenceItem::UpdateFromMarker(const PlaybackMarker& marker) {
  SetTiming(marker.time(), bh::data::TriggerSource{}, 0);
  content_ = std::vector<Action>(marker.actions().begin(), marker.actions().end());
}

void PlaybackSequenceItem::MergeWith(const SequenceItem& other) {
  auto& mine = std::get<std::vector<Action>>(content_);
  const auto& theirs = std::get<std::vector<Action>>(other.GetContent());
  mine.insert(mine.end(), theirs.begin(), theirs.end());
}

// ---------------------------------------------------------------------------------------------
// Windows

void SequenceItem::SetNextItem(const SequenceItem* next) {
  effectiveEnd_ = next ? std::min(endTime_, next->Time()) : endTime_;
}

void SeekableSequenceItem::SetNextItem(const SequenceItem* next) {
  SequenceItem::SetNextItem(next);
  const auto* transport = TransportOf(std::get<Action>(content_));
  if (transport == nullptr) return;
  const double length = transport->out_point() - transport->in_point();
  double used = length;
  switch (transport->playback_behavior()) {
    case bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_STOP: break;
    case bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_LOOP: used = DBL_MAX; break;
    case bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_LOOP_FOR_COUNT:
      used = length * transport->times_to_loop();
      break;
    case bh::data::Media_TransportProperties::PLAYBACK_BEHAVIOR_LOOP_FOR_TIME: used = transport->loop_time(); break;
    default: ReportHandledException("Unknown media playback behavior"); break;
  }
  effectiveEnd_ = std::min(time_ + used, effectiveEnd_);
}

bool SequenceItem::ShouldPreroll(double time) { return state_ == SequenceItemState::Idle && time >= prerollTime_; }

bool SequenceItem::ShouldStart(double time) { return state_ == SequenceItemState::Prerolled && time >= time_; }

bool SequenceItem::IsDue(double time) const {
  return enabled_ && state_ == SequenceItemState::Idle && time >= prerollTime_;
}

double SequenceItem::WindowEnd() const { return std::max(effectiveEnd_ - kEndMargin, prerollTime_ + kMinimumWindow); }

bool DurationSequenceItem::ShouldPreroll(double time) { return IsDue(time); }

bool DurationSequenceItem::ShouldStart(double time) {
  const double until =
      metInTime_ ? effectiveEnd_ + kLateGrace : std::max(effectiveEnd_ - kEndMargin, time_ + kMinimumWindow);
  return state_ == SequenceItemState::Prerolled && time_ <= time && time < until;
}

bool DurationSequenceItem::IsDue(double time) const {
  const double window = WindowEnd();
  const double until = metInTime_ ? std::max(window, effectiveEnd_ + kLateGrace) : window;
  return enabled_ && state_ == SequenceItemState::Idle && prerollTime_ <= time && time < until;
}

bool InstantaneousSequenceItem::ShouldPreroll(double time) {
  if (!seen_) {
    seen_ = true;
    firstSeen_ = time;
  }
  if (state_ != SequenceItemState::Idle && state_ != SequenceItemState::Cancelled) return false;
  // An item first met after its time fires once; one passed by a jump does not.
  return (time == firstSeen_ && time >= time_) ||
         (prerollTime_ <= time && time <= std::max(time_, prerollTime_ + kMinimumWindow));
}

bool InstantaneousSequenceItem::IsDue(double time) const {
  if (!enabled_ || (state_ != SequenceItemState::Idle && state_ != SequenceItemState::Cancelled)) return false;
  const bool firstMeeting = !seen_ || time == firstSeen_;
  return (firstMeeting && time >= time_) ||
         (prerollTime_ <= time && time <= std::max(time_, prerollTime_ + kMinimumWindow));
}

// ---------------------------------------------------------------------------------------------
// Evaluation

void SequenceItem::Update(IInternalTriggering* engine, const SequenceTriggerOptions& options) {
  const double t = options.time;
  SequenceTriggerOptions elapsed = options;
  elapsed.time = std::max(t - time_, 0.0);
  if (t <= prerollTime_) Reset(engine);
  if (state_ == SequenceItemState::Cancelled && time_ > t) Reset(engine);
  if (IsStarted() && time_ > t) Reset(engine);
  NoteTime(t, options.jumped);
  // An active item outlives its end: the next item of its layer replaces it. One still on its way is
  // given up past its end when a jump took the clock there, else past the grace.
  if (HasDuration() && IsPending() && t > effectiveEnd_ + (metInTime_ ? kLateGrace : 0.0)) Reset(engine);
  if (!enabled_) return;
  if (options.mayTrigger && ShouldPreroll(t)) Trigger(engine, elapsed);
  if (ShouldStart(t)) Start(engine, elapsed);
}

void SeekableSequenceItem::Update(IInternalTriggering* engine, const SequenceTriggerOptions& options) {
  SequenceItem::Update(engine, options);
  if (state_ == SequenceItemState::Active && needsSeek_) {
    needsSeek_ = false;
    Seek(std::max(options.time - time_, 0.0), false);
  }
}

// ---------------------------------------------------------------------------------------------
// Preroll and start

bh::data::TriggerOptions SequenceItem::MakeTriggerOptions(double elapsed) const {
  bh::data::TriggerOptions options;
  *options.mutable_trigger_source() = source_;
  options.set_content_destination(static_cast<Action::ContentDestination>(destination_));
  options.set_from_playlist_library(source_.has_playlist_location());
  options.set_start_position(IsSeekable() ? elapsed : 0.0);
  options.set_from_timeline(GetType() != SequenceItemType::Playback);
  return options;
}

OperationStateCallback SequenceItem::MakeStateCallback() {
  std::weak_ptr<SequenceItem> weak = weak_from_this();
  return [weak](uint64_t handle, int32_t state) {
    if (auto item = weak.lock()) item->OnOperationState(handle, state);
  };
}

void SequenceItem::OnOperationState(uint64_t handle, int32_t state) {
  if (handles_.empty() || handle != handles_.front()) return;
  switch (state) {
    case kOperationReady:
      state_ = SequenceItemState::Prerolled;
      break;
    case kOperationActive:
      OnActivated();
      break;
    case kOperationCompleted:
      if (IsPending()) {
        Reset(nullptr);
      } else if (state_ != SequenceItemState::Idle) {
        state_ = SequenceItemState::Completed;
      }
      break;
    case kOperationEnded:
      if (IsPending()) {
        Reset(nullptr);
      } else if (state_ != SequenceItemState::Idle) {
        handles_.clear();
        state_ = SequenceItemState::Cancelled;
      }
      break;
    default:
      break;
  }
}

void SequenceItem::Submit(IInternalTriggering* engine, IInternalTriggering::Operations operations) {
  handles_.clear();
  for (const auto& operation : operations) handles_.push_back(operation->Handle());
  for (auto& operation : operations) engine->SubmitOperation(std::move(operation));
}

void SequenceItem::Trigger(IInternalTriggering* engine, const SequenceTriggerOptions& options) {
  // Throws before any change when the item is not held by a shared pointer.
  auto self = shared_from_this();
  std::visit(
      [&](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, Action>) {
          const Action action = content;
          state_ = SequenceItemState::Prerolling;
          auto callback = MakeStateCallback();
          Submit(engine, engine->PrerollAction(action, source_, time_, MakeTriggerOptions(options.time),
                                               std::move(callback), 0, 0));
        } else if constexpr (std::is_same_v<T, std::vector<Action>>) {
          const std::vector<Action> actions = content;
          state_ = SequenceItemState::Prerolling;
          auto callback = MakeStateCallback();
          Submit(engine, engine->PrerollActions(actions, source_, time_, MakeTriggerOptions(options.time),
                                                std::move(callback), 0, 0));
        }
      },
      content_);
}

void CueSequenceItem::Trigger(IInternalTriggering* engine, const SequenceTriggerOptions& options) {
  bh::data::Cue cue = std::get<bh::data::Cue>(content_);
  auto self = shared_from_this();
  auto* actions = cue.mutable_actions();
  const bool dropAudio = options.suppressAudio || seekedInto_;
  const bool dropMedia = options.suppressMedia || seekedInto_;
  actions->erase(std::remove_if(actions->begin(), actions->end(),
                                [&](const Action& action) {
                                  return (dropAudio && IsAudioAction(action)) ||
                                         (dropMedia && IsVisualMediaAction(action));
                                }),
                 actions->end());
  state_ = SequenceItemState::Prerolling;
  auto triggerCue = std::make_shared<bh::data::TriggerCue>();
  *triggerCue->mutable_cue() = cue;
  *triggerCue->mutable_trigger_options()->mutable_trigger_source() = source_;
  const bool haveResolver = options.resolver != nullptr && *options.resolver;
  const bh::data::TimedPlayback* playback = options.playback;
  if (haveResolver) {
    const bh::data::UUID playlist =
        source_.has_playlist_location() ? source_.playlist_location().identifier() : bh::data::UUID{};
    const ItemTriggerInfo info = (*options.resolver)(playlist, cue.uuid(), options.itemIndex);
    auto* presentation = triggerCue->mutable_presentation();
    if (info.presentation != nullptr) {
      *presentation->mutable_presentation() = *info.presentation;
      presentation->set_cue_index(info.cueIndex);
    }
    if (info.playlist != nullptr) *triggerCue->mutable_playlist() = *info.playlist;
  } else if (playback != nullptr && playback->has_sequence() && playback->sequence().has_presentation()) {
    auto* presentation = triggerCue->mutable_presentation();
    *presentation->mutable_presentation() = playback->sequence().presentation();
    presentation->set_cue_index(options.itemIndex);
    if (playback->sequence().has_playlist()) *triggerCue->mutable_playlist() = playback->sequence().playlist();
  }
  auto callback = MakeStateCallback();
  Submit(engine, engine->PrerollCue(cue, source_, time_, MakeTriggerOptions(options.time), std::move(callback),
                                    std::move(triggerCue), 0, 0));
}

void SequenceItem::Start(IInternalTriggering* engine, const SequenceTriggerOptions& options) {
  if (state_ != SequenceItemState::Prerolled) return;
  // Before activating: an operation may report active while it is being activated.
  state_ = SequenceItemState::Started;
  const std::vector<uint64_t> handles = handles_;
  for (uint64_t handle : handles) engine->ActivateWithHandle(handle, 0.0, true);
  RecordTriggerAnalytics(options);
}

void CueSequenceItem::Start(IInternalTriggering* engine, const SequenceTriggerOptions& options) {
  SetLastSlideIndex(destination_, options.itemIndex);
  SequenceItem::Start(engine, options);
}

void SequenceItem::RecordTriggerAnalytics(const SequenceTriggerOptions& options) const {
  if (options.keeperKind != 1 && options.keeperKind != 3) return;
  if (options.analytics == nullptr || !*options.analytics) return;
  bh::analytics::Event event;
  auto* trigger = event.mutable_timeline_cue_trigger();
  using CueTrigger = bh::analytics::timeline::CueTrigger;
  switch (GetType()) {
    case SequenceItemType::Cue: trigger->set_trigger_type(CueTrigger::SLIDE); break;
    case SequenceItemType::Media: trigger->set_trigger_type(CueTrigger::MEDIA); break;
    case SequenceItemType::Audio: trigger->set_trigger_type(CueTrigger::AUDIO); break;
    case SequenceItemType::Action: trigger->set_trigger_type(CueTrigger::ACTION); break;
    case SequenceItemType::Playback:
      // A value that names no kind: the record still carries it.
      trigger->set_trigger_type(static_cast<CueTrigger::TriggerType>(std::numeric_limits<int32_t>::max()));
      break;
  }
  trigger->set_timing_source(options.keeperKind == 1 ? CueTrigger::INTERNAL : CueTrigger::SMPTE);
  (*options.analytics)(event);
}

void SeekableSequenceItem::OnActivated() {
  SequenceItem::OnActivated();
  isPlaying_ = true;
}

bool SeekableSequenceItem::IsSeekable() const {
  const auto* action = std::get_if<Action>(&content_);
  return action != nullptr && TransportOf(*action) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Jumps, pause and play

void SequenceItem::Seek(double, bool) {
  if (state_ == SequenceItemState::Cancelled) Reset(nullptr);
}

void InstantaneousSequenceItem::Seek(double offset, bool) {
  if (offset < 0) {
    Reset(nullptr);
  } else if (offset > 0) {
    MarkPassed();
  }
}

void CueSequenceItem::Seek(double offset, bool) {
  if (state_ == SequenceItemState::Cancelled) Reset(nullptr);
  if (offset < 0 || offset > effectiveEnd_ - time_ || !IsStarted()) return;
  // The operation on screen stays until the re-prerolled one replaces it; it is cancelled later.
  if (previousHandle_ == 0) previousHandle_ = GetFirstHandle();
  Reset(nullptr);
  seekedInto_ = true;
}

void SeekableSequenceItem::Seek(double offset, bool looped) {
  if (state_ == SequenceItemState::Cancelled) Reset(nullptr);
  if (offset < 0 || state_ != SequenceItemState::Active || !IsSeekable()) return;
  if (looped && retrigger_ != bh::data::Media_TransportProperties::RETRIGGER_SETTING_ALWAYS) return;
  auto transport = InterfaceRegistry::Current().Get<rendering::IRenderTransport>();
  if (!transport) return;
  const double span = effectiveEnd_ - time_;
  bh::data::ControlTransport jump;
  jump.mutable_jump_to_time()->set_time(std::min(offset, span));
  (void)transport->ControlTransport(GetLayer(), jump);
  if (isPlaying_ && offset < span) {
    bh::data::ControlTransport play;
    play.mutable_play();
    (void)transport->ControlTransport(GetLayer(), play);
  }
}

void SeekableSequenceItem::Pause() {
  auto transport = InterfaceRegistry::Current().Get<rendering::IRenderTransport>();
  if (!transport || state_ != SequenceItemState::Active || !IsSeekable() || !isPlaying_) return;
  bh::data::ControlTransport pause;
  pause.mutable_pause();
  (void)transport->ControlTransport(GetLayer(), pause);
  isPlaying_ = false;
}

void SeekableSequenceItem::Play() {
  if (state_ == SequenceItemState::Cancelled) Reset(nullptr);
  auto transport = InterfaceRegistry::Current().Get<rendering::IRenderTransport>();
  if (!transport || state_ != SequenceItemState::Active || !IsSeekable() || isPlaying_) return;
  bh::data::ControlTransport play;
  play.mutable_play();
  (void)transport->ControlTransport(GetLayer(), play);
  isPlaying_ = true;
}

TavLayerIndex MediaSequenceItem::GetLayer() const {
  const auto& media = std::get<Action>(content_).media();
  const bool background = media.layer_type() == Action::LAYER_TYPE_BACKGROUND;
  if (destination_ == Action::CONTENT_DESTINATION_ANNOUNCEMENTS)
    return background ? TavLayerIndexAnnouncementMedia : TavLayerIndexAnnouncements;
  return background ? TavLayerIndexMedia : TavLayerIndexPresentation;
}

TavLayerIndex AudioSequenceItem::GetLayer() const {
  const auto& media = std::get<Action>(content_).media();
  return media.audio().audio_type() == bh::data::Action_MediaType_Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND
             ? TavLayerIndexSoundEffects
             : TavLayerIndexAudio;
}

// ---------------------------------------------------------------------------------------------
// Reset

void SequenceItem::Reset(IInternalTriggering* engine) { ResetState(engine, true); }

void SequenceItem::ResetState(IInternalTriggering* engine, bool cancel) {
  if (engine != nullptr) {
    // Taken first: a cancel reports back into this item.
    const std::vector<uint64_t> handles = std::move(handles_);
    handles_.clear();
    if (cancel)
      for (uint64_t handle : handles) engine->CancelOperation(handle);
  }
  state_ = SequenceItemState::Idle;
  seekedInto_ = false;
}

void CueSequenceItem::Reset(IInternalTriggering* engine) {
  if (engine != nullptr && previousHandle_ != 0 && previousHandle_ != GetFirstHandle()) {
    SetLastSlideIndex(destination_, -1);
    engine->CancelOperation(previousHandle_);
  }
  if (engine != nullptr) previousHandle_ = 0;
  SequenceItem::Reset(engine);
}

}  // namespace tav::triggering
