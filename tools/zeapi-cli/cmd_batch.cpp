// batch: many command lines in one process, each run as if it were the tool's only one. A sweep of
// hundreds of small pictures otherwise spends most of its time starting the process and Mesa's
// driver for each, and memcheck's start-up many times over.
//
// Each row is one line of the list: a command and its arguments, split as a shell splits words
// ('single' and "double" quotes, a backslash outside single quotes). Around each row the tool writes
// a status line on standard error, flushed before the next row starts:
//
//   zeapi-cli batch: row N begins
//   ... what the row's command writes on standard error ...
//   zeapi-cli batch: row N exit E [memcheck-errors K]
//
// so what a row wrote is the text between its two lines. A row that does not end (a signal, an
// abort) leaves its "begins" line without an "exit" line, and the process's own status then is that
// row's; its caller starts a new batch of the rows after it. With --row-timeout, a row that runs
// longer ends the process with 124 (timeout's own status) after its exit line, so a hang fails the
// row alone. Under valgrind each exit line counts the errors memcheck found in that row; in an address
// sanitizer build the leak check runs after each row, before its exit line.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliCommand.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ZE_CLI_MEMCHECK_COUNTS 1
#endif
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ZE_CLI_LEAK_CHECKS 1
#endif

namespace {

// A row's words; a quote left open is a usage error of that row.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) throw CliUsageError("a quote is not closed: " + line);
      word.append(line, i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) throw CliUsageError("a quote is not closed: " + line);
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// What the alarm writes when a row runs past its bound: made before the row starts, since a signal
// handler may only write and end.
char g_timeoutLine[96];
size_t g_timeoutLength = 0;

void EndRowOnTimeout(int) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, g_timeoutLine, g_timeoutLength);
  _exit(124);
}

unsigned MemcheckErrors() {
#ifdef ZE_CLI_MEMCHECK_COUNTS
  return VALGRIND_COUNT_ERRORS;
#else
  return 0;
#endif
}

bool OnMemcheck() {
#ifdef ZE_CLI_MEMCHECK_COUNTS
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// The row's words, or a usage error where a shell could not have passed the row as it stands.
std::vector<std::string> RowWords(const std::string& line) {
  // A path cut at a NUL byte would name another file than the row's.
  if (const size_t nul = line.find('\0'); nul != std::string::npos)
    throw CliUsageError("the row holds a NUL byte (after " + std::to_string(nul) + " bytes): it is not run");
  std::vector<std::string> words = SplitWords(line);
  if (!words.empty() && words[0] == "batch") throw CliUsageError("a batch does not run batches");
  return words;
}

int RunBatch(CliArgs& args) {
  const int rowTimeout = args.IntOption("--row-timeout").value_or(0);
  const std::string listPath = args.Positional(1, 1)[0];
  if (rowTimeout < 0) throw CliUsageError("--row-timeout is not negative");
  // A folder opens as a stream that reads nothing: without this the batch would pass, having run nothing.
  std::error_code error;
  if (std::filesystem::is_directory(listPath, error))
    throw CliUsageError(listPath + " is a folder, not a list");
  std::ifstream list(listPath);
  if (!list) throw std::runtime_error("cannot read " + listPath);
  if (rowTimeout > 0) {
    struct sigaction action = {};
    action.sa_handler = EndRowOnTimeout;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
  }
  int row = 0, failed = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    ++row;
    std::fprintf(stderr, "zeapi-cli batch: row %d begins\n", row);
    std::fflush(stderr);
    const unsigned errorsBefore = MemcheckErrors();
    std::snprintf(g_timeoutLine, sizeof g_timeoutLine, "\nzeapi-cli batch: row %d exit 124 (past %d s)\n",
                  row, rowTimeout);
    g_timeoutLength = std::strlen(g_timeoutLine);
    if (rowTimeout > 0) alarm(static_cast<unsigned>(rowTimeout));
    int status = 2;
    try {
      status = RunCliCommand(RowWords(line));
    } catch (const CliUsageError& e) {
      std::fprintf(stderr, "zeapi-cli batch: %s\n", e.what());
    }
    if (rowTimeout > 0) alarm(0);
    std::fflush(stdout);
#ifdef ZE_CLI_LEAK_CHECKS
    // What the row left unreachable is reported among its own words, not at the process's end.
    __lsan_do_recoverable_leak_check();
#endif
    std::string counted;
    if (OnMemcheck()) counted = " memcheck-errors " + std::to_string(MemcheckErrors() - errorsBefore);
    // On a line of its own, whether or not the row's last words ended theirs.
    std::fprintf(stderr, "\nzeapi-cli batch: row %d exit %d%s\n", row, status, counted.c_str());
    std::fflush(stderr);
    if (status != 0) ++failed;
  }
  if (list.bad())
    throw std::runtime_error("reading " + listPath + " failed after row " + std::to_string(row));
  return failed == 0 ? 0 : 1;
}

}  // namespace

ZE_CLI_COMMAND(
    batch, "batch", "<list> [--row-timeout s]",
    "runs each line of the list (a command and its arguments, quoted as a shell quotes) in this one "
    "process as if alone, with a status line on standard error before and after each",
    RunBatch);
