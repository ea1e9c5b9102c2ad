#include "tavcore/network/ProcessManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "HelperKeeperImage.h"
#include "tavcore/network/HelperKeeper.h"
#include "tavcore/runtime/HostDoor.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace tav {

namespace {

using helper_keeper::Report;

// The kernel's own layout of a signal's action; only a default action with no flags is ever set through it,
// so the fields after the handler (whose order differs between architectures) stay zero.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// Straight to the kernel: this C library's declarations of the pidfd calls lack C linkage.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}
int PidfdKill(int pidfd) { return PidfdSignal(pidfd, SIGKILL); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void WakeFd(int fd) {
  const uint64_t one = 1;
  if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}

// A SIGKILL is how this manager terminates a child, and reads as the exit code 1 a terminated
// process reports; any other signal as the shell shows it.
int64_t ExitCodeOf(int code, int status) {
  if (code == CLD_EXITED) return static_cast<uint32_t>(status);
  if (status == SIGKILL) return 1;
  return 128 + status;
}

// The keeper's image in a sealed memory file, made once a process; -1 where the system allows none.
int KeeperImage() {
  static const int image = [] {
    const char* name = "tav-helper-keeper";
    int file = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (file < 0 && errno == EINVAL) file = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0) return -1;
    for (size_t done = 0; done < sizeof kHelperKeeperImage;) {
      const ssize_t put = ::write(file, kHelperKeeperImage + done, sizeof kHelperKeeperImage - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ::close(file);
        return -1;
      }
      done += static_cast<size_t>(put);
    }
    ::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // An exec refuses a file that is open for writing: the keeper runs from a read-only descriptor of it,
    // above the ones a child's start rearranges.
    const int readOnly = ::open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_RDONLY | O_CLOEXEC);
    ::close(file);
    if (readOnly < 0) return -1;
    const int high = ::fcntl(readOnly, F_DUPFD_CLOEXEC, 10);
    ::close(readOnly);
    return high;
  }();
  return image;
}

// How long a shut-down waits for the children to end (tests shorten it).
std::atomic<int64_t> g_shutdownWait{ProcessManager::ChildProcess::kCrashWindow};

// Set once a keeper could not be run here: later helpers start without one.
std::atomic<bool> keeperRefused{false};

// A record of a report pipe, or false at its end (or, for a pipe that does not block, when none is there).
bool ReadReport(int fd, Report& report) {
  ssize_t got;
  while ((got = ::read(fd, &report, sizeof report)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof report);
}

// A small file of /proc read with plain calls (a process that ends meanwhile fails the read with ESRCH).
std::string ReadProcFile(const std::string& path) {
  std::string text(4096, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t got;
  while ((got = ::read(fd, text.data(), text.size())) < 0 && errno == EINTR) {
  }
  ::close(fd);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// The ids in each of the process's threads' lists of children.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> found;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string text = ReadProcFile(tasks + "/" + entry->d_name + "/children");
    for (size_t at = 0; at < text.size();) {
      char* end = nullptr;
      const long child = std::strtol(text.c_str() + at, &end, 10);
      if (end == text.c_str() + at) break;
      if (child > 0) found.push_back(static_cast<pid_t>(child));
      at = static_cast<size_t>(end - text.c_str());
    }
  }
  ::closedir(dir);
  return found;
}

// The state letter and the parent of a process, from its stat line; 0 when it is gone.
std::pair<char, pid_t> ProcessStateOf(pid_t pid) {
  const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  char state = 0;
  int parent = 0;
  if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) return {};
  return {state, static_cast<pid_t>(parent)};
}

