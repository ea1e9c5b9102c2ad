#pragma once
// The engine's one log function, its assertion macro and the scope guard. Every engine thread logs
// through zeMessage; the host library installs the callback that receives the lines.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "zeapi/public/zeExport.h"
#include "zeapi/public/zeLog.h"

ZE_EXPORT void zeMessage(zeMessageType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text goes out unchanged: a per cent sign in it is not a conversion.
ZE_EXPORT void zeMessage(zeMessageType type, const std::string& text);

// Called on the calling thread around each call into host code (a log line, a frame written into a host's
// record, the core's calls into its host), with true before and false after: the graphics layer gives a host
// thread its own GL binding for the call's length and back after it, and an engine thread its engine binding
// back after it, whatever the host's code bound or released there.
using zeHostCallOutBracket = void (*)(bool entering);
void zeSetHostCallOutBracket(zeHostCallOutBracket bracket);

// One call into host code, bracketed for its scope.
class zeHostCallOutScope {
 public:
  zeHostCallOutScope();
  ~zeHostCallOutScope();
  zeHostCallOutScope(const zeHostCallOutScope&) = delete;
  zeHostCallOutScope& operator=(const zeHostCallOutScope&) = delete;

 private:
  zeHostCallOutBracket bracket_;
};

// Logs a failed invariant with the enclosing function's signature and carries on; the code after
// it handles the bad case.
#define ZE_ASSERT(condition, message)                                                                   \
  do {                                                                                                  \
    if (!(condition)) {                                                                                 \
      zeMessage(kMessageTypeError, std::string("ZE_ASSERT ") + __PRETTY_FUNCTION__ + ": " + (message)); \
    }                                                                                                   \
  } while (0)

// Runs its clean-up at the end of a scope; what the clean-up throws becomes a log line.
class ScopeGuard {
 public:
  explicit ScopeGuard(std::function<void()> function) : function_(std::move(function)) {}
  ~ScopeGuard();
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // Runs the clean-up now, while armed; the guard stays armed and exceptions pass through.
  void Run() const {
    if (armed_) function_();
  }

 private:
  std::function<void()> function_;
  bool armed_ = true;
};

// Selects the HRESULT form of the stream operator.
struct zeHResult {
  int32_t code;
};

// Both leave the stream in hexadecimal with the base prefix.
std::ostream& operator<<(std::ostream& out, const zeHResult& result);
std::ostream& operator<<(std::ostream& out, const uint8_t* address);
std::ostream& operator<<(std::ostream& out, uint8_t* address);
