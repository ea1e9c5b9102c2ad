// The process manager with real children (the system's shell and tools) on a clock moved by hand.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "support/ThreadState.h"
#include "tavcore/network/ProcessManager.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/support/ManualLoopClock.h"

namespace {

using namespace std::chrono_literals;
using tav::ProcessManager;
using Child = ProcessManager::ChildProcess;

// Ids of live processes whose parent is this one.
std::vector<int> OwnChildren() {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // Read with plain calls: a process that ends between the open and the read fails it with ESRCH, which
    // a stream turns into an exception.
    std::string text(1024, '\0');
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t got = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// What the manager and a child report, with a wait that guards against a hang only.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<std::pair<bool, int64_t>> exits;
  std::vector<std::string> chunks;
  std::vector<const tav::HostDoor*> doors;  // the calling thread's at each callback
  int starts = 0;

  ProcessManager::LogFunction Log() {
    return [this](int32_t level, std::string_view text) { Add([&] { lines.push_back(std::to_string(level) + " " + std::string(text)); }); };
  }
  void Attach(Child& child, bool restart = false) {
    child.SetStartCallback([this] { Add([&] { ++starts; }); });
    child.SetExitCallback([this, restart](bool final, int64_t code) {
      Add([&] { exits.emplace_back(final, code); });
      return restart;
    });
    child.SetStdoutCallback([this](const char* data, size_t size) { Add([&] { chunks.emplace_back(data, size); }); });
  }
  // Told under the lock: a waiter that sees the change may end the test and destroy this recorder.
  template <typename F>
  void Add(F&& f) {
    std::lock_guard lock(mutex);
    f();
    doors.push_back(&tav::CallingThreadsDoor());
    changed.notify_all();
  }
  // Some changes (the manager's list) come without a notice here: looked at again every 10 ms.
  template <typename P>
  bool WaitFor(P&& done) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::unique_lock lock(mutex);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      changed.wait_for(lock, 10ms);
    }
    return true;
  }
  bool Logged(const std::string& fragment) {
    std::lock_guard lock(mutex);
    for (const auto& line : lines)
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::string Output() {
    std::lock_guard lock(mutex);
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
  }
};

class ProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { manager.Initialize(recorder.Log()); }
  void TearDown() override {
    manager.Shutdown();
    for (int i = 0; i < 1500 && !OwnChildren().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(OwnChildren().empty());
  }
  std::shared_ptr<Child> Shell(const std::string& script, bool autoRestart = false) {
    return manager.Create("/bin/sh", {"-c", script}, {}, autoRestart, true);
  }

  std::shared_ptr<tav::test::ManualLoopClock> clock = std::make_shared<tav::test::ManualLoopClock>();
  Recorder recorder;
  ProcessManager manager{clock};
};

TEST_F(ProcessManagerTest, StartAndKillAnswerByState) {
  auto child = Shell("sleep 1000");
  recorder.Attach(*child);
  EXPECT_FALSE(child->Kill(0));  // never started
  EXPECT_EQ(manager.ListedCount(), 0u);
  ASSERT_TRUE(child->Start());
  EXPECT_FALSE(child->Start());  // while it runs
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_EQ(manager.ListedCount(), 1u);
  EXPECT_TRUE(recorder.Logged("0 Started process '/bin/sh -c sleep 1000' (" + std::to_string(child->ProcessId()) + ")"));
  EXPECT_TRUE(child->Kill(0));
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.exits.empty(); }));
  // Terminated: no restart, the exit callback told it was asked for, the code of a terminated process.
  EXPECT_EQ(recorder.exits, (std::vector<std::pair<bool, int64_t>>{{true, 1}}));
  EXPECT_TRUE(recorder.WaitFor([&] { return manager.ListedCount() == 0; }));
  EXPECT_FALSE(child->Kill(0));  // stopped
}

TEST_F(ProcessManagerTest, AGracePeriodEndsEarlyWhenTheChildExitsByItself) {
  const tavtest::ScratchDir scratch;
  const std::string flag = (scratch / "grace").string();
  auto child = Shell("while [ ! -e '" + flag + "' ]; do sleep 0.01; done; exit 4");
  recorder.Attach(*child, true);
  ASSERT_TRUE(child->Start());
  EXPECT_TRUE(child->Kill(3));
  std::ofstream(flag).put('x');
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.exits.empty(); }));
  EXPECT_EQ(recorder.exits, (std::vector<std::pair<bool, int64_t>>{{true, 4}}));
  EXPECT_TRUE(recorder.WaitFor([&] { return manager.ListedCount() == 0; }));
  EXPECT_EQ(child->CurrentState(), Child::Stopped);
  EXPECT_EQ(recorder.starts, 1);  // asked to stop: no restart whatever the callback says
}