// Ends every descendant of a helper that is still alive, whatever session it started: the helper is a
// subreaper, so an orphan of its tree stays below it until the helper itself ends. Passes repeat while
// they find live processes (one may have forked between a list's read and its end).
void KillDescendants(pid_t root, int rootPidfd) {
  // The helper is held still first: seeing its children end, it could otherwise exit by itself with a
  // code of its own before the kill that follows, where its end must read as killed.
  PidfdSignal(rootPidfd, SIGSTOP);
  for (int pass = 0; pass < 16; ++pass) {
    std::vector<pid_t> tree{root};
    for (size_t next = 0; next < tree.size() && tree.size() < 4096; ++next)
      for (pid_t child : ChildrenOf(tree[next])) tree.push_back(child);
    bool live = false;
    for (size_t i = 1; i < tree.size(); ++i) {
      int pidfd = PidfdOpen(tree[i]);
      if (pidfd < 0) continue;
      // Opened after the list was read: the id counts only while it is still a live process below the tree.
      const auto [state, parent] = ProcessStateOf(tree[i]);
      if (state != 0 && state != 'Z' && std::find(tree.begin(), tree.end(), parent) != tree.end()) {
        live = true;
        PidfdKill(pidfd);
      }
      CloseFd(pidfd);
    }
    if (!live) return;
  }
}

int64_t Collect(int pidfd) {
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) != 0) {
    if (errno != EINTR) return 1;
  }
  return ExitCodeOf(info.si_code, info.si_status);
}

// The helper's own exit code as its keeper told it; the keeper's where it ended without telling (killed).
int64_t KeptExitCode(int reportFd, int64_t keeperCode) {
  Report report;
  while (ReadReport(reportFd, report))
    if (report.kind == Report::kExited) return ExitCodeOf(report.value, report.status);
  return keeperCode;
}

// Ends a helper with its whole tree. A kept one through its keeper, which kills the helper first and then
// everything left below, and collects them all before it ends. One started without a keeper is the
// subreaper of its tree: the tree goes first, since the helper's end would hand it on out of reach.
bool EndHelper(pid_t pid, int pidfd, bool kept) {
  if (kept) return PidfdSignal(pidfd, helper_keeper::kEndSignal) == 0;
  KillDescendants(pid, pidfd);
  const bool sent = PidfdKill(pidfd) == 0;
  ::killpg(pid, SIGKILL);  // what the process started itself, while the id is still its own
  return sent;
}

// The host's environment with each entry of the child replacing the first one of the same name
// (case-sensitive), or appended.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& additions) {
  std::vector<std::string> block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) block.emplace_back(*entry);
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (const std::string& addition : additions) {
    const std::string name = nameOf(addition);
    auto same = std::find_if(block.begin(), block.end(), [&](const std::string& e) { return nameOf(e) == name; });
    if (same != block.end())
      *same = addition;
    else
      block.push_back(addition);
  }
  return block;
}

}  // namespace

// ------------------------------------------------------------------------------------------ Services

struct ProcessManager::Services {
  struct Spawner {
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::packaged_task<bool()>> queue;
    bool stop = false;
    std::thread::id id;
  };
  struct Reaper {
    struct Entry {
      std::weak_ptr<ChildProcess> child;
      int pidfd;
      pid_t pid;
      bool kept;
    };
    std::mutex mutex;
    std::vector<Entry> added;
    bool stop = false;
    int wake = -1;
  };

  explicit Services(std::shared_ptr<event_loop::LoopClock> clock_) : clock(std::move(clock_)) {
    reaper->wake = ::eventfd(0, EFD_CLOEXEC);
    spawnerThread = std::thread([spawner = spawner] { RunSpawner(*spawner); });
    reaperThread = std::thread([reaper = reaper] { RunReaper(reaper); });
  }

  ~Services() {
    {
      std::lock_guard lock(spawner->mutex);
      spawner->stop = true;
    }
    spawner->condition.notify_all();
    // The children's parent-death signal fires as this thread ends.
    if (spawnerThread.joinable()) spawnerThread.join();
    {
      std::lock_guard lock(reaper->mutex);
      reaper->stop = true;
    }
    WakeFd(reaper->wake);
    if (reaperThread.get_id() == std::this_thread::get_id())
      reaperThread.detach();
    else if (reaperThread.joinable())
      reaperThread.join();
  }

