#include "zeapi/base/zeMessage.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>
#include <ostream>

#include "platform/debugger/DebuggerOutput.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/public/zeHostGate.h"

namespace {

// The host frees what userData points at once it has replaced its callback, so a
// replacement waits for every call still inside the old one. A callback may log or
// replace itself: the calls it sits in on its own thread are not waited for.
struct Sink {
  std::mutex mutex;
  std::condition_variable idle;
  zeLogCallback callback = nullptr;
  void* userData = nullptr;
  int inFlight = 0;
};

Sink& TheSink() {
  static Sink* sink = new Sink;  // engine threads may still log during exit
  return *sink;
}

thread_local int t_callbackDepth = 0;

std::atomic<zeHostCallOutBracket> g_callOutBracket{nullptr};

void WriteStandardError(const char* text) { std::fprintf(stderr, "[zeAPI] %s\n", text); }

void Route(zeMessageType type, const char* text) {
  if (type == kMessageTypeDebug || type == kMessageTypeWarning) {
    tavplatform::WriteDebuggerOutput(ze::ToWide(text, std::char_traits<char>::length(text)));
    tavplatform::WriteDebuggerOutput(u"\r\n");
    WriteStandardError(text);
  }
  Sink& sink = TheSink();
  zeLogCallback callback;
  void* userData;
  {
    std::lock_guard lock(sink.mutex);
    callback = sink.callback;
    userData = sink.userData;
    if (callback) ++sink.inFlight;
  }
  if (callback) {
    struct Leave {
      Sink& sink;
      ~Leave() {
        --t_callbackDepth;
        std::lock_guard lock(sink.mutex);
        --sink.inFlight;
        sink.idle.notify_all();
      }
    } leave{sink};
    ++t_callbackDepth;
    const zeHostCallOutScope callOut;
    callback(type, text, userData);
    return;
  }
  if (type == kMessageTypeInfo || type == kMessageTypeError || type == kMessageTypeFault)
    WriteStandardError(text);
}

// The few codes the engine's devices report; the rest get a generic text.
const char* HResultText(uint32_t code) {
  switch (code) {
    case 0x00000000u:
      return "The operation completed successfully.";
    case 0x80004001u:
      return "Not implemented";
    case 0x80004002u:
      return "No such interface supported";
    case 0x80004003u:
      return "Invalid pointer";
    case 0x80004004u:
      return "Operation aborted";
    case 0x80004005u:
      return "Unspecified error";
    case 0x8000FFFFu:
      return "Catastrophic failure";
    case 0x80070005u:
      return "Access is denied.";
    case 0x80070006u:
      return "The handle is invalid.";
    case 0x8007000Eu:
      return "Not enough memory resources are available to complete this operation.";
    case 0x80070057u:
      return "The parameter is incorrect.";
    case 0x887A0001u:
      return "The application made a call that is invalid.";
    case 0x887A0005u:
      return "The GPU device instance has been suspended.";
    case 0x887A0006u:
      return "The GPU will not respond to more commands.";
    default:
      return "Unknown error";
  }
}

}  // namespace

void zeSetLogCallback(zeLogCallback callback, void* userData) {
  Sink& sink = TheSink();
  std::unique_lock lock(sink.mutex);
  sink.callback = callback;
  sink.userData = userData;
  const int own = t_callbackDepth;
  sink.idle.wait(lock, [&] { return sink.inFlight <= own; });
}

void zeSetHostCallOutBracket(zeHostCallOutBracket bracket) { g_callOutBracket.store(bracket); }

// The bracket read once: a matched pair whatever is installed meanwhile.
zeHostCallOutScope::zeHostCallOutScope() : bracket_(g_callOutBracket.load()) {
  if (bracket_) bracket_(true);
}

zeHostCallOutScope::~zeHostCallOutScope() {
  if (bracket_) bracket_(false);
}

void zeHostCallOut(bool entering) {
  if (const zeHostCallOutBracket bracket = g_callOutBracket.load()) bracket(entering);
}

void zeMessage(zeMessageType type, const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (written < 0) buffer[0] = '\0';
  Route(type, buffer);
}

void zeMessage(zeMessageType type, const std::string& text) { zeMessage(type, "%s", text.c_str()); }

ScopeGuard::~ScopeGuard() {
  if (armed_) {
    try {
      function_();
    } catch (const std::exception& e) {
      zeMessage(kMessageTypeError, "Caught exception in ~ScopeGuard: %s", e.what());
    } catch (...) {
      zeMessage(kMessageTypeError, "Unknown exception caught in ~ScopeGuard");
    }
  }
}

std::ostream& operator<<(std::ostream& out, const zeHResult& result) {
  const uint32_t code = static_cast<uint32_t>(result.code);
  out << "HRESULT: " << std::hex << std::showbase << code << ' ' << HResultText(code);
  return out;
}

std::ostream& operator<<(std::ostream& out, const uint8_t* address) {
  out << std::hex << std::showbase << static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
  return out;
}

std::ostream& operator<<(std::ostream& out, uint8_t* address) {
  return out << static_cast<const uint8_t*>(address);
}
