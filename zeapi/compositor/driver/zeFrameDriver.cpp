#include "zeapi/compositor/driver/zeFrameDriver.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "zeapi/compositor/zeTexObjRenderer.h"

zeSteppedFrameDriver::zeSteppedFrameDriver(zeTexObjRenderer& renderer, tavplatform::clock::ManualClock* clock,
                                           double rate)
    : renderer_(renderer), clock_(clock), rate_(rate > 0.0 ? rate : 60.0) {
  if (clock_) startNs_ = clock_->NowNs();
}

int64_t zeSteppedFrameDriver::FrameTimeNs(int64_t n) const {
  return startNs_ + std::llround(static_cast<double>(n) * 1e9 / rate_);
}

void zeSteppedFrameDriver::Frame() {
  renderer_.RunFrame(frames_);
  ++frames_;
  if (clock_) clock_->AdvanceTo(FrameTimeNs(frames_));
}

void zeSteppedFrameDriver::Frames(int count) {
  for (int i = 0; i < count; ++i) Frame();
}

bool zeSteppedFrameDriver::Stop(bool shutdown, int realMs) {
  std::thread stopper([&] { shutdown ? renderer_.Shutdown() : renderer_.Stop(); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  bool stopped = false;
  while (!(stopped = !renderer_.HasBackgroundThread()) && std::chrono::steady_clock::now() < end)
    renderer_.EndOfFrame(frames_);
  stopper.join();
  return stopped;
}
