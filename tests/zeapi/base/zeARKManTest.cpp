#include <gtest/gtest.h>

#include "LogCapture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeARKMan.h"

namespace {

// Packs an archive with the independent Python packer; args are passed as they are.
void Pack(const tavtest::ScratchDir& dir, const std::string& archive, const std::string& args) {
  const std::string command = "cd '" + dir.path().string() +
                              "' && /usr/bin/python3 '" ZE_TEST_DATA_DIR "/ark_pack.py' '" + archive + "' " +
                              args + " 2>&1";
  const tavtest::CommandResult result = tavtest::RunCommand(command);
  ASSERT_EQ(result.exit_code, 0) << result.output;
}

std::string ReadAll(zeFile& file, size_t piece) {
  std::string out;
  std::vector<char> buffer(piece);
  while (size_t n = file.Read(buffer.data(), piece)) out.append(buffer.data(), n);
  return out;
}

class zeARKManTest : public testing::Test {
 protected:
  void SetUp() override {
    dir.Write("src/font.fnt", "FONT-DATA-0123456789");
    dir.Write("src/small.png", "PNG");
    Pack(dir, "misc.ark", "'LUCIDA GRANDE.FNT=src/font.fnt' small.png=src/small.png");
  }
  tavtest::ScratchDir dir;
};

TEST_F(zeARKManTest, ReadsEntriesCaseInsensitivelyInAnyPieces) {
  zeARKMan manager(dir.path());
  for (size_t piece : {1, 3, 7, 64}) {
    std::unique_ptr<zeFile> file = manager.GetFile("Lucida Grande.fnt", "misc.ark");
    ASSERT_TRUE(file);
    EXPECT_NE(dynamic_cast<zeAFile*>(file.get()), nullptr);
    EXPECT_EQ(file->GetLength(true), 20u);
    EXPECT_EQ(ReadAll(*file, piece), "FONT-DATA-0123456789") << piece;
  }
  std::unique_ptr<zeFile> small = manager.GetFile("small.png", "MISC.ARK");
  ASSERT_TRUE(small);
  EXPECT_EQ(ReadAll(*small, 100), "PNG");
  EXPECT_EQ(manager.GetArchiveCount(), 1u);
}

TEST_F(zeARKManTest, SeekingStaysInsideTheEntry) {
  zeARKMan manager(dir.path());
  std::unique_ptr<zeFile> file = manager.GetFile("lucida grande.fnt", "misc.ark");
  ASSERT_TRUE(file);
  char buffer[100];
  EXPECT_EQ(file->Seek(0, std::ios::end), 20u);
  EXPECT_EQ(file->Read(buffer, 100), 0u);
  EXPECT_EQ(file->Seek(-4, std::ios::end), 16u);
  ASSERT_EQ(file->Read(buffer, 100), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->Tell(), 20u);
  // Two open entries read independently.
  std::unique_ptr<zeFile> other = manager.GetFile("small.png", "misc.ark");
  file->Seek(2, std::ios::beg);
  ASSERT_EQ(other->Read(buffer, 2), 2u);
  ASSERT_EQ(file->Read(buffer + 2, 2), 2u);
  EXPECT_EQ(std::string(buffer, 4), "PNNT");
}

TEST_F(zeARKManTest, FallsBackToLooseFiles) {
  dir.Write("loose.png", "LOOSE");
  dir.Write("Audio Meter.png", "METER");
  zeARKMan manager(dir.path());
  std::unique_ptr<zeFile> loose = manager.GetFile("loose.png", "misc.ark");
  ASSERT_TRUE(loose);
  EXPECT_EQ(dynamic_cast<zeAFile*>(loose.get()), nullptr);
  EXPECT_EQ(ReadAll(*loose, 16), "LOOSE");
  std::unique_ptr<zeFile> meter = manager.GetFile("Audio Meter.png", "");
  ASSERT_TRUE(meter);
  EXPECT_EQ(ReadAll(*meter, 16), "METER");
  EXPECT_EQ(manager.GetArchiveCount(), 1u);        // an empty archive name opens no archive
  EXPECT_FALSE(manager.GetFile("small.png", ""));  // entries are not loose files
  EXPECT_TRUE(manager.GetFile("loose.png", "absent.ark"));
  EXPECT_FALSE(manager.GetFile("nothing.png", "absent.ark"));
}

TEST_F(zeARKManTest, RefusedHeadersAndDamagedDirectories) {
  dir.Write("small.png", "LOOSE");
  Pack(dir, "v257.ark", "--version 257 small.png=src/small.png");
  Pack(dir, "magic.ark", "--magic 1 small.png=src/small.png");
  Pack(dir, "negative.ark", "--count -1 small.png=src/small.png");
  Pack(dir, "huge.ark", "--count 2147483647 small.png=src/small.png");
  Pack(dir, "badentry.ark", "neg.png@-8:4 size.png@12:-1 ok.png=src/small.png");
  dir.Write("short.ark", std::string("\0\0\0\0", 4));
  LogCapture log;
  zeARKMan manager(dir.path());
  for (const char* archive : {"v257.ark", "magic.ark", "negative.ark", "huge.ark", "short.ark"}) {
    EXPECT_FALSE(manager.GetFile("small.png", archive)) << archive;
  }
  EXPECT_EQ(manager.GetArchiveCount(), 0u);
  EXPECT_FALSE(manager.GetFile("neg.png", "badentry.ark"));
  EXPECT_FALSE(manager.GetFile("size.png", "badentry.ark"));
  std::unique_ptr<zeFile> ok = manager.GetFile("ok.png", "badentry.ark");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ReadAll(*ok, 8), "PNG");
  EXPECT_TRUE(log.Lines().empty());

  // A header promising more records than the file holds: the missing ones read as empty.
  Pack(dir, "more.ark", "--count 3 small.png=src/small.png");
  EXPECT_TRUE(manager.GetFile("small.png", "more.ark"));
  std::unique_ptr<zeFile> empty = manager.GetFile("", "more.ark");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetLength(false), 0u);
}

TEST_F(zeARKManTest, ARefusedArchiveIsTriedAgain) {
  Pack(dir, "later.ark", "--version 257 small.png=src/small.png");
  zeARKMan manager(dir.path());
  EXPECT_FALSE(manager.GetFile("small.png", "later.ark"));
  Pack(dir, "later.ark", "small.png=src/small.png");
  EXPECT_TRUE(manager.GetFile("small.png", "later.ark"));
}

}  // namespace
