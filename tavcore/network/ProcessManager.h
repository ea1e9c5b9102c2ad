#pragma once
// Helper processes beside the core: start with their output on pipes, restart after an exit the
// owner wants restarted, give up after a crash loop, end at once or after a grace period.
//
// One long-lived spawner thread per manager forks every child (restarts too): a child's parent-death
// signal follows the thread that forked it, so the children end with the manager, like the members
// of a job. Each helper runs below a keeper of its own (keeper/, HelperKeeper.h), the subreaper of the
// helper's tree, which ends that whole tree, descendants in sessions of their own too, when the helper
// exits, when the manager terminates it and when the keeper's parent is gone (the host exiting without a
// shut-down or killed). Callers see the helper: its id, its exit code, its output. Where no keeper can
// run, the helper is started directly as the subreaper of its own tree, which a termination ends first.
// One reaper thread notices every exit through the children's (keepers') pidfds and runs the exit
// handling there. Every wait (crash window, grace, shut-down) is measured on the manager's clock.
// The manager works for one host: each of its threads calls the owner's functions bound to the owner's
// host door, so a helper's exit, restart or output never reaches another instance's host.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tavcore/runtime/EventLoop.h"

namespace tav {

class HostDoor;

// A helper's output, read in chunks, as whole lines for a log: a line goes out when its end comes (or
// at kMaxLineBytes), and past kLinesPerSecond lines in one second of the clock the rest of that second
// is counted and told as one line, so a helper that floods cannot flood the log.
class HelperOutputLines {
 public:
  using LineFunction = std::function<void(std::string_view line)>;
  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr int32_t kLinesPerSecond = 200;

  HelperOutputLines(LineFunction sink, std::function<int64_t()> nowNs);
  void Add(const char* data, size_t length);
  // The end of the output: what is left of a line, and the count of what was dropped.
  void End();

 private:
  void Line(std::string_view line);
  void TellDropped();

  const LineFunction sink_;
  const std::function<int64_t()> nowNs_;
  std::string pending_;
  int64_t windowStart_ = INT64_MIN;
  int32_t inWindow_ = 0;
  int64_t dropped_ = 0;
};

class ProcessManager {
 public:
  using LogFunction = std::function<void(int32_t level, std::string_view text)>;
  using OutputFunction = std::function<void(const char* data, size_t length)>;
  using ExitFunction = std::function<bool(bool final, int64_t exitCode)>;
  struct Services;

  class ChildProcess : public std::enable_shared_from_this<ChildProcess> {
   public:
    enum State : int32_t { Starting = 0, Running = 1, Stopping = 2, Stopped = 3 };
    static constexpr int64_t kCrashWindow = 5'000'000'000;

    ChildProcess(std::shared_ptr<Services> services, std::string path, std::vector<std::string> arguments,
                 std::vector<std::string> environment, bool autoRestart, bool killOnShutdown);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void SetStdoutCallback(OutputFunction function);
    void SetStderrCallback(OutputFunction function);
    // The output as whole lines (HelperOutputLines) instead of chunks; null logs them at level 0 and 2.
    void SetStdoutLines(HelperOutputLines::LineFunction function);
    void SetStderrLines(HelperOutputLines::LineFunction function);
    void SetStartCallback(std::function<void()> function);
    void SetExitCallback(ExitFunction function);

    bool Start();
    // Below 1 second: terminated at once; else the process has that long to end by itself.
    bool Kill(int32_t seconds);
    bool KillOnShutdown() const { return killOnShutdown_; }
    State CurrentState() const { return state_.load(); }
    int64_t ExitCode() const { return exitCode_.load(); }
    int32_t ProcessId() const { return pid_.load(); }
    // The path and each argument after one blank, unquoted.
    std::string Describe() const;

   private:
    friend class ProcessManager;
    friend struct Services;
    enum class Spawned : int32_t;
    bool Spawn();
    Spawned SpawnWith(int keeper);
    bool Terminate();
    void OnProcessExited(int64_t exitCode);
    void ReadOutput(int out, int err, int stop, int32_t pid);
    void SetLines(int stream, HelperOutputLines::LineFunction function);
    void Log(int32_t level, const std::string& text) const;
    void StopReader();

    const std::shared_ptr<Services> services_;
    const bool autoRestart_;
    const bool killOnShutdown_;
    const std::string path_;
    const std::vector<std::string> arguments_;
    const std::vector<std::string> environment_;
    std::atomic<State> state_{Stopped};
    std::atomic<int64_t> exitCode_{0};
    std::atomic<int64_t> startTime_{0};
    std::atomic<int32_t> restartCount_{0};
    std::function<void()> onRemoved_;
    std::function<void()> onFirstStarted_;
    LogFunction log_;

    mutable std::mutex callbackMutex_;
    ExitFunction exit_;
    std::function<void()> start_;
    OutputFunction stdout_;
    OutputFunction stderr_;
    std::shared_ptr<HelperOutputLines> lines_[2];  // behind stdout_ and stderr_ when they log lines

    std::thread readerThread_;
    int stopFd_ = -1;  // eventfd that ends the reader
    std::shared_future<bool> pendingKill_;

    // The process (the helper's keeper, where it has one): its pidfd (signals cannot reach a recycled id
    // through it) and whether the reaper has collected it; guarded so that no signal is sent after the
    // collection. The keeper's report pipe tells the helper's exit code.
    mutable std::mutex processMutex_;
    int pidFd_ = -1;
    bool collected_ = true;
    bool kept_ = false;
    int reportFd_ = -1;
    std::atomic<int32_t> pid_{-1};
  };

  explicit ProcessManager(std::shared_ptr<event_loop::LoopClock> clock = event_loop::LoopClock::Steady());
  ~ProcessManager();
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // `door` is the owner's host door (null: none), bound to the manager's threads while they work for it.
  bool Initialize(LogFunction log, HostDoor* door = nullptr);
  std::shared_ptr<ChildProcess> Create(std::string path, std::vector<std::string> arguments,
                                       std::vector<std::string> environment, bool autoRestart, bool killOnShutdown);
  void KillAll();
  // Waits until no listed child that is killed on shut-down is left, or 5 seconds, and then for the
  // exit handling still under way; once it returns no exit callback runs until the next Initialize.
  void Shutdown();
  // Entries of the list (a child may stand in it more than once).
  size_t ListedCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ChildProcess>> children_;
  LogFunction log_;
  std::shared_ptr<Services> services_;
};

// Tests: how long Shutdown waits for the children before it goes on (5 seconds unless set).
void SetProcessShutdownWait(int64_t nanoseconds);

}  // namespace tav