TEST_F(ProcessManagerTest, AGracePeriodThatRunsOutTerminatesTheGroup) {
  auto child = Shell("trap '' TERM; sleep 1000 & wait");
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  EXPECT_TRUE(child->Kill(5));
  clock->Advance(5'000'000'000);
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.exits.empty(); }));
  EXPECT_EQ(recorder.exits.front(), std::make_pair(true, int64_t{1}));
}

TEST_F(ProcessManagerTest, QuickCrashesRestartFourTimesThenGiveUp) {
  auto child = Shell("exit 7", true);
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.exits.size() == 5; }));
  EXPECT_TRUE(recorder.WaitFor([&] { return manager.ListedCount() == 0; }));
  std::vector<std::pair<bool, int64_t>> expected(4, {false, 7});
  expected.emplace_back(true, 7);
  EXPECT_EQ(recorder.exits, expected);
  EXPECT_EQ(recorder.starts, 5);
  for (int retry = 1; retry <= 4; ++retry) EXPECT_TRUE(recorder.Logged(" - retry " + std::to_string(retry) + ")"));
  EXPECT_FALSE(recorder.Logged(" - retry 5"));
  EXPECT_TRUE(recorder.Logged("2 Process crashed 5 times on startup, aborting restart"));
  EXPECT_TRUE(recorder.Logged(") exited with exit code 7"));
  EXPECT_EQ(child->CurrentState(), Child::Stopped);
}

TEST_F(ProcessManagerTest, ALongRunResetsTheCrashCount) {
  auto child = Shell("sleep 1000", true);
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  const int first = child->ProcessId();
  clock->Advance(10'000'000'000);
  ASSERT_EQ(kill(first, SIGTERM), 0);
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.starts == 2 && child->CurrentState() == Child::Running; }));
  EXPECT_EQ(recorder.exits, (std::vector<std::pair<bool, int64_t>>{{false, 128 + SIGTERM}}));
  EXPECT_FALSE(recorder.Logged(" - retry"));
  EXPECT_EQ(manager.ListedCount(), 2u);  // appended again by a start with no count
  EXPECT_TRUE(child->Kill(0));
  EXPECT_TRUE(recorder.WaitFor([&] { return manager.ListedCount() == 0; }));
}

// A run shorter than the 5 s window is a crash on startup (the restart counts it); one of 5 s or more
// starts the count again.
TEST_F(ProcessManagerTest, TheCrashWindowEndsAtFiveSeconds) {
  constexpr int64_t kWindow = 5'000'000'000;
  const std::pair<int64_t, bool> rows[] = {{kWindow - 1, true}, {kWindow, false}, {kWindow + 1, false}};
  int row = 0;
  for (const auto& [ran, counted] : rows) {
    SCOPED_TRACE(ran);
    const std::string script = "sleep " + std::to_string(1000 + ++row);  // names this row's lines
    auto child = Shell(script, true);
    recorder.Attach(*child);
    const int startsBefore = recorder.starts;
    ASSERT_TRUE(child->Start());
    const int first = child->ProcessId();
    clock->Advance(ran);
    ASSERT_EQ(kill(first, SIGTERM), 0);
    ASSERT_TRUE(recorder.WaitFor([&] {
      return recorder.starts == startsBefore + 2 && child->CurrentState() == Child::Running;
    }));
    EXPECT_TRUE(recorder.Logged("'/bin/sh -c " + script + "' (" + std::to_string(child->ProcessId()) +
                                (counted ? " - retry 1)" : ")")));
    EXPECT_TRUE(child->Kill(0));
    ASSERT_TRUE(recorder.WaitFor([&] { return manager.ListedCount() == 0; }));
  }
}

