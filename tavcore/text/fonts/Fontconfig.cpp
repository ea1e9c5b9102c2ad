#include "tavcore/text/fonts/Fontconfig.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

namespace bhtext {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

std::string FcUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

Pattern FamilyPattern(const icu::UnicodeString& family) {
  Pattern pattern(FcPatternCreate());
  std::string name = FcUtf8(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

}  // namespace

std::vector<std::filesystem::path> FontconfigFontFolders() {
  std::vector<std::filesystem::path> folders;
  FcStrList* list = FcConfigGetFontDirs(nullptr);
  if (!list) return folders;
  while (FcChar8* dir = FcStrListNext(list)) folders.emplace_back(reinterpret_cast<const char*>(dir));
  FcStrListDone(list);
  return folders;
}

std::vector<icu::UnicodeString> FontconfigSubstituteFamilies(const icu::UnicodeString& family) {
  std::vector<icu::UnicodeString> families;
  Pattern pattern = FamilyPattern(family);
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    auto name = icu::UnicodeString::fromUTF8(reinterpret_cast<const char*>(value));
    if (name == family) continue;
    bool seen = false;
    for (const auto& f : families) seen = seen || f == name;
    if (!seen) families.push_back(name);
  }
  return families;
}

std::filesystem::path FontconfigFindFamilyFile(const icu::UnicodeString& family) {
  Pattern pattern = FamilyPattern(family);
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return {};
  FcChar8* matched = nullptr;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch ||
      FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
    return {};
  if (icu::UnicodeString::fromUTF8(reinterpret_cast<const char*>(matched)) != family) return {};
  return reinterpret_cast<const char*>(file);
}

}  // namespace bhtext
