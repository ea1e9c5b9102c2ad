#pragma once
// The core's log and handled-exception sinks. The host layer installs its functions here at
// creation; until then log lines and reports are dropped.
#include <cstdint>
#include <string>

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
