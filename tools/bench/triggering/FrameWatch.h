#pragma once
// The host's side of the sidebar view for the activation benchmarks: a record the view writes into,
// stamping each frame and the first one whose middle pixel is the colour looked for.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/support/ViewLastWord.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace tav::bench {

using Clock = std::chrono::steady_clock;

// Stamps each frame the view writes and the first one showing the colour looked for.
class FrameWatch {
 public:
  FrameWatch() {
    sink_.width = kWidth, sink_.height = kHeight, sink_.stride = kWidth * 4;
    sink_.pixels = pixels_.data();
    sink_.user = this;
    sink_.frameWritten = [](void* user, const zeHostFrameSink* sink) {
      auto* self = static_cast<FrameWatch*>(user);
      self->heard_.Heard(sink);
      if (sink != nullptr) self->Written(*sink);
    };
  }
  // The window goes once a view that drew into it has had its last word.
  ~FrameWatch() {
    if (heard_.Frames() > 0) heard_.WaitForLastWord();
  }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;
  zeHostFrameSink* Window() { return &sink_; }

  // Where a frame is read, as fractions of its width and height; a frame shows the colour when any of
  // them does (the middle by default: a picture drawn over part of the slide may hide one spot).
  void LookAt(std::vector<std::pair<double, double>> spots) {
    std::lock_guard lock(mutex_);
    spots_ = std::move(spots);
  }
  void LookFor(uint32_t rgb) {
    std::lock_guard lock(mutex_);
    wanted_ = rgb, seen_.reset();
  }
  // When the first frame showing the colour was written.
  Clock::time_point Wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.has_value(); }))
      throw std::runtime_error("the preview never showed the picture");
    return *seen_;
  }
  // Intervals between frames, collected until `count` are in.
  std::vector<double> Periods(size_t count) {
    std::unique_lock lock(mutex_);
    periods_.clear(), collect_ = count + 1;
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return periods_.size() >= collect_; });
    std::vector<double> ms;
    for (size_t i = 1; i < periods_.size(); ++i)
      ms.push_back(std::chrono::duration<double, std::milli>(periods_[i] - periods_[i - 1]).count());
    collect_ = 0;
    return ms;
  }

 private:
  static constexpr int kWidth = 720, kHeight = 405;
  void Written(const zeHostFrameSink& sink) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    for (const auto& [x, y] : spots_) {
      const size_t column = static_cast<size_t>(x * kWidth), row = static_cast<size_t>(y * kHeight);
      const uint8_t* p = sink.pixels + (row * kWidth + column) * 4;
      const uint32_t rgb = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      if (!seen_ && rgb == wanted_) seen_ = now;
    }
    if (periods_.size() < collect_) periods_.push_back(now);
    changed_.notify_all();
  }

  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(kWidth * kHeight * 4);
  zeHostFrameSink sink_;
  tavtest::ViewLastWord heard_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t wanted_ = 0;
  std::vector<std::pair<double, double>> spots_{{0.5, 0.5}};
  std::optional<Clock::time_point> seen_;
  std::vector<Clock::time_point> periods_;
  size_t collect_ = 0;
};

inline double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// The render time a trigger's render group opens at, ahead of the engine's current time.
inline constexpr double kRenderGroupLeadMs = 32.0;

// Activation to the ACTIVATED notice and to the first frame showing the slide, each cue's times in
// milliseconds: p50 and p95 beside the bare frame period, and where the p50 goes. "to_active" is the
// wait for the engine's next update and the step's execution; "lead" the render group's lead; "rest"
// the engine's frame pipeline and the view from the group's render time to the written frame.
inline void ReportActivation(benchmark::State& state, const std::vector<double>& toActive,
                             const std::vector<double>& toFrame, double period) {
  std::vector<double> afterActive;
  for (size_t i = 0; i < toFrame.size() && i < toActive.size(); ++i) afterActive.push_back(toFrame[i] - toActive[i]);
  const double active = Percentile(toActive, 0.5), frame = Percentile(toFrame, 0.5);
  const double rest = Percentile(afterActive, 0.5) - kRenderGroupLeadMs;
  state.counters["active_p50_ms"] = active;
  state.counters["active_p95_ms"] = Percentile(toActive, 0.95);
  state.counters["frame_p50_ms"] = frame;
  state.counters["frame_p95_ms"] = Percentile(toFrame, 0.95);
  state.counters["bare_period_ms"] = period;
  state.counters["split_to_active_p50_ms"] = active;
  state.counters["split_lead_ms"] = kRenderGroupLeadMs;
  state.counters["split_rest_p50_ms"] = rest;
  if (period <= 0) return;
  state.counters["frame_p50_periods"] = frame / period;
  state.counters["frame_p95_periods"] = Percentile(toFrame, 0.95) / period;
  state.counters["split_to_active_periods"] = active / period;
  state.counters["split_lead_periods"] = kRenderGroupLeadMs / period;
  state.counters["split_rest_periods"] = rest / period;
}

}  // namespace tav::bench