  void AttachClock(const std::shared_ptr<Services>& self) {
    clock->Attach([weak = std::weak_ptr<Services>(self)] {
      if (auto services = weak.lock()) services->Notify();
    });
  }

  void Notify() {
    std::lock_guard lock(waitMutex);
    waitCondition.notify_all();
  }

  // An exit's handling runs the owner's callbacks: false once the owner's shut-down closed it.
  bool EnterExitHandling() {
    std::lock_guard lock(exitMutex);
    if (exitsClosed) return false;
    ++exitsRunning;
    return true;
  }

  void LeaveExitHandling() {
    std::lock_guard lock(exitMutex);
    --exitsRunning;
    exitsDone.notify_all();
  }

  // Returns once no handling runs (but the caller's own, on the reaper thread) and none starts until
  // it is opened again.
  void CloseExitHandling() {
    std::unique_lock lock(exitMutex);
    exitsClosed = true;
    const int own = std::this_thread::get_id() == reaperThread.get_id() ? 1 : 0;
    exitsDone.wait(lock, [&] { return exitsRunning <= own; });
  }

  void OpenExitHandling() {
    std::lock_guard lock(exitMutex);
    exitsClosed = false;
  }

  // Until done() holds or the clock reaches the deadline; whoever changes what done() reads calls Notify.
  void WaitUntil(int64_t deadline, const std::function<bool()>& done) {
    std::unique_lock lock(waitMutex);
    while (!done() && clock->Now() < deadline) clock->WaitUntil(waitCondition, lock, deadline);
  }

  bool RunOnSpawner(std::function<bool()> function) {
    bool onSpawner = false;
    {
      // The id is written by the spawner thread as it begins: read under the same lock.
      std::lock_guard lock(spawner->mutex);
      onSpawner = std::this_thread::get_id() == spawner->id;
    }
    if (onSpawner) return function();
    // The spawner's logging is the owner's.
    std::packaged_task<bool()> task([this, function = std::move(function)] {
      const HostDoorBinding binding(door.load());
      return function();
    });
    std::future<bool> result = task.get_future();
    {
      std::lock_guard lock(spawner->mutex);
      if (spawner->stop) return false;
      spawner->queue.push_back(std::move(task));
    }
    spawner->condition.notify_one();
    return result.get();
  }

  void Watch(const std::shared_ptr<ChildProcess>& child, int pidfd, pid_t pid, bool kept) {
    {
      std::lock_guard lock(reaper->mutex);
      reaper->added.push_back({child, pidfd, pid, kept});
    }
    WakeFd(reaper->wake);
  }

  static void RunSpawner(Spawner& spawner) {
    {
      std::lock_guard lock(spawner.mutex);
      spawner.id = std::this_thread::get_id();
    }
    for (;;) {
      std::unique_lock lock(spawner.mutex);
      spawner.condition.wait(lock, [&] { return spawner.stop || !spawner.queue.empty(); });
      if (spawner.queue.empty()) return;
      std::packaged_task<bool()> task = std::move(spawner.queue.front());
      spawner.queue.pop_front();
      lock.unlock();
      task();
    }
  }

  static void RunReaper(const std::shared_ptr<Reaper>& reaper) {
    std::vector<Reaper::Entry> watched;
    for (;;) {
      std::vector<pollfd> fds{{reaper->wake, POLLIN, 0}};
      for (const auto& entry : watched) fds.push_back({entry.pidfd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) {
        uint64_t count = 0;
        (void)!::read(reaper->wake, &count, sizeof count);
      }
      std::vector<Reaper::Entry> ended;
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents != 0) ended.push_back(watched[i - 1]);
      std::erase_if(watched, [&](const Reaper::Entry& e) {
        return std::any_of(ended.begin(), ended.end(), [&](const Reaper::Entry& x) { return x.pidfd == e.pidfd; });
      });
      for (auto& entry : ended) Reap(entry, true);
      bool stop = false;
      {
        std::lock_guard lock(reaper->mutex);
        watched.insert(watched.end(), reaper->added.begin(), reaper->added.end());
        reaper->added.clear();
        stop = reaper->stop;
      }
      if (stop) break;
    }
    // The manager is gone: what still runs ends now and is collected, without callbacks.
    std::lock_guard lock(reaper->mutex);
    watched.insert(watched.end(), reaper->added.begin(), reaper->added.end());
    reaper->added.clear();
    for (auto& entry : watched) {
      // Not yet collected, so the id is still the helper's (or its keeper's).
      EndHelper(entry.pid, entry.pidfd, entry.kept);
      Reap(entry, false);
    }
    CloseFd(reaper->wake);
  }

