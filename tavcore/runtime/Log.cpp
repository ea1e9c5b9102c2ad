#include "tavcore/runtime/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "tavcore/runtime/ForcedUnwind.h"
#include "tavcore/runtime/HostDoor.h"

namespace tav {
namespace {

void DropLog(int32_t, const char*, void*) {}

std::atomic<TavLogCallback> g_logFunction{&DropLog};
std::atomic<void*> g_logUser{nullptr};

std::atomic<HandledExceptionFunction> g_reportFunction{nullptr};
std::atomic<void*> g_reportUser{nullptr};

// The built-in door, never freed: a thread may still call through it at exit.
HostDoor& BuiltInDoor() {
  static auto* door = new HostDoor;
  return *door;
}
std::atomic<HostDoor*> g_currentDoor{&BuiltInDoor()};
thread_local HostDoor* t_boundDoor = nullptr;
// The doors of this thread's calls in progress, innermost last (calls are scoped objects).
constexpr int kMaxHostDepth = 16;
thread_local HostDoor* t_callDoors[kMaxHostDepth];
thread_local int t_hostDepth = 0;
// The bracket each of those calls entered with, so that its leave is matched whatever is installed meanwhile.
std::atomic<HostCallBracket> g_hostCallBracket{nullptr};
thread_local HostCallBracket t_callBrackets[kMaxHostDepth];
// Whether each was let in behind a closed door as the sequel of the one before it (StayInHostCall).
thread_local bool t_callStays[kMaxHostDepth];
// Whether this thread has told of a call refused for its depth: once per thread, since a thread nested
// that deep (a callback that calls back in without end) meets the limit at every call it makes there, and
// each thread that does is a road of its own worth one line.
thread_local bool t_depthTold = false;

// One buffer per thread, reused: logging must not allocate.
thread_local char t_buffer[kMaxLogText + 1];

// Hands the text to the log function of the host whose door this thread's innermost call went through,
// from inside that call.
void WriteLine(int32_t level, const char* text) {
  const TavCoreInstanceCreateInfo* record = InnermostHostCallDoor()->Record();
  const bool own = record != nullptr && record->log != nullptr;
  TavLogCallback function = own ? record->log : g_logFunction.load();
  void* user = own ? record->logUser : g_logUser.load();
  function(level, text, user);
}

// The text goes into the logging thread's buffer, wherever the call runs: the serving thread of a relay
// may be in the host's hands with a line of its own.
void Log(int32_t level, const char* format, va_list args) {
  char* const buffer = t_buffer;
  CallHost(CallingThreadsDoor(), [&] {
    std::vsnprintf(buffer, kMaxLogText + 1, format, args);
    WriteLine(level, buffer);
  });
}

// A call refused for its depth cannot be logged as a call of its own (that too is past the depth): the line
// goes out from inside the innermost call, which holds that door open, bracketed as every call out is. Its
// text is on the stack: an outer line's text in the thread's buffer may still be in the host's hands.
void TellDepthRefused() {
  if (std::exchange(t_depthTold, true)) return;
  char text[160];
  std::snprintf(text, sizeof text,
                "A call into the host nested deeper than %d calls on one thread is refused (this thread's "
                "later ones too, without a word)",
                kMaxHostDepth);
  const HostCallBracket bracket = g_hostCallBracket.load();
  if (bracket != nullptr) bracket(true);
  WriteLine(2, text);
  if (bracket != nullptr) bracket(false);
}

}  // namespace

// The log function of lines whose door leads to no record with a log function of its own (a host's
// record carries its log function).
void SetLogCallback(TavLogCallback function, void* user) {
  if (function != nullptr) {
    g_logFunction.exchange(function);
    g_logUser.exchange(user);
  } else {
    g_logFunction.exchange(&DropLog);
    g_logUser.exchange(nullptr);
  }
}

void SetHostCallBracket(HostCallBracket bracket) { g_hostCallBracket.store(bracket); }

void SetHandledExceptionSink(HandledExceptionFunction sink, void* user) {
  g_reportUser.store(user);
  g_reportFunction.store(sink);
}

HostCall::HostCall() : HostCall(CallingThreadsDoor()) {}

HostCall::HostCall(HostDoor& door) : entered_(EnterHostCall(door)) {}

HostCall::~HostCall() {
  if (entered_) LeaveHostCall();
}

bool EnterHostCall(HostDoor& door) { return EnterHostCallAs(door, /*sequel=*/false); }

bool StayInHostCall(HostDoor& door) { return EnterHostCallAs(door, /*sequel=*/true); }

bool EnterHostCallAs(HostDoor& door, bool sequel) {
  // Deeper nesting than any host call needs is refused rather than tracked.
  if (t_hostDepth >= kMaxHostDepth) {
    TellDepthRefused();
    return false;
  }
  door.calls_.fetch_add(1);
  bool staying = false;
  if (!door.open_.load()) {
    // Behind the closed door only as the sequel of a call in progress here, and only while the door's
    // first closer (on another thread) still waits for that call: once a close has given up or returned,
    // its host is let go, and may be gone.
    if (sequel && door.EnteredOnThisThread()) {
      door.staying_.fetch_add(1);
      staying = !door.letGo_.load();
      if (!staying) door.staying_.fetch_sub(1);
    }
    if (!staying) {
      if (door.calls_.fetch_sub(1) == 1) door.calls_.notify_all();
      return false;
    }
  }
  const HostCallBracket bracket = g_hostCallBracket.load();
  t_callBrackets[t_hostDepth] = bracket;
  t_callStays[t_hostDepth] = staying;
  t_callDoors[t_hostDepth++] = &door;
  if (bracket != nullptr) bracket(true);
  return true;
}

void LeaveHostCall() {
  if (const HostCallBracket bracket = t_callBrackets[t_hostDepth - 1]) bracket(false);
  HostDoor* door = t_callDoors[--t_hostDepth];
  if (t_callStays[t_hostDepth]) door->staying_.fetch_sub(1);
  door->calls_.fetch_sub(1);
  door->calls_.notify_all();
}

bool HostDoor::Close(std::chrono::milliseconds bound) {
  open_.store(false);
  const bool left = WaitForCalls(bound);
  // The host is let go as the close returns: a later close (a destruction deferred from a callback, which
  // let its host go at once) lets no sequel in, nor does the closing thread's own, which comes after it.
  letGo_.store(true);
  return left;
}

bool HostDoor::WaitForCalls(std::chrono::milliseconds bound) {
  // This thread's own calls through this door do not wait on themselves.
  const int own = static_cast<int>(std::count(t_callDoors, t_callDoors + t_hostDepth, this));
  if (bound == std::chrono::milliseconds::max()) {
    for (int calls = calls_.load(); calls > own; calls = calls_.load()) calls_.wait(calls);
    return true;
  }
  // An atomic wait has no time-out: a bounded one looks again every millisecond (a door is closed once
  // per host, and calls through it are short unless the host holds one up).
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (calls_.load() > own) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // No sequel is let in from here on; one let in before has begun, and its host is waited for.
      letGo_.store(true);
      const auto more = std::chrono::steady_clock::now() + bound;
      while (staying_.load() > 0 && std::chrono::steady_clock::now() < more)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return calls_.load() <= own;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool HostDoor::EnteredOnThisThread() const {
  return std::find(t_callDoors, t_callDoors + t_hostDepth, this) != t_callDoors + t_hostDepth;
}

HostDoor& CallingThreadsDoor() { return t_boundDoor != nullptr ? *t_boundDoor : *g_currentDoor.load(); }

void SetCurrentHostDoor(HostDoor* door) { g_currentDoor.store(door != nullptr ? door : &BuiltInDoor()); }

HostDoor& CurrentHostDoor() { return *g_currentDoor.load(); }

HostDoor* BoundHostDoor() { return t_boundDoor; }

HostDoor* InnermostHostCallDoor() { return t_hostDepth > 0 ? t_callDoors[t_hostDepth - 1] : nullptr; }

HostDoorBinding::HostDoorBinding(HostDoor* door) : previous_(std::exchange(t_boundDoor, door)) {}

HostDoorBinding::~HostDoorBinding() { t_boundDoor = previous_; }

void OpenHostCalls() { CurrentHostDoor().Open(); }

void CloseHostCalls() { CurrentHostDoor().Close(); }

bool ReportHandledException(const std::string& text) {
  bool delivered = false;
  CallHost(CallingThreadsDoor(), [&] {
    HandledExceptionFunction function = g_reportFunction.load();
    delivered = function != nullptr && function(text, g_reportUser.load());
  });
  return delivered;
}

namespace {
// The relay this thread serves, null when none.
thread_local HostCallRelay* t_serving = nullptr;
}  // namespace

// One call handed to a relay's serving thread, on the posting thread's stack until it has run.
struct HostCallRelay::Posted {
  void (*call)(void*);
  void* context;
  Posted* next = nullptr;
  bool entered = false;
  bool done = false;
  bool handedBack = false;  // not run: the caller makes it where it is
  std::exception_ptr thrown;
};

struct HostCallRelay::Mailbox {
  std::mutex mutex;
  std::condition_variable changed;
  Posted* first = nullptr;
  Posted* last = nullptr;
  bool ended = false;
};

HostCallRelay::HostCallRelay(HostDoor& door) : door_(door), mailbox_(std::make_unique<Mailbox>()) {}

HostCallRelay::~HostCallRelay() = default;

bool HostCallRelay::Post(Posted& call) {
  Mailbox& box = *mailbox_;
  if (t_serving == this) return false;
  std::unique_lock lock(box.mutex);
  if (box.ended) return false;
  (box.last != nullptr ? box.last->next : box.first) = &call;
  box.last = &call;
  box.changed.notify_all();
  box.changed.wait(lock, [&] { return call.done; });
  return !call.handedBack;
}

TAV_LETS_FORCED_UNWIND_THROUGH void HostCallRelay::Serve() {
  Mailbox& box = *mailbox_;
  // The calls made here, and those the calls run here make in turn, are this thread's own.
  HostCallRelay* const outer = std::exchange(t_serving, this);
  struct Restore {
    HostCallRelay* outer;
    ~Restore() { t_serving = outer; }
  } const restore{outer};
  std::unique_lock lock(box.mutex);
  for (;;) {
    box.changed.wait(lock, [&] { return box.first != nullptr || box.ended; });
    Posted* call = box.first;
    if (call == nullptr) return;
    box.first = call->next;
    if (box.first == nullptr) box.last = nullptr;
    lock.unlock();
    {
      const HostDoorBinding binding(&door_);
      const HostCall entered(door_);
      call->entered = static_cast<bool>(entered);
      try {
        if (entered) call->call(call->context);
      } catch (const abi::__forced_unwind&) {
        // The host ends this thread inside its callback (a finalising interpreter does): it is leaving, and
        // the door closes on it, without a wait. The call is over, the ones waiting are handed back to
        // their threads, which find the door closed, and the relay ends.
        door_.Close(std::chrono::milliseconds(0));
        const std::lock_guard relock(box.mutex);
        box.ended = true;
        call->done = true;
        for (Posted* waiting = box.first; waiting != nullptr; waiting = waiting->next)
          waiting->done = waiting->handedBack = true;
        box.first = box.last = nullptr;
        box.changed.notify_all();
        throw;
      } catch (...) {
        call->thrown = std::current_exception();
      }
    }
    lock.lock();
    call->done = true;
    box.changed.notify_all();
  }
}

void HostCallRelay::End() {
  Mailbox& box = *mailbox_;
  std::lock_guard lock(box.mutex);
  box.ended = true;
  box.changed.notify_all();
}

void HostDoor::SetRelay(std::shared_ptr<HostCallRelay> relay) {
  relayed_.store(relay != nullptr);
  relay_.store(std::move(relay));
}

std::shared_ptr<HostCallRelay> HostDoor::Relay() const {
  return relayed_.load() ? relay_.load() : nullptr;
}

bool CallHostThrough(HostDoor& door, void (*call)(void*), void* context) {
  if (const std::shared_ptr<HostCallRelay> relay = door.Relay()) {
    HostCallRelay::Posted posted{.call = call, .context = context, .thrown = nullptr};
    if (relay->Post(posted)) {
      if (posted.thrown) std::rethrow_exception(posted.thrown);
      return posted.entered;
    }
  }
  const HostCall entered(door);
  if (entered) call(context);
  return static_cast<bool>(entered);
}

#define TAV_DEFINE_LOG(name, level)      \
  void name(const char* format, ...) {   \
    va_list args;                        \
    va_start(args, format);              \
    Log(level, format, args);            \
    va_end(args);                        \
  }

TAV_DEFINE_LOG(LogInfo, 0)
TAV_DEFINE_LOG(LogWarning, 1)
TAV_DEFINE_LOG(LogError, 2)

#undef TAV_DEFINE_LOG

}  // namespace tav
