// The Windows path helper against Python's ntpath on the same texts.
#include "tavcore/runtime/WindowsPath.h"

#include <gtest/gtest.h>

#include "ReferenceCheck.h"

namespace tav::url::windows_path {
namespace {

const std::vector<std::string> kPaths = {
    "",
    "C:",
    "C:\\",
    "c:/",
    "C:x",
    "C:\\Media\\a.mp4",
    "C:/Media/sub/",
    "C:\\Media\\\\a.mp4",
    "\\Media\\a.mp4",
    "/Media",
    "Media\\a.mp4",
    "a/./b/../c",
    "a/..",
    "a/../..",
    "../a",
    "./",
    ".",
    "C:\\..\\a",
    "C:..\\a",
    "\\\\server\\share",
    "\\\\server\\share\\",
    "//server/share/dir/f",
    "\\\\server\\share\\..\\x",
    "\\\\server",
    "\\\\server\\",
    "\\\\?\\UNC\\server\\share\\x",
    "//?/unc/server/share/x",
    "\\\\\\x",
    "///x/y",
    "x\\\\\\",
    "Z:",
    "Users\\\xC3\xA9t\xC3\xA9\\x.jpg",
};

TEST(WindowsPath, AgreesWithNtpath) {
  tavtest::ReferenceCheck check;
  for (const std::string& p : kPaths) {
    auto [drive, rest] = SplitDrive(p);
    check.Add("SplitDrive", {p}, {drive, rest});
    check.Add("FileName", {p}, {FileName(p)});
    check.Add("ParentPath", {p}, {ParentPath(p)});
    check.Add("LexicallyNormal", {p}, {LexicallyNormal(p)});
  }
  for (const std::string& a : kPaths)
    for (const std::string& b : kPaths) check.Add("Append", {a, b}, {Append(a, b)});
  check.Run("/usr/bin/python3 " TAV_SOURCE_DIR "/tests/tavcore/runtime_files/windows_path_reference.py");
}

// The joins URL resolution makes, spelled out.
TEST(WindowsPath, ResolutionJoins) {
  EXPECT_EQ(Append("Z:\\", "Media\\a.mp4"), "Z:\\Media\\a.mp4");
  // "//server/" is a UNC drive with an empty share, so the share name lands after one more
  // separator; the mapping to a mount point reads repeated separators as one.
  EXPECT_EQ(Append("//server/", "share/x.mov"), "//server/\\share/x.mov");
  EXPECT_EQ(Append("/srv/show", "Media/x.jpg"), "/srv/show\\Media/x.jpg");
  EXPECT_EQ(Append("D:\\Show", "C:\\Other\\x.jpg"), "C:\\Other\\x.jpg");
  EXPECT_EQ(Append("D:\\Show", "\\x.jpg"), "D:\\x.jpg");
  EXPECT_EQ(ParentPath(ParentPath("C:\\Shows\\Sunday\\Presentation.pro")), "C:\\Shows");
}

}  // namespace
}  // namespace tav::url::windows_path
