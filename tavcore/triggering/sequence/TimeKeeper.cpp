#include "tavcore/triggering/sequence/TimeKeeper.h"

#include <cmath>
#include <limits>

#include "tavCore.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "timedPlayback.pb.h"

namespace tav::triggering {

// ---------------------------------------------------------------------------------------------
// Internal clock

TimedPlaybackInternalTimeKeeper::TimedPlaybackInternalTimeKeeper(double duration, bool loop,
                                                                 std::shared_ptr<event_loop::LoopClock> clock)
    : duration_(duration), loop_(loop), clock_(std::move(clock)) {
  if (!clock_) clock_ = event_loop::LoopClock::Steady();
  Touch();
}

TimedPlaybackInternalTimeKeeper::TimedPlaybackInternalTimeKeeper(const bh::data::TimedPlayback_Timing_Internal& timing,
                                                                 std::shared_ptr<event_loop::LoopClock> clock)
    : TimedPlaybackInternalTimeKeeper(timing.duration(), timing.should_loop(), std::move(clock)) {}

void TimedPlaybackInternalTimeKeeper::Play() {
  if (state_ == 1) return;
  state_ = 1;
  clockStart_ = clock_->Now();
  timeAtClockStart_ = time_;
  Touch();
}

void TimedPlaybackInternalTimeKeeper::Pause() {
  if (state_ == 1) state_ = 0;
  Touch();
}

void TimedPlaybackInternalTimeKeeper::Reset() {
  jumped_ = time_ > 0;
  loops_ = 0;
  time_ = 0;
  state_ = 0;
  Touch();
}

void TimedPlaybackInternalTimeKeeper::JumpToTime(double time) {
  if (std::fabs(time_ - time) <= std::numeric_limits<double>::epsilon()) return;
  time_ = time;
  loops_ = 0;
  clockStart_ = clock_->Now();
  timeAtClockStart_ = time;
  jumped_ = true;
  Touch();
}

void TimedPlaybackInternalTimeKeeper::Update() {
  if (scrubbing_ || state_ != 1) return;
  double t = timeAtClockStart_ + static_cast<double>(clock_->Now() - clockStart_) / 1e9;
  if (duration_ > 0 && t > duration_ && !recording_) {
    if (loop_) {
      // The start stays: later times are taken modulo the duration from the same start.
      const auto n = static_cast<int64_t>(t / duration_);
      if (loops_ < n) {
        loops_ = n;
        jumped_ = looped_ = true;
      }
      t = std::fmod(t, duration_);
    } else {
      state_ = 0;
      t = duration_;
    }
  }
  time_ = t;
  Touch();
}

void TimedPlaybackInternalTimeKeeper::StartScrub(double time) {
  scrubbing_ = true;
  JumpToTime(time);
  Touch();
}

void TimedPlaybackInternalTimeKeeper::EndScrub(double time) {
  scrubbing_ = false;
  JumpToTime(time);
  Touch();
}

// ---------------------------------------------------------------------------------------------
// Media clock

TimedPlaybackMediaTimeKeeper::TimedPlaybackMediaTimeKeeper() { Changed(false); }

int32_t TimedPlaybackMediaTimeKeeper::OnTransportStatus(const MediaTransportState& status) {
  Changed(false);
  jumped_ = (status.scrubbing == 0 && scrubbing_) ||
            (mediaCounter_ >= status.mediaCounter && position_ > status.position);
  position_ = status.position;
  playing_ = status.playState != 0 ? 1 : 0;
  frameRate_ = status.frameRate;
  scrubbing_ = status.scrubbing != 0;
  mediaChanged_ = mediaCounter_ < status.mediaCounter;
  mediaCounter_ = status.mediaCounter;
  return status.mediaCounter;
}

// ---------------------------------------------------------------------------------------------
// SMPTE timecode

TimedPlaybackSMPTETimeKeeper::TimedPlaybackSMPTETimeKeeper(const bh::data::TimedPlayback_Timing_SMPTETimecode& timing)
    : face_(InterfaceRegistry::Current().Get<rendering::IRenderTimecode>()),
      device_(timing.device_identifier()),
      channel_(timing.channel()),
      format_(timing.format()),
      offset_(timing.offset()) {
  auto face = face_.lock();
  if (!face) return;
  switch (format_) {
    case bh::data::TimedPlayback_Timing_SMPTETimecode::FORMAT_24_FPS: frameRate_ = 24.0F; break;
    case bh::data::TimedPlayback_Timing_SMPTETimecode::FORMAT_25_FPS: frameRate_ = 25.0F; break;
    case bh::data::TimedPlayback_Timing_SMPTETimecode::FORMAT_29_97_FPS: frameRate_ = 29.97F; break;
    case bh::data::TimedPlayback_Timing_SMPTETimecode::FORMAT_30_FPS: frameRate_ = 30.0F; break;
    default:
      ReportHandledException("Invalid/unknown timecode format specified, defaulting to 30fps");
      frameRate_ = 30.0F;
      break;
  }
  (void)face->CreateTimecodeCapture(device_.c_str(), channel_, frameRate_, offset_);
}

TimedPlaybackSMPTETimeKeeper::~TimedPlaybackSMPTETimeKeeper() {
  if (auto face = face_.lock()) (void)face->DestroyTimecodeCapture();
}

bool TimedPlaybackSMPTETimeKeeper::Matches(const bh::data::TimedPlayback_Timing_SMPTETimecode& timing) const {
  return timing.device_identifier() == device_ && timing.channel() == channel_ && timing.format() == format_ &&
         std::fabs(timing.offset() - offset_) < 0.001;
}

void TimedPlaybackSMPTETimeKeeper::Update() {
  auto face = face_.lock();
  double t = 0;
  int32_t flags = 0;
  if (!face || face->GetTimecodeTime(&t, &flags) != 0) {
    jumped_ = true;
    time_ = 0;
    playState_ = 2;
    reportedFrameRate_ = 0;
    return;
  }
  jumped_ = t < time_ || t - time_ > 0.25;
  if (!running_) {
    playState_ = 0;
  } else if ((flags & 0x10) != 0) {
    playState_ = 2;
  } else {
    playState_ = (flags & 0x01) == 0 ? 1 : 0;
  }
  time_ = t;
  reportedFrameRate_ = frameRate_;
  using State = bh::data::TriggerTransferRenderState_TimecodeState;
  State state;
  if ((flags & 0x10) != 0) {
    state.set_status(State::Error);
  } else if ((flags & 0x08) != 0) {
    state.set_status(State::Discontinuity);
  } else {
    state.set_status((flags & 0x01) == 0 ? State::Playing : State::Stopped);
  }
  state.set_time(static_cast<float>(t));
  state.set_fps(frameRate_);
  RuntimeStateStore::Instance().timecode.Set(std::move(state));
}

void TimedPlaybackSMPTETimeKeeper::SetMonitorSource(bool enable) {
  if (auto face = face_.lock()) (void)face->EnableTimecodeMonitor(enable);
}

double TimedPlaybackSMPTETimeKeeper::GetUpdateInterval() const {
  return frameRate_ > 0 ? 1.0 / frameRate_ : std::numeric_limits<double>::infinity();
}

}  // namespace tav::triggering
