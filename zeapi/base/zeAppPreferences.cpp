#include "zeapi/base/zeAppPreferences.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace ze {

std::filesystem::path AppPreferencesPath() {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : "") / ".config";
  }
  return base / "Brenhollow" / "Tavimo" / "Preferences" / "AppPreferences.tavPref";
}

std::optional<int64_t> ParseHWDecodeLimitLine(const std::string& line) {
  static const std::string kKey = "MaxHWDecodeLimit=";
  std::string text;
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text += c;
  }
  if (text.size() < 17 || text.find(';') != text.size() - 1 || text.compare(0, kKey.size(), kKey) != 0) {
    return std::nullopt;
  }
  const std::string value = text.substr(kKey.size(), text.size() - kKey.size() - 1);
  // atol's reading with a 32-bit long: leading sign and digits, saturating.
  const long long parsed = std::strtoll(value.c_str(), nullptr, 10);
  if (parsed > INT_MAX) return INT_MAX;
  if (parsed < INT_MIN) return INT_MIN;
  return parsed;
}

int64_t ReadHWDecodeLimit(std::istream& in) {
  int64_t limit = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (std::optional<int64_t> value = ParseHWDecodeLimitLine(line)) limit = *value;
  }
  return limit;
}

int64_t GetPreferenceHWDecodeLimit() {
  static std::once_flag once;
  static int64_t limit = 0;
  std::call_once(once, [] {
    try {
      std::ifstream in(AppPreferencesPath());
      if (in) limit = ReadHWDecodeLimit(in);
    } catch (const std::exception&) {
      // Nothing is reported: the limit stays as read so far.
    }
  });
  return limit;
}

}  // namespace ze
