#pragma once
// The one setting the engine reads from the user's preference file: "MaxHWDecodeLimit=", the pixel
// budget of hardware video decoding. Read once per process, on first use.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

namespace ze {

// $XDG_CONFIG_HOME (else ~/.config)/Brenhollow/Tavimo/Preferences/AppPreferences.tavPref
std::filesystem::path AppPreferencesPath();
// The value of one line when it is a "MaxHWDecodeLimit=<n>;" line (blanks anywhere ignored).
std::optional<int64_t> ParseHWDecodeLimitLine(const std::string& line);
// The last counting line of the stream wins; 0 without one.
int64_t ReadHWDecodeLimit(std::istream& in);
// 0: each device's own limit; positive: the pixel budget; negative: unlimited.
int64_t GetPreferenceHWDecodeLimit();

}  // namespace ze
