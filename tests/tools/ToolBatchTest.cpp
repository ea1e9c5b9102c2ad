// zeapi-cli's batch and the tests' runner of it: each row answered as a run of its own would be (its
// exit, its own words), a row that hangs or ends the process failing alone, the rows after it run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"

namespace {

using namespace std::string_literals;

struct BatchRow {
  std::string arguments;
  int exit;
  const char* says;  // words the row's own output holds, or ""
  const char* made;  // the file the row writes, or ""
};

TEST(ToolBatch, EachRowIsAnsweredAsARunOfItsOwn) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  tavtest::RunChecked(std::string("/usr/bin/python3 ") + TAV_SOURCE_DIR +
                      "/tests/tools/still_shapes.py make '" + dir + "' jpeg420 3x20");
  std::filesystem::copy_file(scratch / "3x20.jpg", scratch / "with space.jpg");
  const std::vector<BatchRow> rows = {
      {"play 3x20.jpg --frames 1 --out played.png", 0, "\"width\":3,\"height\":20", "played.png"},
      {"audio-dump 3x20.jpg --out sound.raw", 1, "audio-dump: no audio", ""},
      {"no-such-command", 2, "unknown command 'no-such-command'", ""},
      {"still 'with space.jpg' --out \"a still.png\"", 0, "", "a still.png"},
      // Cut at its NUL, the path would name 3x20.jpg and the row would pass.
      {"still '3x20.jpg\0.gone' --out nul.png"s, 2, "the row holds a NUL byte", ""},
      {"play \"3x20.jpg", 2, "a quote is not closed", ""},
      {"play 3x20.jpg --frames 0 --out never.png", 2, "--frames and --output-rate are positive", ""},
      {"decode-frame 3x20.jpg --time 0 --out frame.raw", 1, "is a still image", ""},
  };
  std::vector<std::string> arguments;
  for (const BatchRow& row : rows) arguments.push_back(row.arguments);
  const auto results = tavtest::RunToolBatch(ZEAPI_CLI_PATH, arguments, {.folder = dir, .rowTimeout = 120});
  ASSERT_EQ(results.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].arguments);
    EXPECT_EQ(results[i].exit_code, rows[i].exit) << results[i].output;
    if (*rows[i].says) {
      EXPECT_NE(results[i].output.find(rows[i].says), std::string::npos) << results[i].output;
    }
    // A row's words are its own: none of another row's refusals is among them.
    for (size_t j = 0; j < rows.size(); ++j) {
      if (j != i && *rows[j].says) {
        EXPECT_EQ(results[i].output.find(rows[j].says), std::string::npos) << results[i].output;
      }
    }
    if (*rows[i].made) {
      EXPECT_GT(std::filesystem::file_size(scratch / rows[i].made), 0u);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(scratch / "never.png"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "nul.png"));
}

// What the batch itself is given: a list it cannot read or a bound that is not a whole number fails
// before any row runs, saying what is wrong; blank lines are not rows; one failed row fails the batch.
TEST(ToolBatch, TheBatchRefusesWhatItCannotRunAndFailsWithAnyRow) {
  tavtest::ScratchDir scratch;
  scratch.Write("rows.txt", "\n  \t\nblend-shader 0\n\nno-such-command\n \r\n");
  scratch.Write("passing.txt", "blend-shader 0\n\nblend-shader 1\n\n");
  struct Call {
    const char* arguments;
    int exit;
    const char* says;
    int rows;  // rows begun
  };
  const Call calls[] = {
      {". --row-timeout 60", 2, "zeapi-cli batch: . is a folder, not a list", 0},
      {"missing.txt", 1, "cannot read missing.txt", 0},
      {"rows.txt --row-timeout abc", 2, "option --row-timeout needs a whole number, not 'abc'", 0},
      {"rows.txt --row-timeout 5x", 2, "option --row-timeout needs a whole number, not '5x'", 0},
      {"rows.txt --row-timeout ''", 2, "option --row-timeout needs a whole number, not ''", 0},
      {"rows.txt --row-timeout 2147483648", 2, "needs a whole number, not '2147483648'", 0},
      {"rows.txt --row-timeout -1", 2, "--row-timeout is not negative", 0},
      {"rows.txt --row-timeout 0", 1, "zeapi-cli batch: row 2 exit 2\n", 2},
      {"rows.txt --row-timeout=120", 1, "zeapi-cli batch: row 2 exit 2\n", 2},
      {"passing.txt --row-timeout 120", 0, "zeapi-cli batch: row 2 exit 0\n", 2},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.arguments);
    const auto run = tavtest::RunCommand("cd '" + scratch.path().string() + "' && timeout 120 '" +
                                         ZEAPI_CLI_PATH + "' batch " + call.arguments + " 2>&1 >/dev/null");
    EXPECT_EQ(run.exit_code, call.exit) << run.output;
    EXPECT_NE(run.output.find(call.says), std::string::npos) << run.output;
    int begun = 0;
    for (size_t at = 0; (at = run.output.find(" begins\n", at)) != std::string::npos; ++at) ++begun;
    EXPECT_EQ(begun, call.rows) << run.output;
  }
}

