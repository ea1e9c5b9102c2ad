// The text rules of URL resolution, with the patterns checked against node's ECMAScript engine.
#include "tavcore/runtime/PathRules.h"

#include <gtest/gtest.h>

#include "ReferenceCheck.h"

namespace tav::url {
namespace {

TEST(PathRules, FileUrlToPath) {
  struct Case {
    std::string url, path;
  } cases[] = {
      {"file:///C:/Media/a%2Db.mp4", "/C:/Media/a-b.mp4"},
      {"file://server/share/x.mov", "//server/share/x.mov"},
      {"file://localhost/Users/x", "/Users/x"},
      {"file:relative/x", "relative/x"},
      {"file:C:/x", "C:/x"},
      {"http://server/x", ""},
      {"file:////server/share", ""},
      {"file:", ""},
      {"file://", ""},
      {"file:///", ""},
      {"file://192.168.1.2/share/x", "192.168.1.2/share/x"},
      {"file://host", "//host"},
      {"file://localhost", "//localhost"},
      {"file:///Users/a+b%20c/%C3%A9.png", "/Users/a b c/\xC3\xA9.png"},
      {"file:///x%4", "/x"},
      {"FILE:///x", ""},
      {"file:///a|b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUrlToPath(c.url), c.path) << c.url;
}

TEST(PathRules, SplitWindowsRoot) {
  struct Case {
    std::string path, root, rest;
  } cases[] = {
      {"/C:/Media/a.mp4", "C:/", "Media/a.mp4"},
      {"C:\\Media\\a.mp4", "C:\\", "Media\\a.mp4"},
      {"\\C:\\x", "C:\\", "x"},
      {"//server/share/dir/f", "//server/share/", "dir/f"},
      {"\\\\server\\share\\dir\\f", "\\\\server\\share\\", "dir\\f"},
      {"//server/share", "//server/share", ""},
      {"C:", "", "C:"},
      {"//server", "", "//server"},
      {"relative/x", "", "relative/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitWindowsRoot(c.path), std::make_pair(c.root, c.rest)) << c.path;
}

// Text from a document can be of any length; the pattern engine walks it recursively, so a long
// text must not reach it. Such text cannot name a file here anyway.
TEST(PathRules, OverlongTextIsNoPath) {
  const std::string huge(1 << 20, 'a');
  EXPECT_EQ(FileUrlToPath("file:///C:/" + huge), "");
  EXPECT_EQ(SplitWindowsRoot("C:/" + huge), std::make_pair(std::string(), "C:/" + huge));
  EXPECT_EQ(ToMacPath("C:\\" + huge, false, false).size(), huge.size() + 1);
  // The walk up such a path costs its length once per component.
  std::string deep = "/Users/u/Tavimo/";
  for (int i = 0; i < 7000; ++i) deep += "a/";
  deep += "x.jpg";
  EXPECT_TRUE(TailBelowFolder(deep, "Tavimo", PathStyle::Windows).empty());
  EXPECT_TRUE(TailBelowFolder(deep, "Tavimo", PathStyle::Posix).empty());
  // A path as long as the system takes is still read.
  const std::string longest(4000, 'b');
  EXPECT_EQ(FileUrlToPath("file:///C:/" + longest), "/C:/" + longest);
  EXPECT_EQ(SplitWindowsRoot("C:/" + longest), std::make_pair(std::string("C:/"), longest));
  EXPECT_EQ(TailBelowFolder("/Tavimo/" + longest, "Tavimo", PathStyle::Posix), longest);
}

TEST(PathRules, ToMacPath) {
  struct Case {
    std::string path;
    bool convert, strip;
    std::string result;
  } cases[] = {
      {"C:\\Users\\x", false, false, "/Users/x"},
      {"C:\\Users\\x", true, true, "/Users/x"},
      {"C:\\Users\\x", true, false, "/Users/x"},
      {"C:\\", true, true, "/"},
      {"C:\\", false, false, "/"},
      {"C:\\/x", true, false, "/x"},
      {"/Media\\x.jpg", true, true, "Media/x.jpg"},
      {"/Media\\x.jpg", true, false, "/Media/x.jpg"},
      {"Media\\x.jpg", false, false, "Media\\x.jpg"},
      {"/", true, true, ""},
      {"", true, true, ""},
      {"c:/x", false, false, "c:/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToMacPath(c.path, c.convert, c.strip), c.result) << c.path << " " << c.convert << c.strip;
}

TEST(PathRules, TailBelowFolder) {
  struct Case {
    std::string path;
    PathStyle style;
    std::string tail;
  } cases[] = {
      {"C:\\Users\\x\\Documents\\Media\\x.jpg", PathStyle::Windows, ""},
      {"Users\\x.jpg", PathStyle::Windows, ""},
      {"C:\\Tavimo\\Media\\Tavimo\\x.jpg", PathStyle::Windows, "x.jpg"},
      {"C:\\Tavimo\\Media\\x.jpg", PathStyle::Windows, "Media\\x.jpg"},
      {"/Users/u/Documents/Tavimo/Media/a b.jpg", PathStyle::Windows, "Media\\a b.jpg"},
      {"C:\\tavimo\\x.jpg", PathStyle::Windows, ""},
      {"/Users/u/Tavimo/Media/Tavimo/x.jpg", PathStyle::Posix, "x.jpg"},
      {"/Users/u/Tavimo/Media/x.jpg", PathStyle::Posix, "Media/x.jpg"},
      {"/Users/u/x.jpg", PathStyle::Posix, ""},
      {"u/x.jpg", PathStyle::Posix, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TailBelowFolder(c.path, "Tavimo", c.style), c.tail) << c.path;
}

TEST(PathRules, ReplaceAllAndSplitFirstComponent) {
  std::string text = "a%20%20b";
  ReplaceAll(text, "%20", " ");
  EXPECT_EQ(text, "a  b");
  text = "aaa";
  ReplaceAll(text, "a", "aa");
  EXPECT_EQ(text, "aaaaaa");
  text = "ab";
  ReplaceAll(text, "", "x");
  ReplaceAll(text, "abc", "x");
  EXPECT_EQ(text, "ab");
  struct Case {
    std::string text, find, replacement, result;
  } cases[] = {
      {"aaaaa", "aa", "b", "bba"},  // occurrences do not overlap
      {"%20a%20b%20", "%20", "", "ab"},
      {"xyz", "q", "r", "xyz"},
      {"ab", "ab", "abab", "abab"},
  };
  for (auto& c : cases) {
    ReplaceAll(c.text, c.find, c.replacement);
    EXPECT_EQ(c.text, c.result);
  }

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(SplitFirstComponent("share/dir/file"), P("share", "dir/file"));
  EXPECT_EQ(SplitFirstComponent("share"), P("share", ""));
  EXPECT_EQ(SplitFirstComponent("/x"), P("", "/x"));
  EXPECT_EQ(SplitFirstComponent("share\\"), P("share", ""));
}

TEST(PathRules, IsOnShare) {
  EXPECT_TRUE(IsOnShare("\\\\SERVER\\Share\\x", "server", "share"));
  EXPECT_TRUE(IsOnShare("\\\\server\\share", "server", "share"));
  EXPECT_FALSE(IsOnShare("\\\\server2\\share", "server", "share"));
  EXPECT_FALSE(IsOnShare("\\\\server\\shar", "server", "share"));
  EXPECT_FALSE(IsOnShare("\\\\s.rver\\share", "s?rver", "share"));
  EXPECT_TRUE(IsOnShare("\\\\s.rver\\sh*re", "s.rver", "sh*re"));
  // Case folds the ASCII letters only: both ends of A..Z, and the characters just outside them
  // ('@' and '[' are not the upper case of '`' and '{').
  const struct {
    const char* remote;
    const char* server;
    const char* share;
    bool on;
  } cases[] = {
      {"\\\\AZ\\ZA", "az", "za", true},   {"\\\\az\\za", "AZ", "ZA", true},
      {"\\\\BY\\YB", "by", "yb", true},   {"\\\\@\\x", "`", "x", false},
      {"\\\\[\\x", "{", "x", false},      {"\\\\`\\x", "@", "x", false},
      {"\\\\s\\Z", "s", "z", true},       {"\\\\s\\[", "s", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOnShare(c.remote, c.server, c.share), c.on) << c.remote;
}

// Every pattern applied by our code and by node to the same texts must agree, captures included.
TEST(PathRules, PatternsAgreeWithEcmaScriptReference) {
  const std::vector<std::string> texts = {
      "file:///C:/Media/a%2Db.mp4", "file://server/share/x.mov", "file://localhost/Users/x",
      "file:relative/x", "file:C:/x", "file:////x", "file:", "file://", "file:///", "file://192.168.1.2/s/x",
      "file://host", "file://localhost", "file://Z_a.b-c/x", "file://[]^/x", "file://a`b/x", "file:///a|b",
      "file:/a|b", "file:C:/a|b", "file:///%41%zz1%1G", "file:///a+b%", "file:\xC3\xA9t\xC3\xA9/x",
      "file:///x\ny", "/C:/Media/a.mp4", "C:\\Media\\a.mp4", "\\C:\\x", "//C:/x", "//server/share/dir/f",
      "\\\\server\\share\\dir\\f", "//server/share", "//server", "C:", "c:/", "C:\\", "1:\\x",
      "/\\srv\\s\\x", "\\\\\\share\\x", "", "relative/x", "file://host/C:/x"};
  tavtest::ReferenceCheck check;
  for (const std::string& text : texts) {
    check.Add("FileUrlToPath", {text}, {FileUrlToPath(text)});
    auto [root, rest] = SplitWindowsRoot(text);
    check.Add("SplitWindowsRoot", {text}, {root, rest});
    // Without the convert flag only a path that starts with a drive is changed.
    check.Add("StartsWithDrive", {text}, {ToMacPath(text, false, false) != text ? "1" : "0"});
  }
  check.Run("node " TAV_SOURCE_DIR "/tests/tavcore/runtime_files/pattern_reference.js");
}

}  // namespace
}  // namespace tav::url
