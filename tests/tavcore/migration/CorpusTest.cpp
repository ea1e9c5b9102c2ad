// Legacy documents written by our own script from the format's description, checked against
// xmllint and against protoc's reading of what the migration wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tavcore/migration/MigrateDocument.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

TEST(CorpusTest, EveryCaseConvertsAndReadsBackFieldByField) {
  const char* source = TAV_SOURCE_DIR;  // the build's own, so the binary runs alone as under ctest
  const std::string root = source;
  tavtest::ScratchDir dir;
  const auto written = tavtest::RunCommand("/usr/bin/python3 " + root + "/tests/tavcore/migration/corpus.py write " +
                                           dir.path().string() + " 2>&1; echo $?");
  ASSERT_EQ(written.output, "0\n");
  std::ifstream cases(dir / "cases.txt");
  std::string line;
  int count = 0;
  while (std::getline(cases, line)) {
    std::istringstream fields(line);
    std::string name, message, schema;
    int kind = -1;
    fields >> name >> kind >> message >> schema;
    SCOPED_TRACE(name);
    const std::string xml = (dir / (name + ".xml")).string();
    const std::string output = (dir / (name + ".pb")).string();
    EXPECT_EQ(tavtest::RunCommand("xmllint --noout --nonet " + xml + " 2>&1; echo $?").output, "0\n");
    FakeEffects effects;
    migration::MigrationContext context = TestContext(&effects);
    ASSERT_EQ(MigrateDocument(xml.c_str(), output.c_str(), kind, context, nullptr), 0);
    const std::string decoded = (dir / (name + ".txt")).string();
    ASSERT_EQ(tavtest::RunCommand("protoc --decode=" + message + " -I " + root + "/proto " + root + "/proto/" + schema +
                                  " < " + output + " > " + decoded + " 2>&1; echo $?")
                  .output,
              "0\n");
    const auto checked = tavtest::RunCommand("/usr/bin/python3 " + root + "/tests/tavcore/migration/corpus.py check " +
                                             (dir / (name + ".expect")).string() + " " + decoded + " 2>&1");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    ++count;
  }
  EXPECT_EQ(count, 6);
}

// The walk reads the file as it goes: however small the pieces it comes in (a piece of 64 KB holds
// each of these documents whole), every kind converts to the same bytes with the same log.
TEST(CorpusTest, EveryCaseConvertsTheSameWhateverPiecesTheFileComesIn) {
  const std::string root = TAV_SOURCE_DIR;
  tavtest::ScratchDir dir;
  ASSERT_EQ(tavtest::RunCommand("/usr/bin/python3 " + root + "/tests/tavcore/migration/corpus.py write " +
                                dir.path().string() + " 2>&1; echo $?")
                .output,
            "0\n");
  std::ifstream cases(dir / "cases.txt");
  std::string line;
  int count = 0;
  while (std::getline(cases, line)) {
    std::istringstream fields(line);
    std::string name;
    int kind = -1;
    fields >> name >> kind;
    const std::string xml = (dir / (name + ".xml")).string();
    const std::string output = (dir / (name + ".pb")).string();
    std::string whole;
    std::vector<std::string> wholeLog;
    for (size_t piece : {size_t{64} << 10, size_t{1}, size_t{7}, size_t{300}}) {
      SCOPED_TRACE(name + " in pieces of " + std::to_string(piece));
      FakeEffects effects;
      migration::MigrationContext context = TestContext(&effects);
      context.limits.pieceBytes = piece;
      LogRecorder log;
      ASSERT_EQ(MigrateDocument(xml.c_str(), output.c_str(), kind, context, Handle()), 0);
      if (whole.empty()) {
        whole = ReadAll(output);
        wholeLog = log.Lines();
        ASSERT_FALSE(whole.empty());
        continue;
      }
      EXPECT_EQ(ReadAll(output), whole);
      EXPECT_EQ(log.Lines(), wholeLog);
    }
    ++count;
  }
  EXPECT_EQ(count, 6);
}

}  // namespace
}  // namespace tav::test
