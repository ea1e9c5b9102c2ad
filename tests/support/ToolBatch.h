#pragma once
// Many runs of zeapi-cli in one process (its `batch` command), each row's result as a run of its own
// would give it. A sweep of small pictures otherwise spends most of its time starting the tool and
// Mesa's driver for each row, and a memcheck row most of it starting valgrind.
//
// Each row is the tool's arguments as a shell reads them ('quotes' for paths); relative paths start
// in the options' folder. A row that ends the process (a signal, its own time-out) is that row's
// failure with the process's status, and the rows after it run in a new process, so every row is
// answered and a crash names its row. Under memcheck a row in which memcheck found an error has
// memcheck's error exit, as a run of its own under RunUnderMemcheck would.
//
//   const std::vector<std::string> rows = {"play a.jpg --frames 1 --out a.png", "still b.jpg --out b.png"};
//   const auto results = tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = dir});
//   for (size_t i = 0; i < rows.size(); ++i) { SCOPED_TRACE(rows[i]); EXPECT_EQ(results[i].exit_code, 0); }
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/Memcheck.h"

namespace tavtest {

struct ToolBatchOptions {
  std::string folder;     // where the list is written and the tool runs; it exists
  int rowTimeout = 120;   // each row's own bound against a hang, in seconds
  bool memcheck = false;  // the whole batch under valgrind's memcheck (the caller skips where it cannot run)
};

// One result a row, in order: its exit status (124 past its bound) and what it wrote on standard error
// (under memcheck, memcheck's reports of the row among it); standard output is dropped.
inline std::vector<CommandResult> RunToolBatch(const std::string& tool, const std::vector<std::string>& rows,
                                               const ToolBatchOptions& options) {
  std::vector<CommandResult> results(rows.size());
  size_t next = 0;
  for (int part = 0; next < rows.size(); ++part) {
    const std::string list = options.folder + "/tool-batch-" + std::to_string(part) + ".txt";
    {
      std::ofstream out(list);
      for (size_t i = next; i < rows.size(); ++i) out << rows[i] << '\n';
    }
    // The bound of the whole process, past the rows' own: only a tool that misses its alarm meets it.
    const std::string bound =
        "timeout " + std::to_string(options.rowTimeout * static_cast<int>(rows.size() - next) + 60) + " ";
    const std::string command =
        "'" + tool + "' batch '" + list + "' --row-timeout " + std::to_string(options.rowTimeout);
    const CommandResult run =
        RunCommand("cd '" + options.folder + "' && " + bound +
                   (options.memcheck ? MemcheckCommand(command) : command) + " 2>&1 >/dev/null");
    const size_t first = next;
    size_t at = 0;
    for (size_t i = first; i < rows.size(); ++i) {
      const std::string row = "zeapi-cli batch: row " + std::to_string(i - first + 1);
      const size_t begins = run.output.find(row + " begins\n", at);
      if (begins == std::string::npos) {
        // The process ended between rows (a row's time-out): the rest run again. Where not even the
        // first row began, the tool did not start: every row left fails with what it said.
        if (i > first) break;
        for (size_t j = i; j < rows.size(); ++j)
          results[j] = {run.output, run.exit_code == 0 ? -1 : run.exit_code};
        return results;
      }
      const size_t start = begins + row.size() + 8;
      const size_t ends = run.output.find("\n" + row + " exit ", start);
      next = i + 1;
      if (ends == std::string::npos) {
        // The row ended the process: its status is the row's.
        results[i] = {run.output.substr(start), run.exit_code == 0 ? -1 : run.exit_code};
        break;
      }
      const size_t line = ends + row.size() + 7;
      const size_t lineEnd = run.output.find('\n', line);
      const std::string status = run.output.substr(line, lineEnd - line);
      results[i] = {run.output.substr(start, ends - start), std::atoi(status.c_str())};
      if (options.memcheck) {
        const size_t counted = status.find("memcheck-errors ");
        if (counted == std::string::npos) {
          results[i].exit_code = -1;
          results[i].output += "\nzeapi-cli counted no memcheck errors (built without valgrind's headers?)";
        } else if (std::atoi(status.c_str() + counted + 16) > 0) {
          results[i].exit_code = kMemcheckErrorExit;
        }
      }
      at = lineEnd == std::string::npos ? run.output.size() : lineEnd;
      // What the process wrote after its last row (a sanitizer's words at exit) is that row's too.
      if (i + 1 == rows.size() && at < run.output.size()) results[i].output += run.output.substr(at);
    }
  }
  return results;
}

}  // namespace tavtest
