#pragma once
// One entry of a timed sequence: a cue, a media or audio action, another action, or the actions of a
// media playback marker, placed at a time. On each pass of its handler an item prerolls its content
// as operations of the trigger engine about two seconds ahead, starts them at its time, follows the
// first operation's states, and steers playing media through the transport face on jumps, pause and
// play. Items live on the trigger loop; operation callbacks hold them weakly.
#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <variant>
#include <vector>

#include "action.pb.h"
#include "cue.pb.h"
#include "tavcore/rendering/LayerKinds.h"
#include "tavcore/triggering/engine/TriggerAnalytics.h"
#include "tavcore/triggering/engine/SequenceTriggering.h"
#include "tavcore/triggering/engine/TriggerOperation.h"
#include "timedPlayback.pb.h"

namespace bh::data {
class Presentation;
class Playlist;
}  // namespace bh::data

namespace tav::triggering {

enum class SequenceItemType : int32_t { Cue = 1, Media = 2, Audio = 3, Action = 4, Playback = 5 };

enum class SequenceItemState : int32_t {
  Idle = 0,
  Prerolling = 1,
  Prerolled = 2,
  Started = 3,
  Active = 4,
  Completed = 5,
  Cancelled = 6,
};

struct ItemTriggerInfo {
  const bh::data::Presentation* presentation = nullptr;
  const bh::data::Playlist* playlist = nullptr;
  int32_t cueIndex = -1;
};
// (playlist, cue, item index): where a cue of an SMPTE session stands in the host's documents.
using ItemTriggerResolver = std::function<ItemTriggerInfo(const bh::data::UUID&, const bh::data::UUID&, int32_t)>;

// What a handler passes to an item on each pass.
struct SequenceTriggerOptions {
  bool suppressMedia = false;
  bool suppressAudio = false;
  bool mayTrigger = true;
  // The clock jumped on this pass: what it passed is given up, not run late.
  bool jumped = false;
  double time = 0;          // timeline time; in Trigger and Start, the time elapsed since the item's time
  int32_t keeperKind = 0;   // 1 internal, 2 media, 3 SMPTE
  int32_t itemIndex = 0;
  const bh::data::TimedPlayback* playback = nullptr;
  const ItemTriggerResolver* resolver = nullptr;  // SMPTE sessions only
  const AnalyticsSink* analytics = nullptr;
};

using SequenceEntry = bh::data::TimedPlayback_Sequence_SequenceItem;

class SequenceItem : public std::enable_shared_from_this<SequenceItem> {
 public:
  using Content = std::variant<bh::data::Action, bh::data::Cue, std::vector<bh::data::Action>>;

  // Where a handler's items are made: side by side, so that a pass reads them in a stream. Shared with
  // every item made there, whose control block may outlive the handler in an operation's callback.
  using Pool = std::shared_ptr<std::pmr::memory_resource>;
  static Pool MakePool();

  // Null (reported) for an entry with neither cue nor action. Without a pool, on the heap.
  static std::shared_ptr<SequenceItem> Create(const SequenceEntry& entry, const Pool& pool = nullptr);
  static std::shared_ptr<SequenceItem> CreateFromMarker(const PlaybackMarker& marker, const Pool& pool = nullptr);

  virtual SequenceItemType GetType() const = 0;
  virtual bool HasDuration() const { return true; }
  virtual ~SequenceItem() = default;
  virtual void UpdateFromMarker(const PlaybackMarker&) {}
  virtual void UpdateFromItem(const SequenceEntry&) {}
  virtual void Update(IInternalTriggering* engine, const SequenceTriggerOptions& options);
  virtual void SetNextItem(const SequenceItem* next);
  virtual void Seek(double offset, bool looped);
  virtual void Pause() {}
  virtual void Play() {}
  virtual void Reset(IInternalTriggering* engine);
  virtual bool ShouldPreroll(double time);
  virtual void MergeWith(const SequenceItem&) {}
  virtual bool HasMediaActions() const { return false; }
  virtual bool HasAudioActions() const { return false; }
  virtual bool ShouldStart(double time);
  virtual void Trigger(IInternalTriggering* engine, const SequenceTriggerOptions& options);
  virtual void OnActivated() { state_ = SequenceItemState::Active; }
  virtual void Start(IInternalTriggering* engine, const SequenceTriggerOptions& options);
  virtual bool IsSeekable() const { return false; }
  virtual uint64_t GetFirstHandle() const { return handles_.empty() ? 0 : handles_.front(); }

