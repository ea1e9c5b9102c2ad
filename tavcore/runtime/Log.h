#pragma once
// The core's log and handled-exception sinks. The host layer installs its functions here at
// creation; until then log lines and reports are dropped.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "tavcore/TavCoreTypes.h"

namespace tav {

class HostDoor;

// Installs the host's log function; null restores the built-in one that drops everything.
void SetLogCallback(TavLogCallback function, void* user);

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where handled exceptions go; the sink returns false when it could not deliver the report.
using HandledExceptionFunction = bool (*)(const std::string& text, void* user);

// Installs the sink; null drops every report (ReportHandledException then returns false).
void SetHandledExceptionSink(HandledExceptionFunction sink, void* user);

// Sends text as a handled exception; false when no sink took it.
bool ReportHandledException(const std::string& text);

// Called around each call into the host on the calling thread, true before and false after (the engine's:
// whatever the host's code does with GL contexts there, an engine thread has its engine's binding again
// after the call, and a host's thread the binding it had at the call). Null: none; the host layer installs
// it at creation.
using HostCallBracket = void (*)(bool entering);
void SetHostCallBracket(HostCallBracket bracket);

// The door every call into the host goes through (log lines, reports, the creation record's
// callbacks). Closing it waits for the calls in progress on other threads, so that once it has
// returned no host function runs or starts until it is opened again; a thread left running past a
// host's end (a late stop) then calls nothing of the host's. A call made on the closing thread from
// inside a host call does not wait on itself.
void OpenHostCalls();
void CloseHostCalls();
class HostCall {
 public:
  HostCall();
  // Through the door given (a thread that works for one host, whichever door is current).
  explicit HostCall(HostDoor& door);
  ~HostCall();
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  bool entered_;
};

// While a thread of the host's waits for work it handed to a thread of the core's (a destruction's teardown,
// which the thread that asked for it joins), the calls into the host through that door are made on the waiting
// thread: a host whose callback waits for that thread (a toolkit's blocking invoke onto it, or a lock it holds
// around its call into the core) would otherwise never be answered. A call through the door made on any other
// thread (the work's own, the stops it starts, the loops they end, the engine's) is posted to the relay's
// mailbox and runs on the serving thread, bound to the door and under a host call there; the posting thread
// waits for its end. Once the work has ended the relay, calls are made where they are, as without one.
class HostCallRelay {
 public:
  explicit HostCallRelay(HostDoor& door);
  ~HostCallRelay();
  HostCallRelay(const HostCallRelay&) = delete;
  HostCallRelay& operator=(const HostCallRelay&) = delete;

  // On the waiting thread: runs the calls posted until End, every one posted before it included. A host
  // that ends the thread inside one of them ends the relay: that forced unwind goes on through here.
  void Serve();
  // On the work's thread, as its work is over: no call is posted from here on.
  void End();

  struct Posted;
  // On the calling thread: the call posted and run on the serving thread, false when it is not to be (the
  // relay ended, or this is the serving thread).
  bool Post(Posted& call);

 private:
  struct Mailbox;
  HostDoor& door_;
  std::unique_ptr<Mailbox> mailbox_;
};

// Runs `call` into the host through `door`: on this thread inside a HostCall, or, while the door's calls are
// relayed (`HostDoor::Relay`), on the thread that serves the relay. True when the door let it in (the body ran).
bool CallHostThrough(HostDoor& door, void (*call)(void*), void* context);
template <typename F>
bool CallHost(HostDoor& door, F&& call) {
  return CallHostThrough(
      door, [](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); },
      const_cast<void*>(static_cast<const void*>(&call)));
}

// A host call outside a scope (for a gate another library holds): true when it entered `door`; each
// true is matched by one LeaveHostCall on the same thread, innermost first.
bool EnterHostCall(HostDoor& door);
void LeaveHostCall();
// A call that follows one in progress through `door` on this thread, as its sequel (a render view's last
// word after its frame callback): let in while the door is open, and while it is closed but its first closer
// (on another thread) still waits for the call in progress, which the sequel then counts as part of; not
// once a close of it has given up or returned. Matched by LeaveHostCall.
bool StayInHostCall(HostDoor& door);

// Longest text the host receives; longer text is cut.
inline constexpr int kMaxLogText = 65535;

}  // namespace tav