struct OutputCase {
  std::string name;
  std::string path;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

class ChildOutputTest : public ProcessManagerTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ChildOutputTest, ReachesTheStandardOutputCallback) {
  setenv("TAV_PM_SAME", "old", 1);
  setenv("TAV_PM_BARE", "had", 1);
  const OutputCase& row = GetParam();
  auto child = manager.Create(row.path, row.arguments, row.environment, false, true);
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.exits.empty(); }));
  const std::string output = recorder.Output();
  for (const auto& text : row.present) EXPECT_NE(output.find(text), std::string::npos) << text << " in " << output;
  for (const auto& text : row.absent) EXPECT_EQ(output.find(text), std::string::npos) << text << " in " << output;
  EXPECT_TRUE(recorder.Logged("Exiting stdout thread for process '" + child->Describe() + "'"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChildOutputTest,
    ::testing::Values(
        OutputCase{"BlankInAnArgument", "/usr/bin/printf", {"<%s>", "a b", "c"}, {}, {"<a b><c>"}, {}},
        OutputCase{"QuoteWithoutBlank", "/usr/bin/printf", {"<%s>", "say\"so"}, {}, {"<say\"so>"}, {}},
        OutputCase{"NoArguments", "/bin/pwd", {}, {}, {std::filesystem::current_path().string()}, {}},
        OutputCase{"EnvironmentMerged",
                   "/usr/bin/env",
                   {},
                   {"TAV_PM_SAME=new", "tav_pm_same=lower", "TAV_PM_BARE", "TAV_PM_ADDED=1=2"},
                   {"\nTAV_PM_SAME=new\n", "\ntav_pm_same=lower\n", "\nTAV_PM_BARE\n", "\nTAV_PM_ADDED=1=2\n"},
                   {"TAV_PM_SAME=old", "TAV_PM_BARE=had"}}),
    [](const auto& info) { return info.param.name; });

// The kernel's layout of a signal's action (x86-64 and the generic one agree on the first two fields).
struct RawAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// Signals this process ignores, and the ones the spawn blocks around its vfork, are none of the child's: also
// the C library's own first real-time signal, which a starting process may have ignored and which the
// library's calls cannot reset.
TEST_F(ProcessManagerTest, TheChildStartsWithDefaultSignalsNoneBlocked) {
  struct sigaction ignore {}, before[2];
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before[0]);
  sigaction(SIGUSR2, &ignore, &before[1]);
  RawAction rawIgnore{SIG_IGN, 0, nullptr, 0}, rawBefore{};
  ASSERT_EQ(syscall(SYS_rt_sigaction, 32, &rawIgnore, &rawBefore, sizeof(uint64_t)), 0);
  auto child = Shell("grep -E 'SigBlk|SigIgn' /proc/self/status");
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.exits.empty(); }));
  sigaction(SIGPIPE, &before[0], nullptr);
  sigaction(SIGUSR2, &before[1], nullptr);
  syscall(SYS_rt_sigaction, 32, &rawBefore, nullptr, sizeof(uint64_t));
  EXPECT_EQ(recorder.Output(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(ProcessManagerTest, OneByteIsOneChunk) {
  auto child = Shell("printf x; sleep 1000");
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.chunks.empty(); }));
  EXPECT_EQ(recorder.chunks, std::vector<std::string>{"x"});
  child->Kill(0);
}

// The log takes a helper's output as whole lines, a long line in parts, and past its share of a second
// (the manual clock stands still here) only the count of what it left out.
TEST_F(ProcessManagerTest, TheLogTakesWholeLinesAndCountsAFlood) {
  auto child = Shell("printf 'one\\ntw'; sleep 0.1; printf 'o\\r\\n'; head -c 5000 /dev/zero | tr '\\0' x; echo; "
                     "seq 1 1000; printf end");
  recorder.Attach(*child);
  child->SetStdoutCallback(nullptr);
  ASSERT_TRUE(child->Start());
  ASSERT_TRUE(recorder.WaitFor([&] {
    for (const auto& line : recorder.lines)
      if (line.find("more lines of output not logged") != std::string::npos) return true;
    return false;
  }));
  std::vector<std::string> output;
  {
    std::lock_guard lock(recorder.mutex);
    for (const auto& line : recorder.lines)
      if (line.rfind("0 ", 0) == 0 && line.find("'/bin/sh -c ") == std::string::npos) output.push_back(line.substr(2));
  }
  const int32_t share = tav::HelperOutputLines::kLinesPerSecond;
  ASSERT_EQ(output.size(), static_cast<size_t>(share) + 1);
  EXPECT_EQ(output[0], "one");
  EXPECT_EQ(output[1], "two");
  EXPECT_EQ(output[2], std::string(tav::HelperOutputLines::kMaxLineBytes, 'x'));
  EXPECT_EQ(output[3], std::string(5000 - tav::HelperOutputLines::kMaxLineBytes, 'x'));
  EXPECT_EQ(output[share - 1], std::to_string(share - 4));
  // 1005 lines written: "end" (no line end) is one of those counted.
  EXPECT_EQ(output[share], "(" + std::to_string(1005 - share) + " more lines of output not logged)");
}

