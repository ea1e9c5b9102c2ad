// Each library survives a host that leaves with its work still running: fifty runs of the host, two at
// a time beside busy processes, half returning from main and half calling exit, every one ending with 0.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"

extern char** environ;

namespace {

// Busy processes beside the host for as long as the test runs, so that its threads and the exit
// interleave as they do on a loaded machine.
class Load {
 public:
  explicit Load(int processes) {
    for (int i = 0; i < processes; ++i) {
      const char* argv[] = {"/bin/sh", "-c", "while :; do :; done", nullptr};
      pid_t pid = 0;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        pids_.push_back(pid);
    }
  }
  ~Load() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::vector<pid_t> pids_;
};

struct Case {
  const char* what;
  bool clip;
  int pairs = 25;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class HostLeaving : public testing::TestWithParam<Case> {};

TEST_P(HostLeaving, FiftyTimesUnderLoad) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the host ends its process unsynchronised with the library's threads by design";
#endif
  tavtest::ScratchDir scratch;
  std::string clip;
  if (GetParam().clip) {
    clip = (scratch / "clip.mp4").string();
    const auto made = tavtest::RunCommand(
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=160x120:r=25 -f lavfi -i sine=r=48000 -t "
        "20 "
        "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac '" +
        clip + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  // Two busy loops, one on a two-core machine, where the test runner already runs a second test beside this
  // one.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int cores = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
  Load load(std::clamp(cores - 1, 1, 2));
  // Leaks are expected of a host that never shut down; a hang is cut short by its own limit, which leaves
  // room for an engine host at load 30, whose first frames alone can take several seconds.
  const std::string prefix = "ASAN_OPTIONS=detect_leaks=0 TAV_HUB_DIR='" + scratch.path().string() +
                             "' timeout -s KILL 60 " EXIT_HOST " " + GetParam().what;
  for (int pair = 0; pair < GetParam().pairs; ++pair) {
    auto returning = std::async(std::launch::async,
                                [&] { return tavtest::RunCommand(prefix + " return " + clip + " 2>&1"); });
    const auto exiting = tavtest::RunCommand(prefix + " exit " + clip + " 2>&1");
    const auto returned = returning.get();
    ASSERT_EQ(returned.exit_code, 0) << GetParam().what << " pair " << pair
                                     << " (return): " << returned.output;
    ASSERT_EQ(exiting.exit_code, 0) << GetParam().what << " pair " << pair << " (exit): " << exiting.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, HostLeaving,
    // busy: an instance with its own engine, host threads calling exports and callbacks that
    // end the calling thread as the host leaves, the way a finalising Python host does.
    // view: the engine with a render view whose frame callback is under way as the host leaves.
    testing::Values(Case{"instance", false}, Case{"engine", true}, Case{"view", true, 3}, Case{"hub", false},
                    Case{"busy", false, 5}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