// A row that hangs ends at its own bound (timeout's status) and the next row still runs.
TEST(ToolBatch, ARowPastItsBoundFailsAloneAndTheNextRuns) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  tavtest::RunChecked(std::string("/usr/bin/python3 ") + TAV_SOURCE_DIR +
                      "/tests/tools/still_shapes.py make '" + dir + "' png 4x4");
  // Each conversion held for ten minutes: only the row's bound of two seconds ends it.
  const auto results = tavtest::RunToolBatch(
      ZEAPI_CLI_PATH, {"play 4x4.png --frames 1 --convert-ms 600000 --out held.png", "no-such-command"},
      {.folder = dir, .rowTimeout = 2});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].exit_code, 124) << results[0].output;
  EXPECT_EQ(results[1].exit_code, 2) << results[1].output;
  EXPECT_NE(results[1].output.find("unknown command"), std::string::npos) << results[1].output;
  EXPECT_FALSE(std::filesystem::exists(scratch / "held.png"));
  // The tool's own bound ends it, with the row's status line, not the runner's bound of the whole.
  scratch.Write("held.txt", "play 4x4.png --frames 1 --convert-ms 600000 --out held.png\nno-such-command\n");
  const auto held = tavtest::RunCommand("cd '" + dir + "' && timeout 120 " + ZEAPI_CLI_PATH +
                                        " batch held.txt --row-timeout 2 2>&1 >/dev/null");
  EXPECT_EQ(held.exit_code, 124) << held.output;
  EXPECT_NE(held.output.find("zeapi-cli batch: row 1 exit 124"), std::string::npos) << held.output;
  EXPECT_EQ(held.output.find("row 2 begins"), std::string::npos) << held.output;
}

// The runner against a tool that keeps the batch's lines and ends itself on the rows that say so:
// each such row has the signal's status, every other row its own exit and words, in order.
TEST(ToolBatch, ARowThatEndsTheProcessIsThatRowsFailureAndTheRestRunAgain) {
  tavtest::ScratchDir scratch;
  const std::string tool =
      scratch
          .Write("tool.sh",
                 "#!/bin/sh\n"
                 "n=0\n"
                 "while IFS= read -r line; do\n"
                 "  n=$((n + 1))\n"
                 "  echo \"zeapi-cli batch: row $n begins\" >&2\n"
                 "  echo \"said $line\" >&2\n"
                 "  case \"$line\" in end*) kill -KILL $$ ;; esac\n"
                 "  printf '\\nzeapi-cli batch: row %d exit %s\\n' $n \"${line##* }\" >&2\n"
                 "done < \"$2\"\n"
                 "echo 'words at exit' >&2\n")
          .string();
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::vector<std::string> rows = {"first 0", "second 3", "end", "after 0", "end", "end", "last 5"};
  const int exits[] = {0, 3, 137, 0, 137, 137, 5};
  const auto results =
      tavtest::RunToolBatch(tool, rows, {.folder = scratch.path().string(), .rowTimeout = 60});
  ASSERT_EQ(results.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(results[i].exit_code, exits[i]) << results[i].output;
    EXPECT_NE(results[i].output.find("said " + rows[i] + "\n"), std::string::npos) << results[i].output;
    EXPECT_EQ(results[i].output.find("zeapi-cli batch"), std::string::npos) << results[i].output;
  }
  EXPECT_EQ(results[0].output.find("said second"), std::string::npos) << results[0].output;
  // What the process says after its last row belongs to that row.
  EXPECT_NE(results.back().output.find("words at exit"), std::string::npos) << results.back().output;
  EXPECT_EQ(results[1].output.find("words at exit"), std::string::npos) << results[1].output;
  // A tool that does not start answers every row with the shell's failure.
  for (const auto& result :
       tavtest::RunToolBatch(scratch.path() / "missing", rows, {.folder = scratch.path().string()}))
    EXPECT_EQ(result.exit_code, 127) << result.output;
}

}  // namespace
