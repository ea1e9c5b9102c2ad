// zeapi-cli: the command table and the shader text it prints (defines end in CRLF, as the engine
// writes them).
#include <gtest/gtest.h>

#include "support/Command.h"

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

TEST(ZeapiCli, ShaderSourcePutsDefinesAfterTheVersionLine) {
  const auto result = tavtest::RunCommand(Cli("shader-source pixCopy --define PRE_MULT --define USE_MASK"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.rfind("#version 330 core\n#define PRE_MULT\r\n#define USE_MASK\r\n", 0), 0u) << result.output;
  EXPECT_EQ(tavtest::RunCommand(Cli("shader-source no-such-program")).exit_code, 1);
}

}  // namespace