TEST_F(ProcessManagerTest, ExitCodesAndSignals) {
  for (const auto& [script, code] : std::vector<std::pair<std::string, int64_t>>{
           {"exit 255", 255}, {"kill -KILL $$", 1}, {"kill -SEGV $$", 128 + SIGSEGV}}) {
    Recorder local;
    auto child = Shell(script);
    local.Attach(*child);
    ASSERT_TRUE(child->Start());
    ASSERT_TRUE(local.WaitFor([&] { return !local.exits.empty(); }));
    EXPECT_EQ(local.exits.front(), std::make_pair(false, code)) << script;
  }
}

TEST_F(ProcessManagerTest, AMissingExecutableFailsToStart) {
  auto child = manager.Create("/nonexistent/helper", {"x"}, {}, true, true);
  recorder.Attach(*child);
  EXPECT_FALSE(child->Start());
  EXPECT_TRUE(recorder.Logged("2 Unable to start process '/nonexistent/helper x'"));
  EXPECT_EQ(child->CurrentState(), Child::Stopped);
  EXPECT_EQ(manager.ListedCount(), 0u);
}

TEST_F(ProcessManagerTest, ShutdownEndsAChildThatIgnoresTheStop) {
  auto child = Shell("trap '' TERM INT HUP; sleep 1000 & wait");
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  manager.Shutdown();
  EXPECT_EQ(manager.ListedCount(), 0u);
  EXPECT_EQ(recorder.exits, (std::vector<std::pair<bool, int64_t>>{{true, 1}}));
}

// An exit still being handled when the shut-down's wait is over is waited for: its callback is the owner's
// code, which must not run past the owner's stop. An exit that comes after the shut-down gets no callback,
// until the manager is initialised again.
TEST_F(ProcessManagerTest, ShutdownWaitsForAnExitHandledPastItsWait) {
  struct WaitRestored {
    ~WaitRestored() { tav::SetProcessShutdownWait(Child::kCrashWindow); }
  } restored;
  tav::SetProcessShutdownWait(0);
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, letGo = false, returned = false;
  auto held = Shell("exit 4");
  held->SetExitCallback([&](bool, int64_t) {
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait_for(lock, 30s, [&] { return letGo; });  // bounded: a failing test ends all the same
    return false;
  });
  ASSERT_TRUE(held->Start());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 15s, [&] { return inside; }));
  }
  pid_t stopper = 0;
  std::thread shutdown([&] {
    {
      std::lock_guard lock(mutex);
      stopper = tavtest::CurrentThreadId();
      changed.notify_all();
    }
    manager.Shutdown();
    std::lock_guard lock(mutex);
    returned = true;
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 15s, [&] { return stopper != 0; }));
  }
  // Its wait is over at once; it sleeps only while the exit is handled.
  EXPECT_TRUE(tavtest::WaitUntilSleeping(stopper));
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(returned);
    letGo = true;
    changed.notify_all();
  }
  shutdown.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(manager.ListedCount(), 0u);

  auto later = Shell("exit 5");
  recorder.Attach(*later);
  ASSERT_TRUE(later->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return later->CurrentState() == Child::Stopped; }));
  EXPECT_EQ(later->ExitCode(), 5);
  EXPECT_TRUE(recorder.exits.empty());

  manager.Initialize(recorder.Log());
  auto again = Shell("exit 6");
  recorder.Attach(*again);
  ASSERT_TRUE(again->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.exits.empty(); }));
  EXPECT_EQ(recorder.exits, (std::vector<std::pair<bool, int64_t>>{{false, 6}}));
}

