#include <gtest/gtest.h>

#include "LogCapture.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeFile.h"

namespace {

constexpr auto kRead = std::ios::in | std::ios::binary;

TEST(zeFile, MissingFileAssertsOnEveryOperation) {
  tavtest::ScratchDir dir;
  LogCapture log;
  zeFile file(dir / "absent.bin", kRead);
  EXPECT_FALSE(file.IsOpen());
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  EXPECT_EQ(file.Write(buffer, 4), 0u);
  EXPECT_EQ(file.Seek(0, std::ios::beg), 0u);
  EXPECT_EQ(file.Tell(), 0u);
  EXPECT_EQ(file.GetLength(true), 0u);
  EXPECT_EQ(file.EnableLineMode(), 0u);
  const std::string suffix = ": File must be open " + (dir / "absent.bin").string();
  EXPECT_EQ(log.Count(3, "ZE_ASSERT virtual size_t zeFile::Read(void*, size_t)" + suffix), 1u);
  EXPECT_EQ(log.Count(3, "zeFile::Write(const void*, size_t)" + suffix), 1u);
  EXPECT_EQ(log.Count(3, "zeFile::Seek("), 1u);
  EXPECT_EQ(log.Count(3, "zeFile::Tell()" + suffix), 1u);
  EXPECT_EQ(log.Count(3, "zeFile::GetLength(bool)" + suffix), 1u);
  EXPECT_EQ(log.Count(3, "size_t zeFile::EnableLineMode()" + suffix), 1u);
}

TEST(zeFile, ReadsAreClippedToTheCachedLength) {
  tavtest::ScratchDir dir;
  dir.Write("ten.bin", "0123456789");
  zeFile file(dir / "ten.bin", kRead);
  char buffer[100];
  std::vector<size_t> reads;
  for (int i = 0; i < 4; ++i) reads.push_back(file.Read(buffer, 4));
  EXPECT_EQ(reads, (std::vector<size_t>{4, 4, 2, 0}));
  EXPECT_EQ(file.GetCurrentPosition(), 10u);
  EXPECT_EQ(file.Tell(), 10u);  // not driven past the end
  EXPECT_EQ(file.Seek(3, std::ios::beg), 3u);
  EXPECT_EQ(file.Read(buffer, 100), 7u);
  EXPECT_EQ(std::string(buffer, 7), "3456789");
}

TEST(zeFile, CachedLengthUntilRefreshed) {
  tavtest::ScratchDir dir;
  dir.Write("grow.bin", "abcd");
  zeFile file(dir / "grow.bin", std::ios::in | std::ios::out | std::ios::ate | std::ios::binary);
  EXPECT_EQ(file.Tell(), 4u);
  EXPECT_EQ(file.GetCurrentPosition(), 0u);
  EXPECT_EQ(file.GetLength(false), 4u);
  EXPECT_EQ(file.Tell(), 0u);  // moved back to the tracked position
  file.Seek(0, std::ios::end);
  EXPECT_EQ(file.Write("efgh", 4), 4u);
  EXPECT_EQ(file.GetLength(false), 4u);
  EXPECT_EQ(file.GetLength(true), 8u);
}

TEST(zeFile, LineModeSkipsEmptyLines) {
  tavtest::ScratchDir dir;
  dir.Write("crlf.txt", "a\r\n\r\nb");
  dir.Write("lf.txt", "a\n\nb\n");
  zeFile crlf(dir / "crlf.txt", kRead);
  EXPECT_EQ(crlf.EnableLineMode(), 3u);
  EXPECT_EQ(crlf.GetLines(), (std::vector<std::string>{"a\r", "\r", "b"}));
  zeFile lf(dir / "lf.txt", kRead);
  EXPECT_EQ(lf.EnableLineMode(), 2u);
  EXPECT_EQ(lf.GetLines(), (std::vector<std::string>{"a", "b"}));
}

TEST(zeListFiles, MatchesWholeNamesOfPlainFiles) {
  tavtest::ScratchDir dir;
  dir.Write("x.bhfx", "");
  dir.Write("y.bhfx.bak", "");
  std::filesystem::create_directories(dir / "z.bhfx");
  LogCapture log;
  EXPECT_EQ(ze::ListFiles(dir.path(), std::regex(R"(.*\.bhfx$)")), std::vector<std::string>{"x.bhfx"});
  EXPECT_TRUE(ze::ListFiles(dir / "missing", std::regex(".*")).empty());
  EXPECT_EQ(log.Count(3, "Directory doesn't exist. " + (dir / "missing").string() + " ("), 1u);
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
