// zeapi-cli: the command table and the shader text it prints (defines end in CRLF, as the engine
// writes them).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"

namespace {

std::string Cli(const std::string& args) { return std::string(ZEAPI_CLI_PATH) + " " + args + " 2>&1"; }

TEST(ZeapiCli, UnknownCommandsAndBadUsageExitWithTwo) {
  for (const char* args : {"", "no-such-command", "shader-source", "shader-source pixCopy --bogus"}) {
    EXPECT_EQ(tavtest::RunCommand(Cli(args)).exit_code, 2) << args;
  }
  const auto help = tavtest::RunCommand(Cli("help"));
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("shader-source"), std::string::npos);
}

// A numeric option given no number of its kind is a usage error that names the option and the value (it
// failed with the bare "stoi"), before anything is opened; a number that fits its kind is taken as ever.
// Rows of one batch, each answered as a run of its own.
TEST(ZeapiCli, ANumericOptionThatIsNoNumberIsNamedWithItsValue) {
  struct Row {
    const char* arguments;
    const char* says;  // null: taken (the row goes on to fail at opening its missing file)
  };
  const Row rows[] = {
      {"play none.png --decode-ms abc", "option --decode-ms needs a whole number, not 'abc'"},
      {"play none.png --decode-ms 2.5", "option --decode-ms needs a whole number, not '2.5'"},
      {"play none.png --convert-ms 1x", "option --convert-ms needs a whole number, not '1x'"},
      {"play none.png --frames ''", "option --frames needs a whole number, not ''"},
      {"play none.png --seek one", "option --seek needs a number, not 'one'"},
      {"play none.png --rate 1,5", "option --rate needs a number, not '1,5'"},
      {"play none.png --output-rate fast", "option --output-rate needs a number, not 'fast'"},
      {"play none.png --seek -0.5 --rate 1.5 --output-rate 1e1 --decode-ms 0", nullptr},
      {"head --out x.png --frames three", "option --frames needs a whole number, not 'three'"},
      {"snap none.json --out x.png --display first", "option --display needs a whole number, not 'first'"},
      {"snap none.json --out x.png --frames 2147483648", "option --frames needs a whole number, not '2147483648'"},
      {"record --rate 30fps --dest 1:x", "option --rate needs a number, not '30fps'"},
      {"record --seconds s --dest 1:x", "option --seconds needs a number, not 's'"},
      {"record --type h264 --dest 1:x", "option --type needs a whole number, not 'h264'"},
      {"record --bitrate 6M --dest 1:x", "option --bitrate needs a whole number, not '6M'"},
      {"record --colour red --dest 1:x", "option --colour needs a hexadecimal number, not 'red'"},
      {"record --dest rtmp:x", "option --dest needs a whole number, not 'rtmp'"},
  };
  std::vector<std::string> arguments;
  for (const Row& row : rows) arguments.emplace_back(row.arguments);
  tavtest::ScratchDir scratch;
  const auto results = tavtest::RunToolBatch(ZEAPI_CLI_PATH, arguments, {.folder = scratch.path().string()});
  ASSERT_EQ(results.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].arguments);
    if (rows[i].says == nullptr) {
      EXPECT_NE(results[i].output.find("opening failed"), std::string::npos) << results[i].output;
      continue;
    }
    EXPECT_EQ(results[i].exit_code, 2) << results[i].output;
    EXPECT_NE(results[i].output.find(rows[i].says), std::string::npos) << results[i].output;
  }
}

TEST(ZeapiCli, ShaderSourcePutsDefinesAfterTheVersionLine) {
  const auto result = tavtest::RunCommand(Cli("shader-source pixCopy --define PRE_MULT --define USE_MASK"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.rfind("#version 330 core\n#define PRE_MULT\r\n#define USE_MASK\r\n", 0), 0u) << result.output;
  EXPECT_EQ(tavtest::RunCommand(Cli("shader-source no-such-program")).exit_code, 1);
}

}  // namespace