// A descendant that starts a session of its own escapes the helper's group: it ends with the helper all the
// same, whether its parent waits for it or left it (an orphan of the helper's tree stays below the helper's
// keeper), and whether the helper was ended by the manager, exited by itself or was killed from outside. The
// helper's own exit code is what the exit callback gets.
class SessionDescendantTest : public ProcessManagerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SessionDescendantTest, EndsWithTheHelper) {
  const std::string mode = GetParam();
  const std::string file = testing::TempDir() + "pm-session-" + std::to_string(getpid()) + "-" + mode;
  const std::string go = file + ".go";
  std::filesystem::remove(file);
  std::filesystem::remove(go);
  const std::string grandchild = "sh -c 'echo $$ > " + file + ".tmp; mv " + file + ".tmp " + file + "; exec sleep 1000'";
  std::string script = "setsid -f " + grandchild + "; exec sleep 1000";  // "orphan", "killed"
  if (mode == "kill" || mode == "shutdown") script = "setsid " + grandchild + " & wait";
  if (mode == "exit")
    script = "setsid -f " + grandchild + "; while [ ! -e '" + go + "' ]; do sleep 0.01; done; exit 3";
  auto child = Shell(script);
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return std::filesystem::exists(file); }));
  int pid = 0;
  std::ifstream(file) >> pid;
  ASSERT_GT(pid, 0);
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  ASSERT_GE(pidfd, 0);
  std::pair<bool, int64_t> end{true, 1};
  if (mode == "shutdown") {
    manager.Shutdown();
  } else if (mode == "exit") {
    std::ofstream(go).put('x');
    end = {false, 3};
  } else if (mode == "killed") {
    EXPECT_EQ(::kill(child->ProcessId(), SIGKILL), 0);
    end = {false, 1};
  } else {
    EXPECT_TRUE(child->Kill(0));
  }
  // The pidfd turns readable when the process has ended (a zombie has).
  pollfd ended{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 15000), 1) << mode << ": the session's process outlived the helper";
  if (ended.revents == 0) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  ::close(pidfd);
  EXPECT_TRUE(recorder.WaitFor([&] { return !recorder.exits.empty(); }));
  EXPECT_EQ(recorder.exits, (std::vector<std::pair<bool, int64_t>>{end})) << mode;
  std::filesystem::remove(file);
  std::filesystem::remove(go);
}

// "kill" and "shutdown": the session's process is the helper's child; the others: its parent left it.
INSTANTIATE_TEST_SUITE_P(Helpers, SessionDescendantTest,
                         ::testing::Values("kill", "shutdown", "orphan", "exit", "killed"));

// Callers see the helper itself: the id it has, as the log and ProcessId tell it.
TEST_F(ProcessManagerTest, TheIdToldIsTheHelpers) {
  auto child = Shell("echo $$; exec sleep 1000");
  recorder.Attach(*child);
  ASSERT_TRUE(child->Start());
  ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.chunks.empty(); }));
  EXPECT_EQ(recorder.Output(), std::to_string(child->ProcessId()) + "\n");
  EXPECT_TRUE(child->Kill(0));
}

TEST_F(ProcessManagerTest, ShutdownWithNothingListedReturnsAtOnce) {
  manager.Shutdown();  // a manual clock that never moves: a wait would hang
  EXPECT_EQ(manager.ListedCount(), 0u);
}

// Two owners of helpers, as two instances have them, the later one's door current: every callback of a
// helper (its output and the reader's last line, its exits, each restart's start on the reaper thread, the
// crash loop's end) reaches its own owner's door, before and after the other owner's helper ran.
TEST(ProcessManagerOwners, EachHelpersCallbacksReachItsOwnersDoor) {
  tav::HostDoor earlier, newer;
  tav::SetCurrentHostDoor(&newer);
  const auto clock = std::make_shared<tav::test::ManualLoopClock>();  // never moved: every exit is a quick crash
  for (tav::HostDoor* door : {&earlier, &newer, &earlier}) {
    SCOPED_TRACE(door == &earlier ? "the earlier owner" : "the newer owner");
    Recorder recorder;
    ProcessManager manager(clock);
    manager.Initialize(recorder.Log(), door);
    {
      // The owner's own thread, as an instance's export or loop is.
      const tav::HostDoorBinding binding(door);
      auto child = manager.Create("/bin/sh", {"-c", "echo out; exit 3"}, {}, true, true);
      recorder.Attach(*child);
      ASSERT_TRUE(child->Start());
    }
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.exits.size() == 5; }));
    ASSERT_TRUE(recorder.WaitFor([&] { return manager.ListedCount() == 0; }));
    manager.Shutdown();
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.starts, 5);
    EXPECT_FALSE(recorder.chunks.empty());
    EXPECT_EQ(std::count(recorder.doors.begin(), recorder.doors.end(), door),
              static_cast<std::ptrdiff_t>(recorder.doors.size()));
  }
  tav::SetCurrentHostDoor(nullptr);
}

}  // namespace
