#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "tavcore/text/layout/Capitalization.h"
#include "tavcore/text/base/TextLog.h"
#include "tavcore/text/model/RunSettings.h"

namespace bhtext {
namespace {

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string Cap(int32_t mode, const char* text) {
  return Utf8(ApplyCapitalization(mode, icu::UnicodeString::fromUTF8(text)));
}

TEST(Capitalization, TitleCaseFollowsHeadlineRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"the lord of the rings", "The Lord of the Rings"},
      {"an end at the end", "An End at the End"},
      {"write to me@example.com now", "Write to me@example.com Now"},
      {"see https://example.com/a?b now", "See https://example.com/a?b Now"},
      {"run /usr/bin daily", "Run /usr/bin Daily"},
      {"open notes.txt first", "Open notes.txt First"},
      {"my iPhone is here", "My iPhone Is Here"},
      {"NASA's plan", "NASA's Plan"},
      {"the Q&A part", "The Q&A Part"},
      {"the q & a guide", "The Q & A Guide"},
      {"Part one: a story", "Part One: A Story"},
      {"state-of-the-art design", "State-of-the-Art Design"},
      {"up-to-date news", "up-to-Date News"},
      {"this and/or that", "This And/Or That"},
      {"say \"hello\" there", "Say \"Hello\" There"},
      {"wait ...what now", "Wait ...what Now"},
      {"  two  spaces  ", "  Two  Spaces  "},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Cap(kTitleCase, in), out) << in;
}

TEST(Capitalization, OtherModes) {
  EXPECT_EQ(Cap(kStartCase, "the iPhone is NASA's"), "The Iphone Is Nasa's");
  EXPECT_EQ(Cap(kAllCaps, "straße"), "STRASSE");
  EXPECT_EQ(Cap(kAllLowercase, "ÀB C"), "àb c");
  EXPECT_EQ(Cap(kSmallCaps, "Small"), "Small");
  EXPECT_EQ(Cap(kCapsNone, "as is"), "as is");
  EXPECT_EQ(Cap(42, "as is"), "as is");
}

TEST(Capitalization, LengthChangesMapBackToSourceIndexes) {
  CapitalizedText caps = ApplyCapitalizationMapped(kAllCaps, u"aßb");
  EXPECT_EQ(Utf8(caps.text), "ASSB");
  EXPECT_EQ(caps.sourceIndex, (std::vector<int32_t>{0, 1, 1, 2}));

  // Title case: the word after the grown one keeps its own indexes.
  CapitalizedText title = ApplyCapitalizationMapped(kStartCase, u"ßa bc");
  EXPECT_EQ(Utf8(title.text), "SSa Bc") << "upper case of the first character, in full";
  EXPECT_EQ(title.sourceIndex, (std::vector<int32_t>{0, 0, 1, 2, 3, 4}));
  CapitalizedText dashed = ApplyCapitalizationMapped(kTitleCase, u"one-two");
  EXPECT_EQ(dashed.sourceIndex, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}
int Record(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Logged().push_back(buffer);
  return 0;
}

TEST(TextLog, MessagesCarryThePrefix) {
  SetLogHooks(&Record, &Record, &Record, &Record);
  LogInfo("Compiling regex: \"%s\"", "x");
  LogError("Error %d", 3);
  SetLogHooks(nullptr, nullptr, nullptr, nullptr);
  LogInfo("dropped");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"[BHText] Compiling regex: \"x\"", "[BHText] Error 3"}));
}

}  // namespace
}  // namespace bhtext
