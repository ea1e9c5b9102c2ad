#include "tavcore/runtime/ConfigFile.h"

#include <gtest/gtest.h>

#include "support/ScratchDir.h"

namespace tav {
namespace {

TEST(ConfigFile, ReadsKeyValueLinesByTheRules) {
  tavtest::ScratchDir dir;
  const auto path = dir.Write("render_engine.config",
                              "key=value\n"
                              "   key2 = value  \n"
                              "eq=a=b\n"
                              "=value\n"
                              "ab=\n"
                              "a=\n"
                              "x\n"
                              "c=d\n"
                              "// comment=1\n"
                              "   //indented=1\n"
                              "#note=1\n"
                              "\tTab=1\n"
                              "dup=1\n"
                              "dup=2\r\n"
                              "preset=file\n");
  std::unordered_map<std::string, std::string> map{{"preset", "caller"}, {"kept", "yes"}};
  ReadConfigFile(path.string(), map);
  const std::unordered_map<std::string, std::string> expected{
      {"key", "value"}, {"key2", " value  "}, {"eq", "a=b"}, {"c", "d"},         {"#note", "1"},
      {"\tTab", "1"},   {"dup", "2"},         {"preset", "file"}, {"kept", "yes"}};
  EXPECT_EQ(map, expected);
}

TEST(ConfigFile, ByteOrderMarkStaysInTheFirstKeyAndMissingFilesChangeNothing) {
  tavtest::ScratchDir dir;
  std::unordered_map<std::string, std::string> map{{"k", "v"}};
  ReadConfigFile((dir / "missing.config").string(), map);
  ReadConfigFile(dir.Write("empty.config", "").string(), map);
  EXPECT_EQ(map.size(), 1u);
  ReadConfigFile(dir.Write("bom.config", "\xEF\xBB\xBFkey=1\n").string(), map);
  EXPECT_EQ(map.count("\xEF\xBB\xBFkey"), 1u);
}

TEST(ConfigFile, ProcessPathsAndVersion) {
  const std::string path = GetHostExecutablePath();
  ASSERT_GT(path.size(), 10u);
  EXPECT_EQ(path.substr(path.size() - 11), "/Tavimo.exe");
  WindowsVersion version;
  GetWindowsVersion(version);
  EXPECT_GT(version.major, 2u);
  EXPECT_FALSE(IsDebuggerAttached());
}

TEST(ConfigFile, InvalidFileNameCharacters) {
  const std::regex pattern = MakeInvalidFileNameCharactersRegex();
  EXPECT_EQ(std::regex_replace("a:b|c?d*e", pattern, "_"), "a_b_c_d_e");
  EXPECT_EQ(std::regex_replace("abc.mp4", pattern, "_"), "abc.mp4");
  EXPECT_EQ(std::regex_replace("<>\"\\/", pattern, "_"), "_____");
}

}  // namespace
}  // namespace tav
