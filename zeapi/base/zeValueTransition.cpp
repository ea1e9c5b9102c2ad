#include "zeapi/base/zeValueTransition.h"

// The value at a time while running; ends the transition at or after its end.
double zeValueTransition::ValueAt(double time) {
  if (time >= endTime_) {
    done_ = true;
    current_ = target_;
  } else if (time <= startTime_) {
    current_ = startValue_;
  } else {
    current_ = startValue_ + (target_ - startValue_) * (time - startTime_) / duration_;
  }
  return current_;
}

double zeValueTransition::GetValue(double time) { return done_ ? current_ : ValueAt(time); }

double zeValueTransition::Transition(double from, double to, double now, double startTime, double duration) {
  duration_ = duration > 0 ? duration : 0.0;
  startTime_ = startTime;
  endTime_ = startTime + duration_;
  startValue_ = from;
  target_ = to;
  done_ = false;
  ValueAt(now);
  return duration_;
}

double zeValueTransition::TransitionTo(double target, double now, double startTime, double duration) {
  if (!done_ && target_ == target) return target;
  const double before = current_;
  Transition(current_, target, now, startTime, duration);
  return before;
}

double zeValueTransition::ForceTransitionTo(double target, double now, double startTime, double duration) {
  const double before = current_;
  Transition(current_, target, now, startTime, duration);
  return before;
}

void zeValueTransition::SetTarget(double target, double now) {
  if (done_) {
    current_ = target;
    return;
  }
  target_ = target;
  ValueAt(now);
}

void zeValueTransition::SetValue(double value) {
  done_ = true;
  current_ = value;
}
