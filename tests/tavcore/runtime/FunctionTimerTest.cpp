#include "tavcore/runtime/FunctionTimer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tavcore/support/LogRecorder.h"

namespace {

FunctionTimer::Clock::time_point g_now;
FunctionTimer::Clock::time_point FakeNow() { return g_now; }

TEST(FunctionTimer, CallsOnlyWhenStrictlyOverTheThreshold) {
  const struct {
    std::chrono::microseconds stretch;
    long long reported;  // -1: not called
  } cases[] = {{std::chrono::microseconds(16000), -1}, {std::chrono::microseconds(16900), -1},
               {std::chrono::microseconds(17000), 17}, {std::chrono::microseconds(40500), 40}};
  for (const auto& c : cases) {
    long long reported = -1;
    g_now = {};
    {
      FunctionTimer timer(std::chrono::milliseconds(16), [&](const std::chrono::milliseconds& ms) { reported = ms.count(); },
                          &FakeNow);
      g_now += c.stretch;
    }
    EXPECT_EQ(reported, c.reported) << c.stretch.count();
  }
}

TEST(FunctionTimer, ThrowingOrEmptyHandlerIsLogged) {
  tav::test::LogRecorder log;
  g_now = {};
  {
    FunctionTimer timer(std::chrono::milliseconds(1), [](const auto&) { throw std::runtime_error("boom"); }, &FakeNow);
    g_now += std::chrono::milliseconds(5);
  }
  {
    FunctionTimer timer(std::chrono::milliseconds(1), nullptr, &FakeNow);
    g_now += std::chrono::milliseconds(5);
  }
  {
    FunctionTimer quiet(std::chrono::milliseconds(10), nullptr, &FakeNow);
  }
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2 FunctionTimer's handler threw an exception: boom");
  EXPECT_EQ(lines[1], "2 FunctionTimer's handler threw an exception: bad_function_call");
}

}  // namespace
