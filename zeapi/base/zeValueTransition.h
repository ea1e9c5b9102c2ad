#pragma once
// A number moving linearly to a target over a span of engine time; callers pass the times.
class zeValueTransition {
 public:
  explicit zeValueTransition(double initial = 0.0) : current_(initial) {}

  double GetValue(double time);
  bool IsTransitioning() const { return !done_; }
  bool IsRising() const { return !done_ && target_ > current_; }
  bool IsFalling() const { return !done_ && current_ > target_; }
  bool IsHeadingTo(double value) const { return !done_ && target_ == value; }

  // Each returns as described with its definition.
  double Transition(double from, double to, double now, double startTime, double duration);
  double TransitionTo(double target, double now, double startTime, double duration);
  double ForceTransitionTo(double target, double now, double startTime, double duration);
  void SetTarget(double target, double now);
  void SetValue(double value);

 private:
  double ValueAt(double time);

  bool done_ = true;
  double startTime_ = 0.0;
  double endTime_ = 0.0;
  double duration_ = 0.0;
  double startValue_ = 0.0;
  double target_ = 0.0;
  double current_ = 0.0;
};
