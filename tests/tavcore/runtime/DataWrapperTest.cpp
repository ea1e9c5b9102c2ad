#include "tavcore/runtime/DataWrapper.h"

#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tav_data {
namespace {

template <typename T>
struct Observed {
  explicit Observed(DataWrapper<T>& w) : wrapper(w), id(w.changed.Add([this](const T& v) { seen.push_back(v); })) {}
  size_t Settle() {
    wrapper.changed.WaitForPendingRaise();
    return seen.size();
  }
  DataWrapper<T>& wrapper;
  std::vector<T> seen;
  EventId id;
};

google::protobuf::FloatValue Float(float v) {
  google::protobuf::FloatValue m;
  m.set_value(v);
  return m;
}

TEST(MessagesEqual, FloatingPointTolerances) {
  // Absolute differences below 32 epsilons; a field at its default is absent and differs from any value.
  const struct {
    double a, b;
    bool equal;
  } floats[] = {{1.0, 1.0 + 1e-6, true}, {1.0, 1.0 + 1e-5, false}, {5.0, 5.0 + 3.5e-6, true}, {0.5, 0.5 + 3.9e-6, false}};
  for (const auto& c : floats) EXPECT_EQ(MessagesEqual(Float(float(c.a)), Float(float(c.b))), c.equal) << c.b;

  google::protobuf::DoubleValue a, b;
  a.set_value(1.0);
  b.set_value(1.0 + 6e-15);  // 27 ulps: inside 32 epsilons
  EXPECT_TRUE(MessagesEqual(a, b));
  b.set_value(1.0 + 1e-14);
  EXPECT_FALSE(MessagesEqual(a, b));
  a.set_value(std::nan(""));
  b.set_value(std::nan(""));
  EXPECT_FALSE(MessagesEqual(a, b));
}

TEST(DataWrapper, SetRaisesOnlyOnARealChange) {
  DataWrapper<google::protobuf::FloatValue> property;
  Observed<google::protobuf::FloatValue> observer(property);
  EXPECT_FALSE(property.Set(Float(0)));  // equal to the default
  EXPECT_TRUE(property.Set(Float(2)));
  EXPECT_FALSE(property.Set(Float(2.000001f)));
  auto moved = Float(3);
  EXPECT_TRUE(property.Set(std::move(moved)));
  ASSERT_EQ(observer.Settle(), 2u);
  EXPECT_EQ(observer.seen[0].value(), 2.0f);
  EXPECT_EQ(observer.seen[1].value(), 3.0f);
  EXPECT_EQ(property.Get().value(), 3.0f);
  EXPECT_EQ(property.Read([](const auto& v) { return v.value(); }), 3.0f);
}

TEST(DataWrapper, ComparisonRulesOfTheValueTypes) {
  DataWrapper<double> number;
  Observed<double> numbers(number);
  EXPECT_TRUE(number.Set(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(number.Set(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(number.Set(1.5));
  EXPECT_FALSE(number.Set(1.5));
  EXPECT_EQ(numbers.Settle(), 3u);

  DataWrapper<std::optional<google::protobuf::FloatValue>> optional;
  EXPECT_FALSE(optional.Set(std::nullopt));
  EXPECT_TRUE(optional.Set(Float(0)));
  EXPECT_FALSE(optional.Set(Float(0)));
  EXPECT_TRUE(optional.Set(std::nullopt));

  DataWrapper<std::vector<google::protobuf::FloatValue>> list;
  EXPECT_TRUE(list.Set({Float(1), Float(2)}));
  EXPECT_FALSE(list.Set({Float(1), Float(2)}));
  EXPECT_TRUE(list.Set({Float(1), Float(3)}));
  EXPECT_TRUE(list.Set({Float(1)}));

  DataWrapper<std::string> text;
  EXPECT_FALSE(text.Set(""));
  EXPECT_TRUE(text.Set("a"));
  EXPECT_FALSE(text.Set(std::string("a")));
}

TEST(DataWrapper, ChangesWhileShuttingDownAreStoredButNotDelivered) {
  DataWrapper<std::string> text;
  Observed<std::string> observer(text);
  SetShuttingDown();
  EXPECT_TRUE(text.Set("quiet"));
  ClearShuttingDown();
  EXPECT_EQ(text.Get(), "quiet");
  EXPECT_TRUE(text.Set("loud"));
  ASSERT_EQ(observer.Settle(), 1u);
  EXPECT_EQ(observer.seen[0], "loud");
}

TEST(DataWrapper, InPlaceChangeRaisesOnlyWhenItSaysSo) {
  DataWrapper<std::vector<int>> list;
  Observed<std::vector<int>> observer(list);
  EXPECT_FALSE(list.Change([](std::vector<int>&) { return false; }));
  EXPECT_TRUE(list.Change([](std::vector<int>& v) {
    v.push_back(7);
    return true;
  }));
  ASSERT_EQ(observer.Settle(), 1u);
  EXPECT_EQ(observer.seen[0], std::vector<int>{7});
}

TEST(DataWrapper, VersionCountsRealChangesIncludingUndelivered) {
  DataWrapper<std::string> text;
  const auto version = [&] { return text.ReadVersioned([](const std::string&, uint64_t v) { return v; }); };
  EXPECT_EQ(version(), 0u);
  text.Set("a");
  EXPECT_EQ(version(), 1u);  // at once, not when the change is delivered
  text.Set("a");
  text.Change([](std::string&) { return false; });
  EXPECT_EQ(version(), 1u);
  SetShuttingDown();
  text.Set("b");
  ClearShuttingDown();
  EXPECT_EQ(text.ReadVersioned([](const std::string& v, uint64_t n) { return v + std::to_string(n); }), "b2");
}

}  // namespace
}  // namespace tav_data
