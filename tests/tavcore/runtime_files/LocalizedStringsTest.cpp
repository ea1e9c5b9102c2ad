// Localized strings loaded from strings files written here byte by byte.
#include "tavcore/runtime/LocalizedStrings.h"

#include <gtest/gtest.h>

#include "support/ScratchDir.h"

namespace tav {
namespace {

class LocalizedStringsTest : public ::testing::Test {
 protected:
  LocalizedStringsTest() : strings_([this](const std::string& text) { errors_.push_back(text); }) {}

  void WriteStrings(const std::string& language, std::string_view content) {
    dir_.Write("Localizations/" + language + ".lproj/Tavimo.strings", content);
  }

  tavtest::ScratchDir dir_;
  std::vector<std::string> errors_;
  LocalizedStringsImpl strings_;
};

TEST_F(LocalizedStringsTest, ParsesEntriesAndReportsMalformedLines) {
  WriteStrings("en",
               "\xEF\xBB\xBF\"BOM_key\" = \"after a byte-order mark\";\r\n"
               "/* a comment */\r\n"
               "\r\n"
               "\"dup\" = \"x\";\n"
               "\"dup\" = \"y\";\n"
               "\"escaped\" = \"say \\\"hi\\\" \\n\"; trailing text\n"
               "\t\"spaced\"\xC2\xA0=\xE2\x80\x83\"no-break space before =\"\xE3\x80\x80;\n"
               "\"unterminated = x;\n"
               "\"no_equals\"  \"x\";\n"
               "\"no_value\" = ;\n"
               "\"empty_value\" = \"\";\n"
               "\"no_semicolon\" = \"x\"\n"
               "\"backslash_end\" = \"x\\\";\n"
               "\"\" = \"empty key\";\n"
               "\xFF\"bad_utf8\" = \"x\";\n"
               "\"cr\r_inside\" = \"a\rb\";\n"
               "\"last\" = \"no line feed\";");
  ASSERT_TRUE(strings_.Load(dir_.path(), "en"));
  struct Case {
    const char* key;
    const char* value;
  } found[] = {{"BOM_key", "after a byte-order mark"},
               {"dup", "y"},
               {"escaped", "say \\\"hi\\\" \\n"},
               {"spaced", "no-break space before ="},
               {"cr_inside", "ab"},
               {"last", "no line feed"}};
  for (const auto& c : found) EXPECT_EQ(strings_.GetString(c.key), c.value) << c.key;
  EXPECT_EQ(errors_, (std::vector<std::string>{
                         "LocalizedStringsImpl::LoadStrings - failed to find '='. Line=\"no_equals\"  \"x\";",
                         "LocalizedStringsImpl::LoadStrings - no value found. Line=\"no_value\" = ;",
                         "LocalizedStringsImpl::LoadStrings - no value found. Line=\"empty_value\" = \"\";",
                         "LocalizedStringsImpl::LoadStrings - failed to find ';'. Line=\"no_semicolon\" = \"x\"",
                         "LocalizedStringsImpl::LoadStrings - no value found. Line=\"backslash_end\" = \"x\\\";",
                     }));
  errors_.clear();
  for (const char* skipped : {"unterminated", "no_equals", "bad_utf8", "backslash_end"})
    EXPECT_EQ(strings_.GetString(skipped), skipped);
  EXPECT_EQ(errors_.front(), "Localized string \"unterminated\" is not in the strings file");
}

TEST_F(LocalizedStringsTest, LanguageFileOverridesEnglishOnce) {
  WriteStrings("en", "\"a\" = \"English a\";\n\"b\" = \"English b\";\n");
  WriteStrings("de", "\"a\" = \"Deutsch a\";\n");
  WriteStrings("fr", "\"a\" = \"Fran\xC3\xA7" "ais a\";\n");
  EXPECT_TRUE(strings_.Load(dir_.path(), "de"));
  EXPECT_EQ(strings_.GetString("a"), "Deutsch a");
  EXPECT_EQ(strings_.GetString("b"), "English b");
  // Loaded once per process: a later language changes nothing.
  EXPECT_FALSE(strings_.Load(dir_.path(), "fr"));
  EXPECT_EQ(strings_.GetString("a"), "Deutsch a");
}

TEST_F(LocalizedStringsTest, LanguageCodeNamesOneFolderExactly) {
  WriteStrings("en", "\"a\" = \"English\";\n");
  WriteStrings("DE", "\"a\" = \"upper\";\n");
  struct Case {
    const char* language;
    bool result;
    const char* value;
  } cases[] = {{"en", true, "English"},  {"de", false, "English"}, {"DE", true, "upper"},
               {"de-CH", false, "English"}, {"", false, "English"}};
  for (const auto& c : cases) {
    LocalizedStringsImpl strings;
    EXPECT_EQ(strings.Load(dir_.path(), c.language), c.result) << c.language;
    EXPECT_EQ(strings.GetString("a"), c.value) << c.language;
  }
}

TEST_F(LocalizedStringsTest, LanguageCodeCannotLeaveTheLocalizationFolder) {
  WriteStrings("en", "\"a\" = \"English\";\n");
  // A strings file outside the folder that a crafted code would reach.
  dir_.Write("outside.lproj/Tavimo.strings", "\"a\" = \"outside\";\n");
  dir_.Write("Localizations/x/../../outside.lproj/Tavimo.strings", "\"a\" = \"outside\";\n");
  for (const char* language : {"../outside", "..\\outside", "x/../../outside"}) {
    LocalizedStringsImpl strings([this](const std::string& text) { errors_.push_back(text); });
    EXPECT_FALSE(strings.Load(dir_.path(), language));
    EXPECT_EQ(strings.GetString("a"), "English") << language;
  }
  EXPECT_EQ(errors_.size(), 3u);
}

TEST_F(LocalizedStringsTest, MissingFilesAndLookupsBeforeLoading) {
  EXPECT_EQ(strings_.GetString("KEY"), "KEY");
  EXPECT_EQ(errors_, std::vector<std::string>{"Localized strings have not been loaded yet"});
  WriteStrings("de", "\"a\" = \"Deutsch\";\n");
  EXPECT_FALSE(strings_.Load(dir_.path(), "de"));  // no English file: the language is not tried
  EXPECT_EQ(strings_.GetString("a"), "a");
  // A load that stored nothing leaves the table empty, so the next one tries again.
  WriteStrings("en", "\"a\" = \"English\";\n");
  EXPECT_TRUE(strings_.Load(dir_.path(), "de"));
  EXPECT_EQ(strings_.GetString("a"), "Deutsch");
}

TEST_F(LocalizedStringsTest, ReadErrorIsReportedAndKeepsWhatWasRead) {
  WriteStrings("en", "\"a\" = \"English\";\n");
  // A folder where the file should be opens but cannot be read.
  std::filesystem::create_directories(dir_.path() / "Localizations/de.lproj/Tavimo.strings");
  EXPECT_FALSE(strings_.Load(dir_.path(), "de"));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("Error reading localized strings file (", 0), 0u) << errors_[0];
  EXPECT_EQ(strings_.GetString("a"), "English");
}

TEST(LocalizedStringsQuotes, ReadQuotedString) {
  struct Case {
    std::string line;
    std::optional<std::string> token;
    size_t consumed;
  } cases[] = {
      {"  \"key\" = x", "key", 7},      {"\"\"", "", 2},
      {"\"a\\\"b\"x", "a\\\"b", 6},     {"\"a\\\"", std::nullopt, 0},
      {"x\"a\"", std::nullopt, 0},      {"   ", std::nullopt, 0},
      {"\x80\"a\"", std::nullopt, 0},   {"\xE2\x80\x83\"a\"", "a", 6},
  };
  for (const auto& c : cases) {
    const char* pos = c.line.data();
    auto token = LocalizedStringsImpl::ReadQuotedString(pos, c.line.data() + c.line.size());
    ASSERT_EQ(token.has_value(), c.token.has_value()) << c.line;
    if (token) {
      EXPECT_EQ(std::string(*token), *c.token);
      EXPECT_EQ(static_cast<size_t>(pos - c.line.data()), c.consumed) << c.line;
    }
  }
}

}  // namespace
}  // namespace tav
