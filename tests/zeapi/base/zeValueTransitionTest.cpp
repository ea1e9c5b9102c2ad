#include <gtest/gtest.h>

#include "zeapi/base/zeValueTransition.h"

namespace {

TEST(zeValueTransition, LinearOverItsSpan) {
  zeValueTransition v(0.0);
  EXPECT_FALSE(v.IsRising());
  EXPECT_DOUBLE_EQ(v.Transition(0, 1, 9, 10, 2), 2.0);
  EXPECT_DOUBLE_EQ(v.GetValue(9), 0.0);
  EXPECT_TRUE(v.IsRising());
  EXPECT_DOUBLE_EQ(v.GetValue(11), 0.5);
  EXPECT_DOUBLE_EQ(v.GetValue(12), 1.0);
  EXPECT_FALSE(v.IsTransitioning());
  EXPECT_DOUBLE_EQ(v.GetValue(5), 1.0);
  EXPECT_FALSE(v.IsHeadingTo(1.0));
}

TEST(zeValueTransition, NegativeDurationCompletesAtOnce) {
  zeValueTransition v(0.0);
  EXPECT_DOUBLE_EQ(v.Transition(0, 1, 10, 10, -3), 0.0);
  EXPECT_FALSE(v.IsTransitioning());
  EXPECT_DOUBLE_EQ(v.GetValue(10), 1.0);
  // A zero-length transition in the future holds its start value until then.
  v.Transition(1, 0, 10, 12, 0);
  EXPECT_DOUBLE_EQ(v.GetValue(11), 1.0);
  EXPECT_DOUBLE_EQ(v.GetValue(12), 0.0);
}

TEST(zeValueTransition, TransitionToSameTargetDoesNotRestart) {
  zeValueTransition v(0.0);
  v.TransitionTo(1.0, 10, 10, 2);
  v.GetValue(11);
  EXPECT_DOUBLE_EQ(v.TransitionTo(1.0, 11, 11, 10), 1.0);
  EXPECT_DOUBLE_EQ(v.GetValue(12), 1.0);
  v.SetValue(0.0);
  v.TransitionTo(1.0, 10, 10, 2);
  v.GetValue(11);
  EXPECT_DOUBLE_EQ(v.ForceTransitionTo(1.0, 11, 11, 2), 0.5);
  EXPECT_DOUBLE_EQ(v.GetValue(12), 0.75);
  EXPECT_TRUE(v.IsHeadingTo(1.0));
  v.SetValue(0.3);
  EXPECT_FALSE(v.IsTransitioning());
  EXPECT_FALSE(v.IsFalling());
}

TEST(zeValueTransition, SetTargetKeepsTheSpan) {
  zeValueTransition v(0.0);
  v.Transition(0, 1, 10, 10, 2);
  v.SetTarget(0.2, 11);
  EXPECT_DOUBLE_EQ(v.GetValue(11), 0.1);
  EXPECT_TRUE(v.IsTransitioning());
  EXPECT_DOUBLE_EQ(v.GetValue(12), 0.2);
  EXPECT_FALSE(v.IsTransitioning());
  v.SetTarget(0.7, 20);  // at rest: jumps
  EXPECT_DOUBLE_EQ(v.GetValue(20), 0.7);
}

}  // namespace