  // Whether the handler may count the item as the one its group prerolls next at that time; no side effect.
  virtual bool IsDue(double time) const;
  // Each pass tells the item its time: one that the clock reached in time (not by a jump) and that then
  // misses its window (its preroll slow, the one before it late, the loop behind) goes on air late
  // rather than not at all; what a jump passed is given up.
  void NoteTime(double time, bool jumped) {
    if (jumped)
      metInTime_ = false;
    else if (!metInTime_)
      metInTime_ = time < WindowEnd();
  }

  bool IsPending() const {
    return state_ == SequenceItemState::Prerolling || state_ == SequenceItemState::Prerolled ||
           state_ == SequenceItemState::Started;
  }
  bool IsStarted() const { return state_ == SequenceItemState::Started || state_ == SequenceItemState::Active; }
  // What Update at `time` would do to the item: nothing at all (Yes), nothing unless it may trigger
  // (UnlessTriggered), or something, or maybe (No). Inline, so that a pass over a long timeline skips its
  // idle and finished items for the price of a few compares.
  enum class Quiet : uint8_t { No, UnlessTriggered, Yes };
  const void* QuietLine() const { return &state_; }
  Quiet QuietAt(double time) const {
    switch (state_) {
      case SequenceItemState::Idle:
        if (time <= prerollTime_ && (!handles_.empty() || seekedInto_ || previousHandle_ != 0)) return Quiet::No;
        if (!enabled_ || (time < prerollTime_ && time < time_ && seen_)) return Quiet::Yes;
        return Quiet::UnlessTriggered;
      case SequenceItemState::Completed:
        return time > prerollTime_ && seen_ ? Quiet::Yes : Quiet::No;
      case SequenceItemState::Cancelled:
        return !instantaneous_ && time > prerollTime_ && time_ <= time ? Quiet::Yes : Quiet::No;
      default:
        return Quiet::No;
    }
  }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  double Time() const { return time_; }
  double PrerollTime() const { return prerollTime_; }
  double EffectiveEnd() const { return effectiveEnd_; }
  double EndTime() const { return endTime_; }
  const TavUUID& Identifier() const { return identifier_; }
  SequenceItemState State() const { return state_; }
  const std::vector<uint64_t>& Handles() const { return handles_; }
  const Content& GetContent() const { return content_; }
  bool SeekedInto() const { return seekedInto_; }

 protected:
  SequenceItem(double time, const bh::data::UUID& identifier, const bh::data::TriggerSource& source,
               int32_t destination);

  void SetTiming(double time, const bh::data::TriggerSource& source, int32_t destination);
  void MarkPassed() {
    handles_.clear();
    state_ = SequenceItemState::Cancelled;
  }
  void ResetState(IInternalTriggering* engine, bool cancel);
  // Where the item's window to preroll in time ends.
  double WindowEnd() const;
  bh::data::TriggerOptions MakeTriggerOptions(double elapsed) const;
  void RecordTriggerAnalytics(const SequenceTriggerOptions& options) const;
  OperationStateCallback MakeStateCallback();
  void Submit(IInternalTriggering* engine, IInternalTriggering::Operations operations);
  void OnOperationState(uint64_t handle, int32_t state);

  // What QuietAt reads comes first, side by side: a pass reads little else of most items.
  SequenceItemState state_ = SequenceItemState::Idle;
  bool seekedInto_ = false;
  bool enabled_ = true;
  bool seen_ = true;  // instantaneous items: met by a pass before
  bool instantaneous_ = false;
  bool metInTime_ = false;  // NoteTime
  double prerollTime_ = 0;
  double time_ = 0;
  uint64_t previousHandle_ = 0;  // cues: the operation a jump into it left on screen
  std::vector<uint64_t> handles_;
  double effectiveEnd_ = 0;
  double endTime_ = DBL_MAX;
  TavUUID identifier_{};
  Content content_;
  int32_t destination_ = 0;
  bh::data::TriggerSource source_;
};

class DurationSequenceItem : public SequenceItem {
 public:
  bool ShouldPreroll(double time) override;
  bool ShouldStart(double time) override;
  bool IsDue(double time) const override;

