#pragma once
// The sequence engine: runs timed sequences along their clocks, every 16 ms on the trigger loop.
// A session is a host's timed playback (key (session, 2)); a marker sequence is the playback
// markers of a media operation (key (operation handle, media layer)). Each handler groups its items by
// kind and evaluates them against its keeper's time. Only the status query runs off the loop.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tavcore/runtime/EventLoop.h"
#include "tavcore/triggering/engine/SequenceTriggering.h"
#include "tavcore/triggering/sequence/SequenceItem.h"
#include "tavcore/triggering/sequence/TimeKeeper.h"

namespace tav::triggering {

struct SequenceKey {
  uint64_t identifier = 0;
  int32_t layer = 0;
  bool operator==(const SequenceKey&) const = default;
};

struct SequenceKeyHash {
  size_t operator()(const SequenceKey& key) const {
    return std::hash<uint64_t>()(key.identifier) ^ (std::hash<int32_t>()(key.layer) << 1);
  }
};

inline constexpr int32_t kSessionLayer = 2;

struct SequenceItemGroup {
  std::vector<std::shared_ptr<SequenceItem>> items;  // by time
  std::weak_ptr<SequenceItem> current;  // the one pause and play reach
  std::weak_ptr<SequenceItem> running;  // the one on its way to air
  // The same two as plain pointers, written with them: a pass reads them without locking while the
  // weak pointer has not expired.
  SequenceItem* currentItem = nullptr;
  SequenceItem* runningItem = nullptr;
};

class TimedSequenceHandler {
 public:
  using DestinationFunction = std::function<void(uint64_t identifier, int32_t destination)>;
  using InfoFunction =
      std::function<ItemTriggerInfo(uint64_t identifier, const bh::data::UUID&, const bh::data::UUID&, int32_t)>;

  // A session.
  TimedSequenceHandler(std::shared_ptr<ITimeKeeper> keeper, uint64_t identifier,
                       std::unique_ptr<bh::data::TimedPlayback> playback, DestinationFunction onPlayDestination,
                       InfoFunction itemTriggerInfo);
  // A marker sequence of a media action.
  TimedSequenceHandler(std::shared_ptr<ITimeKeeper> keeper, uint64_t handle, int32_t layer,
                       const bh::data::Action_MediaType& media);
  virtual ~TimedSequenceHandler();

  void Update(IInternalTriggering* engine, const AnalyticsSink* analytics = nullptr) {
    // Settled: the clock stands still and neither it nor the handler changed since the last full tick,
    // which leaves nothing to do: paused sessions cost next to nothing.
    if (!active_ || settled_) return;
    Tick(engine, analytics);
  }
  void ApplyUpdate(const bh::data::TimedPlayback_Update& update, IInternalTriggering* engine);
  void BuildItemsFromSequence(const google::protobuf::RepeatedPtrField<SequenceEntry>& entries,
                              IInternalTriggering* engine);
  void BuildItemsFromMarkers(const google::protobuf::RepeatedPtrField<PlaybackMarker>& markers,
                             IInternalTriggering* engine);
  void NotifyPlay(bool remember);
  void NotifyPause(bool remember);
  void PauseIfPlayingOn(int32_t destination);
  void Deactivate(IInternalTriggering* engine);
  void Activate() {
    active_ = true;
    settled_ = false;
  }
  TimedPlaybackTime GetStatus() const { return keeper_->Published(); }

  ITimeKeeper& Keeper() const { return *keeper_; }
  const std::shared_ptr<ITimeKeeper>& SharedKeeper() const { return keeper_; }
  const bh::data::TimedPlayback* Playback() const { return playback_.get(); }
  bool IsSession() const { return isSession_; }
  bool IsActive() const { return active_; }
  bool IsRecording() const { return recording_; }
  int32_t Destination() const { return announcements_; }
  double WindowStart() const { return windowStart_; }
  double WindowEnd() const { return windowEnd_; }
  // The items of one kind, by time; empty for a kind it has none of.
  const std::vector<std::shared_ptr<SequenceItem>>& Items(SequenceItemType kind) const;
  const SequenceItemGroup* Group(SequenceItemType kind) const;
  size_t ItemCount() const;

 private:
  template <typename Entry, typename Make, typename Refresh>
  void BuildItems(const google::protobuf::RepeatedPtrField<Entry>& entries, IInternalTriggering* engine, Make make,
                  Refresh refresh);
  void ForEachItem(const std::function<void(SequenceItem&)>& visit);
  void ArmAll();
  void SeekAll(double time, bool looped);
  void PublishTimeline(const TimedPlaybackTime& status);
  void Tick(IInternalTriggering* engine, const AnalyticsSink* analytics);
  void Pass(IInternalTriggering* engine, double time, int32_t kind, const AnalyticsSink* analytics, bool jumped);

