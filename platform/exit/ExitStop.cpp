#include "platform/exit/ExitStop.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tavplatform {
namespace {

bool OnMainThread() { return ::gettid() == ::getpid(); }

// The stops are kept apart from the guard: the guard lives in thread storage, registration may come from
// any thread.
struct ExitStops {
  std::mutex mutex;
  std::vector<void (*)()> registered;
};

ExitStops& Stops() {
  static auto* stops = new ExitStops;  // never destroyed: read while the process exits
  return *stops;
}

struct MainThreadGuard {
  ~MainThreadGuard() {
    if (!OnMainThread()) return;
    std::vector<void (*)()> stops;
    {
      std::lock_guard lock(Stops().mutex);
      stops = Stops().registered;
    }
    // Last registered first, as exit handlers run.
    for (auto it = stops.rbegin(); it != stops.rend(); ++it) (*it)();
  }
};

}  // namespace

void StopAtExit(void (*stop)()) {
  bool added = false;
  {
    std::lock_guard lock(Stops().mutex);
    auto& registered = Stops().registered;
    if (std::find(registered.begin(), registered.end(), stop) == registered.end()) {
      registered.push_back(stop);
      added = true;
    }
  }
  if (added) std::atexit(stop);
  if (OnMainThread()) {
    static thread_local MainThreadGuard guard;
    (void)&guard;
  }
}

}  // namespace tavplatform
