#include "tavcore/migration/MigrateDocument.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tavcore/migration/Tav6Tav7ClockDocumentMigration.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"
#include "timers.pb.h"

namespace tav::test {
namespace {

class MigrateDocumentTest : public ::testing::Test {
 protected:
  TavResult Run(const std::filesystem::path& input, int32_t kind, MessageLog* log = Handle()) {
    return MigrateDocument(input.c_str(), output_.c_str(), kind, context_, log);
  }
  bh::data::TimersDocument Timers() {
    bh::data::TimersDocument document;
    EXPECT_TRUE(document.ParseFromString(ReadAll(output_)));
    return document;
  }

  tavtest::ScratchDir dir_;
  std::filesystem::path output_ = dir_ / "out.pro";
  FakeEffects effects_;
  migration::MigrationContext context_ = TestContext(&effects_);
};

constexpr const char* kClocks =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RVClocks>\n"
    "  <BHClock name=\"Walk-in\" uuid=\"abc\" type=\"1\" countDownToTimeFormat=\"1\" duration=\"02:30:00\"/>\n"
    "  <BHClock name=\"Talk\" type=\"7\" duration=\"00:05:00\" allowOverrun=\"true\"/>\n"
    "  <!-- a comment -->\n"
    "  <BHClock type=\"2\" duration=\"00:10:00\" allowOverrun=\"yes\"/>\n"
    "</RVClocks>\n";

TEST_F(MigrateDocumentTest, ClocksBecomeTimersInDocumentOrder) {
  LogRecorder log;
  ASSERT_EQ(Run(dir_.Write("clocks.xml", kClocks), 3), 0);
  const bh::data::TimersDocument document = Timers();
  ASSERT_EQ(document.timers_size(), 3);
  const auto& walkIn = document.timers(0);
  EXPECT_EQ(walkIn.uuid().string(), "abc");
  EXPECT_EQ(walkIn.configuration().countdown_to_time().time_of_day(), 52200);
  EXPECT_EQ(walkIn.configuration().countdown_to_time().period(),
            bh::data::Timer_Configuration_TimerTypeCountdownToTime::TIME_PERIOD_PM);
  EXPECT_EQ(document.timers(1).configuration().countdown().duration(), 300);
  EXPECT_TRUE(document.timers(1).configuration().allows_overrun());
  EXPECT_EQ(document.timers(1).uuid().string(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(document.timers(2).configuration().elapsed_time().start_time(), 600);
  EXPECT_FALSE(document.timers(2).configuration().allows_overrun());
  const auto& info = document.application_info();
  EXPECT_EQ(info.platform(), bh::data::ApplicationInfo::PLATFORM_WINDOWS);
  EXPECT_EQ(info.platform_version().build(), "10.0.19045");
  EXPECT_EQ(info.application_version().build(), "7.0.0");
  int gaps = 0;
  for (const std::string& line : log.Lines())
    gaps += line == "1 Received unexpected child element in the root node with name text";
  EXPECT_EQ(gaps, 5);
  EXPECT_TRUE(log.Contains("1 Received unexpected child element in the root node with name comment"));
  EXPECT_TRUE(log.Contains("2 Missing attribute type for clock node. Continuing as a Countdown clock."));
  EXPECT_TRUE(log.Contains("2 Missing attribute name for clock node"));
}

TEST_F(MigrateDocumentTest, FrameResults) {
  LogRecorder log;
  const auto clocks = dir_.Write("clocks.xml", kClocks);
  const std::string kept = "existing output";
  dir_.Write("out.pro", kept);
  EXPECT_EQ(Run(clocks, 6), -1);
  EXPECT_EQ(Run(clocks, -1), -1);
  EXPECT_EQ(Run(clocks, 7), -1);
  EXPECT_TRUE(log.Contains("2 Migration type not implemented"));
  EXPECT_EQ(Run(dir_ / "missing.xml", 3), -3);
  EXPECT_TRUE(log.Contains("2 Couldn't migrate Tav6 document: couldn't open: " + (dir_ / "missing.xml").string()));
  EXPECT_TRUE(log.Contains("2 Legacy document refused: cannot open the file: No such file or directory"));
  EXPECT_EQ(Run(dir_.Write("bad.xml", "<a><b></a>"), 3), -3);
  EXPECT_EQ(Run(dir_.Write("array.xml", "<r><array/></r>"), 3), -4);
  EXPECT_TRUE(log.Contains("2 Found an array without a bhXMLIvarName array"));
  EXPECT_EQ(ReadAll(output_), kept);
  EXPECT_EQ(Run(dir_.Write("ignored.xml", "<r><array bhXMLIvarName=\"displayElements\"/><BHDisplaySlide/></r>"), 3),
            0);
  EXPECT_EQ(Timers().timers_size(), 0);
  EXPECT_TRUE(Timers().has_application_info());
  output_ = dir_ / "no-such-folder" / "out.pro";
  EXPECT_EQ(Run(clocks, 3), -3);
  EXPECT_TRUE(log.Contains("2 Couldn't open output file for writing: " + output_.string()));
  // Without a log handle the warning about unexpected children is not written.
  LogRecorder quiet;
  output_ = dir_ / "quiet.pro";
  EXPECT_EQ(Run(clocks, 3, nullptr), 0);
  EXPECT_FALSE(quiet.Contains("Received unexpected child"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(MigrateDocumentTest, AFailedWriteOrCloseLeavesTheOutputAsItWas) {
  const auto clocks = dir_.Write("clocks.xml", kClocks);
  const std::string kept = "existing output";
  struct Row {
    const char* name;
    migration::FileOps ops;
  };
  Row rows[] = {
      {"short write then no space",
       {[](int fd, const void* data, size_t size) -> ssize_t {
          static thread_local bool first = true;
          if (first && size > 1) {
            first = false;
            return ::write(fd, data, size / 2);
          }
          errno = ENOSPC;
          return -1;
        },
        nullptr}},
      {"failing close",
       {nullptr, [](int fd) {
          ::close(fd);
          errno = EIO;
          return -1;
        }}},
  };
  for (Row& row : rows) {
    LogRecorder log;
    dir_.Write("out.pro", kept);
    context_.fileOps = row.ops;
    EXPECT_EQ(Run(clocks, 3), -3) << row.name;
    EXPECT_EQ(ReadAll(output_), kept) << row.name;
    EXPECT_TRUE(log.Contains("2 Couldn't write output file: " + output_.string())) << row.name;
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++files;
    EXPECT_EQ(files, 2) << row.name;  // input and the old output, no temporary file
  }
}

TEST_F(MigrateDocumentTest, TwoMigrationsOnTwoThreads) {
  const auto clocks = dir_.Write("clocks.xml", kClocks);
  TavResult results[2] = {1, 1};
  std::string outputs[2] = {(dir_ / "one.pro").string(), (dir_ / "two.pro").string()};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      migration::MigrationContext context = TestContext(&effects_);
      for (int n = 0; n < 20 && results[i] != -99; ++n)
        results[i] = MigrateDocument(clocks.c_str(), outputs[i].c_str(), 3, context, nullptr);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(ReadAll(outputs[0]), ReadAll(outputs[1]));
}

TEST(DocumentNameTest, FileNameWithoutFolderAndExtension) {
  struct Row {
    const char* path;
    const char* name;
  };
  const Row rows[] = {
      {"C:\\Songs\\Amazing.Grace.xml", "Amazing.Grace"},
      {"C:\\Songs\\Hymn", "Hymn"},
      {"C:/Songs/Hymn.xml", "Hymn"},
      {"/srv/songs/Hymn.xml", "Hymn"},
      {"Hymn.xml", ""},
      {"C:\\Songs\\", ""},
      {"C:\\Songs\\.hidden", ""},
      {"C:\\Songs.d\\Hymn", "Hymn"},
      {"/srv/Caf\xE9.xml", "Caf\xEF\xBF\xBD"},
  };
  migration::MigrationContext context = TestContext(nullptr);
  for (const Row& row : rows) {
    struct Probe : Tav6Tav7DocumentMigration {
      using Tav6Tav7DocumentMigration::Tav6Tav7DocumentMigration;
      std::string NameOf(const char* path) {
        inputPath_ = path;
        return GetDocumentName();
      }
    } probe(context);
    EXPECT_EQ(probe.NameOf(row.path), row.name) << row.path;
  }
}

}  // namespace
}  // namespace tav::test