  static void Reap(Reaper::Entry& entry, bool handle) {
    std::shared_ptr<ChildProcess> child = entry.child.lock();
    int64_t code = 0;
    if (child != nullptr) {
      std::lock_guard lock(child->processMutex_);
      code = Collect(entry.pidfd);
      if (entry.kept) code = KeptExitCode(child->reportFd_, code);
      child->collected_ = true;
      CloseFd(child->pidFd_);
      CloseFd(child->reportFd_);
    } else {
      code = Collect(entry.pidfd);
    }
    CloseFd(entry.pidfd);
    if (child == nullptr) return;
    Services& services = *child->services_;
    if (handle && services.EnterExitHandling()) {
      // The exit callback, and a restart's start callback, are the owner's.
      const HostDoorBinding binding(services.door.load());
      child->OnProcessExited(code);
      services.LeaveExitHandling();
    } else {
      child->exitCode_ = code;
      child->state_ = ChildProcess::Stopped;
      child->services_->Notify();
    }
  }

  const std::shared_ptr<event_loop::LoopClock> clock;
  std::atomic<HostDoor*> door{nullptr};  // the owner's, set by Initialize
  std::mutex waitMutex;
  std::condition_variable waitCondition;
  std::mutex exitMutex;
  std::condition_variable exitsDone;
  int exitsRunning = 0;
  bool exitsClosed = false;
  std::shared_ptr<Spawner> spawner = std::make_shared<Spawner>();
  std::shared_ptr<Reaper> reaper = std::make_shared<Reaper>();
  std::thread spawnerThread;
  std::thread reaperThread;
};

// ------------------------------------------------------------------------------------- ProcessManager

ProcessManager::ProcessManager(std::shared_ptr<event_loop::LoopClock> clock)
    : services_(std::make_shared<Services>(std::move(clock))) {
  services_->AttachClock(services_);
}

ProcessManager::~ProcessManager() {
  std::vector<std::shared_ptr<ChildProcess>> children;
  {
    std::lock_guard lock(mutex_);
    log_ = nullptr;
    children.swap(children_);
  }
}

HelperOutputLines::HelperOutputLines(LineFunction sink, std::function<int64_t()> nowNs)
    : sink_(std::move(sink)), nowNs_(std::move(nowNs)) {}

void HelperOutputLines::Add(const char* data, size_t length) {
  const auto take = [this](std::string_view part) {
    pending_.append(part);
    while (pending_.size() > kMaxLineBytes) {
      Line(std::string_view(pending_).substr(0, kMaxLineBytes));
      pending_.erase(0, kMaxLineBytes);
    }
  };
  std::string_view rest(data, length);
  for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    take(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    Line(pending_);
    pending_.clear();
  }
  take(rest);
}

void HelperOutputLines::End() {
  if (!pending_.empty()) Line(pending_);
  pending_.clear();
  TellDropped();
}

void HelperOutputLines::Line(std::string_view line) {
  const int64_t now = nowNs_();
  if (windowStart_ == INT64_MIN || now - windowStart_ >= 1'000'000'000) {
    TellDropped();
    windowStart_ = now;
    inWindow_ = 0;
  }
  if (inWindow_ >= kLinesPerSecond) {
    ++dropped_;
    return;
  }
  ++inWindow_;
  sink_(line);
}

