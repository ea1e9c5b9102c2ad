// File feed links: the lines of a local text file, RTF reduced to its plain text, and nothing but an
// empty text (never a hang) for what is not a readable regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/datalinks/FeedResolvers.h"
#include "tavcore/support/LogRecorder.h"

namespace {

class FileFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TAV_DRIVE_MAP");
    if (old) savedMap_ = old;
    hadMap_ = old != nullptr;
    setenv("TAV_DRIVE_MAP", ("C:=" + scratch_.path().string()).c_str(), 1);
  }
  void TearDown() override {
    if (hadMap_)
      setenv("TAV_DRIVE_MAP", savedMap_.c_str(), 1);
    else
      unsetenv("TAV_DRIVE_MAP");
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(scratch_.path() / name, std::ios::binary) << bytes;
  }
  static tav::DataLink Link(const std::string& name) {
    tav::DataLink link;
    auto* url = link.mutable_file_feed()->mutable_url();
    url->set_platform(bh::data::URL::PLATFORM_WIN32);
    url->set_absolute_string("file:///C:/" + name);
    return link;
  }
  std::string Resolve(const std::string& name, bool* result = nullptr) {
    auto document = linktest::Document();
    const bool done = resolver_.ResolveText(Link(name), document);
    if (result) *result = done;
    return linktest::PlainText(*document);
  }

  tavtest::ScratchDir scratch_;
  tav::FileFeedDataLinkResolver resolver_;
  std::string savedMap_;
  bool hadMap_ = false;
};

TEST_F(FileFeed, LinesOfAPlainFile) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
      {"a\n\nb\n", "a\n\nb"},    // three paragraphs, the last line end gone
      {"\n\na\nb", "a\nb"},      // empty lines at the start vanish
      {"x\r\ny\r\n", "x\ny"},    // CR before LF is not part of the line
      {"one\rtwo", "one\rtwo"},  // a lone CR stays
      {"", ""},
      {"\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},  // a byte-order mark stays
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // invalid UTF-8 becomes a replacement character
  };
  for (const Case& c : cases) {
    Write("feed.txt", c.bytes);
    bool done = false;
    const std::string text = Resolve("feed.txt", &done);
    EXPECT_TRUE(done);
    // The document splits at LF: compare paragraph by paragraph through its text.
    std::string expected = c.text;
    for (auto& ch : expected)
      if (ch == '\n') ch = '\r';
    std::string got = text;
    for (auto& ch : got)
      if (ch == '\n') ch = '\r';
    EXPECT_EQ(got, expected) << c.bytes;
  }
}

TEST_F(FileFeed, RtfIsReducedOnlyForTheLowerCaseExtension) {
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello {\\b bold} world}";
  Write("notes.rtf", rtf);
  Write("notes.RTF", rtf);
  EXPECT_EQ(Resolve("notes.rtf"), "Hello bold world");
  EXPECT_EQ(Resolve("notes.RTF"), rtf);
}

TEST_F(FileFeed, RtfWrittenByLibreOfficeShowsItsPlainText) {
  if (tavtest::RunCommand("command -v soffice >/dev/null").exit_code != 0) GTEST_SKIP() << "no soffice";
  Write("ticker.txt", "Doors open at seven\n");
  const std::string dir = scratch_.path().string();
  tavtest::RunChecked("cd " + dir + " && HOME=" + dir +
                      " timeout 120 soffice --headless --convert-to rtf --outdir " + dir + "/out ticker.txt");
  std::filesystem::rename(scratch_.path() / "out/ticker.rtf", scratch_.path() / "lo.rtf");
  std::ifstream written(scratch_.path() / "lo.rtf", std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  ASSERT_NE(source.find("\\rtf1"), std::string::npos);
  std::string text = Resolve("lo.rtf");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  EXPECT_EQ(text, "Doors open at seven");
}

// None of these may block the caller, and all give an empty text with the resolution done.
TEST_F(FileFeed, WhatIsNotARegularFileGivesAnEmptyText) {
  ASSERT_EQ(mkfifo((scratch_.path() / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(scratch_.path() / "folder");
  for (const char* name : {"pipe", "folder", "missing.txt"}) {
    bool done = false;
    EXPECT_EQ(Resolve(name, &done), "") << name;
    EXPECT_TRUE(done) << name;
  }
  auto document = linktest::Document();
  tav::DataLink unresolvable;
  unresolvable.mutable_file_feed()->mutable_url()->set_absolute_string("::not a url::");
  EXPECT_TRUE(resolver_.ResolveText(unresolvable, document));
  EXPECT_EQ(linktest::PlainText(*document), "");
  tav::DataLink other;
  other.mutable_rss_feed();
  EXPECT_FALSE(resolver_.ResolveText(other, document));
}

// A text box shows a bounded text: a longer file shows its first bytes, cut at a character's start, and the
// log tells so; the bound and one byte under it show whole. A character of 2, 3 or 4 bytes goes whole when it
// ends at the bound, and is cut off whole when the bound falls after any of its bytes but the last.
TEST_F(FileFeed, ALargeFileShowsItsFirstBytes) {
  constexpr size_t bound = tav::kMaxFeedTextBytes;
  struct Case {
    std::string bytes;
    size_t shown;
  };
  std::vector<Case> cases = {
      {std::string(bound - 1, 'z'), bound - 1},
      {std::string(bound, 'z'), bound},
      {std::string(bound + 1, 'z'), bound},
      {std::string(tav::FileFeedDataLinkResolver::kMaxFileBytes + 100, 'z'), bound},
  };
  // u with diaeresis, the euro sign, a face: 2, 3 and 4 bytes.
  for (const std::string character : {"\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // The character starts `before` bytes under the bound: at it (0), across it, ending at it, or a byte
    // before it.
    for (size_t before = 0; before <= character.size() + 1; ++before) {
      const bool across = before > 0 && before < character.size();
      cases.push_back({std::string(bound - before, 'z') + character + "z", across ? bound - before : bound});
    }
  }
  for (const Case& c : cases) {
    tav::test::LogRecorder log;
    Write("big.txt", c.bytes);
    const std::string text = Resolve("big.txt");
    EXPECT_EQ(text.size(), c.shown) << c.bytes.size() << " bytes";
    EXPECT_EQ(text, c.bytes.substr(0, c.shown));
    EXPECT_EQ(
        log.Contains("big.txt\" holds more text than a text box shows: its first 16384 bytes are shown"),
        c.shown < c.bytes.size())
        << ::testing::PrintToString(log.Lines());
  }
}

TEST_F(FileFeed, PlaceholderNamesTheFile) {
  std::filesystem::create_directory(scratch_.path() / "feeds");
  Write("feeds/ticker.txt", "x");
  auto document = linktest::Document();
  resolver_.ResolvePlaceholderText(Link("feeds/ticker.txt"), document);
  EXPECT_EQ(linktest::PlainText(*document), "TEXT_LINK_TEXT_TICKER_FILE_SOURCE_title ticker.txt");
  resolver_.ResolvePlaceholderText(Link("feeds/absent.txt"), document);
  EXPECT_EQ(linktest::PlainText(*document), "TEXT_LINK_TEXT_TICKER_FILE_SOURCE_title");
}

}  // namespace
