#pragma once
// What the core and the keeper of one helper process (keeper/) tell each other. The keeper stands between the
// core and the helper: it is the subreaper of the helper's tree, so whatever the helper's descendants orphan,
// a session of their own included, stays below it; it outlives the helper and ends that tree when the helper
// exits, when the core asks, and when its parent (the core's spawner thread, so the host too) is gone.
#include <csignal>
#include <cstdint>

namespace tav::helper_keeper {

// The keeper finds its report pipe to the core on this descriptor.
inline constexpr int kReportFd = 3;
// Sent to the keeper by the core, and its parent-death signal: end the helper and everything below it.
inline constexpr int kEndSignal = SIGTERM;

// One record of the report pipe, written whole (a pipe write of this size is atomic).
struct Report {
  enum Kind : int32_t {
    kFailed = 0,    // value: the errno of the helper's exec
    kStarted = 1,   // value: the helper's process id
    kExited = 2,    // value: the helper's si_code, status: its si_status (its end, after its tree's)
    kNoKeeper = 3,  // value: the errno of the keeper's own exec (written by the core's child)
  };
  int32_t kind = kFailed;
  int32_t value = 0;
  int32_t status = 0;
};

}  // namespace tav::helper_keeper