void HelperOutputLines::TellDropped() {
  if (dropped_ == 0) return;
  sink_("(" + std::to_string(dropped_) + " more lines of output not logged)");
  dropped_ = 0;
}

bool ProcessManager::Initialize(LogFunction log, HostDoor* door) {
  std::lock_guard lock(mutex_);
  log_ = std::move(log);
  services_->door.store(door);
  // A child whose exit came after the last shut-down was never handled, so never let go of.
  std::erase_if(children_, [](const auto& c) { return c->CurrentState() == ChildProcess::Stopped; });
  services_->OpenExitHandling();
  return true;
}

std::shared_ptr<ProcessManager::ChildProcess> ProcessManager::Create(std::string path, std::vector<std::string> arguments,
                                                                     std::vector<std::string> environment,
                                                                     bool autoRestart, bool killOnShutdown) {
  auto child = std::make_shared<ChildProcess>(services_, std::move(path), std::move(arguments),
                                              std::move(environment), autoRestart, killOnShutdown);
  {
    std::lock_guard lock(mutex_);
    if (log_) child->log_ = [log = log_](int32_t level, std::string_view text) { log(level, text); };
  }
  const std::weak_ptr<ChildProcess> weak = child;
  child->onRemoved_ = [this, weak] {
    if (auto self = weak.lock()) {
      {
        std::lock_guard lock(mutex_);
        std::erase(children_, self);
      }
      services_->Notify();
    }
  };
  child->onFirstStarted_ = [this, weak] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(mutex_);
      children_.push_back(self);
    }
  };
  return child;
}

void ProcessManager::KillAll() {
  std::lock_guard lock(mutex_);
  for (const auto& child : children_)
    if (child->KillOnShutdown()) child->Kill(0);
}

void ProcessManager::Shutdown() {
  KillAll();
  const int64_t deadline = services_->clock->Now() + g_shutdownWait.load();
  // One that is stopped either is being handled (waited for below) or ended after an earlier shut-down.
  services_->WaitUntil(deadline, [this] {
    std::lock_guard lock(mutex_);
    return std::none_of(children_.begin(), children_.end(), [](const auto& c) {
      return c->KillOnShutdown() && c->CurrentState() != ChildProcess::Stopped;
    });
  });
  // An exit still being handled runs its owner's callbacks (the hub's joins its endpoints' readers, which
  // may be in a host callback): the owner's stop must not return before it, however long it takes. Exits
  // after this are collected with no callback; one that a handling restarted meanwhile is ended too.
  services_->CloseExitHandling();
  KillAll();
}

void SetProcessShutdownWait(int64_t nanoseconds) { g_shutdownWait.store(nanoseconds); }

size_t ProcessManager::ListedCount() const {
  std::lock_guard lock(mutex_);
  return children_.size();
}

// --------------------------------------------------------------------------------------- ChildProcess

ProcessManager::ChildProcess::ChildProcess(std::shared_ptr<Services> services, std::string path,
                                           std::vector<std::string> arguments, std::vector<std::string> environment,
                                           bool autoRestart, bool killOnShutdown)
    : services_(std::move(services)),
      autoRestart_(autoRestart),
      killOnShutdown_(killOnShutdown),
      path_(std::move(path)),
      arguments_(std::move(arguments)),
      environment_(std::move(environment)) {
  SetStdoutCallback(nullptr);
  SetStderrCallback(nullptr);
  SetStartCallback(nullptr);
  SetExitCallback(nullptr);
}

ProcessManager::ChildProcess::~ChildProcess() {
  if (killOnShutdown_ && state_ == Running) {
    state_ = Stopping;
    Terminate();
  }
  StopReader();
  std::lock_guard lock(processMutex_);
  CloseFd(pidFd_);
  CloseFd(reportFd_);
}

void ProcessManager::ChildProcess::SetStdoutCallback(OutputFunction function) {
  if (!function) return SetStdoutLines(nullptr);
  std::lock_guard lock(callbackMutex_);
  stdout_ = std::move(function);
  lines_[0].reset();
}

