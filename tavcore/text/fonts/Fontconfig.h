#pragma once
// What the text engine asks fontconfig: where the installed fonts are and which families stand in
// for a family that is not installed.
#include <unicode/unistr.h>

#include <filesystem>
#include <vector>

namespace bhtext {

// Every font folder of the configuration (sub-folders and the user's folders included).
std::vector<std::filesystem::path> FontconfigFontFolders();
// The families fontconfig substitutes for `family`, best first: its metric-compatible aliases
// (Arial: Liberation Sans), then the configured default families. `family` itself is left out.
std::vector<icu::UnicodeString> FontconfigSubstituteFamilies(const icu::UnicodeString& family);
// The file of the font that fontconfig matches for a family, when its family is that family.
std::filesystem::path FontconfigFindFamilyFile(const icu::UnicodeString& family);

}  // namespace bhtext
