// The keeper of one helper process (what it and the core tell each other: tavcore/network/HelperKeeper.h).
//   tav-helper-keeper <helper path> [helper arguments ...]
// The core starts it in a session of its own, with every signal blocked, its standard descriptors those the
// helper is to have and the report pipe on kReportFd; the helper gets the keeper's environment. It takes its
// signals with sigwaitinfo only: SIGCHLD, and kEndSignal from the core or as its parent-death signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tavcore/network/HelperKeeper.h"

namespace {

using tav::helper_keeper::Report;

void Tell(Report::Kind kind, int32_t value, int32_t status = 0) {
  const Report report{kind, value, status};
  // The core may be gone: the write then fails (SIGPIPE is blocked), and nobody is left to tell.
  while (::write(tav::helper_keeper::kReportFd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// Kills each of the keeper's children (every orphan of the helper's tree comes here), unreaped, so each id
// is still that child's. Read digit by digit: the keeper runs without the C++ library, so that its start
// loads the C library alone.
void KillChildren() {
  const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);  // the keeper has one thread
  if (fd < 0) return;
  char buffer[4096];
  pid_t pid = 0;
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
      } else if (pid > 0) {
        ::kill(pid, SIGKILL);
        pid = 0;
      }
    }
  }
  if (pid > 0) ::kill(pid, SIGKILL);
  ::close(fd);
}

// Until the keeper has no child left: each pass kills every child and collects one. A child killed hands its
// own children to the keeper before it can be collected, so the next pass finds them; the tree shrinks from
// the top however its members fork or leave their sessions.
void EndTree(pid_t helper, siginfo_t& helperEnd, bool& helperEnded) {
  for (;;) {
    KillChildren();
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED) != 0) {
      if (errno == EINTR) continue;
      return;  // ECHILD: nothing is left below the keeper
    }
    if (info.si_pid == helper && !helperEnded) {
      helperEnd = info;
      helperEnded = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  ::prctl(PR_SET_NAME, "tav-keeper");
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::fcntl(tav::helper_keeper::kReportFd, F_SETFD, FD_CLOEXEC);

  // The helper is a vfork: its exec's error comes back through the memory the two share until then.
  volatile int execError = 0;
  const pid_t keeper = ::getpid();
  const pid_t helper = ::vfork();
  if (helper == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // should the keeper itself be killed
    if (::getppid() != keeper) ::_exit(127);
    ::setsid();  // no terminal, and a group of its own
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[1], argv + 1);
    execError = errno;
    ::_exit(127);
  }
  if (helper < 0 || execError != 0) {
    const int error = helper < 0 ? errno : execError;
    if (helper > 0) ::waitpid(helper, nullptr, 0);
    Tell(Report::kFailed, error);
    return 127;
  }
  Tell(Report::kStarted, helper);
  // The keeper's copies of the output pipes would keep them open after the helper's tree has gone.
  ::dup2(0, 1);
  ::dup2(0, 2);

  sigset_t waited;
  ::sigemptyset(&waited);
  ::sigaddset(&waited, SIGCHLD);
  ::sigaddset(&waited, tav::helper_keeper::kEndSignal);
  siginfo_t helperEnd{};
  bool helperEnded = false;
  while (!helperEnded) {
    siginfo_t signal{};
    const int number = ::sigwaitinfo(&waited, &signal);
    if (number < 0) continue;
    if (number != SIGCHLD) break;
    // One SIGCHLD may stand for several ends: the helper's, and orphans of its tree that ended meanwhile.
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) break;
      if (info.si_pid == helper) {
        helperEnd = info;
        helperEnded = true;
      }
    }
  }
  // Asked to end: the helper first (not yet collected, so the id is still its own), which reads as killed
  // unless it has just ended by itself; then whatever is left below.
  if (!helperEnded) ::kill(helper, SIGKILL);
  EndTree(helper, helperEnd, helperEnded);
  Tell(Report::kExited, helperEnd.si_code, helperEnd.si_status);
  return 0;
}