void ProcessManager::ChildProcess::SetStderrCallback(OutputFunction function) {
  if (!function) return SetStderrLines(nullptr);
  std::lock_guard lock(callbackMutex_);
  stderr_ = std::move(function);
  lines_[1].reset();
}

void ProcessManager::ChildProcess::SetStdoutLines(HelperOutputLines::LineFunction function) {
  SetLines(0, function ? std::move(function) : [this](std::string_view line) { Log(0, std::string(line)); });
}

void ProcessManager::ChildProcess::SetStderrLines(HelperOutputLines::LineFunction function) {
  SetLines(1, function ? std::move(function) : [this](std::string_view line) { Log(2, std::string(line)); });
}

void ProcessManager::ChildProcess::SetLines(int stream, HelperOutputLines::LineFunction function) {
  auto lines = std::make_shared<HelperOutputLines>(std::move(function), [services = services_] {
    return services->clock->Now();
  });
  OutputFunction chunks = [lines](const char* data, size_t length) { lines->Add(data, length); };
  std::lock_guard lock(callbackMutex_);
  (stream == 0 ? stdout_ : stderr_) = std::move(chunks);
  lines_[stream] = std::move(lines);
}

void ProcessManager::ChildProcess::SetStartCallback(std::function<void()> function) {
  if (!function) function = [] {};
  std::lock_guard lock(callbackMutex_);
  start_ = std::move(function);
}

void ProcessManager::ChildProcess::SetExitCallback(ExitFunction function) {
  if (!function) function = [](bool, int64_t) { return false; };
  std::lock_guard lock(callbackMutex_);
  exit_ = std::move(function);
}

std::string ProcessManager::ChildProcess::Describe() const {
  std::string text = path_;
  for (const std::string& argument : arguments_) text += " " + argument;
  return text;
}

void ProcessManager::ChildProcess::Log(int32_t level, const std::string& text) const {
  if (log_) log_(level, text);
}

bool ProcessManager::ChildProcess::Start() {
  State expected = Stopped;
  if (!state_.compare_exchange_strong(expected, Starting)) return false;
  if (!services_->RunOnSpawner([this] { return Spawn(); })) {
    Log(2, "Unable to start process '" + Describe() + "'");
    state_ = Stopped;
    return false;
  }
  startTime_ = services_->clock->Now();
  const int32_t retries = restartCount_;
  Log(0, "Started process '" + Describe() + "' (" + std::to_string(pid_) +
             (retries != 0 ? " - retry " + std::to_string(retries) : "") + ")");
  if (retries == 0) onFirstStarted_();
  std::function<void()> start;
  {
    std::lock_guard lock(callbackMutex_);
    start = start_;
  }
  start();
  state_ = Running;
  // Watched only now, so that the exit is handled after the start even for a process that ends at once.
  int watchFd = -1;
  bool kept = false;
  {
    std::lock_guard lock(processMutex_);
    watchFd = ::fcntl(pidFd_, F_DUPFD_CLOEXEC, 0);
    kept = kept_;
  }
  if (watchFd >= 0) services_->Watch(shared_from_this(), watchFd, pid_.load(), kept);
  return true;
}

enum class ProcessManager::ChildProcess::Spawned : int32_t { kYes, kNo, kNoKeeper };

// Runs on the spawner thread. Each helper is started by its keeper where the system lets one run, else
// directly (then it is the subreaper of its own tree, which ends with it while it is ended by this manager).
bool ProcessManager::ChildProcess::Spawn() {
  const int keeper = keeperRefused ? -1 : KeeperImage();
  const Spawned spawned = SpawnWith(keeper);
  if (spawned != Spawned::kNoKeeper) return spawned == Spawned::kYes;
  if (!keeperRefused.exchange(true))
    Log(1, "Helper processes start without their keeper: what a helper leaves running may outlive it");
  return SpawnWith(-1) == Spawned::kYes;
}

