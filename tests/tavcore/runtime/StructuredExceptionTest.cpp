#include "tavcore/runtime/StructuredException.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "tavcore/runtime/EventLoop.h"
#include "tavcore/runtime/StackWalk.h"
#include "tavcore/runtime/TerminateHandler.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/LogRecorder.h"

namespace tav {
namespace {

// The thread sanitizer owns signal delivery and reports any handler that logs; faults are tested
// in the plain and address builds.
#ifdef __SANITIZE_THREAD__
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "signals are the thread sanitizer's"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif

int* volatile g_null = nullptr;
volatile int g_zero = 0;

struct Reports {
  test::ReportRecorder host;
  test::LogRecorder log;
  std::string OnlyLogLine() {
    auto lines = log.Lines();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? "" : lines[0];
  }
};

TEST(StructuredException, NullWriteInsideAGuardIsReportedAndSurvived) {
  SKIP_UNDER_TSAN();
  Reports r;
  EXPECT_FALSE(event_loop::InvokeGuarded([] { *g_null = 1; }));
  const std::string line = r.OnlyLogLine();
  EXPECT_EQ(line.rfind("2 Exception 0xc0000005 (access violation writing address 0x0000000000000000) at location 0x",
                       0),
            0u)
      << line;
  EXPECT_NE(line.find("\n\n"), std::string::npos);
  EXPECT_NE(line.find("tavcore_runtime_tests!"), std::string::npos) << line;  // the trace names our frames
  EXPECT_TRUE(r.host.SawHandledException(line.substr(2)));
}

TEST(StructuredException, FaultTable) {
  SKIP_UNDER_TSAN();
  const struct {
    void (*fault)();
    const char* head;
  } cases[] = {
      {[] { [[maybe_unused]] volatile int v = *g_null; },
       "2 Exception 0xc0000005 (access violation reading address 0x0000000000000000)"},
      {[] { [[maybe_unused]] volatile int v = 1 / g_zero; }, "2 Exception 0xc0000094 (integer divide-by-zero)"},
      {[] { throw std::runtime_error("secret text"); }, "2 Exception 0xe06d7363 at location 0x"},
  };
  for (const auto& c : cases) {
    Reports r;
    EXPECT_FALSE(event_loop::InvokeGuarded(c.fault));
    const std::string line = r.OnlyLogLine();
    EXPECT_EQ(line.rfind(c.head, 0), 0u) << line;
    EXPECT_EQ(line.find("secret text"), std::string::npos);
  }
  // The same thread faults again later: the signal was unblocked when the first fault unwound.
  Reports again;
  EXPECT_FALSE(event_loop::InvokeGuarded([] { *g_null = 2; }));
  EXPECT_EQ(again.log.Lines().size(), 1u);
}

TEST(StructuredException, CodesOutsideTheTableHaveNoDescription) {
  ExceptionRecord record{};
  record.code = 0xC0000409;
  EXPECT_EQ(ExceptionCodeDescription(record), "");
  record.code = kInPageError;
  record.information[1] = 0x1234;
  EXPECT_EQ(ExceptionCodeDescription(record), " (in-page error reading address 0x0000000000001234)");
  record.code = kStackOverflow;
  EXPECT_EQ(ExceptionCodeDescription(record), " (stack overflow)");
}

TEST(StructuredException, LoopSurvivesAFaultingFunction) {
  SKIP_UNDER_TSAN();
  Reports r;
  event_loop::EventLoop loop;
  loop.Start(1);
  loop.Post([] { *g_null = 3; });
  EXPECT_EQ(loop.WaitEvent([] { return 5; }), 5);
  EXPECT_TRUE(r.log.Contains("access violation writing"));
}

TEST(StructuredExceptionDeathTest, FaultOutsideAGuardReachesThePreviousHandler) {
  SKIP_UNDER_TSAN();
  event_loop::InvokeGuarded([] {});  // handlers installed
#ifdef __SANITIZE_ADDRESS__
  // The address sanitizer's own handler was there first: it reports and exits.
  EXPECT_EXIT({ *g_null = 4; }, ::testing::ExitedWithCode(1), "AddressSanitizer: SEGV");
#else
  EXPECT_EXIT({ *g_null = 4; }, ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

TEST(StructuredExceptionDeathTest, SentSignalIsNeitherLostNorTakenForAFault) {
  SKIP_UNDER_TSAN();
  event_loop::InvokeGuarded([] {});  // handlers installed; SIGILL had the default action before
  EXPECT_EXIT(raise(SIGILL), ::testing::KilledBySignal(SIGILL), "");
  EXPECT_EXIT(event_loop::InvokeGuarded([] { raise(SIGILL); }), ::testing::KilledBySignal(SIGILL), "");
}

TEST(TerminateHandlerDeathTest, UncaughtExceptionPrintsItsTypeTextAndTrace) {
  EXPECT_DEATH(
      {
        InstallTerminateHandler();
        std::thread([] { throw std::runtime_error("escaped"); }).join();
      },
      "terminate called after throwing an instance of std::runtime_error: escaped\n"
      "Stack trace to reach terminate handler \\(most recent call first\\):\n");
  EXPECT_DEATH(
      {
        InstallTerminateHandler();
        std::terminate();
      },
      "terminate called without an active exception\nStack trace to reach terminate handler");
}

TEST(StackWalk, LineRules) {
  char16_t buffer[512];
  WalkWriter writer(buffer, 512);
  WalkFrame managed;
  managed.moduleKnown = true;
  managed.symbol = "Dispatch";
  for (const char* module : {"PresentationFramework", "PresentationCore", "WindowsBase", "coreclr"}) {
    managed.module = module;
    writer.Frame(managed);
  }
  WalkFrame symbol{0x10, "Run<lambda_1a2B>::call<lambda_ff>", "libTavCore", true, 0};
  writer.Frame(symbol);
  writer.Frame(WalkFrame{0x20, "", "Foo", true, 0x1234});
  writer.Frame(WalkFrame{0x30, "", "", false, 0});
  writer.Frame(WalkFrame{0x40, "Loose", "", false, 0});
  EXPECT_EQ(std::u16string(buffer),
            u"[4 frames of managed code]\nlibTavCore!Run<lambda>::call<lambda>\n Foo+0x0000000000001234\n"
            u"[Unresolved Frame]\nLoose\n");

  WalkWriter first(buffer, 512);
  first.Frame(WalkFrame{0xAB, "", "", false, 0});
  EXPECT_EQ(std::u16string(buffer), u"0x00000000000000AB\n");

  char16_t small[8];
  WalkWriter full(small, 8);
  EXPECT_FALSE(full.Frame(WalkFrame{0x1, "LongSymbolName", "m", true, 0}));
  EXPECT_EQ(std::u16string(small), u"m!LongS");
}

TEST(StackWalk, WalksTheCallersOwnContext) {
  X64Context context;
  CaptureContext(context);
  std::u16string buffer(8192, u'\0');
  EXPECT_NE(StackWalk(context, buffer.data(), 8192), 0);
  const std::u16string text(buffer.c_str());
  EXPECT_NE(text.find(u"tavcore_runtime_tests!"), std::u16string::npos);
}

TEST(StackWalk, CallsThePauseHooksOnlyAroundEachWalk) {
  static int pauses, resumes;
  pauses = resumes = 0;
  SetWalkPauseHooks([] { ++pauses; }, [] { ++resumes; });
  X64Context context;
  CaptureContext(context);
  std::u16string buffer(4096, u'\0');
  for (int walk = 0; walk < 2; ++walk) StackWalk(context, buffer.data(), 4096);
  SetWalkPauseHooks(nullptr, nullptr);
  StackWalk(context, buffer.data(), 4096);
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(resumes, 2);
}

}  // namespace
}  // namespace tav
