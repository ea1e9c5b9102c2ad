#pragma once
// Runs a compositor's frames one after another on the calling thread, as the display output's
// thread would, and moves the manual engine clock on after each: the frames of a test or a tool
// then depend on nothing but what was set up. The compositor's context must be current.
#include <cstdint>

#include "platform/clock/Clock.h"

class zeTexObjRenderer;

class zeSteppedFrameDriver {
 public:
  // `clock` may be null when time is moved by someone else.
  zeSteppedFrameDriver(zeTexObjRenderer& renderer, tavplatform::clock::ManualClock* clock, double rate = 60.0);

  // One frame cycle, then the clock moves to the next frame's time.
  void Frame();
  void Frames(int count);
  int FramesRun() const { return frames_; }
  zeTexObjRenderer& Renderer() const { return renderer_; }
  // Stops (or shuts down) the compositor from another thread while this one carries on ending
  // frames until the stop is carried out; false when it was not within `realMs` of real time.
  bool Stop(bool shutdown, int realMs = 5000);
  // When frame n starts, counted from this driver's first frame (exact: no drift over long runs).
  int64_t FrameTimeNs(int64_t n) const;

 private:
  zeTexObjRenderer& renderer_;
  tavplatform::clock::ManualClock* clock_;
  double rate_;
  int64_t startNs_ = 0;
  int frames_ = 0;
};
