// Calls into the host nested on one thread: up to 16 go through; a deeper one is refused, and the first
// refusal of each thread is logged, from inside the innermost call, to that call's host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/support/LogRecorder.h"

namespace tav {
namespace {

constexpr int kDeepest = 16;

// Nests `levels` calls through `door`, trying `refusedAgain` more calls at the innermost level; the calls
// that went through.
int Nest(HostDoor& door, int levels, int refusedAgain = 0) {
  const HostCall call(door);
  int granted = call ? 1 : 0;
  if (levels > 1) {
    granted += Nest(door, levels - 1, refusedAgain);
  } else {
    for (int i = 0; i < refusedAgain; ++i) granted += HostCall(door) ? 1 : 0;
  }
  return granted;
}

std::vector<std::string> DepthLines(const test::LogRecorder& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines())
    if (line.find("nested deeper than 16") != std::string::npos) lines.push_back(line);
  return lines;
}

struct DepthCase {
  int levels;
  int granted;
  size_t lines;
};

class HostCallDepth : public ::testing::TestWithParam<DepthCase> {};

// Each row on a thread of its own: the line is once per thread.
TEST_P(HostCallDepth, CallsPastTheDeepestAreRefusedAndTheFirstIsLogged) {
  const DepthCase c = GetParam();
  test::LogRecorder log;
  HostDoor door;
  int granted = 0;
  std::thread([&] { granted = Nest(door, c.levels); }).join();
  EXPECT_EQ(granted, c.granted);
  const std::vector<std::string> lines = DepthLines(log);
  ASSERT_EQ(lines.size(), c.lines);
  if (!lines.empty()) {
    EXPECT_EQ(lines[0].rfind("2 ", 0), 0u) << lines[0];  // an error
  }
  EXPECT_TRUE(door.Close(std::chrono::milliseconds(0)));  // every call left
}

INSTANTIATE_TEST_SUITE_P(AroundTheDeepest, HostCallDepth,
                         ::testing::Values(DepthCase{kDeepest - 1, kDeepest - 1, 0}, DepthCase{kDeepest, kDeepest, 0},
                                           DepthCase{kDeepest + 1, kDeepest, 1},
                                           DepthCase{kDeepest + 8, kDeepest, 1}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                           return std::to_string(info.param.levels) + "Levels";
                         });

// A thread refused again and again says so once; another thread that is refused says so once too, and a
// thread's calls within the depth after its refusal go through as before.
TEST(HostCallDepthOnce, OncePerThreadHoweverOftenItIsRefused) {
  test::LogRecorder log;
  HostDoor door;
  std::thread([&] {
    EXPECT_EQ(Nest(door, kDeepest, 5), kDeepest);
    EXPECT_EQ(Nest(door, kDeepest + 3, 5), kDeepest);
    EXPECT_EQ(Nest(door, kDeepest), kDeepest);
  }).join();
  EXPECT_EQ(DepthLines(log).size(), 1u);
  std::thread([&] { EXPECT_EQ(Nest(door, kDeepest + 1), kDeepest); }).join();
  EXPECT_EQ(DepthLines(log).size(), 2u);
  EXPECT_TRUE(door.Close(std::chrono::milliseconds(0)));  // every call left
}

// The line goes to the log function of the record whose door the innermost call went through.
TEST(HostCallDepthOnce, TheLineGoesToTheInnermostCallsHost) {
  test::LogRecorder global, own;
  TavCoreInstanceCreateInfo record{};
  record.log = &test::LogRecorder::OnLog;
  record.logUser = &own;
  HostDoor door;
  door.SetRecord(&record);
  std::thread([&] { EXPECT_EQ(Nest(door, kDeepest + 1), kDeepest); }).join();
  EXPECT_EQ(DepthLines(own).size(), 1u);
  EXPECT_TRUE(DepthLines(global).empty());
}

}  // namespace
}  // namespace tav
