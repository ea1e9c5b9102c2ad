#pragma once
// The clocks of timed sequences. A sequence handler asks its keeper every tick where its timeline
// stands: an internal clock the host plays, pauses, jumps and scrubs; the transport of a media layer;
// or SMPTE timecode read through the render engine's timecode face. Keepers live on the trigger loop;
// the host reads only the snapshot each publishes under its own lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/runtime/EventLoop.h"
#include "tavcore/triggering/engine/SequenceTriggering.h"

namespace bh::data {
class TimedPlayback_Timing_Internal;
class TimedPlayback_Timing_SMPTETimecode;
}  // namespace bh::data

namespace rendering {
class IRenderTimecode;
}

namespace tav::triggering {

// The host's status record: 24 bytes.
struct TimedPlaybackTime {
  double time = 0;
  int32_t state = 0;  // 0 stopped, 1 playing, 2 unavailable
  double frameRate = 0;
};
static_assert(sizeof(TimedPlaybackTime) == 24);

enum TimeKeeperKind : int32_t { kInternalClock = 1, kMediaClock = 2, kSmpteClock = 3 };

class ITimeKeeper {
 public:
  virtual ~ITimeKeeper() = default;
  virtual void Play() = 0;
  virtual void SetRecording(bool recording) = 0;
  virtual void Pause() = 0;
  virtual void Reset() = 0;
  virtual void JumpToTime(double time) = 0;
  virtual void SetDuration(double duration) = 0;
  virtual void SetLoop(bool loop) = 0;
  virtual TimedPlaybackTime GetTime() const = 0;
  virtual void Update() = 0;
  virtual bool IsScrubbing() const = 0;
  virtual bool TakeJumped() = 0;
  virtual bool TakeLooped() = 0;
  virtual void SetMonitorSource(bool enable) = 0;
  virtual double GetUpdateInterval() const = 0;
  virtual void StartScrub(double time) = 0;
  virtual void EndScrub(double time) = 0;
  virtual int32_t GetKind() const = 0;

  // Whether Update() may move the keeper by itself. One that does not changes only through its calls,
  // and each change clears the flags its handlers gave it: a handler whose flag stays set skips its tick.
  bool Runs() const { return runs_; }
  void AddStillFlag(bool* flag) { stillFlags_.push_back(flag); }
  void RemoveStillFlag(bool* flag) { std::erase(stillFlags_, flag); }

  // Loop thread: copies GetTime() for readers on other threads.
  void Publish() {
    const TimedPlaybackTime now = GetTime();
    std::lock_guard lock(publishedMutex_);
    published_ = now;
  }
  // Any thread.
  TimedPlaybackTime Published() const {
    std::lock_guard lock(publishedMutex_);
    return published_;
  }

 protected:
  void Changed(bool runs) {
    runs_ = runs;
    for (bool* flag : stillFlags_) *flag = false;
  }

 private:
  std::vector<bool*> stillFlags_;
  bool runs_ = true;
  mutable std::mutex publishedMutex_;
  TimedPlaybackTime published_;
};

class TimedPlaybackInternalTimeKeeper final : public ITimeKeeper {
 public:
  TimedPlaybackInternalTimeKeeper(double duration, bool loop, std::shared_ptr<event_loop::LoopClock> clock);
  TimedPlaybackInternalTimeKeeper(const bh::data::TimedPlayback_Timing_Internal& timing,
                                  std::shared_ptr<event_loop::LoopClock> clock);

  void Play() override;
  void SetRecording(bool recording) override {
    recording_ = recording;
    Touch();
  }
  void Pause() override;
  void Reset() override;
  void JumpToTime(double time) override;
  void SetDuration(double duration) override {
    duration_ = duration;
    Touch();
  }
  void SetLoop(bool loop) override {
    loop_ = loop;
    Touch();
  }
  TimedPlaybackTime GetTime() const override { return {time_, state_, kFrameRate}; }
  void Update() override;
  bool IsScrubbing() const override { return scrubbing_; }
  bool TakeJumped() override { return std::exchange(jumped_, false); }
  bool TakeLooped() override { return std::exchange(looped_, false); }
  void SetMonitorSource(bool) override {}
  double GetUpdateInterval() const override { return 0.016; }
  void StartScrub(double time) override;
  void EndScrub(double time) override;
  int32_t GetKind() const override { return kInternalClock; }

