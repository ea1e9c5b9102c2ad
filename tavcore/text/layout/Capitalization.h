#pragma once
// The displayed text of a run for its capitalisation mode (all caps, all lower case, title case
// with headline exceptions, start case). Small caps are an OpenType feature, not done here.
#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

namespace bhtext {

// `mode` is a run setting's capitalisation (TextCapitalization of the model).

// A capitalised text with, for every UTF-16 unit of it, the index of the source unit it came from,
// so that settings and indexes stay on the right characters when the length changes (ß -> SS).
struct CapitalizedText {
  icu::UnicodeString text;
  std::vector<int32_t> sourceIndex;
};

icu::UnicodeString ApplyCapitalization(int32_t mode, const icu::UnicodeString& text);
CapitalizedText ApplyCapitalizationMapped(int32_t mode, const icu::UnicodeString& text);

}  // namespace bhtext