  std::unique_ptr<bh::data::TimedPlayback> playback_;
  std::shared_ptr<ITimeKeeper> keeper_;
  // What the inline Update reads. Settled is cleared by every call that changes the handler and, through
  // the flag the keeper holds, by every change of the keeper.
  bool active_ = false;
  bool settled_ = false;
  int32_t layer_ = -1;
  uint64_t identifier_ = 0;
  int32_t announcements_ = 0;
  bool isSession_ = false;
  double windowStart_ = 0;
  double windowEnd_ = DBL_MAX;
  DestinationFunction onPlayDestination_;
  InfoFunction itemTriggerInfo_;
  SequenceItem::Pool itemPool_ = SequenceItem::MakePool();
  std::map<int32_t, SequenceItemGroup> groups_;
  TimedPlaybackTime lastSeen_;
  bool lastSeenValid_ = false;
  double lastTime_ = 0;
  bool lastTimeValid_ = false;
  int32_t lastPlaying_ = 0;
  bool lastPlayingValid_ = false;
  bool recording_ = false;
  bool resetPending_ = false;
  int32_t scrubState_ = 2;
  uint64_t layout_ = 0;  // raised by every rebuild of the items: a pass then looks its group up again
};

class TriggerSequenceEngine final : public IInternalSequenceTriggering {
 public:
  static constexpr int64_t kTickPeriod = 16'000'000;  // ns

  // The engine is not owned; the clock is the trigger loop's.
  TriggerSequenceEngine(IInternalTriggering* engine, std::shared_ptr<event_loop::LoopClock> clock,
                        const AnalyticsSink* analytics = nullptr);
  ~TriggerSequenceEngine() override;

  void Startup(std::shared_ptr<event_loop::IEventLoop> loop);
  // Loop thread: stops the tick and removes every sequence, cancelling what its items started.
  void Shutdown();

  void AddSequenceHandler(uint64_t identifier, std::unique_ptr<bh::data::TimedPlayback> playback);
  void UpdateTimedPlayback(uint64_t identifier, const bh::data::TimedPlayback_Update& update);
  // Any thread.
  TimedPlaybackTime GetTimedPlaybackStatus(uint64_t identifier) const;
  // A layer without a media clock is ignored.
  void UpdateMediaTime(int32_t layer, const MediaTransportState& status) override;
  void Update();

  void AddPlaybackMarkerSequence(uint64_t handle, int32_t layer, const bh::data::Action_MediaType& media) override;
  void RemoveSequenceHandler(uint64_t identifier, int32_t layer) override;
  void UpdatePlaybackMarkers(uint64_t identifier, int32_t layer,
                             const google::protobuf::RepeatedPtrField<PlaybackMarker>& markers) override;
  void PauseDestination(int32_t destination) override;
  void ActivateSequence(uint64_t identifier, int32_t layer) override;

  // For tests and the benchmarks; loop thread.
  TimedSequenceHandler* Find(uint64_t identifier, int32_t layer);
  size_t HandlerCount() const { return handlers_.size(); }
  std::shared_ptr<TimedPlaybackSMPTETimeKeeper> SmpteClock() const { return smpte_; }
  std::shared_ptr<TimedPlaybackMediaTimeKeeper> MediaClock(int32_t layer) const;

 private:
  void CheckThread() const;
  template <typename... Arguments>
  void Insert(const SequenceKey& key, Arguments&&... arguments);
  ItemTriggerInfo TriggerInfo(uint64_t identifier, const bh::data::UUID& playlist, const bh::data::UUID& cue,
                              int32_t index);

  IInternalTriggering* engine_;
  std::shared_ptr<event_loop::LoopClock> clock_;
  const AnalyticsSink* analytics_;
  std::shared_ptr<event_loop::IEventLoop> loop_;
  std::thread::id owner_;
  std::shared_ptr<event_loop::Timer> timer_;
  mutable std::shared_mutex mapLock_;
  // By value, in nodes from a pool of their own: the tick walks handlers that lie close together,
  // not between the items each one made.
  using HandlerMap = std::pmr::unordered_map<SequenceKey, TimedSequenceHandler, SequenceKeyHash>;
  std::pmr::unsynchronized_pool_resource handlerPool_;
  HandlerMap handlers_{&handlerPool_};
  std::unordered_map<int32_t, std::shared_ptr<TimedPlaybackMediaTimeKeeper>> mediaClocks_;
  std::shared_ptr<TimedPlaybackSMPTETimeKeeper> smpte_;
};

}  // namespace tav::triggering
