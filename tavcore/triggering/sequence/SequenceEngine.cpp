#include "tavcore/triggering/sequence/SequenceEngine.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <unordered_set>

#include "graphicsData.pb.h"
#include "presentation.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/MessagesEqual.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"

namespace tav::triggering {
namespace {

using bh::data::Action;
constexpr int32_t kGroupOrder[] = {3, 2, 1, 4, 5};
constexpr int32_t kMediaLayers[] = {1, 2, 3, 4, 7};
constexpr size_t kPassLookAhead = 6;

tav_data::SlideStateProperty& SlideState(int32_t announcements) {
  auto& store = RuntimeStateStore::Instance();
  return announcements == 1 ? store.announcement : store.presentation;
}

int32_t DestinationOf(const bh::data::TimedPlayback& playback) {
  return playback.sequence().content_destination() == Action::CONTENT_DESTINATION_ANNOUNCEMENTS ? 1 : 0;
}

bool SameContent(const SequenceItem& a, const SequenceItem& b) {
  const auto& x = a.GetContent();
  const auto& y = b.GetContent();
  if (x.index() != y.index()) return false;
  if (const auto* action = std::get_if<Action>(&x)) return tav_data::MessagesEqual(*action, std::get<Action>(y));
  if (const auto* cue = std::get_if<bh::data::Cue>(&x)) return tav_data::MessagesEqual(*cue, std::get<bh::data::Cue>(y));
  const auto& left = std::get<std::vector<Action>>(x);
  const auto& right = std::get<std::vector<Action>>(y);
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i)
    if (!tav_data::MessagesEqual(left[i], right[i])) return false;
  return true;
}

void Say(const char* what, uint64_t identifier) {
  // The host's log reads these two lines from standard output.
  std::printf("%s%" PRIu64 "\n", what, identifier);
  std::fflush(stdout);
}

const std::vector<std::shared_ptr<SequenceItem>> kNoItems;

// One mark of a group (`running` or `current`): its weak pointer, the plain twin and the pass's copy.
struct GroupMark {
  std::weak_ptr<SequenceItem>& weak;
  SequenceItem*& plain;
  SequenceItem*& seen;
  void Clear() {
    weak.reset();
    plain = nullptr;
    seen = nullptr;
  }
  // On: the item becomes the mark. Off: a mark on the item goes.
  void Follow(bool on, const std::shared_ptr<SequenceItem>& item) {
    if (!on) {
      if (seen == item.get()) Clear();
      return;
    }
    if (seen != item.get()) {
      weak = item;
      plain = item.get();
    }
    seen = item.get();
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handlers

TimedSequenceHandler::TimedSequenceHandler(std::shared_ptr<ITimeKeeper> keeper, uint64_t identifier,
                                           std::unique_ptr<bh::data::TimedPlayback> playback,
                                           DestinationFunction onPlayDestination, InfoFunction itemTriggerInfo)
    : playback_(std::move(playback)),
      keeper_(std::move(keeper)),
      identifier_(identifier),
      isSession_(true),
      onPlayDestination_(std::move(onPlayDestination)),
      itemTriggerInfo_(std::move(itemTriggerInfo)) {
  active_ = true;
  if (!playback_) playback_ = std::make_unique<bh::data::TimedPlayback>();
  announcements_ = DestinationOf(*playback_);
  keeper_->AddStillFlag(&settled_);
  BuildItemsFromSequence(playback_->sequence().sequence(), nullptr);
  keeper_->Publish();
}

TimedSequenceHandler::TimedSequenceHandler(std::shared_ptr<ITimeKeeper> keeper, uint64_t handle, int32_t layer,
                                           const bh::data::Action_MediaType& media)
    : keeper_(std::move(keeper)), layer_(layer), identifier_(handle) {
  keeper_->AddStillFlag(&settled_);
  const auto& element = media.element();
  if (element.has_audio() || element.has_video()) {
    const auto& transport = element.has_audio() ? element.audio().transport() : element.video().transport();
    windowStart_ = transport.in_point();
    windowEnd_ = transport.out_point();
  } else {
    ReportHandledException("Should have transport properties for a playback marker sequence");
  }
  BuildItemsFromMarkers(media.markers(), nullptr);
}

TimedSequenceHandler::~TimedSequenceHandler() { keeper_->RemoveStillFlag(&settled_); }

const SequenceItemGroup* TimedSequenceHandler::Group(SequenceItemType kind) const {
  auto found = groups_.find(static_cast<int32_t>(kind));
  return found == groups_.end() ? nullptr : &found->second;
}

const std::vector<std::shared_ptr<SequenceItem>>& TimedSequenceHandler::Items(SequenceItemType kind) const {
  const auto* group = Group(kind);
  return group ? group->items : kNoItems;
}

size_t TimedSequenceHandler::ItemCount() const {
  size_t count = 0;
  for (const auto& [kind, group] : groups_) count += group.items.size();
  return count;
}

void TimedSequenceHandler::ForEachItem(const std::function<void(SequenceItem&)>& visit) {
  for (auto& [kind, group] : groups_)
    for (auto& item : group.items) visit(*item);
}

void TimedSequenceHandler::ArmAll() {
  ForEachItem([](SequenceItem& item) { item.SetEnabled(true); });
}

void TimedSequenceHandler::SeekAll(double time, bool looped) {
  for (int32_t kind : kGroupOrder) {
    auto found = groups_.find(kind);
    if (found == groups_.end()) continue;
    // Copied: a seek may change nothing in the group, but a callback it causes might.
    const auto items = found->second.items;
    for (const auto& item : items) item->Seek(time - item->Time(), looped);
  }
}

template <typename Entry, typename Make, typename Refresh>
void TimedSequenceHandler::BuildItems(const google::protobuf::RepeatedPtrField<Entry>& entries,
                                      IInternalTriggering* engine, Make make, Refresh refresh) {
  ++layout_;
  settled_ = false;
  const bool windowed = !(windowStart_ == 0 && windowEnd_ == 0);
  std::unordered_set<TavUUID, uuid::Hasher> seen;
  for (const auto& source : entries) {
    if (windowed && (source.time() < windowStart_ || source.time() > windowEnd_)) continue;
    Entry copy = source;
    copy.set_time(source.time() - windowStart_);
    std::shared_ptr<SequenceItem> item = make(copy);
    if (!item) continue;
    seen.insert(item->Identifier());
    const int32_t kind = static_cast<int32_t>(item->GetType());
    bool placed = false;
    for (auto& [otherKind, group] : groups_) {
      auto existing = std::find_if(group.items.begin(), group.items.end(),
                                   [&](const auto& other) { return other->Identifier() == item->Identifier(); });
      if (existing == group.items.end()) continue;
      if (otherKind == kind) {
        (*existing)->SetEnabled(true);
        refresh(**existing, copy);
      } else {
        item->SetEnabled(true);
        (*existing)->Reset(engine);
        group.items.erase(existing);
        groups_[kind].items.push_back(item);
      }
      placed = true;
      break;
    }
    if (!placed) {
      item->SetEnabled(!recording_);
      groups_[kind].items.push_back(std::move(item));
    }
  }
  for (auto& [kind, group] : groups_) {
    auto& items = group.items;
    for (auto it = items.begin(); it != items.end();) {
      if (seen.contains((*it)->Identifier())) {
        ++it;
        continue;
      }
      (*it)->Reset(engine);
      it = items.erase(it);
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->Time() < b->Time(); });
    for (size_t i = 0; i < items.size(); ++i) items[i]->SetNextItem(i + 1 < items.size() ? items[i + 1].get() : nullptr);
  }
  // Markers closer together than one tick would fire in the same pass anyway: one item runs them all.
  auto markers = groups_.find(static_cast<int32_t>(SequenceItemType::Playback));
  if (markers == groups_.end()) return;
  const double interval = keeper_->GetUpdateInterval();
  auto& items = markers->second.items;
  for (size_t i = 0; i + 1 < items.size();) {
    if (items[i + 1]->Time() - items[i]->Time() < interval) {
      items[i]->MergeWith(*items[i + 1]);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  if (engine != nullptr && !items.empty()) engine->ReportMediaOnLayer(identifier_, layer_);
}

void TimedSequenceHandler::BuildItemsFromSequence(const google::protobuf::RepeatedPtrField<SequenceEntry>& entries,
                                                  IInternalTriggering* engine) {
  BuildItems(
      entries, engine, [this](const SequenceEntry& entry) { return SequenceItem::Create(entry, itemPool_); },
      [](SequenceItem& item, const SequenceEntry& entry) { item.UpdateFromItem(entry); });
}

void TimedSequenceHandler::BuildItemsFromMarkers(const google::protobuf::RepeatedPtrField<PlaybackMarker>& markers,
                                                 IInternalTriggering* engine) {
  BuildItems(
      markers, engine, [this](const PlaybackMarker& marker) { return SequenceItem::CreateFromMarker(marker, itemPool_); },
      [](SequenceItem& item, const PlaybackMarker& marker) { item.UpdateFromMarker(marker); });
}

void TimedSequenceHandler::ApplyUpdate(const bh::data::TimedPlayback_Update& update, IInternalTriggering* engine) {
  if (!isSession_) return;
  settled_ = false;
  using Update = bh::data::TimedPlayback_Update;
  switch (update.ActionType_case()) {
    case Update::kPlay:
      if (std::exchange(resetPending_, false) && engine != nullptr) {
        for (auto& [kind, group] : groups_) {
          if (kind == static_cast<int32_t>(SequenceItemType::Media) || kind == static_cast<int32_t>(SequenceItemType::Audio))
            continue;
          for (auto& item : group.items) item->Reset(engine);
        }
      }
      keeper_->Play();
      NotifyPlay(true);
      break;
    case Update::kRecord:
      recording_ = update.record().is_recording();
      keeper_->SetRecording(recording_);
      if (!recording_) ArmAll();
      break;
    case Update::kPause:
      keeper_->Pause();
      NotifyPause(true);
      break;
    case Update::kReset:
      NotifyPause(true);
      keeper_->Reset();
      ArmAll();
      resetPending_ = true;
      break;
    case Update::kJumpToTime: {
      const double time = update.jump_to_time().time();
      if (!groups_.empty()) ArmAll();
      keeper_->JumpToTime(time);
      if (!keeper_->IsScrubbing()) SeekAll(time, false);
      break;
    }
    case Update::kStartScrub:
      keeper_->StartScrub(update.start_scrub().time());
      NotifyPause(true);
      if (keeper_->GetTime().state == 1) {
        scrubState_ = 1;
        keeper_->Pause();
      }
      break;
    case Update::kEndScrub:
      keeper_->EndScrub(update.end_scrub().time());
      if (scrubState_ == 1) {
        keeper_->Play();
        scrubState_ = 2;
      }
      break;
    case Update::kDuration:
      keeper_->SetDuration(update.duration().duration());
      break;
    case Update::kLoop:
      keeper_->SetLoop(update.loop().loop());
      break;
    case Update::kUpdateSequence:
      *playback_->mutable_sequence() = update.update_sequence();
      announcements_ = DestinationOf(*playback_);
      BuildItemsFromSequence(playback_->sequence().sequence(), engine);
      break;
    case Update::kMonitorSource:
      keeper_->SetMonitorSource(update.monitor_source().enable());
      break;
    default:
      break;
  }
  keeper_->Publish();
}

void TimedSequenceHandler::NotifyPlay(bool remember) {
  settled_ = false;
  for (auto& [kind, group] : groups_)
    if (auto current = group.current.lock()) current->Play();
  if (isSession_) {
    if (onPlayDestination_) onPlayDestination_(identifier_, announcements_);
    SlideState(announcements_).Update([](tav_data::SlideStateProperty::Value& state) {
      if (!state) state.emplace();
      auto* timeline = state->mutable_timeline_state();
      const bool was = timeline->active();
      timeline->set_active(true);
      return !was;
    });
  }
  if (remember) {
    lastPlaying_ = 1;
    lastPlayingValid_ = true;
  }
}

void TimedSequenceHandler::NotifyPause(bool remember) {
  settled_ = false;
  for (auto& [kind, group] : groups_)
    if (auto current = group.current.lock()) current->Pause();
  if (isSession_) {
    auto& property = SlideState(announcements_);
    bool clear = false;
    property.Update([&clear](tav_data::SlideStateProperty::Value& state) {
      if (!state) return false;
      auto* timeline = state->mutable_timeline_state();
      if (!state->has_current_cue()) {
        timeline->set_active(false);
        clear = true;
        return true;
      }
      const bool was = timeline->active();
      timeline->set_active(false);
      return was;
    });
    if (clear) {
      property.Update([](tav_data::SlideStateProperty::Value& state) {
        state.reset();
        return true;
      });
    }
  }
  if (remember) {
    lastPlaying_ = 0;
    lastPlayingValid_ = true;
  }
}

void TimedSequenceHandler::PauseIfPlayingOn(int32_t destination) {
  if (!isSession_ || announcements_ != destination || keeper_->GetKind() == kSmpteClock) return;
  if (keeper_->GetTime().state != 1) return;
  keeper_->Pause();
  keeper_->Publish();
  NotifyPause(true);
}

void TimedSequenceHandler::Deactivate(IInternalTriggering* engine) {
  active_ = false;
  settled_ = false;
  ForEachItem([engine](SequenceItem& item) { item.Reset(engine); });
}

void TimedSequenceHandler::PublishTimeline(const TimedPlaybackTime& status) {
  if (!isSession_ || keeper_->GetKind() != kInternalClock) return;
  // One reference captured: the change fits in the function without a heap block, every tick.
  const struct {
    const std::string& mine;
    double time;
    bool playing;
  } now{playback_->sequence().presentation().uuid().string(), status.time, status.state == 1};
  SlideState(announcements_).Update([&now](tav_data::SlideStateProperty::Value& state) {
    if (!state || state->presentation().uuid().string() != now.mine) return false;
    auto* timeline = state->mutable_timeline_state();
    const bool significant =
        std::fabs(timeline->current_time() - now.time) > 0.001 || timeline->active() != now.playing;
    timeline->set_active(now.playing);
    timeline->set_current_time(static_cast<float>(now.time));
    return significant;
  });
}

void TimedSequenceHandler::Tick(IInternalTriggering* engine, const AnalyticsSink* analytics) {
  keeper_->Update();
  // Set before anything below can change the keeper or the handler: such a change brings one more tick.
  settled_ = !keeper_->Runs();
  if (keeper_->IsScrubbing()) {
    keeper_->Publish();
    return;
  }
  const TimedPlaybackTime status = keeper_->GetTime();
  const bool jumped = keeper_->TakeJumped();
  const bool looped = keeper_->TakeLooped();
  // A clock that stood still has nothing new to publish: paused sessions cost next to nothing.
  if (!lastSeenValid_ || status.time != lastSeen_.time || status.state != lastSeen_.state ||
      status.frameRate != lastSeen_.frameRate) {
    keeper_->Publish();
    PublishTimeline(status);
    lastSeen_ = status;
    lastSeenValid_ = true;
  }
  const int32_t playing = status.state == 1 ? 1 : 0;
  const bool playingChanged = !lastPlayingValid_ || lastPlaying_ != playing;
  if (lastPlayingValid_ && lastPlaying_ != playing) {
    if (playing == 1) {
      NotifyPlay(false);
    } else {
      NotifyPause(false);
    }
  }
  if (jumped) SeekAll(status.time, looped);
  // A paused handler, or one whose clock stood still, has nothing to do.
  if (!(playing == 1 || playingChanged)) return;
  if (!(!lastTimeValid_ || status.time != lastTime_ || playingChanged)) return;
  lastPlaying_ = playing;
  lastPlayingValid_ = true;
  lastTime_ = status.time;
  lastTimeValid_ = true;
  for (int32_t kind : kGroupOrder) Pass(engine, status.time, kind, analytics, jumped);
}

void TimedSequenceHandler::Pass(IInternalTriggering* engine, double time, int32_t kind,
                                const AnalyticsSink* analytics, bool jumped) {
  auto found = groups_.find(kind);
  if (found == groups_.end()) return;
  SequenceItemGroup* group = &found->second;
  const int32_t keeperKind = keeper_->GetKind();
  ItemTriggerResolver resolver;
  if (keeperKind == kSmpteClock && itemTriggerInfo_) {
    resolver = [this](const bh::data::UUID& playlist, const bh::data::UUID& cue, int32_t index) {
      return itemTriggerInfo_(identifier_, playlist, cue, index);
    };
  }
  const auto sameAs = [this](int32_t other, const SequenceItem& item) {
    auto found = groups_.find(other);
    if (found == groups_.end()) return false;
    auto current = found->second.current.lock();
    auto running = found->second.running.lock();
    if (!current && !running) return false;
    if (running && running->Time() > item.Time()) return false;
    return !current || SameContent(*current, item);
  };
  // The group's two marks, read once: only passes write them, each change written through. The items
  // they point at belong to the group, so they live as long as its layout stays.
  uint64_t layout = 0;
  SequenceItem* running = nullptr;
  SequenceItem* current = nullptr;
  // Again after an item's update added or removed items.
  const auto reread = [&] {
    found = groups_.find(kind);
    if (found == groups_.end()) return false;
    group = &found->second;
    running = group->running.expired() ? nullptr : group->runningItem;
    current = group->current.expired() ? nullptr : group->currentItem;
    layout = layout_;
    return true;
  };
  reread();
  bool firstDueKnown = false;
  const SequenceItem* firstDue = nullptr;
  for (size_t index = 0;; ++index) {
    if (layout != layout_ && !reread()) return;
    const size_t size = group->items.size();
    if (index >= size) return;
    // Items lie apart on the heap: the pass asks for the line it reads a few items ahead.
    if (index + kPassLookAhead < size) __builtin_prefetch(group->items[index + kPassLookAhead]->QuietLine());
    SequenceItem* item = group->items[index].get();
    // An operation's report may have moved the marked items on since the last pass.
    if (running && !running->IsPending()) GroupMark{group->running, group->runningItem, running}.Clear();
    if (current && !current->IsStarted()) GroupMark{group->current, group->currentItem, current}.Clear();
    const SequenceItem::Quiet quiet = item->QuietAt(time);
    if (quiet == SequenceItem::Quiet::Yes) continue;
    bool isCurrent = false;
    if (!running) {
      // The first due item changes only when an item's state does: kept between items.
      if (!firstDueKnown) {
        auto due = std::find_if(group->items.begin(), group->items.end(),
                                [time](const auto& candidate) { return candidate->IsDue(time); });
        firstDue = due == group->items.end() ? nullptr : due->get();
        firstDueKnown = true;
      }
      isCurrent = firstDue == nullptr || firstDue == item;
    }
    if (isCurrent && (kind == 2 || kind == 3)) {
      auto cues = groups_.find(1);
      if (cues != groups_.end()) {
        if (auto cue = cues->second.running.lock()) {
          const bool carries = kind == 3 ? cue->HasAudioActions() : cue->HasMediaActions();
          if (carries && cue->Time() < item->Time()) isCurrent = false;
        }
      }
    }
    // Also for the items another holds back: one kept waiting in time may still go on air late.
    item->NoteTime(time, jumped);
    if (quiet == SequenceItem::Quiet::UnlessTriggered && !isCurrent) continue;
    const std::shared_ptr<SequenceItem> held = group->items[index];
    SequenceTriggerOptions options;
    options.suppressMedia = sameAs(2, *item);
    options.suppressAudio = sameAs(3, *item);
    options.mayTrigger = isCurrent;
    options.jumped = jumped;
    options.time = time;
    options.keeperKind = keeperKind >= 1 && keeperKind <= 3 ? keeperKind : 0;
    options.itemIndex = static_cast<int32_t>(index);
    options.playback = playback_.get();
    options.resolver = resolver ? &resolver : nullptr;
    options.analytics = analytics;
    const SequenceItemState before = item->State();
    const size_t count = group->items.size();
    try {
      item->Update(engine, options);
    } catch (const std::exception& error) {
      // One broken item must not stop the others.
      ReportHandledException(error.what());
    }
    if (layout != layout_ && !reread()) return;
    if (item->State() != before || group->items.size() != count) firstDueKnown = false;
    GroupMark{group->running, group->runningItem, running}.Follow(item->IsPending(), held);
    GroupMark{group->current, group->currentItem, current}.Follow(item->IsStarted(), held);
  }
}

// ---------------------------------------------------------------------------------------------
// The engine

TriggerSequenceEngine::TriggerSequenceEngine(IInternalTriggering* engine, std::shared_ptr<event_loop::LoopClock> clock,
                                             const AnalyticsSink* analytics)
    : engine_(engine), clock_(clock ? std::move(clock) : event_loop::LoopClock::Steady()), analytics_(analytics) {}

TriggerSequenceEngine::~TriggerSequenceEngine() {
  if (timer_) timer_->SetEnabled(false);
}

void TriggerSequenceEngine::CheckThread() const {
  if (std::this_thread::get_id() != owner_)
    ReportHandledException("Attempted to call an event loop function from the wrong thread.");
}

void TriggerSequenceEngine::Startup(std::shared_ptr<event_loop::IEventLoop> loop) {
  loop_ = std::move(loop);
  timer_ = std::make_shared<event_loop::Timer>([this] { Update(); }, kTickPeriod, kTickPeriod, false, *clock_);
  if (loop_) loop_->AddTimer(timer_);
  owner_ = std::this_thread::get_id();
  for (int32_t layer : kMediaLayers) mediaClocks_[layer] = std::make_shared<TimedPlaybackMediaTimeKeeper>();
}

void TriggerSequenceEngine::Shutdown() {
  CheckThread();
  if (timer_) {
    timer_->SetEnabled(false);
    if (loop_) loop_->RemoveTimer(timer_);
  }
  std::vector<SequenceKey> keys;
  for (const auto& [key, handler] : handlers_) keys.push_back(key);
  for (const auto& key : keys) RemoveSequenceHandler(key.identifier, key.layer);
}

std::shared_ptr<TimedPlaybackMediaTimeKeeper> TriggerSequenceEngine::MediaClock(int32_t layer) const {
  auto found = mediaClocks_.find(layer);
  return found == mediaClocks_.end() ? nullptr : found->second;
}

TimedSequenceHandler* TriggerSequenceEngine::Find(uint64_t identifier, int32_t layer) {
  auto found = handlers_.find({identifier, layer});
  return found == handlers_.end() ? nullptr : &found->second;
}

template <typename... Arguments>
void TriggerSequenceEngine::Insert(const SequenceKey& key, Arguments&&... arguments) {
  // Made outside the lock in a node of its own, right after its clock: the two lie side by side for the tick.
  HandlerMap made(&handlerPool_);
  made.try_emplace(key, std::forward<Arguments>(arguments)...);
  HandlerMap::insert_return_type result;
  {
    std::unique_lock lock(mapLock_);
    // A key that exists keeps its handler.
    result = handlers_.insert(made.extract(key));
  }
  Say("Added Sequence Handler: ", key.identifier);
}

void TriggerSequenceEngine::AddSequenceHandler(uint64_t identifier, std::unique_ptr<bh::data::TimedPlayback> playback) {
  CheckThread();
  if (!playback) playback = std::make_unique<bh::data::TimedPlayback>();
  const auto& timing = playback->timing();
  std::shared_ptr<ITimeKeeper> keeper;
  switch (timing.Source_case()) {
    case bh::data::TimedPlayback_Timing::kLayerTransport:
      keeper = MediaClock(timing.layer_transport().layer());
      break;
    case bh::data::TimedPlayback_Timing::kSmpteTimecode:
      if (!smpte_ || !smpte_->Matches(timing.smpte_timecode()))
        smpte_ = std::make_shared<TimedPlaybackSMPTETimeKeeper>(timing.smpte_timecode());
      keeper = smpte_;
      break;
    case bh::data::TimedPlayback_Timing::kInternal:
      keeper = std::make_shared<TimedPlaybackInternalTimeKeeper>(timing.internal(), clock_);
      break;
    default:
      break;
  }
  if (!keeper) {
    ReportHandledException("Invalid/Unknown timing source specified");
    keeper = std::make_shared<TimedPlaybackInternalTimeKeeper>(60.0, false, clock_);
  }
  Insert(
      {identifier, kSessionLayer}, std::move(keeper), identifier, std::move(playback),
      [this](uint64_t caller, int32_t destination) {
        for (auto& [key, other] : handlers_)
          if (!(key.identifier == caller && key.layer == kSessionLayer)) other.PauseIfPlayingOn(destination);
      },
      [this](uint64_t caller, const bh::data::UUID& playlist, const bh::data::UUID& cue, int32_t index) {
        return TriggerInfo(caller, playlist, cue, index);
      });
}

void TriggerSequenceEngine::AddPlaybackMarkerSequence(uint64_t handle, int32_t layer,
                                                      const bh::data::Action_MediaType& media) {
  CheckThread();
  if (media.markers().empty()) return;
  std::shared_ptr<ITimeKeeper> keeper = MediaClock(layer);
  if (!keeper) {
    ReportHandledException("Invalid/Unknown playback marker layer");
    keeper = std::make_shared<TimedPlaybackInternalTimeKeeper>(60.0, false, clock_);
  }
  Insert({handle, layer}, std::move(keeper), handle, layer, media);
}

void TriggerSequenceEngine::RemoveSequenceHandler(uint64_t identifier, int32_t layer) {
  CheckThread();
  if (!handlers_.contains({identifier, layer})) return;
  {
    std::unique_lock lock(mapLock_);
    auto found = handlers_.find({identifier, layer});
    TimedSequenceHandler& handler = found->second;
    handler.Deactivate(engine_);
    if (handler.Keeper().GetKind() == kSmpteClock) {
      RuntimeStateStore::Instance().timecode.Set(bh::data::TriggerTransferRenderState_TimecodeState{});
      smpte_.reset();
    }
    handlers_.erase(found);
  }
  Say("Removed Sequence Handler: ", identifier);
}

void TriggerSequenceEngine::UpdateTimedPlayback(uint64_t identifier, const bh::data::TimedPlayback_Update& update) {
  CheckThread();
  if (auto* handler = Find(identifier, kSessionLayer)) handler->ApplyUpdate(update, engine_);
}

void TriggerSequenceEngine::UpdatePlaybackMarkers(uint64_t identifier, int32_t layer,
                                                  const google::protobuf::RepeatedPtrField<PlaybackMarker>& markers) {
  CheckThread();
  if (auto* handler = Find(identifier, layer)) handler->BuildItemsFromMarkers(markers, engine_);
}

void TriggerSequenceEngine::PauseDestination(int32_t destination) {
  for (auto& [key, handler] : handlers_) handler.PauseIfPlayingOn(destination);
}

void TriggerSequenceEngine::ActivateSequence(uint64_t identifier, int32_t layer) {
  CheckThread();
  if (auto* handler = Find(identifier, layer)) handler->Activate();
}

TimedPlaybackTime TriggerSequenceEngine::GetTimedPlaybackStatus(uint64_t identifier) const {
  std::shared_lock lock(mapLock_);
  auto found = handlers_.find({identifier, kSessionLayer});
  return found == handlers_.end() ? TimedPlaybackTime{} : found->second.GetStatus();
}

void TriggerSequenceEngine::UpdateMediaTime(int32_t layer, const MediaTransportState& status) {
  if (auto clock = MediaClock(layer)) {
    clock->OnTransportStatus(status);
    clock->Publish();
  }
}

void TriggerSequenceEngine::Update() {
  for (auto& [key, handler] : handlers_) handler.Update(engine_, analytics_);
}

ItemTriggerInfo TriggerSequenceEngine::TriggerInfo(uint64_t identifier, const bh::data::UUID& playlistId,
                                                   const bh::data::UUID& cueId, int32_t index) {
  const bh::data::TimedPlayback* playback = nullptr;
  const bh::data::Presentation* presentation = nullptr;
  const bh::data::Playlist* playlist = nullptr;
  for (const auto& [key, handler] : handlers_) {
    if (key.identifier == identifier && key.layer == kSessionLayer) {
      playback = handler.Playback();
      continue;
    }
    const auto* other = handler.Playback();
    if (other == nullptr) continue;
    const auto& sequence = other->sequence();
    if (presentation == nullptr) {
      for (const auto& cue : sequence.presentation().cues()) {
        if (uuid::Equals(cue.uuid(), cueId)) {
          presentation = &sequence.presentation();
          break;
        }
      }
    }
    if (playlist == nullptr && sequence.has_playlist() && uuid::Equals(sequence.playlist().uuid(), playlistId))
      playlist = &sequence.playlist();
  }
  if (playback == nullptr || presentation == nullptr) return {};
  std::vector<const SequenceEntry*> entries;
  for (const auto& entry : playback->sequence().sequence()) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->time() < b->time(); });
  int32_t position = 0;
  int32_t sum = 0;
  for (const SequenceEntry* entry : entries) {
    if (!entry->has_cue()) continue;
    if (position == index) return {presentation, playlist, sum};
    for (const auto& cue : presentation->cues()) {
      if (uuid::Equals(cue.uuid(), entry->cue().uuid())) {
        ++sum;
        break;
      }
    }
    ++position;
  }
  return {};
}

}  // namespace tav::triggering
