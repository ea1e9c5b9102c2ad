// The example host converting legacy documents through a real instance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

std::string LastLine(const std::string& output) {
  const size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const size_t start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(ExampleHost, MigratesLegacyDocuments) {
  const char* source = std::getenv("TAV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  tavtest::ScratchDir dir;
  const auto clocks = dir.Write("Clocks.xml",
                                "<?xml version=\"1.0\"?>\n<RVClocks>\n"
                                "  <BHClock name=\"Walk-in\" uuid=\"abc\" type=\"0\" duration=\"00:05:00\"/>\n"
                                "  <BHClock name=\"Doors\" uuid=\"def\" type=\"1\" countDownToTimeFormat=\"1\" "
                                "duration=\"02:30:00\"/>\n</RVClocks>\n");
  const std::string output = (dir / "Clocks.pro").string();
  const std::string host = std::string(TAVHOST_PATH) + " --migrate ";

  auto run = tavtest::RunCommand(host + "3 " + clocks.string() + " " + output + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "0") << run.output;
  const auto decoded = tavtest::RunCommand("protoc --decode=bh.data.TimersDocument -I " + std::string(source) +
                                           "/proto timers.proto < " + output);
  EXPECT_EQ(decoded.exit_code, 0);
  EXPECT_NE(decoded.output.find("name: \"Walk-in\""), std::string::npos) << decoded.output;
  EXPECT_NE(decoded.output.find("duration: 300"), std::string::npos) << decoded.output;
  EXPECT_NE(decoded.output.find("time_of_day: 52200"), std::string::npos) << decoded.output;
  EXPECT_NE(decoded.output.find("application: APPLICATION_TAVIMO"), std::string::npos) << decoded.output;

  run = tavtest::RunCommand(host + "6 " + clocks.string() + " " + (dir / "six.pro").string() + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "-1") << run.output;
  EXPECT_NE(run.output.find("[error] Migration type not implemented"), std::string::npos) << run.output;

  run = tavtest::RunCommand(host + "3 " + (dir / "missing.xml").string() + " " + output + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "-3") << run.output;
  EXPECT_NE(run.output.find("[error] Couldn't migrate Tav6 document: couldn't open: "), std::string::npos);
}

}  // namespace