  int64_t LoopsCounted() const { return loops_; }
  double Duration() const { return duration_; }

 private:
  void Touch() { Changed(state_ == 1 && !scrubbing_); }
  static constexpr double kFrameRate = 60.0;
  double duration_;
  bool loop_;
  bool jumped_ = false;
  bool looped_ = false;
  bool recording_ = false;
  bool scrubbing_ = false;
  int64_t loops_ = 0;
  double time_ = 0;
  int32_t state_ = 0;
  int64_t clockStart_ = 0;
  double timeAtClockStart_ = 0;
  std::shared_ptr<event_loop::LoopClock> clock_;
};

class TimedPlaybackMediaTimeKeeper final : public ITimeKeeper {
 public:
  TimedPlaybackMediaTimeKeeper();
  // Returns the status's media counter.
  int32_t OnTransportStatus(const MediaTransportState& status);

  void Play() override {}
  void SetRecording(bool) override {}
  void Pause() override {}
  void Reset() override {}
  void JumpToTime(double) override {}
  void SetDuration(double) override {}
  void SetLoop(bool) override {}
  TimedPlaybackTime GetTime() const override { return {position_, playing_, frameRate_}; }
  void Update() override {}
  bool IsScrubbing() const override { return scrubbing_; }
  bool TakeJumped() override { return std::exchange(jumped_, false); }
  bool TakeLooped() override { return std::exchange(mediaChanged_, false); }
  void SetMonitorSource(bool) override {}
  double GetUpdateInterval() const override { return 0.016; }
  void StartScrub(double) override {}
  void EndScrub(double) override {}
  int32_t GetKind() const override { return kMediaClock; }

 private:
  double position_ = 0;
  int32_t playing_ = 0;
  double frameRate_ = 0;
  bool scrubbing_ = false;
  bool jumped_ = false;
  int32_t mediaCounter_ = 0;
  bool mediaChanged_ = false;
};

class TimedPlaybackSMPTETimeKeeper final : public ITimeKeeper {
 public:
  // Takes the timecode face from the interface registry and starts its capture.
  explicit TimedPlaybackSMPTETimeKeeper(const bh::data::TimedPlayback_Timing_SMPTETimecode& timing);
  ~TimedPlaybackSMPTETimeKeeper() override;

  // Same device, channel and format, offsets less than 0.001 apart.
  bool Matches(const bh::data::TimedPlayback_Timing_SMPTETimecode& timing) const;

  void Play() override { running_ = true; }
  void SetRecording(bool) override {}
  void Pause() override { running_ = false; }
  void Reset() override {}
  void JumpToTime(double) override {}
  void SetDuration(double) override {}
  void SetLoop(bool) override {}
  TimedPlaybackTime GetTime() const override { return {time_, playState_, reportedFrameRate_}; }
  void Update() override;
  bool IsScrubbing() const override { return false; }
  bool TakeJumped() override { return std::exchange(jumped_, false); }
  bool TakeLooped() override { return false; }
  void SetMonitorSource(bool enable) override;
  double GetUpdateInterval() const override;
  void StartScrub(double) override {}
  void EndScrub(double) override {}
  int32_t GetKind() const override { return kSmpteClock; }

  float FrameRate() const { return frameRate_; }

 private:
  std::weak_ptr<rendering::IRenderTimecode> face_;
  std::string device_;
  int32_t channel_ = 0;
  int32_t format_ = 0;
  float frameRate_ = 0;
  double offset_ = 0;
  double time_ = 0;
  int32_t playState_ = 0;
  double reportedFrameRate_ = 0;
  bool jumped_ = true;
  bool running_ = true;
};

}  // namespace tav::triggering