// The child is a vfork: it shares this process's memory until its exec, so copying the page tables of a
// process with many threads is not paid; between vfork and exec it makes async-signal-safe system calls
// only and writes nothing but its error report. Signals stay blocked across the vfork, so that no handler
// of this process runs in the child before it has set them to default; a keeper keeps them blocked (it
// takes them with sigwaitinfo) and unblocks them for its helper.
ProcessManager::ChildProcess::Spawned ProcessManager::ChildProcess::SpawnWith(int keeper) {
  std::vector<std::string> environment = MergeEnvironment(environment_);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string keeperName = "tav-helper-keeper";
  std::string path = path_;
  std::vector<std::string> arguments = arguments_;
  // The keeper's command line is the helper's after its own name.
  std::vector<char*> argv{keeperName.data(), path.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  const auto closeAll = [&] {
    CloseFd(devNull);
    for (int* fds : {out, err, report}) {
      CloseFd(fds[0]);
      CloseFd(fds[1]);
    }
  };
  if (devNull < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    closeAll();
    return Spawned::kNo;
  }
  const bool kept = keeper >= 0;
  const pid_t parent = ::getpid();
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid == 0) {
    ::setsid();  // no terminal, and a group of its own for the termination
    // The parent-death signal follows the spawner thread: it ends the helper (or its keeper) with the
    // manager and with the host.
    ::prctl(PR_SET_PDEATHSIG, kept ? helper_keeper::kEndSignal : SIGKILL);
    // What a helper's descendants orphan stays below its keeper, or below the helper itself (kept across the
    // exec), where the termination finds it, even after a session of its own.
    if (!kept) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (::getppid() != parent) ::_exit(127);
    // The kernel's calls, not the C library's: those refuse the library's own two real-time signals, and
    // one ignored by whoever started this process would otherwise stay ignored in the child.
    KernelSigaction fallback{};  // SIG_DFL, no flags, empty mask
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &fallback, nullptr, sizeof(uint64_t));
    const uint64_t none = 0;
    if (!kept) ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    ::dup2(devNull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    int reportFd = report[1];
    if (kept) {
      // dup2 onto itself would leave the descriptor closed on exec.
      if (report[1] == helper_keeper::kReportFd)
        ::fcntl(report[1], F_SETFD, 0);
      else
        ::dup2(report[1], helper_keeper::kReportFd);
      reportFd = helper_keeper::kReportFd;
    }
    ::close_range(kept ? helper_keeper::kReportFd + 1 : 3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (kept)
      ::fexecve(keeper, argv.data(), envp.data());
    else
      ::execve(path.c_str(), argv.data() + 1, envp.data());
    const Report failed{kept ? Report::kNoKeeper : Report::kFailed, errno, 0};
    (void)!::write(reportFd, &failed, sizeof failed);
    ::_exit(127);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  CloseFd(devNull);
  CloseFd(out[1]);
  CloseFd(err[1]);
  CloseFd(report[1]);
  if (pid < 0) {
    closeAll();
    return Spawned::kNo;
  }
  // Started: a keeper tells the helper's id; a helper on its own tells nothing (its exec closes the pipe).
  Report told;
  const bool gotReport = ReadReport(report[0], told);
  const bool started = kept ? gotReport && told.kind == Report::kStarted : !gotReport;
  const int pidfd = started ? PidfdOpen(pid) : -1;
  if (pidfd < 0) {
    if (started) ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    closeAll();
    return kept && gotReport && told.kind == Report::kNoKeeper ? Spawned::kNoKeeper : Spawned::kNo;
  }
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  const pid_t helper = kept ? static_cast<pid_t>(told.value) : pid;
  {
    std::lock_guard lock(processMutex_);
    pidFd_ = pidfd;
    collected_ = false;
    pid_ = helper;
    kept_ = kept;
    if (kept) {
      // The keeper's last word, the helper's end, is read once the keeper itself has ended.
      ::fcntl(report[0], F_SETFL, O_NONBLOCK);
      reportFd_ = std::exchange(report[0], -1);
    }
  }
  CloseFd(report[0]);
  readerThread_ =
      std::thread(&ChildProcess::ReadOutput, this, out[0], err[0], stopFd_, static_cast<int32_t>(helper));
  return Spawned::kYes;
}

void ProcessManager::ChildProcess::ReadOutput(int out, int err, int stop, int32_t pid) {
  const HostDoorBinding binding(services_->door.load());
  OutputFunction callbacks[2];
  std::shared_ptr<HelperOutputLines> lines[2];
  {
    std::lock_guard lock(callbackMutex_);
    callbacks[0] = stdout_;
    callbacks[1] = stderr_;
    lines[0] = lines_[0];
    lines[1] = lines_[1];
  }
  int fds[2] = {out, err};
  char buffer[1024];
  const auto readOne = [&](int i) {
    const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
    if (n > 0) {
      callbacks[i](buffer, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return n < 0 && errno == EINTR;
    CloseFd(fds[i]);
    return false;
  };
  bool stopped = false;
  while (!stopped && (fds[0] >= 0 || fds[1] >= 0)) {
    pollfd polled[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(polled, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0 && polled[i].revents != 0) readOne(i);
    stopped = polled[2].revents != 0;
  }
  // What the process wrote before it ended is still delivered; a descendant holding a pipe is not waited for.
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0) continue;
    ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    while (fds[i] >= 0 && readOne(i)) {
    }
    CloseFd(fds[i]);
  }
  for (const auto& stream : lines)
    if (stream) stream->End();
  Log(0, "Exiting stdout thread for process '" + Describe() + "' (" + std::to_string(pid) + ")");
}

void ProcessManager::ChildProcess::StopReader() {
  WakeFd(stopFd_);
  if (readerThread_.joinable()) {
    if (readerThread_.get_id() == std::this_thread::get_id())
      readerThread_.detach();
    else
      readerThread_.join();
  }
  CloseFd(stopFd_);
}

bool ProcessManager::ChildProcess::Terminate() {
  std::lock_guard lock(processMutex_);
  if (collected_ || pidFd_ < 0) return false;
  return EndHelper(pid_, pidFd_, kept_);
}

bool ProcessManager::ChildProcess::Kill(int32_t seconds) {
  State expected = Running;
  if (!state_.compare_exchange_strong(expected, Stopping)) return false;
  auto self = shared_from_this();
  if (seconds < 1) return Terminate();
  auto promise = std::make_shared<std::promise<bool>>();
  pendingKill_ = promise->get_future().share();
  const int64_t deadline = services_->clock->Now() + int64_t{seconds} * 1'000'000'000;
  std::thread([self = std::move(self), promise, deadline] {
    self->services_->WaitUntil(deadline, [&] { return self->state_ == Stopped; });
    promise->set_value(self->state_ == Stopped ? true : self->Terminate());
  }).detach();
  return true;
}

void ProcessManager::ChildProcess::OnProcessExited(int64_t exitCode) {
  Log(0, "Process '" + Describe() + "' (" + std::to_string(pid_) + ") exited with exit code " +
             std::to_string(exitCode));
  exitCode_ = exitCode;
  StopReader();
  ExitFunction exit;
  {
    std::lock_guard lock(callbackMutex_);
    exit = exit_;
  }
  bool removed = false;
  if (services_->clock->Now() - startTime_ > kCrashWindow - 1) {
    restartCount_ = 0;
  } else if (++restartCount_ >= 5) {
    exit(true, exitCode);
    Log(2, "Process crashed 5 times on startup, aborting restart");
    state_ = Stopped;
    removed = true;
  }
  if (!removed) {
    const State before = state_.load();
    if (exit(before == Stopping, exitCode) || autoRestart_) {
      state_ = Stopped;
      if (before != Stopping) {
        if (Start()) return;
        exit(true, exitCode);
      }
    } else {
      state_ = Stopped;
    }
  }
  services_->Notify();
  onRemoved_();
}

}  // namespace tav
