#include <gtest/gtest.h>

#include <sstream>

#include "support/ScratchDir.h"
#include "zeapi/base/zeAppPreferences.h"

namespace {

TEST(zeAppPreferences, LinesThatCount) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"MaxHWDecodeLimit=2073600;", 2073600},
      {"  MaxHWDecodeLimit \t= 2073600 ;  ", 2073600},
      {"MaxHWDecodeLimit=-1;", -1},
      {"MaxHWDecodeLimit=abc;", 0},
      {"MaxHWDecodeLimit=;", 0},
      {"MaxHWDecodeLimit=99999999999;", 2147483647},
      {"MaxHWDecodeLimit=12x;", 12},
      {"MaxHWDecodeLimit=2073600", std::nullopt},
      {"MaxHWDecodeLimit=2073600;;", std::nullopt},
      {"x MaxHWDecodeLimit=1;", std::nullopt},
      {"MaxHWDecodeLimit", std::nullopt},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(ze::ParseHWDecodeLimitLine(line), expected) << line;
  std::istringstream file("# prefs\r\nMaxHWDecodeLimit=5;\r\nOther=1;\r\nMaxHWDecodeLimit=7;\r\n");
  EXPECT_EQ(ze::ReadHWDecodeLimit(file), 7);
}

TEST(zeAppPreferences, ReadOnceFromTheConfigurationFolder) {
  tavtest::ScratchDir dir;
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(ze::AppPreferencesPath(), dir / "Brenhollow/Tavimo/Preferences/AppPreferences.tavPref");
  dir.Write("Brenhollow/Tavimo/Preferences/AppPreferences.tavPref", "MaxHWDecodeLimit=4147200;\n");
  EXPECT_EQ(ze::GetPreferenceHWDecodeLimit(), 4147200);
  dir.Write("Brenhollow/Tavimo/Preferences/AppPreferences.tavPref", "MaxHWDecodeLimit=1;\n");
  EXPECT_EQ(ze::GetPreferenceHWDecodeLimit(), 4147200);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
