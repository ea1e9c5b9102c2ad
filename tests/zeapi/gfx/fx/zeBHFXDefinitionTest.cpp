// Definition files read by the engine against a strict reader of our own, on one fixture per edge
// case of the format; and what a second load does to an instance.
#include <gtest/gtest.h>

#include "../../base/LogCapture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/fx/zeBHFX.h"

namespace {

TEST(FXDefinitionFiles, EngineReadsEveryFixtureAsTheStrictReader) {
  tavtest::ScratchDir scratch;
  const auto result = tavtest::RunCommand("/usr/bin/python3 " ZE_FX_TEST_DIR "/fx_definitions.py check " ZEAPI_CLI_PATH
                                          " " + scratch.path().string() + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << result.output;
}

constexpr const char* kFirst =
    R"({"description":"d","name":"first","shaderFile":"s","uuid":"u","numPasses":2,"duration":2.5,
        "variables":[{"name":"a","label":"l","description":"x","type":1,"min":[0,0,0,0],"max":[1,1,1,1],
        "defValue":[0,0,0,0],"value":[0.5,0,0,0]}]})";
constexpr const char* kSecond = R"({"description":"d","name":"second","shaderFile":"t","uuid":"v"})";

TEST(FXDefinitionFiles, SecondLoadReplacesTheDefinitionAndAFailedOneKeepsIt) {
  tavtest::ScratchDir scratch;
  LogCapture log;
  zeBHFX fx(nullptr);
  ASSERT_EQ(fx.Load(scratch.Write("a.bhfx", kFirst)), 0);
  fx.definition->program = 7;
  EXPECT_EQ(fx.definition->variables.size(), 1u);
  EXPECT_FLOAT_EQ(fx.TransitionDuration(), 2.5f);

  ASSERT_EQ(fx.Load(scratch.Write("b.bhfx", kSecond)), 0);
  EXPECT_EQ(fx.definition->name, "second");
  EXPECT_TRUE(fx.definition->variables.empty());
  EXPECT_EQ(fx.definition->program, -1);
  EXPECT_FLOAT_EQ(fx.TransitionDuration(), 2.5f) << "a file without a duration keeps the instance's";

  EXPECT_EQ(fx.Load(scratch.Write("c.bhfx", "{")), -2);
  EXPECT_EQ(fx.Load(scratch / "missing.bhfx"), -1);
  EXPECT_EQ(fx.definition->name, "second");
  EXPECT_EQ(log.Count(kMessageTypeError, "Error parsing fx json for file at: "), 1u);
  EXPECT_EQ(log.Count(kMessageTypeError, "Unable to open fx file at: "), 1u);
}

}  // namespace
