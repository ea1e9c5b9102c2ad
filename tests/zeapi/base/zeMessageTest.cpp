#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>
#include <thread>
#include <stdexcept>

#include "LogCapture.h"
#include "platform/debugger/DebuggerOutput.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/base/zeMessage.h"

namespace {

size_t Occurrences(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(zeMessage, LongTextIsCutTo4095Characters) {
  LogCapture log;
  const std::string text(5000, 'x');
  zeMessage(kMessageTypeInfo, "%s", text.c_str());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].second, std::string(4095, 'x'));
}

TEST(zeMessage, StringFormKeepsPerCentSigns) {
  LogCapture log;
  zeMessage(kMessageTypeError, std::string("100%s done %d"));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], std::make_pair(3, std::string("100%s done %d")));
}

// Where each type goes, with and without a callback: standard error, debugger output, callback.
TEST(zeMessage, RoutesByTypeAndCallback) {
  struct Case {
    int type;
    bool callback;
    size_t stderrLines;
    size_t debuggerWrites;
    size_t callbackLines;
  };
  const Case cases[] = {
      {1, false, 1, 0, 0}, {0, false, 1, 2, 0}, {7, false, 0, 0, 0}, {3, false, 1, 0, 0}, {4, false, 1, 0, 0},
      {2, true, 1, 2, 1},  {1, true, 0, 0, 1},  {3, true, 0, 0, 1},  {7, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " callback " << c.callback);
    tavplatform::TakeDebuggerOutput();
    std::unique_ptr<LogCapture> log;
    if (c.callback) log = std::make_unique<LogCapture>();
    testing::internal::CaptureStderr();
    zeMessage(static_cast<zeMessageType>(c.type), "routed %d", c.type);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, "[zeAPI] routed " + std::to_string(c.type) + "\n"), c.stderrLines) << err;
    const auto debugger = tavplatform::TakeDebuggerOutput();
    EXPECT_EQ(debugger.size(), c.debuggerWrites);
    if (c.debuggerWrites == 2) {
      EXPECT_EQ(debugger[0], u"routed " + std::u16string(1, u'0' + c.type));
      EXPECT_EQ(debugger[1], u"\r\n");
    }
    if (log) {
      EXPECT_EQ(log->Lines().size(), c.callbackLines);
    }
  }
}

// The host frees its callback's data once the callback is replaced: the replacement may
// not return while another thread is still inside the old one.
TEST(zeMessage, ReplacingTheCallbackWaitsForCallsInsideIt) {
  struct Blocking {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> left{false};
  } blocking;
  std::promise<void> release;
  blocking.release = release.get_future().share();
  zeSetLogCallback(
      [](zeMessageType, const char*, void* user) {
        auto* b = static_cast<Blocking*>(user);
        b->entered.set_value();
        b->release.wait();
        b->left = true;
      },
      &blocking);
  std::future<void> entered = blocking.entered.get_future();
  std::thread logger([] { zeMessage(kMessageTypeInfo, "held"); });
  entered.wait();
  auto cleared = std::async(std::launch::async, [&] {
    zeSetLogCallback(nullptr, nullptr);
    return blocking.left.load();
  });
  EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(cleared.get());
  logger.join();
}

// A callback that logs, or replaces itself, on its own thread must not wait for itself.
TEST(zeMessage, CallbackMayLogAndReplaceItself) {
  struct Seen {
    int calls = 0;
  } seen;
  zeSetLogCallback(
      [](zeMessageType, const char*, void* user) {
        auto* s = static_cast<Seen*>(user);
        if (++s->calls == 1) zeMessage(kMessageTypeInfo, "nested");
        else zeSetLogCallback(nullptr, nullptr);
      },
      &seen);
  auto done = std::async(std::launch::async, [] { zeMessage(kMessageTypeInfo, "outer"); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "deadlocked";
  EXPECT_EQ(seen.calls, 2);
  testing::internal::CaptureStderr();
  zeMessage(kMessageTypeInfo, "after");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("after"), std::string::npos);
}

TEST(zeMessage, AssertionNamesTheFunctionAndGoesOn) {
  LogCapture log;
  EXPECT_EQ(to_string(static_cast<zePreviewLocation>(0)), "");
  ASSERT_EQ(log.Lines().size(), 1u);
  const auto [type, text] = log.Lines()[0];
  EXPECT_EQ(type, 3);
  EXPECT_EQ(text.rfind("ZE_ASSERT std::string to_string(", 0), 0u) << text;
  EXPECT_NE(text.find("zePreviewLocation)"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("): invalid zePreviewLocation: 0")) << text;
}

TEST(ScopeGuard, RunsOnceAtScopeEndAndLogsWhatItThrows) {
  LogCapture log;
  int runs = 0;
  {
    ScopeGuard guard([&] { ++runs; });
    guard.Run();
  }
  EXPECT_EQ(runs, 2);
  {
    ScopeGuard guard([] { throw std::runtime_error("boom"); });
  }
  {
    ScopeGuard guard([] { throw 7; });
  }
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Caught exception in ~ScopeGuard: boom",
                                                   "Unknown exception caught in ~ScopeGuard"}));
  ScopeGuard guard([] { throw std::runtime_error("passes"); });
  EXPECT_THROW(guard.Run(), std::runtime_error);
}

TEST(StreamOperators, HResultAndByteAddressLeaveTheStreamInHex) {
  std::ostringstream out;
  out << zeHResult{static_cast<int32_t>(0x80004005u)};
  EXPECT_EQ(out.str(), "HRESULT: 0x80004005 Unspecified error");
  out << ' ' << 255;
  EXPECT_EQ(out.str(), "HRESULT: 0x80004005 Unspecified error 0xff");

  std::ostringstream bytes;
  uint8_t* address = reinterpret_cast<uint8_t*>(uintptr_t{0x1234abcd});
  bytes << address;
  EXPECT_EQ(bytes.str(), "0x1234abcd");
}

}  // namespace