 protected:
  explicit DurationSequenceItem(const SequenceEntry& entry);
};

class CueSequenceItem final : public DurationSequenceItem {
 public:
  explicit CueSequenceItem(const SequenceEntry& entry);
  SequenceItemType GetType() const override { return SequenceItemType::Cue; }
  void UpdateFromItem(const SequenceEntry& entry) override;
  void Seek(double offset, bool looped) override;
  void Reset(IInternalTriggering* engine) override;
  bool HasMediaActions() const override { return hasMediaActions_; }
  bool HasAudioActions() const override { return hasAudioActions_; }
  void Trigger(IInternalTriggering* engine, const SequenceTriggerOptions& options) override;
  void Start(IInternalTriggering* engine, const SequenceTriggerOptions& options) override;
  uint64_t PreviousHandle() const { return previousHandle_; }

 private:
  bool hasAudioActions_ = false;
  bool hasMediaActions_ = false;
};

class SeekableSequenceItem : public DurationSequenceItem {
 public:
  void UpdateFromItem(const SequenceEntry& entry) override;
  void Update(IInternalTriggering* engine, const SequenceTriggerOptions& options) override;
  void SetNextItem(const SequenceItem* next) override;
  void Seek(double offset, bool looped) override;
  void Pause() override;
  void Play() override;
  void OnActivated() override;
  bool IsSeekable() const override;
  virtual TavLayerIndex GetLayer() const = 0;
  bool IsPlaying() const { return isPlaying_; }
  int32_t Retrigger() const { return retrigger_; }

 protected:
  explicit SeekableSequenceItem(const SequenceEntry& entry);

 private:
  bool needsSeek_ = false;
  bool isPlaying_ = false;
  int32_t retrigger_ = 3;
};

class MediaSequenceItem final : public SeekableSequenceItem {
 public:
  explicit MediaSequenceItem(const SequenceEntry& entry) : SeekableSequenceItem(entry) {}
  SequenceItemType GetType() const override { return SequenceItemType::Media; }
  TavLayerIndex GetLayer() const override;
};

class AudioSequenceItem final : public SeekableSequenceItem {
 public:
  explicit AudioSequenceItem(const SequenceEntry& entry) : SeekableSequenceItem(entry) {}
  SequenceItemType GetType() const override { return SequenceItemType::Audio; }
  TavLayerIndex GetLayer() const override;
};

class InstantaneousSequenceItem : public SequenceItem {
 public:
  bool HasDuration() const override { return false; }
  bool ShouldPreroll(double time) override;
  void Seek(double offset, bool looped) override;
  bool IsDue(double time) const override;

 protected:
  InstantaneousSequenceItem(double time, const bh::data::UUID& identifier, const bh::data::TriggerSource& source,
                            int32_t destination)
      : SequenceItem(time, identifier, source, destination) {
    seen_ = false;
    instantaneous_ = true;
  }
  double firstSeen_ = 0;
};

class ActionSequenceItem final : public InstantaneousSequenceItem {
 public:
  explicit ActionSequenceItem(const SequenceEntry& entry);
  SequenceItemType GetType() const override { return SequenceItemType::Action; }
  void UpdateFromItem(const SequenceEntry& entry) override;
};

class PlaybackSequenceItem final : public InstantaneousSequenceItem {
 public:
  explicit PlaybackSequenceItem(const PlaybackMarker& marker);
  SequenceItemType GetType() const override { return SequenceItemType::Playback; }
  void UpdateFromMarker(const PlaybackMarker& marker) override;
  void MergeWith(const SequenceItem& other) override;
  // A marker's actions are never cancelled by the timeline.
  void Reset(IInternalTriggering* engine) override { ResetState(engine, false); }
};

}  // namespace tav::triggering
