#pragma once
// Runs a command under valgrind's memcheck, which sees the writes the sanitizers cannot: those inside
// the libraries we hand buffers to (libjpeg-turbo, FFmpeg's scaler, libpng, libwebp, Cairo), which are
// not instrumented. Leaks are not asked about; any invalid read or write fails the run.
//
// Where valgrind is not installed, or the test program itself is built with a sanitizer (whose shadow
// memory valgrind cannot run beside), the case is skipped with the reason.
#include <gtest/gtest.h>

#include <string>

#include "support/Command.h"

namespace tavtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemcheckWithSanitizer = true;
#else
inline constexpr bool kMemcheckWithSanitizer = false;
#endif

// Why memcheck cannot run here, or empty where it can.
inline std::string MemcheckUnavailable() {
  if (kMemcheckWithSanitizer) return "a sanitizer build cannot run under valgrind";
  if (RunCommand("command -v valgrind >/dev/null 2>&1").exit_code != 0) return "valgrind is not installed";
  return "";
}

#define TAV_SKIP_WITHOUT_MEMCHECK()                                             \
  do {                                                                          \
    const std::string why_memcheck_cannot_run = ::tavtest::MemcheckUnavailable(); \
    if (!why_memcheck_cannot_run.empty()) GTEST_SKIP() << why_memcheck_cannot_run; \
  } while (false)

struct MemcheckResult {
  int exit_code = -1;  // the program's own, or kMemcheckErrorExit where memcheck found an error
  std::string report;  // memcheck's and the program's error output
};

inline constexpr int kMemcheckErrorExit = 97;

// `command` (a program and its arguments as a shell reads them) under memcheck, as a shell command.
// llvmpipe's JIT writes code it then runs, which memcheck is told of (--smc-check); tests/memcheck.supp
// holds what memcheck reports of third-party code that is no fault.
inline std::string MemcheckCommand(const std::string& command) {
  return "valgrind -q --tool=memcheck --leak-check=no --smc-check=all-non-file --suppressions='" TAV_SOURCE_DIR
         "/tests/memcheck.supp' --error-exitcode=" +
         std::to_string(kMemcheckErrorExit) + " " + command;
}

// Runs `command` under memcheck. Its standard output is dropped. With a time-out (seconds) a run that
// hangs is ended, and its exit is timeout's 124.
inline MemcheckResult RunUnderMemcheck(const std::string& command, int timeoutSeconds = 0) {
  const std::string bound = timeoutSeconds > 0 ? "timeout " + std::to_string(timeoutSeconds) + " " : "";
  const CommandResult run = RunCommand(bound + MemcheckCommand(command) + " 2>&1 >/dev/null");
  return {run.exit_code, run.output};
}

}  // namespace tavtest
